// Texts from outside: the material exchange document and the draping
// result text, each read into a small graph.

#include <boost/make_shared.hpp>

#include <cmath>
#include <exception>
#include <sstream>
#include <string>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "net.hpp"
#include "tamrel/draping/drape.hpp"
#include "tamrel/io/draping_input.hpp"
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

void draping_solver(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  std::string input(reinterpret_cast<const char*>(data), size);
  // Large nets are the benchmark's business: an input asking for more than
  // 2e4 cells is left out here (the solver's own cap is tested with it).
  try {
    const auto parsed = tamrel::io::read_draping_input_data(input);
    if (!parsed.elements.empty() && parsed.elements.size() <= 4000 && parsed.mesh_size > 0.0) {
      const tamrel::draping::detail::Surface surface(parsed);
      if (!(surface.area / (parsed.mesh_size * parsed.mesh_size) <= 2e4)) return;
    }
    if (parsed.elements.size() > 4000) return;
  } catch (const std::exception&) {
  }
  const auto [ok, text] = tamrel::draping::drape(input);
  if (!ok) {
    if (!text.empty()) throw ContractViolation{"the draping solver failed with a result text"};
    return;
  }
  tamrel::csm::ModelGraph graph;
  const auto vd = tamrel::csm::graph::add_new_draping(graph, true);
  try {
    tamrel::io::load_draping_result(graph, vd, {}, text);
  } catch (const std::exception& error) {
    throw ContractViolation{std::string("the draping solver wrote a text its loader refuses: ") + error.what()};
  }
  const auto& draping = *graph[vd].get_raw<tamrel::csm::Draping>();
  if (!draping.has_draping_result()) throw ContractViolation{"the solver's text loaded no result"};
  for (const auto& [label, r] : draping.element_rel_thicknesses())
    if (!std::isfinite(r) || !(r > 0.0)) throw ContractViolation{"a relative thickness is not finite and positive"};
  const std::string values = text.substr(text.find("\nResultBlock"));
  if (values.find("nan") != std::string::npos || values.find("inf") != std::string::npos)
    throw ContractViolation{"the solver wrote a value that is not finite"};
}

}  // namespace kest_fuzz
