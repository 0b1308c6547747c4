/*
 * Clears flags one link at a time: an entry point checks the vertex type, reads its flags, packs
 * them into bits where neighbours react differently, and hands a static table to walk_neighbours.
 * Dependents that need not have an edge to the changed entity are found by scanning the vertex
 * indices. Since an operation starts from the flags of its own vertex, the operations must run
 * from the source entities towards the derived ones; otherwise a flag cleared late isn't carried
 * further in that pass. The functions in namespace graph work from lists of entities and read the
 * links these still have.
 */
#pragma once
/// Dependency propagation: when an entity is out of date, the up-to-date
/// flags of the entities derived from it are cleared, so that the later
/// steps of the model update recompute them. Nothing is recomputed here.
///
/// Most operations are one walk over the entity's neighbours driven by a
/// table: per neighbour the first row whose type test matches decides
/// (clear some flags, or skip); a neighbour no row matches is reported in
/// one warning line, the operation's text followed by the type id. Flags are
/// cleared through their setters, which mark the entity as changed; the
/// flags of analysis plies and sensors are plain members.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/cad_reference.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::propagation {

/// One row of a neighbour walk. `stale` holds the operation's own flags that
/// are false, one bit each as the operation defines them.
template <typename Graph>
struct Row {
  // Rows are tried from the top and the first hit ends the search, so a broad class test placed
  // above a row for a single id would hide that row.
  bool (*test)(entity_base::id_type);
  /// Clears the neighbour's flags; null: the type is skipped.
  void (*action)(Graph&, std::uint64_t neighbour, unsigned stale);
  /// Edge type the neighbour must be reached over; negative: any edge.
  int edge_type = -1;
};

/// The rows, warning text and line end of one operation's walk.
template <typename Graph>
struct WalkTable {
  std::vector<Row<Graph>> rows;
  // Kept as a bare pointer, so the text has to outlive the table; the tables here are built from
  // string literals.
  const char* text;
  bool line_end;
};

/// One type id, or one of several.
template <int... Ids>
constexpr bool type_in([[maybe_unused]] entity_base::id_type id) {
  // With an empty id list the fold over || yields false, so type_in<> is a valid test that matches
  // no type. Being free of captures and state, an instance can be stored in a row as a plain
  // function pointer.
  return ((static_cast<int>(id) == Ids) || ...);
}

inline void report_unknown(const char* text, entity_base::id_type type, bool line_end) {
  ORVO_LOG(warning) << text << static_cast<int>(type) << (line_end ? "\n" : "");
}

/// Walks the neighbours of `vd` in edge-list order (a neighbour joined twice
/// is met twice) and applies the first matching row of `table` to each.
template <typename Graph>
void walk_neighbours(Graph& graph_, std::uint64_t vd_, const WalkTable<Graph>& table, unsigned stale) {
  // The loop holds live edge iterators while the actions run, so an action may change properties
  // but must not add or remove edges of the graph.
  for (auto [it, end] = out_edges(vd_, graph_); it != end; ++it) {
    const std::uint64_t other = target(*it, graph_);
    const auto type = graph_[other].type();
    const int edge_type = static_cast<int>(graph_[*it].type());
    const Row<Graph>* hit = nullptr;
    // A row whose edge type differs is passed over, not taken as a skip: the search goes on, and
    // the neighbour ends in the warning when no later row fits. A look-up table next to a
    // reference surface is such a case when its edge isn't a material field link.
    for (const auto& row : table.rows)
      if (row.test(type) && (row.edge_type < 0 || row.edge_type == edge_type)) {
        hit = &row;
        break;
      }
    // An unexpected neighbour costs a log line and nothing more; the walk goes on with the next
    // edge. A row with a null action ends silently instead, which is why types known to need
    // nothing are listed too.
    if (hit == nullptr)
      report_unknown(table.text, type, table.line_end);
    else if (hit->action != nullptr)
      hit->action(graph_, other, stale);
  }
}

// No check is made here, so the vertex must already be known to hold a T or a class derived from
// it, through a row's test or the macro below. A const graph still yields a pointer through which
// the entity can be changed.
template <typename T, typename Graph>
T* as(const Graph& graph_, std::uint64_t vd) {
  return graph_[vd].template get_raw<T>();
}

// The graph-wide property record, home of flags that belong to no single vertex: material fields,
// global indices and offsets.
template <typename Graph>
auto& record(Graph& graph_) {
  return orvo::graph::graph_property_traits<Graph>::get(graph_);
}

/// The first adjacent vertex (other end of the first edge), null without edges.
template <typename Graph>
std::uint64_t first_adjacent(const Graph& graph_, std::uint64_t vd) {
  // The answer hangs on edge order: it tells what the first edge leads to, not whether some edge
  // leads to a given type. The sensor scans rely on this and check for null_vertex before they
  // read the type, since null_vertex can't be used to index the graph.
  auto [it, end] = out_edges(vd, graph_);
  return it == end ? null_vertex : target(*it, graph_);
}

