// Cost of extruding a solid model: `active_extrusion_set` and
// `decompose_solver_elements` on a side x side plate of eight plies, two of
// them dropped beyond the middle column, with a maximum thickness that cuts
// the laminate into several blocks; against a baseline that inserts the
// same numbers of nodes, elements and edges of the same kinds into the same
// plate without any geometry or look-up. Each is measured on a fresh plate;
// the best of the runs counts. Prints extrusion/baseline (goal at most 3).
// Then the whole solid-model update of a fresh plate (shell links, checks,
// extrusion, validation, shape check, skins, materials, ply fitting,
// numbering) against that extrusion (goal at most 3), and a second update,
// which finds everything current, against the first (goal at most 0.01).
// Last, the first update of a plate of the same size with every extrusion
// setting (a 30 degree guide on the edge y = 0 reaching 3 shells, curvature
// corrected; the top of a quarter snapped onto a plane; outside drop-offs; a
// connected butt joint along the middle row; a cut-off plane taking the
// upper half of the solids of the last fifth of the rows, about a tenth of
// them) against the plain plate's first update (goal at most 1.5). Both
// meshes are summed up in a checksum of their text dump (elements, links,
// node coordinates to the last bit, sets): a faster version must print the
// same sums as the one it replaces.
//
// Run: build/bin/bench_solid_model_extrusion [side, default 400] [--runs N]

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <map>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/solid_model_graph.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_update_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
namespace sm = tamrel::csm::solid_model;
using E = csm::entity_base;
using Vd = std::uint64_t;

namespace {

/// The solid model as loaded: a global drop-off material, nothing up to
/// date, the largest labels recorded.
void as_loaded(fx::Plate& plate) {
  csm::ModelGraph& g = plate.graph;
  const Vd drop_off = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("DropOff"), true);
  orvo::graph::add_edge(g, plate.solid_model, drop_off, csm::edge_base::SOLID_MODEL_DROP_OFF_MATERIAL, false, false);
  auto& record = orvo::graph::graph_property_traits<csm::ModelGraph>::get(g);
  csm::GraphPropertyFunc<csm::ModelGraph> properties(g);
  record.loaded_max_node_label = properties.update_max_global_node_index();
  record.loaded_max_element_label = properties.update_max_global_element_index();
}

/// A side x side plate of `plies` plies at 0, 45, 90 and 135 degrees in
/// turn, with derived plies and a solid model.
fx::PlateOptions plate_options(std::size_t side, std::size_t plies) {
  fx::PlateOptions options;
  options.nx = options.ny = side;
  options.plies.assign(plies, fx::PlyLayout{});
  for (std::size_t k = 0; k < plies; ++k) options.plies[k].angle = 45.0 * static_cast<double>(k % 4);
  options.derived_plies = true;
  options.solid_model = true;
  return options;
}

/// The plate, plies 3 and 6 (counted from 1) ending at the middle column;
/// with `linked` its shells are linked to the solid model, else the solid
/// model is as loaded: a global drop-off material, nothing up to date, the
/// largest labels recorded.
fx::Plate make_plate(std::size_t side, bool linked = true) {
  fx::Plate plate = fx::make_plate(plate_options(side, 8));
  for (std::size_t j = 0; j < side; ++j)
    for (std::size_t i = side / 2; i < side; ++i)
      for (const std::size_t k : {2u, 5u}) boost::remove_edge(plate.element(i, j), plate.analysis_plies[k], plate.graph);
  auto model = plate.graph[plate.solid_model].get<sm::SolidModel>();
  model->max_thickness(0.45);  // pairs of the 0.2 plies
  csm::ModelGraph& g = plate.graph;
  if (linked) {
    sm::base::update_shell_elements(g, plate.solid_model);
    return plate;
  }
  as_loaded(plate);
  return plate;
}

