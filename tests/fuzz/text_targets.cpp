// Texts from outside: the material exchange document and the draping
// result text, each read into a small graph.

#include <boost/make_shared.hpp>

#include <exception>
#include <sstream>
#include <string>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/io/load_draping_results.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest_fuzz {

void material_document(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  tamrel::csm::ModelGraph graph;
  // A material the document may update, its name the one the seeds use.
  const auto material = kest::fixtures::t300_5208();
  const auto vd = orvo::graph::add_vertex(graph, material, true);
  material->vd_cache(vd);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  read_all_or_nothing(graph, "load_materials", [&] {
    tamrel::io::mat_ledger::load_materials(in, "fuzz input", graph);
  });
}

void draping_text(const std::uint8_t* data, std::size_t size) {
  // An empty text makes the loader read its file instead: none here.
  if (size == 0) return;
  silence_logs();
  tamrel::csm::ModelGraph graph;
  const auto draping = tamrel::csm::graph::add_new_draping(graph, true);
  const std::string text(reinterpret_cast<const char*>(data), size);
  read_all_or_nothing(graph, "load_draping_result", [&] {
    try {
      tamrel::io::load_draping_result(graph, draping, {}, text);
    } catch (const std::exception&) {
      if (graph[draping].get_raw<tamrel::csm::Draping>()->has_draping_result())
        throw ContractViolation{"load_draping_result failed and left a result in the draping"};
      throw;
    }
  });
}

}  // namespace kest_fuzz