/// Operations that read their vertex as one class check it first, so a
/// wrong vertex raises instead of being read as that class.
#define KEST_PROPAGATION_EXPECT(T, operation)                                                  \
  ORVO_ASSERT_TEXT(graph_[vd_].template is<T>(), "graph_[vd_].template is<" #T ">()", \
                   operation ": Vertex is not of type " #T ".")

// A row action clearing one flag of the neighbour read as class T.
#define KEST_CLEAR(T, flag) \
  [](Graph& g, std::uint64_t v, unsigned) { ::tamrel::csm::propagation::as<T>(g, v)->flag(false); }

// Leaves the elements flag of the model alone. Tables where the element selection itself may have
// changed use their own action, which clears both flags.
template <typename Graph>
void clear_solids(Graph& g, std::uint64_t v, unsigned) {
  as<solid_model::SolidModelBase>(g, v)->solids_uptodate(false);
}
template <typename Graph>
void clear_plot(Graph& g, std::uint64_t v, unsigned) {
  as<PlotData>(g, v)->plot_uptodate(false);
}
// Reads the rule through its base class, which holds the up-to-date flag, so ids 505, 507 and 508
// and the general class test can share it.
template <typename Graph>
void clear_rule(Graph& g, std::uint64_t v, unsigned) {
  as<ElementSelectionRule>(g, v)->rule_uptodate(false);
}
template <typename Graph>
void clear_guide(Graph& g, std::uint64_t v, unsigned) {
  switch (g[v].type()) {
    case entity_base::EXTRUSION_GUIDE:
      as<solid_model::ExtrusionGuide>(g, v)->extrusion_guide_uptodate(false);
      break;
    case entity_base::SNAP_TO_GEOMETRY:
      as<solid_model::SnapToGeometry>(g, v)->snap_to_geometry_uptodate(false);
      break;
    // Whatever is neither of the two above is read as a cut-off geometry without a check, so this
    // action may be paired just with tests that admit guide ids, as the rows for 903, 904 and 905
    // do.
    default:
      as<solid_model::CutOffGeometry>(g, v)->cut_off_geometry_uptodate(false);
  }
}

/// The walk tables of the operations.
template <typename Graph>
struct Tables {
  // Bits of a ply material's stale flags: its own up-to-date flag (fabric F,
  // stack-up T, sub-laminate T), draping coefficients K, sensors S, solid
  // model M, post-processing P.
  static constexpr unsigned own_f = 1, own_k = 2, own_s = 4, own_m = 8, own_p = 16;

  // Rows the ply materials share.
  static void material_sub_laminate(Graph& g, std::uint64_t v, unsigned stale) {
    // Example: a fabric with its own flag and its sensors flag cleared comes in as stale = 1 | 4 =
    // 5, so the sub-laminate loses its own flag and its sensors flag while its draping
    // coefficients flag is left as it is.
    auto* s = as<SubLaminate>(g, v);
    if (stale & own_f) s->sublaminate_uptodate(false);
    if (stale & own_k) s->draping_coefficients_uptodate(false);
    if (stale & own_s) s->sensors_uptodate(false);
  }
  // Reacts to the sensors bit alone: a material that is merely out of date itself (stale = 1)
  // leaves the sensors attached to it as they are.
  static void material_sensor(Graph& g, std::uint64_t v, unsigned stale) {
    if (stale & own_s) as<Sensor>(g, v)->sensor_uptodate(false);
  }
  // The material's draping coefficients bit lands on the ply's draping flag, from where
  // update_modeling_ply_dependencies carries it on to the production plies, their analysis plies
  // and drapings.
  static void material_modeling_ply(Graph& g, std::uint64_t v, unsigned stale) {
    auto* mp = as<ModelingPly>(g, v);
    if (stale & own_f) mp->modeling_ply_uptodate(false);
    if (stale & own_k) mp->draping_uptodate(false);
    if (stale & own_s) mp->sensors_uptodate(false);
  }
  // Draping and sensor bits aren't passed on here; they reach a production ply through its
  // modeling ply.
  static void material_production_ply(Graph& g, std::uint64_t v, unsigned stale) {
    if (stale & own_f) as<ProductionPly>(g, v)->production_ply_uptodate(false);
  }

  // The look-up table row must be reached over the material field edge, and its action ignores the
  // neighbour: it clears a graph-wide flag, so one linked field makes the material fields as a
  // whole out of date.
  static const WalkTable<Graph>& reference_surface() {
    // Built on the first call, once per graph type, and shared afterwards. The actions therefore
    // take the graph as an argument; a row must not hold on to a particular graph.
    static const WalkTable<Graph> t{
        {{type_in<302>, KEST_CLEAR(ElementSet, element_set_uptodate)},
         {type_in<303>, KEST_CLEAR(EdgeSet, edge_set_uptodate)},
         {type_in<1102>, KEST_CLEAR(AnalysisMesh, analysis_mesh_uptodate)},
         {LookUpTableBase::is, [](Graph& g, std::uint64_t, unsigned) { record(g).material_fields_uptodate = false; },
          edge_base::REFERENCE_SURFACE_MATERIAL_FIELD},
         {Element::is, nullptr},
         {type_in<101, 111, 301>, nullptr}},
        "update_reference_surface_dependencies does not update link to entity_type: ",
        false};
    return t;
  }
  // A changed rule alters which elements are picked, so an oriented selection set loses its
  // elements flag, while its orientations flag is left to the rosette and element set tables.
  static const WalkTable<Graph>& rule() {
    static const WalkTable<Graph> t{
        {{type_in<306>, KEST_CLEAR(OrientedSelectionSet, elements_uptodate)},
         {type_in<31>, KEST_CLEAR(ModelingPly, modeling_ply_uptodate)},
         {type_in<34>, KEST_CLEAR(InterfaceLayer, interface_layer_uptodate)},
         {type_in<902, 302, 303, 911>, nullptr}},
        "update_rule_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  // The counterpart of the rule table: a rosette affects directions, so the oriented selection set
  // loses its orientations flag and keeps its elements flag.
  static const WalkTable<Graph>& rosette() {
    static const WalkTable<Graph> t{
        {{type_in<306>, KEST_CLEAR(OrientedSelectionSet, orientations_uptodate)},
         {type_in<321>, clear_solids<Graph>},
         {type_in<801>, KEST_CLEAR(SamplingPoint, sampling_point_uptodate)},
         {type_in<303>, nullptr}},
        "update_rosette_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  // A modeling ply loses production_plies_uptodate here, not its own flag. In the ply's
  // propagation that becomes mp_p, which invalidates the production plies without clearing the
  // global indices, as mp_m would.
  static const WalkTable<Graph>& edge_set() {
    static const WalkTable<Graph> t{
        {{type_in<402>, KEST_CLEAR(Rosette, rosette_uptodate)},
         {ElementSelectionRule::is, clear_rule<Graph>},
         {type_in<31>, KEST_CLEAR(ModelingPly, production_plies_uptodate)},
         {type_in<321>, clear_solids<Graph>},
         {type_in<903, 904>, clear_guide<Graph>},
         {type_in<1, 302, 1101>, nullptr}},
        "update_edge_set_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  // Of the selection rules this table names just 507. For oriented selection sets and solid models
  // both the element choice and what is built on it are cleared, since a changed set can alter
  // either.
  static const WalkTable<Graph>& element_set() {
    static const WalkTable<Graph> t{
        {{type_in<303>, KEST_CLEAR(EdgeSet, edge_set_uptodate)},
         {type_in<507>, clear_rule<Graph>},
         {type_in<306>,
          [](Graph& g, std::uint64_t v, unsigned) {
            auto* oss = as<OrientedSelectionSet>(g, v);
            oss->elements_uptodate(false);
            oss->orientations_uptodate(false);
            if (oss->sensors_uptodate()) oss->sensors_uptodate(false);
          }},
         {type_in<321>,
          [](Graph& g, std::uint64_t v, unsigned) {
            auto* sm = as<solid_model::SolidModelBase>(g, v);
            sm->elements_uptodate(false);
            sm->solids_uptodate(false);
          }},
         {type_in<601>, KEST_CLEAR(Sensor, sensor_uptodate)},
         {type_in<34>, KEST_CLEAR(InterfaceLayer, interface_layer_uptodate)},
         {PlotData::is, clear_plot<Graph>},
         {Element::is, nullptr},
         {type_in<101, 111, 1101>, nullptr}},
        "update_element_set_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  // CAD components are cleared here and skipped in the virtual geometry's table. Staleness thus
  // runs from the geometry to its components, from these to the virtual geometries, and not back
  // up.
  static const WalkTable<Graph>& cad_geometry() {
    static const WalkTable<Graph> t{
        {{type_in<31>, KEST_CLEAR(ModelingPly, modeling_ply_uptodate)},
         {type_in<505>, clear_rule<Graph>},
         {type_in<321>, clear_solids<Graph>},
         {type_in<903, 904, 905>, clear_guide<Graph>},
         {CADComponent::is, KEST_CLEAR(CADComponent, cad_uptodate)},
         {type_in<1210>, KEST_CLEAR(CADReference, cad_reference_uptodate)}},
        "update_cad_geometry_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  // Oriented selection sets and rule type 508 appear here and not in the CAD geometry's table, so
  // a change of a CAD geometry reaches them by way of a virtual geometry.
  static const WalkTable<Graph>& synthetic_shape() {
    // The virtual geometry reports with the CAD geometry's text, no line end.
    static const WalkTable<Graph> t{
        {{type_in<31>, KEST_CLEAR(ModelingPly, modeling_ply_uptodate)},
         {type_in<306>, KEST_CLEAR(OrientedSelectionSet, elements_uptodate)},
         {type_in<505, 508>, clear_rule<Graph>},
         {type_in<321>, clear_solids<Graph>},
         {type_in<903, 904, 905>, clear_guide<Graph>},
         {type_in<1210>, KEST_CLEAR(CADReference, cad_reference_uptodate)},
         {CADComponent::is, nullptr}},
        "update_cad_geometry_dependencies does not update link to entity_type: ",
        false};
    return t;
  }
  // With no rows, a neighbour of an out-of-date cut can match nothing: the walk clears no flag and
  // logs one warning line per edge.
  static const WalkTable<Graph>& section_cut() {
    static const WalkTable<Graph> t{{}, "update_section_cut_dependencies does not update link to entity_type: ", false};
    return t;
  }
  // Bits of an oriented selection set's stale flags: elements E,
  // orientations O, local reference angles L, draping D, sensors S.
  static constexpr unsigned oss_e = 1, oss_o = 2, oss_l = 4, oss_d = 8, oss_s = 16;
  // Called with any stale value, zero included. Plots don't look at the bits, whereas the other
  // actions do nothing for a zero.
  static const WalkTable<Graph>& oriented_selection_set() {
    static const WalkTable<Graph> t{
        {{type_in<31>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            // Once per stale flag, as each of them invalidates the ply.
            for (const unsigned bit : {oss_e, oss_o, oss_l, oss_d})
              if (stale & bit) as<ModelingPly>(g, v)->modeling_ply_uptodate(false);
          }},
         {type_in<35>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            // Orientations and reference angles (bits 2 and 4) don't touch a draping; changed
            // elements or draping data (1 and 8) do.
            if (stale & (oss_e | oss_d)) as<Draping>(g, v)->draping_uptodate(false);
          }},
         {type_in<402, 51, 52, 302>, nullptr},
         {type_in<321>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            // Example: stale = 2 clears the solids flag alone; stale = 1 clears elements and
            // solids; stale = 8 leaves the model untouched.
            auto* m = as<solid_model::SolidModelBase>(g, v);
            if (stale & oss_e) {
              m->elements_uptodate(false);
              m->solids_uptodate(false);
            }
            if (stale & oss_o) m->solids_uptodate(false);
          }},
         {Element::is, nullptr},
         {type_in<601>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & (oss_e | oss_s)) as<Sensor>(g, v)->sensor_uptodate(false);
          }},
         {ElementSelectionRule::is, nullptr},
         {type_in<911, 913>, nullptr},
         {PlotData::is, clear_plot<Graph>},
         {type_in<904>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & (oss_e | oss_o)) as<solid_model::SnapToGeometry>(g, v)->snap_to_geometry_uptodate(false);
          }},
         {type_in<34>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & (oss_e | oss_o)) as<InterfaceLayer>(g, v)->interface_layer_uptodate(false);
          }}},
        "update_aligned_pick_group_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  // A sensor sits at the end of the dependency chain, so its known neighbours are all skipped and
  // the table serves to report unknown ones.
  static const WalkTable<Graph>& sensor() {
    static const WalkTable<Graph> t{{{type_in<31, 51, 52, 53, 302, 306, 321>, nullptr}},
                                    "delete_sensor does not update link to entity_type: ",
                                    true};
    return t;
  }
  static const WalkTable<Graph>& analysis_mesh() {
    static const WalkTable<Graph> t{{{type_in<1101>, nullptr}},
                                    "update_analysis_mesh_dependencies does not update link to entity_type: ",
                                    true};
    return t;
  }
  static const WalkTable<Graph>& interface_layer() {
    static const WalkTable<Graph> t{{{type_in<306>, nullptr}, {Element::is, nullptr}, {type_in<302, 305>, nullptr}},
                                    "update_interface_dependencies does not update link to entity_type: ",
                                    true};
    return t;
  }
  static const WalkTable<Graph>& envelope_solution() {
    static const WalkTable<Graph> t{{{PlotData::is, clear_plot<Graph>}, {type_in<702>, nullptr}},
                                    "envelope_solution::update_dependencies does not update link to entity_type: ",
                                    false};
    return t;
  }
  static const WalkTable<Graph>& failure_criterion() {
    static const WalkTable<Graph> t{{{type_in<1016>, clear_plot<Graph>}},
                                    "update_failure_criterion_dependencies does not update link to entity_type: ",
                                    true};
    return t;
  }

  // Fabrics and stack-ups (51, 52) are skipped, since staleness comes from them: their tables hold
  // a row for the sub-laminate, not the reverse.
  static const WalkTable<Graph>& sub_laminate() {
    static const WalkTable<Graph> t{{{type_in<601>, material_sensor},
                                     {type_in<31>, material_modeling_ply},
                                     {type_in<51, 52>, nullptr}},
                                    "update_sub_laminate_dependencies does not update link to entity_type: ",
                                    true};
    return t;
  }

  /// A CAD shape: its virtual geometry, the listed shape kinds below it,
  /// the skipped kinds.
  template <bool (*Cleared)(entity_base::id_type), bool (*Skipped)(entity_base::id_type)>
  static WalkTable<Graph> cad_shape(const char* text) {
    // The tests arrive as template parameters, so the shape kinds get separate tables from one
    // layout. Cleared is tried before Skipped; an id in both would be cleared.
    return WalkTable<Graph>{{{type_in<902>, KEST_CLEAR(VirtualGeometry, virtual_geometry_uptodate)},
                             {Cleared, KEST_CLEAR(CADComponent, cad_uptodate)},
                             {Skipped, nullptr}},
                            text,
                            true};
  }

  static const WalkTable<Graph>& fabric() {
    static const WalkTable<Graph> t{
        {{type_in<22>, nullptr},
         {type_in<52>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            auto* s = as<Stackup>(g, v);
            if (stale & own_f) s->stackup_uptodate(false);
            if (stale & own_s) s->sensors_uptodate(false);
          }},
         {type_in<53>, material_sub_laminate},
         {type_in<601>, material_sensor},
         {type_in<31>, material_modeling_ply},
         {type_in<32>, material_production_ply},
         {type_in<33>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & own_f) as<AnalysisPly>(g, v)->analysis_ply_uptodate(false);
          }},
         {type_in<35>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & own_f) as<Draping>(g, v)->draping_uptodate(false);
          }},
         {type_in<306>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            // Keyed to own_f, so the set's draping flag follows the fabric's own flag here; the
            // stack-up table ties the same flag to own_k.
            auto* oss = as<OrientedSelectionSet>(g, v);
            if (stale & own_f) oss->draping_uptodate(false);
            if (stale & own_s) oss->sensors_uptodate(false);
          }},
         {type_in<321>, nullptr}},
        "update_fabric_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  static const WalkTable<Graph>& stackup() {
    static const WalkTable<Graph> t{
        {{type_in<53>, material_sub_laminate},
         {type_in<601>, material_sensor},
         {type_in<31>, material_modeling_ply},
         {type_in<32>, material_production_ply},
         {type_in<306>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & own_k) as<OrientedSelectionSet>(g, v)->draping_uptodate(false);
          }},
         {type_in<35>,
          [](Graph& g, std::uint64_t v, unsigned stale) {
            if (stale & own_k) as<Draping>(g, v)->draping_uptodate(false);
          }},
         {type_in<51, 22>, nullptr}},
        "update_stackup_dependencies does not update link to entity_type: ",
        true};
    return t;
  }
  static const WalkTable<Graph>& orthotropic_material() {
    static const WalkTable<Graph> t{
        {{type_in<51>,
          [](Graph& g, std::uint64_t v, unsigned) {
            // The two flags cleared here become stale = 1 | 4 = 5 when update_fabric_dependencies
            // runs for this fabric, which then reaches its stack-ups, sub-laminates, plies and
            // sensors. That operation must come later in the same pass for the change to spread.
            auto* f = as<Fabric>(g, v);
            f->fabric_uptodate(false);
            f->sensors_uptodate(false);
          }},
         {type_in<52>,
          [](Graph& g, std::uint64_t v, unsigned) {
            auto* s = as<Stackup>(g, v);
            s->stackup_uptodate(false);
            s->sensors_uptodate(false);
          }},
         {type_in<33>, nullptr},
         {Element::is, nullptr},
         {type_in<321>, [](Graph& g, std::uint64_t v, unsigned) {
            // Marks the export of linked models; their solids flag is handled by the vertex scan
            // in the operation, which isn't limited to linked models.
            as<solid_model::SolidModelBase>(g, v)->export_uptodate(false);
          }}},
        "update_orhotropic_material_dependencies does not update link to entity_type: ",
        true};
    return t;
  }

  // Bits of the modeling ply's stale flags M D P S.
  static constexpr unsigned mp_m = 1, mp_d = 2, mp_p = 4, mp_s = 8;
  // The bits steer the production ply row alone. Sensors and butt joints are cleared whatever
  // stale holds, so they react even to a ply whose flags are all set.
  static const WalkTable<Graph>& modeling_ply() {
    static const WalkTable<Graph> t{
        {{type_in<32>, production_ply_row},
         {type_in<601>, KEST_CLEAR(Sensor, sensor_uptodate)},
         {type_in<306, 901, 303>, nullptr},
         {ElementSelectionRule::is, nullptr},
         {type_in<51, 52, 53>, nullptr},
         {type_in<305>,
          [](Graph& g, std::uint64_t group, unsigned) {
            // The butt joints of a ply group hang on the group, so this row goes one link further
            // than the walk itself and picks the group's butt joint edges by type. Its other
            // members aren't touched.
            for (auto [it, end] = out_edges(group, g); it != end; ++it)
              if (g[*it].type() == edge_base::BUTT_JOINT)
                as<ButtJointSequence>(g, target(*it, g))->butt_joint_sequence_uptodate(false);
          }},
         {type_in<902, 911, 913, 1202>, nullptr},
         {PlotData::is, nullptr},
         {ButtJointSequence::is, KEST_CLEAR(ButtJointSequence, butt_joint_sequence_uptodate)},
         {solid_model::SolidModel::is, nullptr}},
        "update_modeling_ply_dependencies does not update link to entity_type: ",
        true};
    return t;
  }

  /// A production ply of a modeling ply, then its analysis plies and
  /// drapings by its flags as they stand afterwards.
  static void production_ply_row(Graph& g, std::uint64_t q, unsigned stale) {
    auto* pp = as<ProductionPly>(g, q);
    // Both mp_m and mp_p invalidate the production ply, but a change of the modeling ply itself
    // also makes the global indices out of date.
    if (stale & mp_m) {
      pp->production_ply_uptodate(false);
      record(g).global_indices_uptodate = false;
    }
    if (stale & mp_p) pp->production_ply_uptodate(false);
    if (stale & mp_d) pp->draping_uptodate(false);
    if (stale & mp_s) pp->sensors_uptodate(false);
    // Read after the clearing above, so older staleness is passed on as well: with stale = 0 and a
    // production ply already out of date, q_stale is true and its analysis plies are cleared. Read
    // earlier, the flags would miss what this call has just cleared.
    const bool q_stale = !pp->production_ply_uptodate();
    const bool qd_stale = !pp->draping_uptodate();
    const bool qs_stale = !pp->sensors_uptodate();
    for (auto [it, end] = out_edges(q, g); it != end; ++it) {
      const std::uint64_t v = target(*it, g);
      const auto type = g[v].type();
      if (type == entity_base::ANALYSIS_PLY) {
        auto* ap = as<AnalysisPly>(g, v);
        if (q_stale) ap->analysis_ply_uptodate(false);
        if (qd_stale) ap->draping_uptodate(false);
        if (qs_stale) ap->sensors_uptodate(false);
      } else if (type == entity_base::DRAPING) {
        // Drapings listen to the draping state alone, whereas an analysis ply mirrors all three
        // flags of its production ply.
        if (qd_stale) as<Draping>(g, v)->draping_uptodate(false);
      }
    }
  }

  // Covers the model's own edges; solutions, plots and later models are marked by the scan in
  // solid_model::update_dependencies, linked or not.
  static const WalkTable<Graph>& solid_model() {
    static const WalkTable<Graph> t{
        {{type_in<601>, KEST_CLEAR(Sensor, sensor_uptodate)},
         {type_in<302, 306>, nullptr},
         {LayeredNumIntElement::is, nullptr},
         {LayeredElement::is, nullptr},
         {type_in<901, 303, 402, 903, 904, 905, 22>, nullptr},
         {InterfaceElement::is, nullptr},
         {SequenceEntity::is, nullptr}},
        "solid_model does not update link to entity_type: ",
        true};
    return t;
  }
};