/// The plate of `make_plate` with its last two plies ending at the middle
/// row in a butt joint (the master below it, the slave above it), outside
/// drop-offs, a curvature-corrected guide tilting the extrusion 30 degrees
/// outward along y = 0 within 3 shells, and the top of the quarter
/// i, j < side / 2 snapped onto the plane z = 3, and a cut-off plane z = 0.6
/// over the rows j >= 4 side / 5 keeping what lies below; as loaded.
fx::Plate make_plate_with_every_setting(std::size_t side) {
  fx::PlateOptions options = plate_options(side, 8);
  options.butt_joints = {fx::ButtJointLayout{1000, {{6, 0, 1}, {7, 1, 0}}, true}};
  fx::Plate plate = fx::make_plate(options);
  csm::ModelGraph& g = plate.graph;
  for (std::size_t j = 0; j < side; ++j)
    for (std::size_t i = 0; i < side; ++i) {
      if (i >= side / 2)
        for (const std::size_t k : {2u, 5u}) boost::remove_edge(plate.element(i, j), plate.analysis_plies[k], g);
      boost::remove_edge(plate.element(i, j), plate.analysis_plies[j < side / 2 ? 7 : 6], g);
    }
  auto model = g[plate.solid_model].get<sm::SolidModel>();
  model->max_thickness(0.45);
  model->drop_off(sm::SolidModel::outside_ply);

  const double tilt = 30.0 * 3.14159265358979323846 / 180.0;
  const Vd guide = orvo::graph::add_vertex(
      g, boost::make_shared<sm::ExtrusionGuide>("Guide", fx::Vector3(0.0, -std::sin(tilt), std::cos(tilt)), 3.0, 1.0,
                                                true),
      true);
  orvo::graph::add_edge(g, plate.solid_model, guide, csm::edge_base::SOLID_MODEL_EXTRUSION_GUIDE, false, false);
  std::vector<Vd> edge;
  for (std::size_t i = 0; i <= side; ++i) edge.push_back(plate.nodes[i]);
  orvo::graph::add_edge(g, guide, fx::add_edge_set(g, edge), csm::edge_base::EXTRUSION_GUIDE_EDGE_SET, false, false);

  auto snap = boost::make_shared<sm::SnapToGeometry>("Snap");
  snap->orientation(sm::SnapToGeometry::top);
  const Vd snap_vd = orvo::graph::add_vertex(g, snap, true);
  orvo::graph::add_edge(g, plate.solid_model, snap_vd, csm::edge_base::SOLID_MODEL_SNAP_TO_GEOMETRY, false, false);
  const Vd quarter = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("Quarter"), true);
  for (std::size_t j = 0; j < side / 2; ++j)
    for (std::size_t i = 0; i < side / 2; ++i) boost::add_edge(quarter, plate.element(i, j), g);
  orvo::graph::add_edge(g, snap_vd, quarter, csm::edge_base::SNAP_TO_GEOMETRY_OSS, false, false);
  const double reach = static_cast<double>(side / 2) + 3.0;
  orvo::graph::add_edge(g, snap_vd, fx::add_virtual_geometry(g, fx::rectangle(-3.0, reach, -3.0, reach, 3.0)).virtual_geometry,
                        csm::edge_base::SNAP_TO_GEOMETRY_VIRTUAL_GEOMETRY, false, false);

  auto cut = boost::make_shared<sm::CutOffGeometry>("Cut");
  cut->orientation(sm::CutOffGeometry::down);
  cut->rel_merge_tolerance(0.1);
  const Vd cut_vd = orvo::graph::add_vertex(g, cut, true);
  orvo::graph::add_edge(g, plate.solid_model, cut_vd, csm::edge_base::SOLID_MODEL_CUT_OFF_GEOMETRY, false, false);
  const double rows = static_cast<double>(4 * side / 5) + 0.5, far = static_cast<double>(side) + 3.0;
  orvo::graph::add_edge(g, cut_vd, fx::add_virtual_geometry(g, fx::rectangle(-3.0, far, rows, far, 0.6)).virtual_geometry,
                        csm::edge_base::CUT_OFF_GEOMETRY_VIRTUAL_GEOMETRY, false, false);
  // Cut solids of several plies take the global cut-off material.
  const Vd cut_material = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("CutOff"), true);
  orvo::graph::add_edge(g, plate.solid_model, cut_material, csm::edge_base::SOLID_MODEL_CUT_OFF_MATERIAL, false, false);
  as_loaded(plate);
  return plate;
}

/// FNV-1a of the generated mesh, its links, coordinates and sets, as text
/// by labels: equal sums mean the same mesh to the last bit, so a faster
/// extrusion can be checked against the slower one it replaces.
std::uint64_t mesh_checksum(const csm::ModelGraph& g, Vd sm_vd) {
  std::uint64_t sum = 14695981039346656037ull;
  for (const unsigned char c : fx::dump_solid_model(g, sm_vd)) sum = (sum ^ c) * 1099511628211ull;
  return sum;
}

