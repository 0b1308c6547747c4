/*
 * Parses a whole draping text in one pass by repeatedly trying a fixed list of grammars at the
 * current position. The grammars hold references to the caller's outputs and their actions fill
 * these as lines match, so a failure later in the text does not undo earlier results. Parsing
 * happens under the process-wide mutex, while loading the file and logging the summary stay
 * outside it.
 */
#pragma once
/// The body of `parse_draping_result`; include only where it is instantiated.

#include <mutex>

#include "orvo/load_file.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "quobin/src/draping/draping_grammars.hpp"
#include "quobin/src/draping/result_parser.hpp"

namespace quobin::draping {

namespace detail {

/// The parsing library hands out grammar ids and caches grammar
/// definitions in process-wide state without locks: grammars are built,
/// used and destroyed under this mutex.
inline std::mutex& grammar_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace detail

template <typename NodeVector, typename ElementVector, typename CorrectionVector, typename FlatWrapNodeVector>
void parse_draping_result(const boost::filesystem::path& path, std::string& name, std::string& id,
                          std::string& material_name, std::string& material_id,
                          std::vector<double>& draping_coefficient, std::vector<double>& seed_point,
                          std::vector<double>& draping_direction, std::vector<double>& draping_normal,
                          std::vector<double>& fiber_direction, double& mesh_size, NodeVector& nodes,
                          ElementVector& elements, CorrectionVector& corrections,
                          FlatWrapNodeVector& flatwrap_nodes, ElementVector& flatwrap_elements, std::string text) {
  if (text.empty()) orvo::load(path, text, true, 1);
  bool complete = false;
  {
    // Declared before the grammars, so they are destroyed before the mutex is released, also when
    // a value check throws.
    const std::lock_guard<std::mutex> lock(detail::grammar_mutex());
    start_values_grammar start_values(name, id, material_name, material_id, draping_coefficient, seed_point,
                                      draping_direction, draping_normal, fiber_direction, mesh_size);
    // Keeps a pointer into `text` for counting lines, so `text` must not change until parsing
    // ends.
    const ValueCheck check(path.string(), text.c_str());
    node_grammar<push_back_draping_node_a<NodeVector>> node_block(nodes, check);
    element_grammar<push_back_draping_element_a<ElementVector>> element_block(elements, "ElementBlock");
    correction_grammar<push_back_draping_correction_a<CorrectionVector>> result_block(corrections, check);
    flatwrap_node_grammar<push_back_draping_flatwrap_node_a<FlatWrapNodeVector>> flatwrap_node_block(
        flatwrap_nodes, check);
    element_grammar<push_back_draping_element_a<ElementVector>> flatwrap_element_block(flatwrap_elements,
                                                                                       "FlatWrapElementBlock");
    skip_grammar skip;
    ORVO_LOG(info) << "- Parsing file content.";
    using namespace classic;
    // The first matching alternative wins, so `skip` must stay last: it would accept keyword lines
    // too. After "MeshSize, 2.5" it consumes the line end that the header rule leaves, and it also
    // takes a block keyword with no data line after it.
    const auto info =
        classic::parse(text.c_str(), text.c_str() + text.size(),
                       *blank_p >> *(start_values | node_block | element_block | result_block | flatwrap_node_block |
                                     flatwrap_element_block | skip));
    // With "x" and a line end followed by two blanks, `skip` takes the first line, then finds no
    // character after the blanks and fails, so the parse stops before them and is not full.
    complete = info.full;
  }
  if (!complete) ORVO_RUNTIME_ERROR("Parsing of draping result file " + path.string() + " failed.");
  ORVO_LOG(info) << "- Parsing summary:";
  ORVO_LOG(info) << "  Name                  : " << name;
  ORVO_LOG(info) << "  ID                    : " << id;
  ORVO_LOG(info) << "  Material Name         : " << material_name;
  ORVO_LOG(info) << "  Material ID           : " << material_id;
  // The counts are the vectors' total sizes, including records they held before the call.
  ORVO_LOG(info) << "  # of nodes            : " << nodes.size();
  ORVO_LOG(info) << "  # of elements         : " << elements.size();
  ORVO_LOG(info) << "  # of corrections      : " << corrections.size();
  ORVO_LOG(info) << "  # of flatwrap nodes   : " << flatwrap_nodes.size();
  ORVO_LOG(info) << "  # of flatwrap elements : " << flatwrap_elements.size();
}

}  // namespace quobin::draping