#undef KEST_CLEAR

/// Every vertex of the graph passing `test`, ascending index, handed to `fn`.
template <typename Graph, typename Fn>
void for_each_vertex(Graph& graph_, bool (*test)(entity_base::id_type), Fn&& fn) {
  // Vertices are numbered 0 to n - 1 and n is read once, so fn must not add or remove vertices.
  // The cost is one type test per vertex, mesh elements and nodes included, so several marks are
  // cheaper in one loop than in several calls.
  const std::size_t n = num_vertices(graph_);
  for (std::size_t vd = 0; vd < n; ++vd)
    if (test(graph_[vd].type())) fn(static_cast<std::uint64_t>(vd));
}

/// Sensors whose first adjacent vertex is an element set.
template <typename Graph>
void clear_element_set_sensors(Graph& graph_) {
  // A sensor over an element set need not be linked to the material whose change affects it, so
  // the material's walk may miss it and it is searched for here.
  for_each_vertex(graph_, type_in<601>, [&](std::uint64_t v) {
    const std::uint64_t first = first_adjacent(graph_, v);
    if (first != null_vertex && graph_[first].type() == entity_base::ELEMENT_SET)
      as<Sensor>(graph_, v)->sensor_uptodate(false);
  });
}

/// Solid models (321) that take over all sets.
template <typename Graph>
void clear_transfer_all_sets_solids(Graph& graph_) {
  // Such a model can use sets it holds no link to, so the neighbour walk of a set can't be relied
  // on to find it.
  for_each_vertex(graph_, type_in<321>, [&](std::uint64_t v) {
    auto* sm = as<solid_model::SolidModelBase>(graph_, v);
    if (sm->transfer_all_sets()) sm->solids_uptodate(false);
  });
}

}  // namespace tamrel::csm::propagation

