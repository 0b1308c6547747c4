/*
 * Walks the graph around one solid model and folds selected properties, ids, labels and file
 * contents into a single running CRC-32. `solid_model_definition` owns the accumulator and hands
 * it by reference to the `feed` overloads, which turn a value into bytes, and to `process` for
 * virtual geometries, so each call carries on from the bytes before it. CAD files take a faster
 * route that leaves the accumulator in the same state as feeding them byte by byte. Neighbours and
 * edges are fed in the order the graph yields them; only interface layers are sorted first. The
 * model's shell elements must be up to date beforehand.
 */
#pragma once
/// The checksum of a solid model's definition, stored with a cached solid
/// mesh so that the cache is used only while the definition is unchanged.
/// Stored checksums compare against this one, so the values fed, their order
/// and their byte widths are a file format and must not change: texts raw
/// (no length, no separator), integers 4 bytes, flags 1 byte, reals 8,
/// all little-endian.

#include <zlib.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/load_file.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"

namespace tamrel::csm::solid_model::checksum {

/// IEEE 802.3 CRC-32 as zlib computes it.
using crc_type = boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

namespace detail {

// Shifting the value, rather than copying its memory, gives the same bytes on a host of either
// endianness. Only the low `N` bytes are taken: with N = 4, 0x01020304 is fed as 04 03 02 01.
template <std::size_t N>
void feed_le(crc_type& crc, std::uint64_t value) {
  unsigned char bytes[N];
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  crc.process_bytes(bytes, N);
}

// The cast to unsigned keeps the two's complement pattern, so -1 is fed as four FF bytes and a
// non-negative value feeds the same bytes as its unsigned twin.
inline void feed(crc_type& crc, std::int32_t value) { feed_le<4>(crc, static_cast<std::uint32_t>(value)); }
inline void feed(crc_type& crc, std::uint32_t value) { feed_le<4>(crc, value); }
inline void feed(crc_type& crc, bool value) { feed_le<1>(crc, value ? 1 : 0); }
// The bit pattern is fed, not the numeric value: 0.0 and -0.0 compare equal yet give different
// checksums, and so does a change in the last bit.
inline void feed(crc_type& crc, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  feed_le<8>(crc, bits);
}
inline void feed(crc_type& crc, const orvo::linalg::Vector3& v) {
  feed(crc, double(v[0]));
  feed(crc, double(v[1]));
  feed(crc, double(v[2]));
}
// An empty text feeds no bytes and leaves the checksum as it was.
inline void feed(crc_type& crc, const std::string& text) { crc.process_bytes(text.data(), text.size()); }
/// Without this, a literal would pick the flag overload.
inline void feed(crc_type& crc, const char* text) { crc.process_bytes(text, std::strlen(text)); }

// Mirrors the bit order, bit 0 going to bit 31: 0x00000006 becomes 0x60000000. Applying it twice
// gives the value back.
inline std::uint32_t reflect32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i, v >>= 1) r = (r << 1) | (v & 1u);
  return r;
}

/// Feeds a large block through zlib's word-wise CRC, which runs many times
/// faster than the byte table, and carries the result back into `crc`: its
/// remainder is kept unreflected, zlib's value is reflected and inverted.
inline void feed_block(crc_type& crc, const void* data, std::size_t size) {
  // zlib continues from a finished checksum, which is what `checksum()` returns. Before any byte
  // is fed that is 0, zlib's own starting value.
  const auto z = crc32_z(crc.checksum(), static_cast<const Bytef*>(data), size);
  // The inversion is undone first, then the reflection, since `reset` takes the bare remainder.
  // With nothing fed and an empty block, z is 0, which becomes 0xFFFFFFFF, the initial remainder
  // again.
  crc.reset(reflect32(static_cast<std::uint32_t>(z) ^ 0xFFFFFFFFu));
}

// Upper-case digits without leading zeros, so 0x0000ABCD reads "ABCD". Eight digits and the
// terminator fit the buffer at most.
inline std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