/// The first update of the plate with every setting against the plain
/// plate's, each the best of `runs`; prints the set sizes and the checksum
/// of the mesh.
void every_setting(std::size_t side, int runs, double plain_first_update) {
  double first_update = 1e300;
  std::size_t drop_offs = 0, solver = 0, cut_off = 0, solids = 0;
  std::uint64_t checksum = 0;
  for (int r = 0; r < runs; ++r) {
    fx::Plate plate = make_plate_with_every_setting(side);
    first_update = std::min(first_update, bench::seconds([&] { sm::update(plate.graph, plate.solid_model); }));
    const auto* model = plate.graph[plate.solid_model].get_raw<sm::SolidModel>();
    drop_offs = model->element_set("DropOffSet").size();
    solver = model->element_set("SolverElementSet").size();
    cut_off = model->element_set("CutOffSet").size();
    solids = sm::base::solid_elements(plate.graph, plate.solid_model, false, true).size();
    if (r + 1 == runs) checksum = mesh_checksum(plate.graph, plate.solid_model);
  }
  std::printf("plate %zu x %zu with every setting: %zu layered and interface elements, DropOffSet %zu, "
              "SolverElementSet %zu, CutOffSet %zu\n",
              side, side, solids, drop_offs, solver, cut_off);
  std::printf("mesh checksum, every setting %016llx\n", static_cast<unsigned long long>(checksum));
  std::printf("first update, every setting %10.4f s\n", first_update);
  std::printf("ratio every setting/plain first update %.3f (goal at most 1.5)\n",
              plain_first_update > 0.0 ? first_update / plain_first_update : 0.0);
}

/// What an extrusion added, by kind.
struct Inventory {
  std::size_t nodes = 0;
  std::map<int, std::size_t> elements;  // by type id
  std::size_t node_edges = 0, ply_edges = 0, solver_edges = 0, plain_links = 0;
  std::size_t edges = 0;
};

Inventory take_inventory(const csm::ModelGraph& g, std::size_t vertices_before, std::size_t edges_before) {
  Inventory out;
  std::vector<Vd> nodes;
  for (Vd vd = vertices_before; vd < num_vertices(g); ++vd) {
    const auto type = g[vd].type();
    if (type == E::NODE) {
      ++out.nodes;
      continue;
    }
    ++out.elements[static_cast<int>(type)];
    csm::element::all_nodes(g, vd, nodes);
    out.node_edges += nodes.size();
    for (auto [it, end] = out_edges(vd, g); it != end; ++it) {
      if (g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY) ++out.ply_edges;
      if (g[*it].type() == csm::edge_base::SOLVER_ELEMENT && !csm::LayeredNumIntElement::is(type)) ++out.solver_edges;
    }
    if (csm::LayeredNumIntElement::is(type)) out.plain_links += 2;  // to its shell and its solid model
  }
  out.edges = num_edges(g) - edges_before;
  return out;
}