namespace tamrel::csm {

template <typename Graph>
void update_reference_surface_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(ReferenceSurface, "update_reference_surface_dependencies");
  // The flag is read and not reset: the surface stays out of date for the step that recomputes it,
  // and calling this again clears the same flags once more.
  if (propagation::as<ReferenceSurface>(graph_, vd_)->reference_surface_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::reference_surface(), 0);
}

// Has to run after the propagation of edge sets, element sets and CAD entities, since their tables
// are what clears the rule flag tested here.
template <typename Graph>
void update_rule_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(ElementSelectionRule, "update_rule_dependencies");
  if (propagation::as<ElementSelectionRule>(graph_, vd_)->rule_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::rule(), 0);
}

template <typename Graph>
void update_rosette_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(Rosette, "update_rosette_dependencies");
  if (propagation::as<Rosette>(graph_, vd_)->rosette_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::rosette(), 0);
}

/// Always walks: plots next to the set are marked on every run.
template <typename Graph>
void update_aligned_pick_group_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using T = propagation::Tables<Graph>;
  KEST_PROPAGATION_EXPECT(OrientedSelectionSet, "update_aligned_pick_group_dependencies");
  const auto* s = propagation::as<OrientedSelectionSet>(graph_, vd_);
  // Example: elements and draping out of date give 1 | 8 = 9. Modeling plies are then invalidated,
  // as are drapings, sensors, interface layers and the elements and solids of linked models.
  const unsigned stale = (s->elements_uptodate() ? 0u : T::oss_e) | (s->orientations_uptodate() ? 0u : T::oss_o) |
                         (s->local_element_ref_angles_uptodate() ? 0u : T::oss_l) |
                         (s->draping_uptodate() ? 0u : T::oss_d) | (s->sensors_uptodate() ? 0u : T::oss_s);
  propagation::walk_neighbours(graph_, vd_, T::oriented_selection_set(), stale);
}

