// The model update of a freshly built plate, as the worker runs it once per
// loaded model: a 3 x 2 plate of shells, three modeling plies (1 on the
// first fabric, 2 on the second, 3 on the first again), a rosette, an
// element set whose stacks are centred, and a reference surface with a
// material field on a 3-D table. One update derives the production and
// analysis plies, the offsets, the global indices and the material fields;
// the example prints the progress reports, the timing lines, each shell's
// offset record and indices, and the material-field rows. A second update
// then finds nothing to do.
//
// Run: build/bin/model_update

#include <cstdio>
#include <string>

#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using Graph = csm::ModelGraph;

namespace {

int run(const boost::program_options::variables_map&) {
  fx::PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.second_fabric = true;
  options.plies = {fx::PlyLayout{0.0, 0}, fx::PlyLayout{45.0, 1}, fx::PlyLayout{90.0, 0}};
  options.rosette = true;
  options.middle_offset = true;
  options.material_field = true;
  fx::Plate plate = fx::make_plate(options);
  Graph& g = plate.graph;
  for (const auto f : {plate.fabric, plate.second_fabric}) g[f].get_raw<csm::Fabric>()->draping0(1.0);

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
       "Builds a plate with three modeling plies, a rosette, centred stacks and a material\n"
       "field, runs the model update and prints its progress, timing lines, offsets,\n"
       "global indices and material-field rows; a second update must change nothing."});
  return program.run(argc, argv, run);
}
