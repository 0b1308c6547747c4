#pragma once
/// The checksum of a solid model's definition, stored with a cached solid
/// mesh so that the cache is used only while the definition is unchanged.
/// Stored checksums compare against this one, so the values fed, their order
/// and their byte widths are a file format and must not change.
///
/// Fed so far: the solid model's own 24 properties. The mesh, layup,
/// material, guide and geometry sections are still to be added here.

#include <boost/crc.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::solid_model::checksum {

/// IEEE 802.3 CRC-32 as zlib computes it.
using crc_type = boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

namespace detail {
inline void feed(crc_type& crc, std::int32_t value) { crc.process_bytes(&value, sizeof value); }
inline void feed(crc_type& crc, std::uint32_t value) { crc.process_bytes(&value, sizeof value); }
inline void feed(crc_type& crc, bool value) {
  const unsigned char byte = value ? 1 : 0;
  crc.process_bytes(&byte, 1);
}
inline void feed(crc_type& crc, double value) { crc.process_bytes(&value, sizeof value); }
inline void feed(crc_type& crc, const std::string& text) { crc.process_bytes(text.data(), text.size()); }

inline std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}
}  // namespace detail

template <typename Graph>
std::uint32_t solid_model_definition(const Graph& graph_, std::uint64_t vd_sm_, bool verbose) {
  ORVO_LOG(debug) << "- Compute checksum for solid model definition";
  const auto start = std::chrono::steady_clock::now();
  ORVO_ASSERT_TEXT(graph_[vd_sm_].template is<SolidModel>(), "graph_[vd_sm_].template is<SolidModel>()",
                   "Wrong vertex type in checksum::solid_model_definition function.");
  const auto sm = graph_[vd_sm_].template get<SolidModel>();
  crc_type crc;
  using detail::feed;
  feed(crc, static_cast<std::int32_t>(sm->extrusion()));
  feed(crc, static_cast<std::int32_t>(sm->drop_off()));
  feed(crc, static_cast<std::int32_t>(sm->offset()));
  feed(crc, sm->element_index());
  feed(crc, sm->node_index());
  feed(crc, sm->section_index());
  feed(crc, sm->material_index());
  feed(crc, sm->coordinate_system_index());
  feed(crc, sm->use_default_element_index());
  feed(crc, sm->use_default_node_index());
  feed(crc, sm->use_default_section_index());
  feed(crc, sm->use_default_material_index());
  feed(crc, sm->use_default_coordinate_system_index());
  feed(crc, sm->max_thickness());
  feed(crc, sm->connect_butt_joined_plies());
  feed(crc, sm->write_degenerated_elements());
  feed(crc, sm->use_solsh_elements());
  feed(crc, sm->use_solid_model_prefix());
  feed(crc, sm->drop_hanging_nodes());
  feed(crc, sm->delete_bad_elements());
  feed(crc, sm->warping_limit());
  feed(crc, sm->disable_dropoffs_on_top());
  feed(crc, sm->disable_dropoffs_on_bottom());
  feed(crc, sm->transfer_all_sets());
  if (verbose) ORVO_LOG(info) << "- Checksum SolidModel Properties: " << detail::hex(crc.checksum());

  const double seconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  ORVO_LOG(info) << "  Finished checksum computation after " << seconds << " s.";
  return crc.checksum();
}

}  // namespace tamrel::csm::solid_model::checksum