template <typename Graph>
void update_edge_set_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(EdgeSet, "update_edge_set_dependencies");
  if (propagation::as<EdgeSet>(graph_, vd_)->edge_set_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::edge_set(), 0);
  // Comes on top of the walk, which clears just the models linked to this edge set.
  propagation::clear_transfer_all_sets_solids(graph_);
}

/// Also clears the graph's offsets, so the offset step of the same update
/// recomputes every layered-shell offset.
template <typename Graph>
void update_element_set_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(ElementSet, "update_element_set_dependencies");
  if (propagation::as<ElementSet>(graph_, vd_)->element_set_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::element_set(), 0);
  // The solids taking over all sets, the cuts and the sampling points in
  // one pass: each mark reads and writes only its own vertex's object.
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) {
    const auto type = graph_[v].type();
    if (propagation::type_in<321>(type)) {
      auto* sm = propagation::as<solid_model::SolidModelBase>(graph_, v);
      if (sm->transfer_all_sets()) sm->solids_uptodate(false);
    } else if (propagation::type_in<602>(type)) {
      // Cuts are marked throughout the graph without a test for a link to this set, as are the
      // sampling points below.
      propagation::as<SectionCut>(graph_, v)->section_cut_uptodate(false);
    } else if (propagation::type_in<801>(type)) {
      propagation::as<SamplingPoint>(graph_, v)->sampling_point_uptodate(false);
    }
  }
  propagation::record(graph_).offsets_uptodate = false;
}

/// Errors of the CAD-reference look-ups pass through; flags cleared before
/// stay cleared.
template <typename Graph>
void update_cad_geometry_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(CADGeometry, "update_cad_geometry_dependencies");
  if (propagation::as<CADGeometry>(graph_, vd_)->cad_geometry_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::cad_geometry(), 0);
  propagation::for_each_vertex(graph_, propagation::type_in<1210>, [&](std::uint64_t ref) {
    // A reference is matched by the geometry it resolves to, so one without a direct edge to the
    // geometry is found too.
    if (cad_reference::cad_geometry_vd(graph_, ref) != vd_) return;
    propagation::as<CADReference>(graph_, ref)->cad_reference_uptodate(false);
    // The virtual geometry behind the reference goes out of date as well, so
    // update_synthetic_shape_dependencies has to run afterwards to take the change on to plies,
    // rules and solid models.
    propagation::as<VirtualGeometry>(graph_, cad_reference::get_synthetic_shape(graph_, ref))
        ->virtual_geometry_uptodate(false);
  });
}

template <typename Graph>
void update_synthetic_shape_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(VirtualGeometry, "update_synthetic_shape_dependencies");
  if (propagation::as<VirtualGeometry>(graph_, vd_)->virtual_geometry_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::synthetic_shape(), 0);
}

namespace propagation {
// The shared tail of the shape operations. It reads the flag through the CADComponent base and
// leaves the type check to the callers, which test for their concrete class first.
template <typename Graph>
void cad_shape_dependencies(Graph& graph_, std::uint64_t vd_, const WalkTable<Graph>& table) {
  if (as<CADComponent>(graph_, vd_)->cad_uptodate()) return;
  walk_neighbours(graph_, vd_, table, 0);
}
}  // namespace propagation

