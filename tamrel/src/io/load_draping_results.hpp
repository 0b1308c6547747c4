#pragma once
/// Loading a draping result text into a draping entity.

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "quobin/src/draping/result_parser.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io {

static_assert(quobin::draping::max_value_magnitude == tamrel::csm::Draping::max_value_magnitude,
              "the reader refuses what the draping would refuse");

/// Parses the text (or, when it is empty, the file at `file`) and gives its
/// nodes, elements, results and flat wrap to the draping at `draping_vd`.
/// Results are tied to elements by position, not by the id on their line;
/// where an id repeats, the later record wins. A result without elements,
/// nodes or results, with unequal numbers of elements and results, or
/// with a flat-wrap segment of fewer than two nodes throws
/// `orvo::runtime_error` and leaves the draping as it was; so does a
/// coordinate or result value that is not finite or beyond
/// `quobin::draping::max_value_magnitude`, named by block and line.
template <typename G>
void load_draping_result(G& graph, std::uint64_t draping_vd, const boost::filesystem::path& file,
                         const std::string& text) {
  using namespace quobin::draping;
  using Draping = tamrel::csm::Draping;
  ORVO_LOG(info) << "- Load Draping results";
  std::string name, id, material_name, material_id;
  std::vector<double> coefficient, seed_point, direction, normal, fiber;
  double mesh_size = 0.0;
  std::vector<DrapingNode> nodes;
  std::vector<DrapingElement> elements;
  std::vector<DrapingCorrection> corrections;
  std::vector<FlatWrapNode> flatwrap_nodes;
  std::vector<DrapingElement> flatwrap_elements;
  parse_draping_result(file, name, id, material_name, material_id, coefficient, seed_point, direction, normal,
                       fiber, mesh_size, nodes, elements, corrections, flatwrap_nodes, flatwrap_elements,
                       std::string(text));
  if (elements.empty()) ORVO_RUNTIME_ERROR("The Draping Result File is not valid! Number of elements is 0.");
  if (nodes.empty()) ORVO_RUNTIME_ERROR("The Draping Result File is not valid! Number of nodes is 0.");
  if (corrections.empty()) ORVO_RUNTIME_ERROR("The Draping Result File is not valid! Number of corrections is 0.");
  if (corrections.size() != elements.size())
    ORVO_RUNTIME_ERROR("The Draping Result File is not valid! Number of corrections is not equal to number of elements.");
  for (const auto& segment : flatwrap_elements)
    if (segment.node_ids().size() < 2)
      ORVO_RUNTIME_ERROR("The Draping Result File is not valid! Flat-wrap element " + std::to_string(segment.id()) +
                         " has fewer than two nodes.");

  Draping::node_map node_map;
  for (const auto& node : nodes) node_map[node.id()] = Draping::Vector3(node.x(), node.y(), node.z());
  Draping::element_map element_map;
  Draping::direction_map direction_map;
  Draping::value_map value_map;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& element = elements[i];
    const auto& v = corrections[i].values();
    element_map[element.id()] = element.node_ids();
    direction_map[element.id()] = {Draping::Vector3(v[0], v[1], v[2]), Draping::Vector3(v[3], v[4], v[5])};
    value_map[element.id()] = v[6];
  }
  Draping::flatwrap_node_map flatwrap_node_map;
  for (const auto& node : flatwrap_nodes) flatwrap_node_map[node.id()] = Draping::Vector2(node.x(), node.y());
  Draping::flatwrap_element_map flatwrap_element_map;
  for (const auto& segment : flatwrap_elements)
    flatwrap_element_map[segment.id()] = {segment.node_ids()[0], segment.node_ids()[1]};

  const auto draping = graph[draping_vd].template get<Draping>();
  draping->initialize(std::move(node_map), std::move(element_map), std::move(direction_map), std::move(value_map),
                      std::move(flatwrap_node_map), std::move(flatwrap_element_map));
  ORVO_LOG(info) << "- Draping Results assigned to Draping-Entity:\n"
                 << "  Id   : " << draping->id() << "\n"
                 << "  Name : " << draping->name() << "\n";
}

}  // namespace tamrel::io

namespace tamrel::io {
extern template void load_draping_result(csm::ModelGraph&, std::uint64_t, const boost::filesystem::path&,
                                         const std::string&);
}  // namespace tamrel::io
