// The model update of a freshly built plate, as the worker runs it once per
// loaded model: a 3 x 2 plate of shells, three modeling plies (1 on the
// first fabric, 2 on the second, 3 on the first again), a rosette, an
// element set whose stacks are centred, and a reference surface with a
// material field on a 3-D table. Ply 2 covers only the first two columns,
// and a solid model extrudes the plate, so that the dropped ply ends in
// tapered solids. One update derives the production and analysis plies,
// the offsets, the global indices, the material fields and the solid mesh;
// the example prints the progress reports, the timing lines, each shell's
// offset record and indices, the material-field rows, the solid model's
// stage lines and its mesh: nodes, elements by kind, sets and the first
// numbers. A second update then finds nothing to do.
//
// Run: build/bin/model_update

#include <boost/make_shared.hpp>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using Graph = csm::ModelGraph;

namespace {

const char* kind_name(csm::entity_base::id_type type) {
  switch (type) {
    case csm::entity_base::LAYERED_HEXA8N: return "layered hexahedra";
    case csm::entity_base::LAYERED_PRISM6N: return "layered prisms";
    case csm::entity_base::LAYERED_POLYHEDRON: return "layered polyhedra (tapered)";
    case csm::entity_base::PRISM6N: return "solver prisms";
    case csm::entity_base::TETRA4N: return "solver tetrahedra";
    case csm::entity_base::INTERFACE_ELEMENT8N: return "interface elements";
    default: return "other elements";
  }
}

/// The solid model's own log lines, then its mesh.
void print_solid_model(const Graph& g, std::uint64_t sm_vd, const orvo::log::CaptureSink& sink) {
  namespace sm = csm::solid_model;
  const auto* model = g[sm_vd].get_raw<sm::SolidModelBase>();
  std::printf("solid model %s (%s):\n", model->id().c_str(), model->status() == 1 ? "up to date" : "NOT up to date");
  const std::string first = "Update solid model " + model->id();
  const std::string last = "Update of solid model " + model->id() + " finished.";
  bool inside = false;
  for (const auto& [level, text] : sink.records()) {
    inside = inside || text == first;
    // The shape check's indented report lines are left out.
    if (inside && level >= orvo::log::info && text.rfind("  ", 0) != 0) std::printf("  | %s\n", text.c_str());
    if (text.rfind(last, 0) == 0) break;
  }
  std::map<std::string, std::size_t> kinds;
  std::set<std::uint64_t> nodes;
  std::vector<std::uint64_t> some;
  auto count = [&](std::uint64_t el) {
    ++kinds[kind_name(g[el].type())];
    csm::element::all_nodes(g, el, some);
    nodes.insert(some.begin(), some.end());
  };
  for (const auto el : sm::base::solid_elements(g, sm_vd, false, true)) {
    count(el);
    if (g[el].is<csm::LayeredNumIntElement>())
      for (const auto solver : csm::solver_element::get_solver_elements(g, el)) count(solver);
  }
  std::printf("  nodes: %zu\n", nodes.size());
  for (const auto& [kind, n] : kinds) std::printf("  %s: %zu\n", kind.c_str(), n);
  for (const auto& [name, set] : model->element_sets()) std::printf("  element set %s: %zu\n", name.c_str(), set.size());
  for (const auto& [name, set] : model->node_sets()) std::printf("  node set %s: %zu\n", name.c_str(), set.size());
  for (const auto& [name, names] : model->node_set_groups()) {
    std::printf("  node set group %s:", name.c_str());
    for (const auto& n : names) std::printf(" %s", n.c_str());
    std::printf("\n");
  }
  std::printf("  first numbers: element %u, node %u, material %u, section %u, coordinate system %u\n",
              model->element_index(), model->node_index(), model->material_index(), model->section_index(),
              model->coordinate_system_index());
}

int run(const boost::program_options::variables_map&) {
  fx::PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.second_fabric = true;
  options.plies = {fx::PlyLayout{0.0, 0}, fx::PlyLayout{.angle = 45.0, .fabric = 1, .sets = 2},
                   fx::PlyLayout{90.0, 0}};
  // Ply 2's set: the first two columns, oriented like the plate's set.
  options.second_set = true;
  options.second_set_reversed = false;
  options.second_set_elements = {0, 1, 3, 4};
  options.rosette = true;
  options.middle_offset = true;
  options.material_field = true;
  options.solid_model = true;
  fx::Plate plate = fx::make_plate(options);
  Graph& g = plate.graph;
  for (const auto f : {plate.fabric, plate.second_fabric}) g[f].get_raw<csm::Fabric>()->draping0(1.0);
  {
    auto set = boost::make_shared<csm::ElementSet>("FirstColumns");
    std::vector<unsigned int> labels;
    for (const std::size_t i : options.second_set_elements)
      labels.push_back(g[plate.elements[i]].get_raw<csm::Element>()->label());
    set->element_labels(labels);
    const auto columns = orvo::graph::add_vertex(g, set, true);
    orvo::graph::add_edge(g, plate.second_set, columns, csm::edge_base::OSS_ELEMENT_SET, false, false);
    fx::add_rosette(g, plate.second_set);
  }
  // The solver elements filling the tapered solids take this material.
  const auto drop_off = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("DropOffResin"), true);
  orvo::graph::add_edge(g, plate.solid_model, drop_off, csm::edge_base::SOLID_MODEL_DROP_OFF_MATERIAL, false, false);
  // As a model load does: the solid model numbers its mesh after these.
  auto& loaded = orvo::graph::graph_property_traits<Graph>::get(g);
  csm::GraphPropertyFunc<Graph> properties(g);
  loaded.loaded_max_node_label = properties.update_max_global_node_index();
  loaded.loaded_max_element_label = properties.update_max_global_element_index();