template <typename Graph>
void update_cad_compound_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADCompound, "update_cad_compound_dependencies");
  // A compound clears the six kinds 1202 to 1207 in one step, whereas the operations below go down
  // one kind at a time.
  static const auto table = Tables<Graph>::template cad_shape<type_in<1202, 1203, 1204, 1205, 1206, 1207>, type_in<901>>(
      "update_cad_compound_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}
template <typename Graph>
void update_cad_solid_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADSolid, "update_cad_solid_dependencies");
  // Clears the next kind down, 1203, and skips 1201. From here the change reaches faces, wires,
  // edges and vertices as the shell, face, wire and edge operations follow in that order.
  static const auto table = Tables<Graph>::template cad_shape<type_in<1203>, type_in<901, 1201>>(
      "update_cad_solid_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}
template <typename Graph>
void update_cad_shell_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADShell, "update_cad_shell_dependencies");
  static const auto table = Tables<Graph>::template cad_shape<type_in<1204>, type_in<901, 1201, 1202>>(
      "update_cad_shell_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}
template <typename Graph>
void update_cad_face_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADFace, "update_cad_face_dependencies");
  static const auto table = Tables<Graph>::template cad_shape<type_in<1205>, type_in<901, 1201, 1203>>(
      "update_cad_face_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}
template <typename Graph>
void update_cad_wire_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADWire, "update_cad_wire_dependencies");
  static const auto table = Tables<Graph>::template cad_shape<type_in<1206>, type_in<901, 1201, 1204>>(
      "update_cad_wire_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}
template <typename Graph>
void update_cad_edge_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADEdge, "update_cad_edge_dependencies");
  static const auto table = Tables<Graph>::template cad_shape<type_in<1207>, type_in<901, 1201, 1205>>(
      "update_cad_edge_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}
template <typename Graph>
void update_cad_vertex_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(CADVertex, "update_cad_vertex_dependencies");
  // A vertex clears no shape below it: the cleared test matches nothing.
  static const auto table = Tables<Graph>::template cad_shape<type_in<>, type_in<901, 1201, 1206>>(
      "update_cad_vertex_dependencies does not update link to entity_type: ");
  cad_shape_dependencies(graph_, vd_, table);
}

namespace cad_reference {
/// Checks the vertex only: a CAD reference clears nothing of its neighbours.
template <typename Graph>
void update_design_link_dependencies(Graph& graph_, const std::uint64_t cad_ref_vd_) {
  ORVO_ASSERT_TEXT(graph_[cad_ref_vd_].template is<CADReference>(), "graph_[cad_ref_vd_].template is<CADReference>()",
                   "update_design_link_dependencies: Vertex (type: " +
                       std::to_string(static_cast<int>(graph_[cad_ref_vd_].type())) + ") is not of type CADReference");
}
}  // namespace cad_reference

template <typename Graph>
void update_section_cut_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(SectionCut, "update_section_cut_dependencies");
  if (propagation::as<SectionCut>(graph_, vd_)->section_cut_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::section_cut(), 0);
}

// Removes nothing, whatever its name suggests. For an out-of-date sensor it walks a table whose
// row skips the known neighbours, so its sole effect is a warning about an unknown one.
template <typename Graph>
void delete_sensor(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(Sensor, "delete_sensor");
  if (propagation::as<Sensor>(graph_, vd_)->sensor_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::sensor(), 0);
}

template <typename Graph>
void update_analysis_mesh_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(AnalysisMesh, "update_analysis_mesh_dependencies");
  if (propagation::as<AnalysisMesh>(graph_, vd_)->analysis_mesh_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::analysis_mesh(), 0);
}

/// Always walks; a moved layer is out of date itself first.
template <typename Graph>
void update_interface_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(InterfaceLayer, "update_interface_dependencies");
  auto* layer = propagation::as<InterfaceLayer>(graph_, vd_);
  if (!layer->sequence_number_uptodate()) layer->interface_layer_uptodate(false);
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::interface_layer(), 0);
}

namespace envelope_solution {
template <typename Graph>
void update_dependencies(Graph& graph_, const std::uint64_t vd_) {
  KEST_PROPAGATION_EXPECT(EnvelopeSolution, "envelope_solution::update_dependencies");
  if (propagation::as<EnvelopeSolution>(graph_, vd_)->envelope_solution_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::envelope_solution(), 0);
}
}  // namespace envelope_solution

/// Also the user-defined data of every solution.
template <typename Graph>
void update_failure_criterion_dependencies(Graph& graph_, const std::uint64_t vd_) {
  ORVO_ASSERT_TEXT(graph_[vd_].template is<FailureCriterion<Graph>>(), "graph_[vd_].template is<FailureCriterion>()",
                   "update_failure_criterion_dependencies: Vertex is not of type FailureCriterion.");
  if (propagation::as<FailureCriterion<Graph>>(graph_, vd_)->failure_criterion_uptodate()) return;
  propagation::walk_neighbours(graph_, vd_, propagation::Tables<Graph>::failure_criterion(), 0);
  // User-defined data is looked up among the neighbours of the solutions (702), as the criterion's
  // own table has no row that would lead there.
  propagation::for_each_vertex(graph_, propagation::type_in<702>, [&](std::uint64_t s) {
    for (auto [it, end] = adjacent_vertices(s, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::USER_DEFINED_DATA)
        propagation::as<PlotData>(graph_, *it)->plot_uptodate(false);
  });
}

template <typename Graph>
void update_sub_laminate_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using T = propagation::Tables<Graph>;
  KEST_PROPAGATION_EXPECT(SubLaminate, "update_sub_laminate_dependencies");
  const auto* s = propagation::as<SubLaminate>(graph_, vd_);
  // own_f stands for the sub-laminate's own flag here, so that the rows shared with fabrics and
  // stack-ups can be used unchanged.
  const unsigned stale = (s->sublaminate_uptodate() ? 0u : T::own_f) |
                         (s->draping_coefficients_uptodate() ? 0u : T::own_k) |
                         (s->sensors_uptodate() ? 0u : T::own_s);
  if (stale == 0) return;
  propagation::walk_neighbours(graph_, vd_, T::sub_laminate(), stale);
}

/// Material changes: engineering constants invalidate the fabrics and
/// stack-ups made of it, every solution's finite-element and post-processing
/// results; failure parameters the post-processing results only.
template <typename Graph>
void update_orhotropic_material_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  KEST_PROPAGATION_EXPECT(OrthotropicMaterial, "update_orhotropic_material_dependencies");
  const auto* m = as<OrthotropicMaterial>(graph_, vd_);
  const bool constants = m->engineering_constants_uptodate();
  const bool failure = m->failure_criteria_parameters_uptodate();
  if (!constants) walk_neighbours(graph_, vd_, Tables<Graph>::orthotropic_material(), 0);
  // Under this application id the sensors are marked on each call, whatever the two flags of the
  // material say. Otherwise they are left to the walks of the fabrics and stack-ups.
  if (orvo::Application<tamrel::Application>::instance().id() == "vintorax")
    for_each_vertex(graph_, type_in<601>, [&](std::uint64_t v) { as<Sensor>(graph_, v)->sensor_uptodate(false); });
  if (!constants)
    for_each_vertex(graph_, type_in<702>, [&](std::uint64_t v) { as<Solution>(graph_, v)->fem_uptodate(false); });
  // With valid constants and changed failure parameters, fem_uptodate isn't touched and
  // post_uptodate goes false. Solid models, sampling points and section cuts are marked in that
  // case too, without a test whether they use this material.
  if (!constants || !failure) {
    const std::size_t n = num_vertices(graph_);
    for (std::size_t v = 0; v < n; ++v) {
      switch (graph_[v].type()) {
        case entity_base::SOLUTION:
          as<Solution>(graph_, v)->post_uptodate(false);
          break;
        case entity_base::SOLID_MODEL:
          as<solid_model::SolidModelBase>(graph_, v)->solids_uptodate(false);
          break;
        case entity_base::SAMPLING_POINT:
          as<SamplingPoint>(graph_, v)->sampling_point_uptodate(false);
          break;
        case entity_base::SECTION_CUT:
          as<SectionCut>(graph_, v)->section_cut_uptodate(false);
          break;
        default:
          break;
      }
    }
  }
}

