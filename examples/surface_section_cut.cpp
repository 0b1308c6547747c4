// A surface section cut through a bent strip, computed by the model update:
// two unit shells, the first in z = 0 and the second bent down in the
// plane x = 1, with two plies (0.1 and 0.2) stacked along the normals. The
// cut plane y = 0.5 crosses both shells; every ply is extruded over the cut
// line into plane elements. The example prints the nodes, the plane
// elements with their node ids and locations, and the node sets.
//
// A second strip carries a butt joint: master ply M (1.0) ends on shell Q
// (x 0 to 1) where slave plies S1 and S2 (0.5 each) start on shell R (x 1
// to 2). At the joint's base node the two stacks share one node column
// whose steps follow both stacks merged: S1's top at 0.5, then M's top at
// 1.0, which S2's top meets. The example prints that column and the plane
// elements on Q and R.
//
// Last a stiffened skin: a web standing on a skin of two shells, its foot
// shell shorter than the skin laminate. The cut lengthens the foot, grows
// the web's laminate from the top of the skin's and splits the skin's
// plane element under the web's T-joint node, so both laminates share
// nodes. Its nodes and plane elements follow.
//
// Run: build/bin/surface_section_cut

#include <cmath>
#include <cstdio>
#include <string>

#include <boost/make_shared.hpp>

#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tests/fixtures/butt_joint_fixture.hpp"
#include "tests/fixtures/section_cut_builders.hpp"
#include "tests/fixtures/t_joint_fixture.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
namespace sc = tamrel::csm::section_cut;
namespace scg = tamrel::csm::section_cut_graph;

