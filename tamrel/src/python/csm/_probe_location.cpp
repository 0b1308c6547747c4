// Sampling points for scripts: their settings, the plies under them, their
// rosette and solution links, their deletion, and the laminate they probe.
// Placing a point is the model update's job (the laminate query does it
// itself for a point that is out of date); this module only marks a point
// out of date when it changes it.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/classical_laminate_theory.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"
#include "tamrel/src/python/csm/script_functor.hpp"

namespace tamrel::python::csm {

namespace detail {

namespace bp = boost::python;

/// The laminate query of the point at `sp_vd`: set up the laminate theory
/// and answer `query` in a dict.
bp::dict clt_query(ModelGraph& graph, VertexDesc sp_vd, const std::string& query, double core_scale_factor) {
  using tamrel::csm::ClassicalLaminateTheory;
  // Runs before the query name is looked at, so an unknown name also pays for this setup. The
  // graph is passed as mutable because a point that is out of date is placed on the way.
  const ClassicalLaminateTheory clt = tamrel::csm::sampling_point::configure_clt(graph, sp_vd, core_scale_factor);
  bp::dict out;
  // Assigns by key into the shared dict, so a list stored later under the same name replaces the
  // earlier one.
  const auto put_lists = [&out](const ClassicalLaminateTheory::value_lists& lists) {
    for (const auto& [key, values] : lists) out[key] = to_numpy(values);
  };
  // Flattens by row so that the 8 by 8 array indexes like the matrix: m(i, j) lands at 8 * i + j,
  // for example m(1, 2) at position 10. Swapping the loops would hand scripts the transpose.
  const auto put_matrix = [&out](const char* key, const ClassicalLaminateTheory::Matrix8& m) {
    std::vector<double> row_major;
    row_major.reserve(64);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) row_major.push_back(m(i, j));
    out[key] = to_numpy(row_major, 8, 8);
  };
  // Shared by "layup" and "2d_plot". Material names are text, so they go into plain Python lists
  // instead of through to_numpy.
  const auto put_layup = [&] {
    put_lists(clt.get_layup());
    for (const auto& [key, names] : clt.get_material_ids()) {
      bp::list list;
      for (const auto& name : names) list.append(name);
      out[key] = list;
    }
  };
  // Query names are compared exactly, case included. The four matrix queries store their result
  // under the query name itself; the others take their keys from the laminate theory.
  if (query == "laminate_properties") {
    // The values are stored as they come, one per key, not as arrays like the lists of the other
    // queries.
    for (const auto& [key, value] : clt.get_laminate_props(0.0)) out[key] = value;
  } else if (query == "layup") {
    put_layup();
  } else if (query == "polar_properties") {
    put_lists(clt.get_polar_props());
  } else if (query == "stiffness_matrix") {
    put_matrix("stiffness_matrix", clt.eval_stiffness_matrix());
  } else if (query == "compliance_matrix") {
    put_matrix("compliance_matrix", clt.eval_compliance_matrix());
  } else if (query == "normalized_stiffness_matrix") {
    put_matrix("normalized_stiffness_matrix", clt.eval_normalized_stiffness_matrix());
  } else if (query == "normalized_compliance_matrix") {
    put_matrix("normalized_compliance_matrix", clt.eval_normalized_compliance_matrix());
  } else if (query == "2d_plot") {
    // The layup goes in first and the scaled thicknesses are added to the same dict, so for a key
    // present in both the scaled values would win.
    put_layup();
    put_lists(clt.get_scaled_thicknesses());
  } else {
    // An unmatched name ends in an error, so a script with a misspelt query does not mistake an
    // empty dict for a result.
    ORVO_RUNTIME_ERROR("CLT Query for " + query +
                       " is not implemented!\nCurrently implemented: 'laminate_properties', 'layup', "
                       "'polar_properties', 'stiffness_matrix', 'compliances_matrix', "
                       "'normalized_stiffness_matrix' and 'normalized_compliance_matrix'.");
  }
  return out;
}

}  // namespace detail

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
namespace sp = tamrel::csm::sampling_point;
using tc::SamplingPoint;
using orvo::linalg::Vector3;
using GraphPtr = boost::shared_ptr<ModelGraph>;

// Looks the vertex up from the entity in the graph of the current call. The result belongs to that
// graph only and must not be used with another one.
VertexDesc own_vertex(const SamplingPoint& point, const ModelGraph& graph) { return point.vertex(graph); }