template <typename Graph>
void update_fabric_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  using T = Tables<Graph>;
  KEST_PROPAGATION_EXPECT(Fabric, "update_fabric_dependencies");
  const auto* f = as<Fabric>(graph_, vd_);
  const unsigned stale = (f->fabric_uptodate() ? 0u : T::own_f) | (f->draping_coefficients_uptodate() ? 0u : T::own_k) |
                         (f->sensors_uptodate() ? 0u : T::own_s) | (f->solid_model_uptodate() ? 0u : T::own_m) |
                         (f->post_uptodate() ? 0u : T::own_p);
  // These three bits concern vertices that a walk from the fabric may not meet, so they need the
  // scan; a fabric stale in own_f or own_k alone is spared it.
  if (stale & (T::own_s | T::own_m | T::own_p)) {
    const std::size_t n = num_vertices(graph_);
    for (std::size_t v = 0; v < n; ++v) {
      const auto type = graph_[v].type();
      if ((stale & T::own_s) && type == entity_base::SENSOR) {
        const std::uint64_t first = first_adjacent(graph_, v);
        if (first != null_vertex && graph_[first].type() == entity_base::ELEMENT_SET)
          as<Sensor>(graph_, v)->sensor_uptodate(false);
      } else if ((stale & T::own_m) && type == entity_base::SOLID_MODEL) {
        as<solid_model::SolidModelBase>(graph_, v)->solids_uptodate(false);
      } else if ((stale & T::own_p) && type == entity_base::ANALYSIS_PLY) {
        // Post-processing staleness is limited to analysis plies with an edge to this very fabric,
        // whereas the solid model branch above marks models without such a test.
        for (auto [it, end] = out_edges(v, graph_); it != end; ++it)
          if (target(*it, graph_) == vd_) as<AnalysisPly>(graph_, v)->analysis_ply_uptodate(false);
      }
    }
  }
  // The fabric table has no action for own_m and own_p, so with just these set the walk could do
  // no more than log unknown neighbours.
  if (stale & (T::own_f | T::own_k | T::own_s)) walk_neighbours(graph_, vd_, T::fabric(), stale);
}

template <typename Graph>
void update_stackup_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using namespace propagation;
  using T = Tables<Graph>;
  KEST_PROPAGATION_EXPECT(Stackup, "update_stackup_dependencies");
  const auto* s = as<Stackup>(graph_, vd_);
  const unsigned stale = (s->stackup_uptodate() ? 0u : T::own_f) | (s->draping_coefficients_uptodate() ? 0u : T::own_k) |
                         (s->sensors_uptodate() ? 0u : T::own_s) | (s->solid_model_uptodate() ? 0u : T::own_m);
  if (stale & T::own_s) clear_element_set_sensors(graph_);
  // Applies to the solid models of the whole graph, as the stack-up's table has no row for them.
  if (stale & T::own_m)
    for_each_vertex(graph_, type_in<321>,
                    [&](std::uint64_t v) { as<solid_model::SolidModelBase>(graph_, v)->solids_uptodate(false); });
  if (stale & (T::own_f | T::own_k | T::own_s)) walk_neighbours(graph_, vd_, T::stackup(), stale);
}

/// Always walks: sensors and butt joints of the ply are marked whatever its
/// flags; the production plies, their analysis plies and drapings by them.
template <typename Graph>
void update_modeling_ply_dependencies(Graph& graph_, const std::uint64_t vd_) {
  using T = propagation::Tables<Graph>;
  KEST_PROPAGATION_EXPECT(ModelingPly, "update_modeling_ply_dependencies");
  auto* mp = propagation::as<ModelingPly>(graph_, vd_);
  // Has to come before the bits are gathered: a ply that moved in the sequence then carries mp_m,
  // which takes its production plies and the global indices with it.
  if (!mp->sequence_number_uptodate()) mp->modeling_ply_uptodate(false);
  // Example: a ply whose draping alone is out of date gives 2. Its production plies lose the
  // draping flag, and through it their analysis plies and linked drapings do;
  // production_ply_uptodate isn't cleared by this.
  const unsigned stale = (mp->modeling_ply_uptodate() ? 0u : T::mp_m) | (mp->draping_uptodate() ? 0u : T::mp_d) |
                         (mp->production_plies_uptodate() ? 0u : T::mp_p) | (mp->sensors_uptodate() ? 0u : T::mp_s);
  propagation::walk_neighbours(graph_, vd_, T::modeling_ply(), stale);
}

namespace solid_model {

/// An inactive model only clears its own stages and the global indices; an
/// out-of-date one invalidates solutions, plots and the numbering of the
/// solid models after it.
template <typename Graph>
void update_dependencies(Graph& graph_, const std::uint64_t sm_vd_) {
  using namespace propagation;
  ORVO_ASSERT_TEXT(graph_[sm_vd_].template is<SolidModel>(), "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model update_dependencies: Vertex is not of type SolidModel.");
  auto* sm = as<SolidModelBase>(graph_, sm_vd_);
  // Returns before the walk and the scan, so solutions, plots and later models keep their flags
  // when a model is inactive.
  if (!sm->active()) {
    sm->elements_uptodate(false);
    sm->solids_uptodate(false);
    sm->numbering_uptodate(false);
    sm->export_uptodate(false);
    record(graph_).global_indices_uptodate = false;
    return;
  }
  // export_uptodate isn't part of the test: a model with just its export out of date invalidates
  // nothing else.
  if (sm->elements_uptodate() && sm->solids_uptodate() && sm->numbering_uptodate()) return;
  walk_neighbours(graph_, sm_vd_, Tables<Graph>::solid_model(), 0);
  const std::size_t n = num_vertices(graph_);
  // Later models are those with a higher vertex index: for a model at vertex 40, one at 55 loses
  // its numbering flag, while one at 12 and the model itself keep theirs.
  for (std::size_t v = 0; v < n; ++v) {
    const auto type = graph_[v].type();
    if (type == entity_base::SOLUTION)
      as<Solution>(graph_, v)->fem_uptodate(false);
    else if (PlotData::is(type))
      as<PlotData>(graph_, v)->plot_uptodate(false);
    else if (type == entity_base::SOLID_MODEL && v > sm_vd_)
      as<SolidModelBase>(graph_, v)->numbering_uptodate(false);
  }
  record(graph_).global_indices_uptodate = false;
}

}  // namespace solid_model