/// The id of an entity the checksum names.
template <typename Graph>
std::string entity_id(const Graph& graph_, std::uint64_t vd) {
  const auto& w = graph_[vd];
  const auto type = w.type();
  // Sequence entities are recognised by class before the switch, which then needs a case for each
  // other type. A type with neither raises an error instead of being left out of the checksum.
  if (SequenceEntity::is(type)) return w.template get_raw<SequenceEntity>()->id();
  switch (type) {
    case entity_base::PRODUCTION_PLY:
    case entity_base::ANALYSIS_PLY:
      return sequence_entity::id(graph_, vd);
    case entity_base::MODELING_GROUP:
      return w.template get_raw<ModelingGroup>()->id();
    case entity_base::ELEMENT_SET:
      return w.template get_raw<ElementSet>()->id();
    case entity_base::EDGE_SET:
      return w.template get_raw<EdgeSet>()->id();
    case entity_base::ORIENTED_SELECTION_SET:
      return w.template get_raw<OrientedSelectionSet>()->id();
    case entity_base::ORTHOTROPIC_MATERIAL:
      return w.template get_raw<OrthotropicMaterial>()->id();
    default:
      ORVO_RUNTIME_ERROR("checksum: no id for an entity of type " + std::to_string(static_cast<int>(type)) + ".");
  }
}

/// Its id, the whole CAD file, its scale and, unless the default is used, its precision.
template <typename Graph>
void process_cad_geometry(const Graph& graph_, crc_type& crc, std::uint64_t cad_vd) {
  const auto* cad = graph_[cad_vd].template get_raw<CADGeometry>();
  feed(crc, cad->id());
  std::string content;
  orvo::load(cad->internal_path(), content, true, 0);
  feed_block(crc, content.data(), content.size());
  feed(crc, cad->scale_factor());
  // While the default precision is in use, a change to the stored precision value leaves the
  // checksum alone.
  if (!cad->use_default_precision()) feed(crc, cad->precision());
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
         1000.0;
}

}  // namespace detail

/// Feeds a virtual geometry: its id, the CAD geometry behind it and the
/// paths of its CAD references.
template <typename Graph>
void process(const Graph& graph_, crc_type& crc, const std::uint64_t virt_geom_vd_) {
  ORVO_ASSERT_TEXT(graph_[virt_geom_vd_].template is<csm::VirtualGeometry>(),
                   "graph_[virt_geom_vd_].template is<csm::VirtualGeometry>()",
                   "checksum: Provided vertex is not a VirtualGeometry.");
  detail::feed(crc, graph_[virt_geom_vd_].template get_raw<VirtualGeometry>()->id());
  const auto [found, cad_vd] = virtual_geometry::cad_geometry_vd(graph_, virt_geom_vd_, false);
  // Without a CAD geometry behind it, the virtual geometry still contributes its id and its
  // reference paths.
  if (found) detail::process_cad_geometry(graph_, crc, cad_vd);
  for (const std::uint64_t ref : virtual_geometry::get_design_links(graph_, virt_geom_vd_))
    detail::feed(crc, graph_[ref].template get_raw<CADReference>()->path());
}