  auto& app = orvo::Application<tamrel::Application>::instance();
  app.mode("post");
  app.cancel(false);
  app.clear_progress_record();
  orvo::log::CaptureSink sink;
  const csm::model::VertexSet whole{csm::null_vertex};
  csm::model::detail::update_guard<Graph>{g, whole, false, false, true}();

  std::printf("progress:\n");
  std::string last;
  for (const auto& r : app.progress_record()) {
    if (r.message == last) continue;  // a report repeats its step's message
    last = r.message;
    std::printf("  %3u%%  %s\n", r.percent, r.message.c_str());
  }
  std::printf("timing (seconds since the start):\n");
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::debug && text.rfind("model::update() ", 0) == 0) std::printf("  %s\n", text.c_str());

  const auto& record = orvo::graph::graph_property_traits<Graph>::get(g);
  std::printf("global indices: %u elements, %u nodes, %u element-ply properties\n", record.max_global_element_index,
              record.max_global_node_index, record.max_elem_wise_ply_property_index);
  std::printf("shells (label: object index, offset kind and value, centred, element-ply property indices):\n");
  for (const auto el : plate.elements) {
    const auto* shell = g[el].get_raw<csm::LayeredShell>();
    const auto [kind, value] = shell->offset();
    std::printf("  %u: %u, offset %d %g, %s, plies", shell->label(), shell->obj_index(), kind, value,
                shell->get_offset_is_always_middle() ? "centred" : "not centred");
    for (auto [it, end] = out_edges(el, g); it != end; ++it)
      if (g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY)
        std::printf(" %u", g[*it].get_raw<csm::ElemWisePlyProperty>()->index());
    std::printf("\n");
  }
  std::printf("material fields:");
  for (const auto& name : record.user_field_names) std::printf(" %s", name.c_str());
  std::printf(" (%s, %zu rows)\n", record.material_fields_uptodate ? "up to date" : "not computed",
              record.user_field_data.size());
  for (std::size_t i = 0; i < record.user_field_data.size() && i < 6; ++i) {
    std::printf("  row %zu:", i);
    for (const double v : record.user_field_data[i]) std::printf(" %g", v);
    std::printf("\n");
  }

  print_solid_model(g, plate.solid_model, sink);

  const auto vertices = num_vertices(g);
  const auto edges = num_edges(g);
  csm::model::detail::update_guard<Graph>{g, whole, false, false, true}();
  const bool unchanged = num_vertices(g) == vertices && num_edges(g) == edges;
  std::printf("second update: %zu vertices, %zu edges, %s\n", static_cast<std::size_t>(num_vertices(g)),
              static_cast<std::size_t>(num_edges(g)), unchanged ? "nothing created or removed" : "CHANGED");
  return unchanged && !app.cancel() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"model_update", "",
       "Builds a plate with three modeling plies (the second dropped on the last column),\n"
       "a rosette, centred stacks, a material field and a solid model, runs the model\n"
       "update and prints its progress, timing lines, offsets, global indices,\n"
       "material-field rows and the solid model's stage lines and mesh; a second update\n"
       "must change nothing."});
  return program.run(argc, argv, run);
}