namespace model {

namespace detail {

/// `invalidate_after_analysis_ply_changes`; with `plies`, the analysis plies
/// are appended to it in vertex order from the same walk, which on a large
/// mesh is a walk over every element and node spared.
template <typename Graph>
void invalidate_after_analysis_ply_changes(Graph& graph_, std::vector<std::uint64_t>* plies) {
  // Plots and solutions are collected first and cleared afterwards, because an out-of-date
  // analysis ply may have a higher index than they do. Nothing is cleared when no such ply is
  // found.
  std::vector<std::uint64_t> plots, solutions;
  bool changed = false;
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) {
    const auto& wrapper = graph_[v];
    if (wrapper.template is<PlotData>()) {
      plots.push_back(v);
    } else if (wrapper.type() == entity_base::SOLUTION) {
      solutions.push_back(v);
    } else if (wrapper.type() == entity_base::ANALYSIS_PLY) {
      // Appended before the flag is looked at, so the caller gets the analysis plies of the whole
      // graph even when nothing is out of date. The vector isn't emptied first.
      if (plies != nullptr) plies->push_back(v);
      if (!wrapper.template get_raw<AnalysisPly>()->analysis_ply_uptodate()) changed = true;
    }
  }
  if (!changed) return;
  for (const auto v : plots) propagation::as<PlotData>(graph_, v)->plot_uptodate(false);
  for (const auto v : solutions) propagation::as<Solution>(graph_, v)->fem_uptodate(false);
}

}  // namespace detail

/// When some analysis ply is out of date: every plot, then every solution's
/// finite-element results.
template <typename Graph>
void invalidate_after_analysis_ply_changes(Graph& graph_) {
  detail::invalidate_after_analysis_ply_changes(graph_, nullptr);
}

}  // namespace model

namespace graph {

namespace detail {

/// The oriented selection sets of the listed entities (edges 30, 140), the
/// element sets of those (edge 20) and every element of either, in a local
/// set: the walk leaves the vertices' state words alone.
template <typename Graph>
boost::unordered_set<std::uint64_t> collected_elements(const Graph& graph_, const std::vector<std::uint64_t>& list) {
  // May hold a set twice when listed entities share it; the hash set below drops the repeated
  // elements. The links are read from the entities as they stand, so for a removal this has to run
  // before they are detached.
  std::vector<std::uint64_t> sets;
  for (const auto v : list)
    for (auto [it, end] = out_edges(v, graph_); it != end; ++it) {
      const auto type = graph_[*it].type();
      if (type != edge_base::MODELING_PLY_OSS && type != edge_base::INTERFACE_LAYER_OSS) continue;
      const std::uint64_t oss = target(*it, graph_);
      sets.push_back(oss);
      for (auto [e, e_end] = out_edges(oss, graph_); e != e_end; ++e)
        if (graph_[*e].type() == edge_base::OSS_ELEMENT_SET) sets.push_back(target(*e, graph_));
    }
  boost::unordered_set<std::uint64_t> elements;
  for (const auto set : sets)
    for (auto [it, end] = adjacent_vertices(set, graph_); it != end; ++it)
      if (Element::is(graph_[*it].type())) elements.insert(*it);
  return elements;
}

// Stops at the first shared element. The test runs over the set's neighbours, so its cost follows
// the size of the set and not that of the collection.
template <typename Graph>
bool holds_any(const Graph& graph_, std::uint64_t set, const boost::unordered_set<std::uint64_t>& elements) {
  for (auto [it, end] = adjacent_vertices(set, graph_); it != end; ++it)
    if (elements.count(*it) != 0) return true;
  return false;
}

/// Section cuts and the solid models on the collected elements.
template <typename Graph>
void invalidate_geometry(Graph& graph_, bool any, const boost::unordered_set<std::uint64_t>& elements) {
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) {
    const auto type = graph_[v].type();
    // Cuts react to a non-empty list, not to the elements: entities without linked sets still mark
    // every cut.
    if (type == entity_base::SECTION_CUT && any) {
      auto* cut = propagation::as<SectionCut>(graph_, v);
      cut->section_cut_uptodate(false);
      cut->directions_uptodate(false);
      cut->measures_uptodate(false);
    } else if (type == entity_base::SOLID_MODEL) {
      auto* sm = propagation::as<solid_model::SolidModelBase>(graph_, v);
      // A model already waiting for new solids is passed over, which saves the search through its
      // element sets; its elements flag then stays as it was.
      if (!sm->solids_uptodate()) continue;
      for (auto [it, end] = out_edges(v, graph_); it != end; ++it) {
        if (graph_[*it].type() != edge_base::SOLID_MODEL_ELEMENT_SET) continue;
        if (!holds_any(graph_, target(*it, graph_), elements)) continue;
        sm->elements_uptodate(false);
        sm->solids_uptodate(false);
        // One shared element is enough, and further sets would clear the same flags again.
        break;
      }
    }
  }
}

}  // namespace detail

/// For sequence entities being removed or renumbered: every section cut
/// (when the list is not empty) and every solid model built on an element
/// of their sets is out of date.
template <typename Graph>
void invalidate_geometry_dependents(Graph& graph_, const std::vector<std::uint64_t>& list) {
  detail::invalidate_geometry(graph_, !list.empty(), detail::collected_elements(graph_, list));
}

/// As `invalidate_geometry_dependents`, and the results on the plies: the
/// solutions and offsets, the area and material sensors (when the list is
/// not empty), the sampling points on a collected element or on none, and
/// every plot.
template <typename Graph>
void invalidate_ply_dependents(Graph& graph_, const std::vector<std::uint64_t>& list) {
  const auto elements = detail::collected_elements(graph_, list);
  const bool any = !list.empty();
  detail::invalidate_geometry(graph_, any, elements);
  if (any) propagation::record(graph_).offsets_uptodate = false;
  // This scan runs for an empty list as well: plots, and sampling points without a layered
  // element, are then still cleared.
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v) {
    const auto& wrapper = graph_[v];
    const auto type = wrapper.type();
    if (type == entity_base::SOLUTION && any) {
      propagation::as<Solution>(graph_, v)->fem_uptodate(false);
    } else if (type == entity_base::SENSOR && any) {
      auto* sensor = propagation::as<Sensor>(graph_, v);
      if (sensor->sensor_type() == Sensor::by_area || sensor->sensor_type() == Sensor::by_material)
        sensor->sensor_uptodate(false);
    } else if (type == entity_base::SAMPLING_POINT) {
      bool on_layered = false, on_collected = false;
      for (auto [it, end] = adjacent_vertices(v, graph_); it != end; ++it) {
        if (!LayeredElement::is(graph_[*it].type())) continue;
        on_layered = true;
        if (elements.count(*it) != 0) on_collected = true;
      }
      // A point with no layered element gives no evidence that it lies away from the changed
      // plies, so it is cleared too. A point on layered elements of which none was collected keeps
      // its flag.
      if (on_collected || !on_layered) propagation::as<SamplingPoint>(graph_, v)->sampling_point_uptodate(false);
    } else if (wrapper.template is<PlotData>()) {
      propagation::as<PlotData>(graph_, v)->plot_uptodate(false);
    }
  }
}

}  // namespace graph

}  // namespace tamrel::csm

#undef KEST_PROPAGATION_EXPECT