/// The same numbers of vertices and edges of each kind, without geometry.
void insert_like(fx::Plate& plate, const Inventory& inventory) {
  csm::ModelGraph& g = plate.graph;
  std::vector<Vd> nodes;
  nodes.reserve(inventory.nodes);
  std::uint32_t label = 1000000;
  for (std::size_t n = 0; n < inventory.nodes; ++n)
    nodes.push_back(orvo::graph::add_vertex(g, boost::make_shared<csm::Node>(label++, fx::Vector3::Zero()), true));
  const csm::ElemWisePlyProperty property(0.0, 0.0, 90.0, 0.2, 1.0, true, 0);
  std::vector<Vd> elements, layered, homogeneous;
  for (const auto& [type, count] : inventory.elements)
    for (std::size_t e = 0; e < count; ++e) {
      const Vd el = csm::create_element(g, static_cast<E::id_type>(type), label++);
      elements.push_back(el);
      (csm::LayeredNumIntElement::is(static_cast<E::id_type>(type)) ? layered : homogeneous).push_back(el);
    }
  std::size_t node = 0, ply = 0, shell = 0;
  for (std::size_t k = 0; k < inventory.solver_edges; ++k)
    orvo::graph::add_edge(g, layered[k % layered.size()], homogeneous[k % homogeneous.size()],
                          csm::edge_base::SOLVER_ELEMENT, false, false);
  // Node edges, ply edges and plain links spread over the new elements.
  for (std::size_t k = 0; k < inventory.node_edges; ++k)
    boost::add_edge(elements[k % elements.size()], nodes[(node++) % nodes.size()], g);
  for (std::size_t k = 0; k < inventory.ply_edges; ++k)
    orvo::graph::add_edge(g, layered[k % layered.size()], plate.analysis_plies[(ply++) % plate.analysis_plies.size()],
                          new csm::ElemWisePlyProperty(property), false, false);
  for (std::size_t k = 0; k < inventory.plain_links / 2; ++k) {
    boost::add_edge(layered[k % layered.size()], plate.elements[(shell++) % plate.elements.size()], g);
    boost::add_edge(plate.solid_model, layered[k % layered.size()], g);
  }
}

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 4, 1000));
  const int runs = static_cast<int>(orvo::cli::bounded(vm, "runs", 1, 10));
  double extrusion = 1e300, baseline = 1e300;
  Inventory inventory;
  std::uint64_t generated = 0;
  auto extrude = [&] {
    fx::Plate plate = make_plate(side);
    const std::size_t vertices = num_vertices(plate.graph), edges = num_edges(plate.graph);
    extrusion = std::min(extrusion, bench::seconds([&] {
                           generated = sm::active_extrusion_set(plate.graph, plate.solid_model,
                                                                sm::get_extrusion_ply_group_pointers(
                                                                    plate.graph, plate.solid_model));
                           sm::decompose_solver_elements(plate.graph, plate.solid_model);
                         }));
    inventory = take_inventory(plate.graph, vertices, edges);
  };
  // The first extrusion tells what the baseline inserts; after it the two
  // take turns, so that neither always runs on memory the other freed.
  extrude();
  for (int r = 0; r < runs; ++r) {
    {
      fx::Plate plate = make_plate(side);
      const std::size_t edges = num_edges(plate.graph);
      baseline = std::min(baseline, bench::seconds([&] { insert_like(plate, inventory); }));
      if (num_edges(plate.graph) - edges != inventory.edges) {
        std::fprintf(stderr, "bench_solid_model_extrusion: error: the baseline added %zu edges, the extrusion %zu\n",
                     num_edges(plate.graph) - edges, inventory.edges);
        return 1;
      }
    }
    extrude();
  }
  // The whole update on a fresh plate, then once more on the same.
  double first_update = 1e300, second_update = 1e300;
  bool current = true;
  std::uint64_t plain_checksum = 0;
  for (int r = 0; r < runs; ++r) {
    fx::Plate plate = make_plate(side, false);
    first_update = std::min(first_update, bench::seconds([&] { sm::update(plate.graph, plate.solid_model); }));
    const std::size_t vertices = num_vertices(plate.graph), edges = num_edges(plate.graph);
    second_update = std::min(second_update, bench::seconds([&] { sm::update(plate.graph, plate.solid_model); }));
    const auto* model = plate.graph[plate.solid_model].get_raw<sm::SolidModelBase>();
    current = current && model->status() == 1 && num_vertices(plate.graph) == vertices &&
              num_edges(plate.graph) == edges;
    if (r + 1 == runs) plain_checksum = mesh_checksum(plate.graph, plate.solid_model);
  }
  if (!current) {
    std::fprintf(stderr, "bench_solid_model_extrusion: error: the second update changed the graph\n");
    return 1;
  }
  std::size_t elements = 0;
  for (const auto& entry : inventory.elements) elements += entry.second;
  std::printf("plate %zu x %zu, 8 plies, two dropped beyond the middle column, blocks of at most 0.45\n", side, side);
  std::printf("generated: %llu layered and interface elements, %zu elements in all, %zu nodes, %zu edges\n",
              static_cast<unsigned long long>(generated), elements, inventory.nodes, inventory.edges);
  for (const auto& [type, count] : inventory.elements)
    std::printf("  type %d: %zu\n", type, count);
  std::printf("extrusion and decomposition %10.4f s\n", extrusion);
  std::printf("baseline insertion          %10.4f s\n", baseline);
  std::printf("ratio extrusion/baseline %.3f (goal at most 3)\n", baseline > 0.0 ? extrusion / baseline : 0.0);
  std::printf("mesh checksum %016llx\n", static_cast<unsigned long long>(plain_checksum));
  std::printf("first update                %10.4f s\n", first_update);
  std::printf("second update               %10.4f s\n", second_update);
  std::printf("ratio first update/extrusion %.3f (goal at most 3)\n", extrusion > 0.0 ? first_update / extrusion : 0.0);
  std::printf("ratio second/first update %.5f (goal at most 0.01)\n",
              first_update > 0.0 ? second_update / first_update : 0.0);
  every_setting(side, runs, first_update);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_solid_model_extrusion", "[side]",
       "Times the extrusion of a solid model (active_extrusion_set and\n"
       "decompose_solver_elements) on a side x side plate of eight plies, two of\n"
       "them dropped beyond the middle column, against inserting the same numbers\n"
       "of nodes, elements and edges of each kind into the same plate. Prints both\n"
       "times and their ratio (goal at most 3); then the whole solid-model update of\n"
       "a fresh plate against the extrusion (goal at most 3) and a second update\n"
       "against the first (goal at most 0.01); last the first update of a plate\n"
       "with every extrusion setting against the plain plate's (goal at most 1.5).\n"
       "Default: a few minutes and 3 GB."});
  program.options().add_options()(
      "side", boost::program_options::value<long long>()->default_value(400),
      "shells along each side of the plate, 4 to 1000")(
      "runs", boost::program_options::value<long long>()->default_value(2), "runs of each, 1 to 10; the best counts");
  program.positional("side");
  return program.run(argc, argv, run);
}