// Scripts get a new tuple, which they cannot edit in place. To move the point they assign a whole
// tuple, and that goes through the setter below.
bp::tuple get_point(const SamplingPoint& p) { return vector3_to_tuple(p.sampling_point()); }
void set_point(SamplingPoint& p, const bp::tuple& t) { p.sampling_point(tuple_to_vector3(t)); }
bp::tuple get_direction(const SamplingPoint& p) { return vector3_to_tuple(p.sampling_direction()); }
void set_direction(SamplingPoint& p, const bp::tuple& t) { p.sampling_direction(tuple_to_vector3(t)); }
bp::tuple reference_direction(const SamplingPoint& p) { return vector3_to_tuple(p.reference_direction()); }
// Reduces the point's single flag to two of the status values, so a script never sees a third one
// here.
tc::entity_base::status_type status(const SamplingPoint& p) {
  return p.sampling_point_uptodate() ? tc::entity_base::UPTODATE : tc::entity_base::NOT_UPTODATE;
}
// The getter and the setter share one overloaded name in SamplingPoint. These free functions each
// pick one overload, so that their address can be given to add_property without a cast.
bool offset_is_middle(const SamplingPoint& p) { return p.offset_is_middle(); }
void set_offset_is_middle(SamplingPoint& p, bool v) { p.offset_is_middle(v); }
bool consider_coupling_effect(const SamplingPoint& p) { return p.consider_coupling_effect(); }
void set_consider_coupling_effect(SamplingPoint& p, bool v) { p.consider_coupling_effect(v); }
// Registered with a getter alone, so scripts can read the lock but not change it.
bool locked(const SamplingPoint& p) { return p.locked(); }
bool use_default_reference_direction(const SamplingPoint& p) { return p.use_default_reference_direction(); }
void set_use_default_reference_direction(SamplingPoint& p, bool v) { p.use_default_reference_direction(v); }

/// The group entities by the type their vertices hold: for the groups the
/// point's plies form, the modeling plies or the analysis plies; a list
/// that mixes kinds gives each its own (never an entity read as a class it
/// is not).
bp::list get_plies(const SamplingPoint& p, ModelGraph& graph) {
  // Adds one object for each group, made from the group's own vertex. The members in group.second
  // are not listed.
  bp::list out;
  for (const auto& group : sp::plies(graph, own_vertex(p, graph))) out.append(entity_object(graph, group.first));
  return out;
}

// Gives tuples of (modeling ply, id of its modeling group, id of the ply), in the order of the
// groups.
bp::list get_mplies_and_mpg_mp_ids(const SamplingPoint& p, ModelGraph& graph) {
  bp::list out;
  const auto groups = sp::plies(graph, own_vertex(p, graph));
  if (groups.empty() || groups.front().second.empty()) return out;
  for (const auto& group : groups) {
    const VertexDesc mp = group.first;
    // Besides dropping groups that are not modeling plies, this test guards the
    // get_raw<ModelingPly> below, which must only be used on a vertex of that type.
    if (graph[mp].type() != tc::entity_base::MODELING_PLY) continue;
    // Searches the ply's neighbours for its modeling group. The break after the first hit keeps it
    // to one tuple per ply, and a ply without such a neighbour adds none: of three plies with one
    // ungrouped, two are reported.
    for (auto [it, end] = adjacent_vertices(mp, graph); it != end; ++it) {
      if (graph[*it].type() != tc::entity_base::MODELING_GROUP) continue;
      const auto* ply = graph[mp].template get_raw<tc::ModelingPly>();
      out.append(bp::make_tuple(entity_object(graph, mp), graph[*it].template get_raw<tc::ModelingGroup>()->id(),
                                ply->id()));
      break;
    }
  }
  return out;
}

/// Copies, so that a script editing them leaves the model alone.
bp::list get_kelvo_ordered_AP_list(const SamplingPoint& p, const ModelGraph& graph) {
  bp::list out;
  const auto [found, el] = tc::graph::first_layered_element(graph, own_vertex(p, graph));
  // A point without a layered element gives an empty list, not an error; aligned() below treats
  // the same case as a failure.
  if (!found) return out;
  for (const auto& ply : tc::layered_element::analysis_plies(graph, el))
    out.append(boost::make_shared<tc::AnalysisPly>(*ply));
  return out;
}

// Takes the point out of the graph only. The script's own object lives on through its shared
// pointer, but it no longer has a vertex there.
void delete_probe_location(const SamplingPoint& p, ModelGraph& graph) {
  const VertexDesc vd = own_vertex(p, graph);
  sp::detail::mark_out_of_date(graph, vd);
  sp::invalidate_links(graph, vd);
  // Must stay last: both steps above reach the point and its links through vd, which stops naming
  // this point once the vertex is gone.
  orvo::graph::remove_vertex(graph, vd);
}

bp::dict clt_query(const SamplingPoint& p, ModelGraph& graph, const std::string& query, bool /*offset_is_middle*/,
                   bool /*consider_coupling_effect*/, double core_scale_factor) {
  // The qualifier is needed because this function has the same name as the one it calls.
  return detail::clt_query(graph, own_vertex(p, graph), query, core_scale_factor);
}

// Returns the vertex number, not the entity. Zero is a valid vertex but counts as false in Python,
// so scripts must compare the result with None.
bp::object element_vd(const SamplingPoint& p, const ModelGraph& graph) {
  const auto [found, el] = tc::graph::first_layered_element(graph, own_vertex(p, graph));
  return found ? bp::object(el) : bp::object();
}