namespace {

/// The nodes with their id, kind and position; the plane elements with
/// their plies and their nodes' ids and locations.
void print_nodes_and_elements(const csm::SCGraphT& s) {
  std::printf("nodes:\n");
  for (csm::SCVertex v = 0; v < boost::num_vertices(s); ++v) {
    if (s[v].type != sc::TypeEnum::NODE) continue;
    std::printf("  node %llu %-10s (%.4f, %.4f, %.4f)\n", static_cast<unsigned long long>(s[v].id),
                sc::node_location_name(s[v].classification).c_str(), s[v].vec.x(), s[v].vec.y(), s[v].vec.z());
  }
  std::printf("plane elements:\n");
  for (csm::SCVertex v = 0; v < boost::num_vertices(s); ++v) {
    if (s[v].type != sc::TypeEnum::PLANE_ELEMENT) continue;
    std::printf("  element %llu on ply", static_cast<unsigned long long>(s[v].id));
    for (const csm::SCVertex ply : scg::adjacent_vertices_of_type(s, v, sc::TypeEnum::PLY))
      std::printf(" %s", s[ply].name.c_str());
    std::printf(":");
    for (const csm::SCVertex n : scg::element_nodes(s, v))
      std::printf(" %llu %s", static_cast<unsigned long long>(s[n].id),
                  sc::node_location_name(s[boost::edge(v, n, s).first].location).c_str());
    std::printf("\n");
  }
}

/// "node 5 SLAVE (1.0000, 0.5000, 0.5000)"
std::string node_text(const csm::SCGraphT& s, csm::SCVertex v) {
  char text[96];
  std::snprintf(text, sizeof text, "node %llu %-6s (%.4f, %.4f, %.4f)", static_cast<unsigned long long>(s[v].id),
                sc::node_location_name(s[v].classification).c_str(), s[v].vec.x(), s[v].vec.y(), s[v].vec.z());
  return text;
}

/// The butt-joint strip, cut on its own (the cut's update alone, so the
/// plies keep the shells the fixture gave them). Returns whether it is up to date.
bool butt_joint_strip() {
  orvo::log::CaptureSink quiet;  // the model's and the cut's log lines stay out of the listing
  fx::butt_joint::JointStrip strip = fx::butt_joint::make_joint_strip();
  csm::ModelGraph& g = strip.plate.graph;
  sc::update_surface_section_cut(g, strip.cut);
  const auto* cut = g[strip.cut].get_raw<csm::SectionCut>();
  const csm::SCGraphT& s = cut->graph();
  std::printf("butt-joint strip: up to date %s\n", cut->section_cut_uptodate() ? "yes" : "no");

  csm::SCVertex base = sc::null_vertex;
  for (csm::SCVertex v = 0; v < boost::num_vertices(s); ++v)
    if (s[v].type == sc::TypeEnum::NODE && s[v].classification == sc::ClassificationEnum::BASE &&
        !scg::adjacent_vertices_of_type(s, v, sc::TypeEnum::BUTT_JOINT_SEQUENCE).empty())
      base = v;
  if (base == sc::null_vertex) return false;
  std::printf("column of butt joint B at the base node, bottom up:\n  %s\n", node_text(s, base).c_str());
  // Climb by rising id along the joint's base line.
  for (csm::SCVertex v = base;;) {
    csm::SCVertex up = sc::null_vertex;
    for (const csm::SCVertex n : scg::adjacent_vertices_of_type(s, v, sc::TypeEnum::NODE))
      if (s[n].id > s[v].id && std::abs(s[n].vec.x() - s[base].vec.x()) < 1e-9) up = n;
    if (up == sc::null_vertex) break;
    std::printf("  %s\n", node_text(s, up).c_str());
    v = up;
  }
  std::printf("  ply steps:");
  for (auto [it, end] = boost::out_edges(base, s); it != end; ++it) {
    const csm::SCVertex ply = boost::target(*it, s);
    if (s[ply].type == sc::TypeEnum::PLY)
      std::printf(" %s %s %g;", s[ply].name.c_str(), sc::node_location_name(s[*it].location).c_str(), s[*it].thickness);
  }
  std::printf("\nplane elements on Q (x < 1) and R (x > 1):\n");
  for (csm::SCVertex v = 0; v < boost::num_vertices(s); ++v) {
    if (s[v].type != sc::TypeEnum::PLANE_ELEMENT) continue;
    const std::vector<csm::SCVertex> nodes = scg::element_nodes(s, v);
    double x = 0.0;
    for (const csm::SCVertex n : nodes) x += s[n].vec.x();
    std::printf("  %s element %llu on ply", x / static_cast<double>(nodes.size()) < s[base].vec.x() ? "Q" : "R",
                static_cast<unsigned long long>(s[v].id));
    for (const csm::SCVertex ply : scg::adjacent_vertices_of_type(s, v, sc::TypeEnum::PLY))
      std::printf(" %s", s[ply].name.c_str());
    std::printf(":");
    for (const csm::SCVertex n : nodes)
      std::printf(" %llu %s", static_cast<unsigned long long>(s[n].id),
                  sc::node_location_name(s[boost::edge(v, n, s).first].location).c_str());
    std::printf("\n");
  }
  return cut->section_cut_uptodate();
}

/// The stiffened skin, cut by the surface-cut step itself: its plies are
/// linked to their shells by hand, which a model update would derive anew.
bool stiffened_skin() {
  fx::StiffenedSkin skin = fx::make_stiffened_skin();
  {
    orvo::log::CaptureSink quiet;
    sc::update_surface_section_cut(skin.plate.graph, skin.cut);
  }
  const auto* cut = skin.plate.graph[skin.cut].get_raw<csm::SectionCut>();
  const csm::SCGraphT& s = cut->graph();
  std::size_t shells = 0;
  for (csm::SCVertex v = 0; v < boost::num_vertices(s); ++v) shells += s[v].type == sc::TypeEnum::SHELL_ELEMENT;
  std::printf("\nstiffened skin: up to date %s, %zu cut shells (the web's foot swallowed the shell above it)\n",
              cut->section_cut_uptodate() ? "yes" : "no", shells);
  print_nodes_and_elements(s);
  return cut->section_cut_uptodate();
}

int run(const boost::program_options::variables_map&) {
  fx::PlateOptions options = fx::section_cut::strip_options(2);
  options.rosette = true;
  fx::Plate plate = fx::make_plate(options);
  fx::section_cut::bend_strip(plate);
  csm::ModelGraph& g = plate.graph;
  for (const fx::Vd fabric : {plate.fabric, plate.second_fabric}) g[fabric].get_raw<csm::Fabric>()->draping0(1.0);
  const fx::Vd cut_vd = fx::section_cut::add_surface_cut(g);

  auto& app = orvo::Application<tamrel::Application>::instance();
  app.mode("post");
  app.cancel(false);
  orvo::log::CaptureSink quiet;  // the update's log lines stay out of the listing
  const csm::model::VertexSet whole{csm::null_vertex};
  csm::model::detail::update_guard<csm::ModelGraph>{g, whole, false, false, true}();

  const auto* cut = g[cut_vd].get_raw<csm::SectionCut>();
  const csm::SCGraphT& s = cut->graph();
  std::printf("surface section cut %s: up to date %s, tolerance %g\n", cut->id().c_str(),
              cut->section_cut_uptodate() ? "yes" : "no", cut->tolerance());
  print_nodes_and_elements(s);
  std::printf("node sets:\n");
  for (csm::SCVertex v = 0; v < boost::num_vertices(s); ++v) {
    if (s[v].type != sc::TypeEnum::NODE_SET) continue;
    std::string bottom, top;
    for (auto [it, end] = boost::out_edges(v, s); it != end; ++it) {
      const std::string id = std::to_string(s[boost::target(*it, s)].id);
      (s[*it].location == sc::ClassificationEnum::BOTTOM ? bottom : top) += " " + id;
    }
    std::printf("  node set of element set %llu: BOTTOM%s; TOP%s\n", static_cast<unsigned long long>(s[v].vd),
                bottom.c_str(), top.c_str());
  }
  const bool strip_done = cut->section_cut_uptodate();
  const bool joint_ok = butt_joint_strip();
  const bool skin_ok = stiffened_skin();
  return strip_done && joint_ok && skin_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program({"surface_section_cut", "",
                              "Cuts a bent strip of two plies with a surface section cut through the model\n"
                              "update and prints the nodes, plane elements and node sets of the cut; then\n"
                              "cuts a strip across a butt joint and prints the joint's node column, and\n"
                              "a stiffened skin with the nodes and plane elements at its T-joint."});
  return program.run(argc, argv, run);
}