// Returns the checksum of the solid model at `vd_sm_`. `verbose` only adds log lines: reading the
// running checksum does not alter it, so the result is the same either way.
template <typename Graph>
std::uint32_t solid_model_definition(const Graph& graph_, std::uint64_t vd_sm_, bool verbose) {
  ORVO_LOG(debug) << "- Compute checksum for solid model definition";
  const auto start = std::chrono::steady_clock::now();
  ORVO_ASSERT_TEXT(graph_[vd_sm_].template is<SolidModel>(), "graph_[vd_sm_].template is<SolidModel>()",
                   "Wrong vertex type in checksum::solid_model_definition function.");
  const auto sm = graph_[vd_sm_].template get<SolidModel>();
  crc_type crc;
  using detail::feed;
  // Prints the checksum of everything fed so far, not of the section alone. When the logs of two
  // runs are compared, the first line that differs names the section where the definitions part;
  // the lines after it will normally differ too.
  const auto section = [&](const char* label) {
    if (verbose) ORVO_LOG(info) << label << detail::hex(crc.checksum());
  };
  // Filters can look at the type of the neighbouring vertex here, whereas `over_edges` selects by
  // the type of the edge. The latter is needed where one kind of vertex is linked in several
  // roles, as materials are for drop-off and cut-off.
  const auto neighbours = [&](std::uint64_t vd, auto&& visit) {
    for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) visit(*it, graph_[*it].type());
  };
  const auto over_edges = [&](std::uint64_t vd, auto accept, auto&& visit) {
    for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
      if (accept(graph_[*it].type())) visit(target(*it, graph_));
  };
  // Whatever is not a node is read as an element, so callers must check the vertex type first.
  const auto label_of = [&](std::uint64_t vd) {
    return graph_[vd].type() == entity_base::NODE ? graph_[vd].template get_raw<Node>()->label()
                                                  : graph_[vd].template get_raw<Element>()->label();
  };

  // Enumerations are cast so that they take 4 bytes whatever their underlying type. Their numeric
  // values thereby become part of the stored format: renumbering an enumerator changes checksums.
  feed(crc, static_cast<std::int32_t>(sm->extrusion()));
  feed(crc, static_cast<std::int32_t>(sm->drop_off()));
  feed(crc, static_cast<std::int32_t>(sm->offset()));
  // The overload, and with it the byte width, follows from the getter's return type. Turning an
  // integer getter into a flag would shrink its share from 4 bytes to 1.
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
  section("- Checksum SolidModel Properties: ");

  // Mesh: the transferred sets with their members, and the ply groups.
  for (const std::uint64_t set : base::sets_to_transfer(graph_, vd_sm_, edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET)) {
    // The id goes in even if no member follows, so an empty set still counts. Members are
    // identified by label, and neighbours of other types are skipped.
    feed(crc, detail::entity_id(graph_, set));
    neighbours(set, [&](std::uint64_t vd, auto type) {
      if (Element::is(type)) feed(crc, label_of(vd));
    });
  }
  for (const std::uint64_t set : base::sets_to_transfer(graph_, vd_sm_, edge_base::SOLID_MODEL_TRANSFERRED_EDGE_SET)) {
    feed(crc, detail::entity_id(graph_, set));
    neighbours(set, [&](std::uint64_t vd, auto type) {
      if (type == entity_base::NODE) feed(crc, label_of(vd));
    });
  }
  // Ply groups count only for this extrusion value; under another one, linking or unlinking a
  // group leaves the checksum unchanged.
  if (static_cast<int>(sm->extrusion()) == 6)
    over_edges(
        vd_sm_, [](auto type) { return type == edge_base::SOLID_MODEL_EXTRUSION_PLY_GROUP; },
        [&](std::uint64_t vd) { feed(crc, detail::entity_id(graph_, vd)); });
  section("- Checksum Mesh: ");

  // Both role names are fed even when no material is linked, which keeps the roles apart. A
  // material M1 used only for drop-off gives DROPOFFMATERIALM1CUTOFFMATERIAL, and used only for
  // cut-off DROPOFFMATERIALCUTOFFMATERIALM1.
  feed(crc, "DROPOFFMATERIAL");
  over_edges(
      vd_sm_, [](auto type) { return type == edge_base::SOLID_MODEL_DROP_OFF_MATERIAL; },
      [&](std::uint64_t vd) { feed(crc, detail::entity_id(graph_, vd)); });
  feed(crc, "CUTOFFMATERIAL");
  over_edges(
      vd_sm_, [](auto type) { return type == edge_base::SOLID_MODEL_CUT_OFF_MATERIAL; },
      [&](std::uint64_t vd) { feed(crc, detail::entity_id(graph_, vd)); });
  // Checked ahead of the layup walk, which reads labels and ply properties from the shells.
  ORVO_ASSERT_TEXT(sm->elements_uptodate(), "sp_sm->elements_uptodate()",
                   "Failed to compute checksum of solid model definition, shell elements must be up-to-date");

  // Layup of every shell: type, label, ply properties, interface layers.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> layers;
  neighbours(vd_sm_, [&](std::uint64_t shell, auto type) {
    if (!LayeredShell::is(type)) return;
    const auto* element = graph_[shell].template get_raw<Element>();
    feed(crc, static_cast<std::uint32_t>(element->cell_type()));
    feed(crc, element->label());
    for (const auto& edge : layered_element::analysis_ply_edges(graph_, shell)) {
      const auto& property = std::get<2>(edge);
      // An edge without a property object contributes nothing, and dereferencing it would be
      // invalid.
      if (!property) continue;
      feed(crc, property->thickness());
      feed(crc, property->angle());
      feed(crc, property->angle_2_draping_correction());
      feed(crc, property->orientation());
    }
    // One vector serves all shells to reuse its storage; without clearing, a shell would also feed
    // the layers of those before it.
    layers.clear();
    neighbours(shell, [&](std::uint64_t vd, auto t) {
      if (t == entity_base::INTERFACE_LAYER) layers.emplace_back(sequence_entity::ap_ply_nr(graph_, vd), vd);
    });
    // Orders by ply number, then by vertex descriptor on ties: (3, 40), (1, 52), (3, 17) become
    // (1, 52), (3, 17), (3, 40). The adjacency order therefore has no influence here. The sort
    // number itself is not fed; the entity's own `ply_nr` is.
    std::sort(layers.begin(), layers.end());
    for (const auto& layer : layers) {
      const auto* entity = graph_[layer.second].template get_raw<SequenceEntity>();
      feed(crc, entity->active());
      feed(crc, entity->ply_nr());
    }
  });
  section("- Checksum Layup: ");

  // Every fabric's and stack-up's handling counts, used here or not.
  const std::uint64_t n = num_vertices(graph_);
  // Visits the whole graph by ascending descriptor, so the order in which fabrics and stack-ups
  // were numbered enters the checksum.
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    const auto type = graph_[vd].type();
    // Starts with the fabric's edge types; the stack-up branch replaces both.
    edge_base::id_type drop = edge_base::FABRIC_DROP_OFF_MATERIAL, cut = edge_base::FABRIC_CUT_OFF_MATERIAL;
    if (type == entity_base::FABRIC) {
      const auto* fabric = graph_[vd].template get_raw<Fabric>();
      feed(crc, static_cast<std::int32_t>(fabric->drop_off_material_handling()));
      feed(crc, static_cast<std::int32_t>(fabric->cut_off_material_handling()));
    } else if (type == entity_base::STACKUP) {
      const auto* stackup = graph_[vd].template get_raw<Stackup>();
      feed(crc, static_cast<std::int32_t>(stackup->drop_off_material_handling()));
      feed(crc, static_cast<std::int32_t>(stackup->cut_off_material_handling()));
      drop = edge_base::STACKUP_DROP_OFF_MATERIAL;
      cut = edge_base::STACKUP_CUT_OFF_MATERIAL;
    } else {
      continue;
    }
    // Both roles are taken in one pass, in edge order. Splitting this into two passes would feed
    // the ids differently wherever a cut-off edge comes before a drop-off edge.
    over_edges(
        vd, [&](auto t) { return t == drop || t == cut; },
        [&](std::uint64_t material) { feed(crc, detail::entity_id(graph_, material)); });
  }
  section("- Checksum Material: ");

  neighbours(vd_sm_, [&](std::uint64_t guide_vd, auto type) {
    if (type != entity_base::EXTRUSION_GUIDE) return;
    const auto* guide = graph_[guide_vd].template get_raw<ExtrusionGuide>();
    feed(crc, guide->id());
    // An inactive guide contributes its id alone, so edits to its geometry, radius or depth do not
    // change the checksum until it is activated.
    if (!guide->active()) return;
    bool geometry = false;
    neighbours(guide_vd, [&](std::uint64_t vd, auto t) {
      if (t == entity_base::CAD_GEOMETRY) {
        detail::process_cad_geometry(graph_, crc, vd);
        geometry = true;
      } else if (t == entity_base::EDGE_SET) {
        feed(crc, detail::entity_id(graph_, vd));
        // An edge set enters by its id and its number of nodes, not their labels. The counter is
        // 32 bits wide to feed 4 bytes: 12 nodes give 0C 00 00 00.
        std::uint32_t nodes = 0;
        neighbours(vd, [&](std::uint64_t, auto u) { nodes += u == entity_base::NODE; });
        feed(crc, nodes);
      } else if (t == entity_base::VIRTUAL_GEOMETRY) {
        process(graph_, crc, vd);
        geometry = true;
      }
    });
    // The direction counts only if no CAD or virtual geometry was met among the neighbours. An
    // edge set does not set the flag, so a guide with just an edge set feeds its direction too.
    if (!geometry) feed(crc, guide->direction());
    feed(crc, guide->radius());
    feed(crc, guide->depth());
  });
  section("- Checksum Extrusion Guides: ");

  over_edges(
      vd_sm_, [](auto t) { return t == edge_base::SOLID_MODEL_DROP_OFF_DELETION; },
      [&](std::uint64_t set) {
        // Only shell labels are fed, unlike for the transferred sets: the set's id plays no part,
        // and a set without shells adds nothing.
        neighbours(set, [&](std::uint64_t vd, auto t) {
          if (LayeredShell::is(t)) feed(crc, label_of(vd));
        });
      });
  section("- Checksum Disable Drop-Off Sets: ");

  neighbours(vd_sm_, [&](std::uint64_t snap_vd, auto type) {
    if (type != entity_base::SNAP_TO_GEOMETRY) return;
    const auto* snap = graph_[snap_vd].template get_raw<SnapToGeometry>();
    feed(crc, snap->id());
    // The orientation precedes the activity check, so it counts for an inactive snap as well. For
    // cut-off geometries it comes after the check; aligning the two would change existing
    // checksums.
    feed(crc, static_cast<std::int32_t>(snap->orientation()));
    if (!snap->active()) return;
    neighbours(snap_vd, [&](std::uint64_t vd, auto t) {
      if (t == entity_base::CAD_GEOMETRY)
        detail::process_cad_geometry(graph_, crc, vd);
      else if (t == entity_base::ORIENTED_SELECTION_SET)
        feed(crc, detail::entity_id(graph_, vd));
      else if (t == entity_base::VIRTUAL_GEOMETRY)
        process(graph_, crc, vd);
    });
  });
  section("- Checksum SnapTo Geometry: ");

  neighbours(vd_sm_, [&](std::uint64_t cut_vd, auto type) {
    if (type != entity_base::CUT_OFF_GEOMETRY) return;
    const auto* cut = graph_[cut_vd].template get_raw<CutOffGeometry>();
    feed(crc, cut->id());
    // An inactive cut-off stops after its id, leaving out tolerance, orientation and geometry.
    if (!cut->active()) return;
    feed(crc, cut->rel_merge_tolerance());
    feed(crc, static_cast<std::int32_t>(cut->orientation()));
    neighbours(cut_vd, [&](std::uint64_t vd, auto t) {
      if (t == entity_base::CAD_GEOMETRY)
        detail::process_cad_geometry(graph_, crc, vd);
      else if (t == entity_base::VIRTUAL_GEOMETRY)
        process(graph_, crc, vd);
    });
  });
  section("- Checksum CutOff Geometry: ");

  ORVO_LOG(info) << "  Finished checksum computation after " << detail::seconds_since(start) << " s.";
  return crc.checksum();
}

}  // namespace tamrel::csm::solid_model::checksum