bp::object get_rosette(const SamplingPoint& p, const ModelGraph& graph) {
  // The pair comes as (vertex, found), the reverse of first_layered_element. Swapped names would
  // still compile, since a bool converts to a vertex number.
  const auto [vd, found] = sp::get_rosette(graph, own_vertex(p, graph));
  return found ? entity_object(graph, vd) : bp::object();
}

void set_rosette(const SamplingPoint& p, ModelGraph& graph, VertexDesc rosette) {
  const VertexDesc own = own_vertex(p, graph);
  // The rosette arrives as a bare number from the script, so it passes through checked_vertex
  // before the link is made.
  sp::set_rosette(graph, own, checked_vertex(graph, rosette));
}

void remove_rosette(const SamplingPoint& p, ModelGraph& graph) { sp::remove_rosette(graph, own_vertex(p, graph)); }

// Takes the graph as a shared pointer, unlike its neighbours, because the ScriptFunctor it returns
// is built from that pointer and the solution's vertex.
bp::tuple get_solution_set(const SamplingPoint& p, const GraphPtr& graph) {
  const auto [vd, set] = sp::get_solution_set(*graph, own_vertex(p, *graph));
  // A missing link shows as null_vertex, not as a separate flag. The script still gets a pair,
  // (None, -1), so unpacking into two names works in both cases.
  if (vd == tc::null_vertex) return bp::make_tuple(bp::object(), -1);
  return bp::make_tuple(boost::make_shared<ScriptFunctor<tc::SolutionFunc>>(graph, vd), set);
}

void set_solution_set(const SamplingPoint& p, ModelGraph& graph, VertexDesc solution, int set) {
  const VertexDesc own = own_vertex(p, graph);
  // Only the solution's vertex is checked here; the set number is handed on as given.
  sp::set_solution_set(graph, own, checked_vertex(graph, solution), set);
}

void remove_solution_set(const SamplingPoint& p, ModelGraph& graph) {
  sp::remove_solution_set(graph, own_vertex(p, graph));
}

double offset_angle(const SamplingPoint& p, const ModelGraph& graph) {
  return sp::offset_angle(graph, own_vertex(p, graph));
}

bool aligned(const SamplingPoint& p, const ModelGraph& graph) {
  const VertexDesc own = own_vertex(p, graph);
  const auto [found, el] = tc::graph::first_layered_element(graph, own);
  // The comparison below needs an element normal, and el means nothing when none was found. There
  // is no neutral answer to return, so the call fails instead.
  ORVO_ASSERT_TEXT(found == true, "found==true", "Sampling Point has no element attached!");
  return sp::aligned_with_element_normal(graph, own, el);
}

}  // namespace

// The named-entity base goes first because Boost.Python refuses a class whose base has no script
// class yet. For the same reason entity_base must be registered before this module is loaded.
void register_probe_location_module() {
  expose_named_entity<SamplingPoint>("NamedEntitySamplingPointT");
  // Constructed from a name: not up to date, not locked, the three flags set,
  // at the origin looking along +z, no reference system yet.
  expose_entity<SamplingPoint, tamrel::NamedEntity<tc::entity_base, SamplingPoint>>("SamplingPoint", "type key")
      .add_property("point", &get_point, &set_point)
      .add_property("direction", &get_direction, &set_direction)
      .add_property("offset_is_middle", &offset_is_middle, &set_offset_is_middle)
      .add_property("consider_coupling_effect", &consider_coupling_effect, &set_consider_coupling_effect)
      .add_property("reference_direction", &reference_direction)
      .add_property("status", &status, "status")
      .add_property("locked", &locked)
      .add_property("use_default_reference_direction", &use_default_reference_direction,
                    &set_use_default_reference_direction)
      .def("get_plies", &get_plies)
      .def("get_mplies_and_mpg_mp_ids", &get_mplies_and_mpg_mp_ids)
      .def("get_kelvo_ordered_AP_list", &get_kelvo_ordered_AP_list)
      .def("delete_probe_location", &delete_probe_location)
      .def("clt_query", &clt_query,
           (bp::arg("self"), bp::arg("graph"), bp::arg("query"), bp::arg("offset_is_middle"),
            bp::arg("consider_coupling_effect"), bp::arg("core_scale_factor")))
      .def("element_vd", &element_vd, (bp::arg("self"), bp::arg("graph")))
      .def("get_rosette", &get_rosette)
      .def("set_rosette", &set_rosette)
      .def("remove_rosette", &remove_rosette)
      .def("get_solution_set", &get_solution_set)
      .def("set_solution_set", &set_solution_set)
      .def("remove_solution_set", &remove_solution_set)
      .def("offset_angle", &offset_angle)
      .def("aligned", &aligned);
}

}  // namespace tamrel::python::csm

// The name given here must equal the file name of the built extension, since Python derives the
// init function it looks for from it.
BOOST_PYTHON_MODULE(_probe_location) { tamrel::python::csm::register_probe_location_module(); }
