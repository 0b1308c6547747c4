/*
 * Exercises the checks and repairs made on solid element meshes: face warping, inverted elements,
 * solids compared with their shells, removal of bad elements and drop-offs, connected ply regions,
 * and the fitting of ply angles and thicknesses. The tests build small graphs, tie entities
 * together with edges, call one operation and compare its return value, the vertices and the
 * logged text. Where log lines matter, a CaptureSink is created before the call. A removed vertex
 * keeps its slot and reads as type 0, so vertex types taken before and after a call show what was
 * deleted. The OpenMP thread count belongs to the whole process, so the tests that change it set
 * it back at their end.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/shape_checking/shape_checking.hpp"
#include "tamrel/src/csm/solid_model/dropoff_removal.hpp"
#include "tamrel/src/csm/solid_model/elem_wise_ply_properties.hpp"
#include "tamrel/src/csm/solid_model/orientation_check.hpp"
#include "tamrel/src/csm/solid_model/solid_mesh_cleanup.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/graph_snapshot.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace {

using kest::fixtures::add_element;
using kest::fixtures::add_node;
using kest::fixtures::Vector3;
using kest::test_support::thrown_text;
using kest::test_support::vertex_types;
using orvo::log::CaptureSink;
using tamrel::csm::ModelGraph;
using tamrel::csm::shape_checking::ShapeChecking;
using E = tamrel::csm::entity_base;
using Vd = std::uint64_t;
using VdSet = boost::unordered_set<Vd>;
namespace sm = tamrel::csm::solid_model;
namespace lvl = orvo::log;

// Matches the level exactly, so a warning is not returned when info is asked for, and keeps the
// order in which the sink recorded the lines. Tests that compare whole vectors rely on that order.
std::vector<std::string> messages_at(const CaptureSink& sink, lvl::severity_level level) {
  std::vector<std::string> out;
  for (const auto& [l, text] : sink.records())
    if (l == level) out.push_back(text);
  return out;
}

/// New nodes at `points`, labelled after the graph's vertex count.
std::vector<Vd> nodes_at(ModelGraph& g, const std::vector<Vector3>& points) {
  std::vector<Vd> out;
  // The label is worked out before the node is added. On an empty graph four points get the labels
  // 1 to 4.
  for (const auto& p : points) out.push_back(add_node(g, static_cast<std::uint32_t>(num_vertices(g) + 1), p));
  return out;
}

/// An element of `type` on new nodes at `points`.
Vd element_at(ModelGraph& g, E::id_type type, const std::vector<Vector3>& points) {
  // The nodes have to come first, because the element's label is taken from the count that
  // includes them: four nodes on an empty graph give the element label 5.
  const auto nodes = nodes_at(g, points);
  return add_element(g, type, static_cast<std::uint32_t>(num_vertices(g) + 1), nodes);
}

/// The unit cube of a hexahedron with its corner (1, 1, 1) lifted by `lift`.
std::vector<Vector3> cube(double lift = 0.0) {
  // Points 0 to 3 are the bottom and 4 to 7 the top, with point 6 above point 2. Lifting point 6
  // moves it within the planes x = 1 and y = 1, so the sides stay flat and the top is the one face
  // that warps.
  auto x = kest::fixtures::reference_coordinates(E::HEXA8N);
  x[6].z() += lift;
  return x;
}

/// Bottom and top of a solid swapped: a mirrored element.
std::vector<Vector3> mirrored(std::vector<Vector3> x) {
  // Needs an even number of points with the bottom half listed first. Eight points come out in the
  // order 4 5 6 7 0 1 2 3, six points in the order 3 4 5 0 1 2, which turns the sign of the
  // volume.
  const std::size_t half = x.size() / 2;
  std::rotate(x.begin(), x.begin() + static_cast<long>(half), x.end());
  return x;
}

// ---------------------------------------------------------------- warping

TEST(ShapeChecking, WarpingFactorOfAFaceFollowsItsCorners) {
  ModelGraph g;
  // The checker gets no elements, since the factor is evaluated from the nodes passed in. Those
  // nodes are added to the graph after the checker is built, so it has to read the graph as it
  // stands at the call.
  const ShapeChecking<ModelGraph> checker(g, {}, "SM");
  const std::vector<Vector3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  auto lifted = [&](double z) {
    auto x = square;
    x[2].z() = z;
    return x;
  };
  // Mid-side nodes pushed out of the plane do not count: only the 1st,
  // 3rd, 5th and 7th node are corners.
  auto quadratic = [&](double z) {
    const auto c = lifted(z);
    std::vector<Vector3> x;
    // Corners land on the even indices 0, 2, 4 and 6, each followed by the middle of its side; the
    // remainder by 4 closes the last side back to corner 0. The middles are raised by 0.3, 0.6,
    // 0.9 and 1.2, unequal amounts that would change the factor if they were counted.
    for (int i = 0; i < 4; ++i) {
      x.push_back(c[i]);
      x.push_back(0.5 * (c[i] + c[(i + 1) % 4]) + Vector3(0.0, 0.0, 0.3 * (i + 1)));
    }
    return x;
  };
  struct Case {
    const char* name;
    std::vector<Vector3> points;
    double expected;
  };
  // The expected values equal the distance between the two diagonals divided by the root of the
  // face's area, the area being half the length of the diagonals' cross product. With z = 0.5 that
  // product is (-0.5, -0.5, 2) with length 2.1213, so the distance is 0.5 / 2.1213 = 0.2357, the
  // area 1.0607 and the factor 0.2357 / 1.0299 = 0.2289. Three corners always share a plane, so
  // triangles give 0 even with their mid-side nodes far out of it.
  const std::vector<Case> cases = {
      {"lifted 0.5", lifted(0.5), 0.2289},
      {"lifted 0.2", lifted(0.2), 0.0985},
      {"flat", square, 0.0},
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, 0.0},
      {"quadratic triangle", {{0, 0, 0}, {1, 0, 3}, {2, 0, 0}, {1, 1, 0}, {0, 2, 5}, {0, 1, 0}}, 0.0},
      {"quadratic, mid-sides moved", quadratic(0.5), 0.2289},
      {"quadratic, flat corners", quadratic(0.0), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected factors carry four decimals, so half a unit of the last one is allowed.
    EXPECT_NEAR(checker.eval_warping_factor(nodes_at(g, c.points)), c.expected, 5e-5);
  }
  // A face collapsed to a line has no plane.
  EXPECT_TRUE(std::isnan(checker.eval_warping_factor(nodes_at(g, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}}))));
  // Five nodes fit neither a triangle nor a quadrilateral, linear or quadratic. The call has to
  // throw, and the text names the count it was given.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              checker.eval_warping_factor(nodes_at(g, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}));
            }),
            "warping_factor is not implemented for a face with 5.");
}

// Pins down the borders between no finding, warning and error. An element is judged by its worst
// face and lands in one class: an error is not counted as a warning as well.
TEST(ShapeChecking, WarpingSortsElementsByTheirLargestFaceFactor) {
  ModelGraph probe;
  // Takes the factor of the lifted top face from the checker itself, with the corners in the
  // element's own order, because the cases at the tolerance and one step below it need the exact
  // double and not the rounded 0.2289.
  const double factor = ShapeChecking<ModelGraph>(probe, {}, "SM").eval_warping_factor(
      nodes_at(probe, {cube(0.5)[4], cube(0.5)[5], cube(0.5)[6], cube(0.5)[7]}));
  // Points 0, 1, 5 and 4 bound the side y = 0. Once 4 and 5 lie on 0 and 1 the side has no area
  // and its factor is not a number, which has to count as an error although a plain comparison
  // with a tolerance would be false.
  auto collapsed = cube();
  // The side y = 0 comes down onto the bottom edge: a line.
  collapsed[4] = collapsed[0];
  collapsed[5] = collapsed[1];
  struct Case {
    const char* name;
    E::id_type type;
    std::vector<Vector3> points;
    double error_tolerance;
    int warnings, errors;
  };
  // The error test is strict: a factor equal to the tolerance is still a warning, and the next
  // smaller double as tolerance makes it an error. The warning limit of 0.2 also guards errors:
  // 0.0985 is above an error tolerance of 0.05 but gives nothing, while 0.2289 against 0.1 is an
  // error. The tetrahedron passes even with tolerance 0, its faces being triangles.
  const std::vector<Case> cases = {
      {"warning", E::HEXA8N, cube(0.5), 0.4, 1, 0},
      {"nothing", E::HEXA8N, cube(0.2), 0.4, 0, 0},
      {"layered, warning", E::LAYERED_HEXA8N, cube(0.5), 0.4, 1, 0},
      {"at the error tolerance", E::HEXA8N, cube(0.5), factor, 1, 0},
      {"just above it", E::HEXA8N, cube(0.5), std::nextafter(factor, 0.0), 0, 1},
      {"limit below 0.2, factor between", E::HEXA8N, cube(0.2), 0.05, 0, 0},
      {"limit below 0.2, factor above 0.2", E::HEXA8N, cube(0.5), 0.1, 0, 1},
      {"collapsed side", E::HEXA8N, collapsed, 0.4, 0, 1},
      {"tetrahedron", E::TETRA4N, {{0, 0, 0}, {1, 0, 0}, {0, 1, 3}, {0, 0, 1}}, 0.0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGraph g;
    const Vd el = element_at(g, c.type, c.points);
    ShapeChecking<ModelGraph> checker(g, {el}, "SM");
    // Has to be set before the check runs; otherwise the default of 0.4 would apply to each case.
    checker.error_tolerance = c.error_tolerance;
    CaptureSink sink;
    // The return value counts errors alone; warnings can be read from the report only.
    EXPECT_EQ(checker.check_warping(), c.errors);
    EXPECT_TRUE(sink.contains(lvl::info, "    Warnings: " + std::to_string(c.warnings)));
    EXPECT_TRUE(sink.contains(lvl::info, "    Errors: " + std::to_string(c.errors)));
    // An element with a mere warning must stay out of the bad elements, since that set is what
    // later steps act on.
    EXPECT_EQ(checker.bad_elements(), c.errors ? VdSet{el} : VdSet{});
  }
}

// An unsupported element type throws before the report is written, so a log never shows counts for
// a list that was not fully judged. The first element of each list is a supported solid, which
// shows that one good element does not save the run.
TEST(ShapeChecking, ElementTypesTheChecksCannotJudgeEndTheRunWithoutTheirReport) {
  auto stack = kest::fixtures::make_solid_stack();
  const auto& g = stack.graph;
  {
    // Warping is the first check of run(), so its exception is the one that comes out.
    ShapeChecking<ModelGraph> checker(g, {stack.solids[0], stack.polyhedron}, "SM");
    CaptureSink sink;
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { checker.run(); }),
              "check_warping: Warping check is not implemented for element type LayeredPolyhedron.");
    EXPECT_FALSE(sink.contains(lvl::info, "  Warping report:"));
  }
  // Calls the shape check directly, so that the exception comes from it and not from the warping
  // check that run() would make first.
  ShapeChecking<ModelGraph> checker(g, {stack.solids[0], stack.shells[1]}, "SM");
  CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { checker.check_shape(); }),
            "check_shape: Element type LayeredShell4N is not implemented.");
  EXPECT_FALSE(sink.contains(lvl::info, "  Shape report: "));
}

// ---------------------------------------------------------------- Jacobian

TEST(ShapeChecking, ShapeCheckCollectsInvertedElementsByGroup) {
  ModelGraph g;
  const auto prism = kest::fixtures::reference_coordinates(E::PRISM6N);
  const Vd good_hexa = element_at(g, E::HEXA8N, cube());
  const Vd mirrored_hexa = element_at(g, E::HEXA8N, mirrored(cube()));
  const Vd inverted_prism = element_at(g, E::PRISM6N, mirrored(prism));
  const Vd mirrored_layered = element_at(g, E::LAYERED_HEXA8N, mirrored(cube()));
  const Vd good_prism = element_at(g, E::LAYERED_PRISM6N, prism);
  const Vd tetra = element_at(g, E::TETRA4N, kest::fixtures::reference_coordinates(E::TETRA4N));
  const Vd pyramid = element_at(g, E::PYRAMID5N, kest::fixtures::reference_coordinates(E::PYRAMID5N));
  ShapeChecking<ModelGraph> checker(
      g, {good_hexa, mirrored_hexa, inverted_prism, mirrored_layered, good_prism, tetra, pyramid}, "SM");
  CaptureSink sink;
  EXPECT_EQ(checker.check_shape(), 3);
  EXPECT_EQ(checker.bad_elements(), (VdSet{mirrored_hexa, inverted_prism, mirrored_layered}));
  auto lines = messages_at(sink, lvl::info);
  ASSERT_EQ(lines.size(), 11u);
  // The last line holds the elapsed time, which differs from run to run, so it is dropped after
  // the count of 11 has been checked.
  lines.pop_back();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "  Check Shape (detJ > 0):", "  Shape report: ", "    Checked elements: 7", "    Errors: ",
                       "      Layered Hexa 8n and 20n: 1", "      Layered Prism 6n and 15n: 0",
                       "      Non-layered Hexa 8n and 20n: 1", "      Non-layered Prism 6n and 15n: 1",
                       "      Non-layered Pyramid 5n and 13n: 0", "      Non-layered Tetra 4n and 10n: 0"}));
}

// Fixes the whole log of a run: the order of the three checks (warping, shape, alignment) and the
// exact wording, spacing included. An empty list is valid input, and the reports appear with zeros
// instead of being left out.
TEST(ShapeChecking, AnEmptyListReportsZeroEverywhere) {
  ModelGraph g;
  ShapeChecking<ModelGraph> checker(g, {}, "SM");
  CaptureSink sink;
  checker.run();
  std::vector<std::string> lines;
  // Taken by value because the loop rewrites the timing lines. The size test asks for at least one
  // character between the prefix and the closing " s.", so "  Finished after 0.01 s." becomes "
  // Finished after t s.". The two prefixes differ in indentation and cannot match the same line.
  for (auto text : sink.messages()) {
    // Timings vary; their text up to the number does not.
    for (const std::string prefix : {"  Finished after ", "    Finished after "})
      if (text.rfind(prefix, 0) == 0 && text.size() > prefix.size() + 3 &&
          text.compare(text.size() - 3, 3, " s.") == 0)
        text = prefix + "t s.";
    lines.push_back(text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ShapeChecking: run()",
                                             "  Check warping",
                                             "  Warping report:",
                                             "    Warning tolerance: 0.2",
                                             "    Error tolerance: 0.4",
                                             "    Checked elements:0",
                                             "    Warnings: 0",
                                             "    Errors: 0",
                                             "  Finished after t s.",
                                             "  Check Shape (detJ > 0):",
                                             "  Shape report: ",
                                             "    Checked elements: 0",
                                             "    Errors: ",
                                             "      Layered Hexa 8n and 20n: 0",
                                             "      Layered Prism 6n and 15n: 0",
                                             "      Non-layered Hexa 8n and 20n: 0",
                                             "      Non-layered Prism 6n and 15n: 0",
                                             "      Non-layered Pyramid 5n and 13n: 0",
                                             "      Non-layered Tetra 4n and 10n: 0",
                                             "  Finished after t s.",
                                             "  Check element alignment.",
                                             "      Elements checked: 0",
                                             "    Finished after t s.",
                                             "  ShapeChecking: Finished"}));
}

// Runs the same checks at one and at eight threads and expects equal counts, bad elements and log
// lines. The second half inserts an element that makes the shape check throw, where parallel work
// could otherwise report elements behind the failing one.
TEST(ShapeChecking, TheSameFindingsAtOneAndAtEightThreads) {
  // Enough elements for every thread to take several slices of the list.
  ModelGraph g;
  auto collapsed = cube();
  collapsed[4] = collapsed[0];
  collapsed[5] = collapsed[1];
  std::vector<Vd> elements;
  VdSet warped, inverted, flat_sided;
  for (int k = 0; k < 2000; ++k) {
    // The branches are tried in order, so the three sets never overlap: k = 38 fits both 38 % 7 ==
    // 3 and 38 % 11 == 5 and becomes a warped element only. The defects are scattered over the
    // list, so that different threads meet them.
    if (k % 7 == 3)
      warped.insert(elements.emplace_back(element_at(g, E::HEXA8N, cube(0.5))));
    else if (k % 11 == 5)
      inverted.insert(elements.emplace_back(element_at(g, E::HEXA8N, mirrored(cube()))));
    else if (k % 13 == 0)
      flat_sided.insert(elements.emplace_back(element_at(g, E::HEXA8N, collapsed)));
    else
      elements.push_back(element_at(g, E::HEXA8N, cube()));
  }
  struct Findings {
    int warping_errors, shape_errors;
    VdSet bad;
    std::vector<std::string> lines;
  };
  auto check = [&](int threads) {
    omp_set_num_threads(threads);
    ShapeChecking<ModelGraph> checker(g, elements, "SM");
    CaptureSink sink;
    // Braces evaluate their parts from left to right, so bad_elements() is read after both checks
    // have added their findings. Rewriting this as a call with arguments would lose that order.
    Findings out{checker.check_warping(), checker.check_shape(), checker.bad_elements(), {}};
    // Runs after the counts were taken and adds its own lines, so the alignment report is compared
    // between thread counts too.
    checker.check_element_alignment();
    for (const auto& line : messages_at(sink, lvl::info))
      if (line.find("Finished after") == std::string::npos) out.lines.push_back(line);
    return out;
  };
  const Findings one = check(1);
  // A warped cube has the factor 0.2289, between 0.2 and 0.4, and so gives a warning; the
  // collapsed ones are the warping errors.
  EXPECT_EQ(one.warping_errors, static_cast<int>(flat_sided.size()));
  EXPECT_EQ(std::count(one.lines.begin(), one.lines.end(), "    Warnings: " + std::to_string(warped.size())), 1);
  // Tested as a subset and not as equality, because the elements with a collapsed side are in the
  // bad set as well.
  EXPECT_TRUE(std::all_of(inverted.begin(), inverted.end(), [&](Vd el) { return one.bad.count(el) == 1; }));
  const Findings eight = check(8);
  EXPECT_EQ(eight.warping_errors, one.warping_errors);
  EXPECT_EQ(eight.shape_errors, one.shape_errors);
  EXPECT_EQ(eight.bad, one.bad);
  EXPECT_EQ(eight.lines, one.lines);

  // An element the check cannot judge ends it as a loop stopping there
  // would: only the elements before it are reported bad.
  const std::size_t at = 1400;
  // The shell goes in the middle of the list, at index 1400, with bad elements before and behind
  // it. At eight threads the elements behind it may be looked at before the failure is known.
  elements.insert(elements.begin() + static_cast<long>(at),
                  element_at(g, E::LAYERED_SHELL4N, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  omp_set_num_threads(1);
  // Holds exactly the elements in front of the shell, so its findings are what a single loop would
  // have gathered before it stopped.
  ShapeChecking<ModelGraph> prefix(g, std::vector<Vd>(elements.begin(), elements.begin() + static_cast<long>(at)),
                                   "SM");
  prefix.check_shape();
  const VdSet before = prefix.bad_elements();
  // If no bad element came before the shell, the comparison below would hold without showing
  // anything.
  ASSERT_FALSE(before.empty());
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    ShapeChecking<ModelGraph> checker(g, elements, "SM");
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { checker.check_shape(); }),
              "check_shape: Element type LayeredShell4N is not implemented.")
        << threads << " threads";
    EXPECT_EQ(checker.bad_elements(), before) << threads << " threads";
  }
  omp_set_num_threads(omp_get_num_procs());
}

// ---------------------------------------------------------------- alignment

TEST(ShapeChecking, AlignmentCountsSolidsNotAlongTheirShellAndSkipsBadOnes) {
  ModelGraph g;
  const std::vector<Vector3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const Vd up = element_at(g, E::LAYERED_SHELL4N, square);
  // The same corners in the opposite sense, so the normal points along -z and a solid rising along
  // +z counts as upside down on it.
  const Vd down = element_at(g, E::LAYERED_SHELL4N, {square[0], square[3], square[2], square[1]});
  const Vd aligned = element_at(g, E::LAYERED_HEXA8N, cube());
  const Vd over_flipped = element_at(g, E::LAYERED_HEXA8N, cube());
  // Lying on its side: bottom in x = 0, normal +x.
  const Vd sideways = element_at(g, E::LAYERED_HEXA8N, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1},
                                                        {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}});
  const Vd inverted = element_at(g, E::LAYERED_HEXA8N, mirrored(cube()));
  // The edge from solid to shell is what gives each solid its reference; the solids and shells
  // have nodes of their own here and share none.
  for (const auto& [solid, shell] : std::vector<std::pair<Vd, Vd>>{
           {aligned, up}, {over_flipped, down}, {sideways, up}, {inverted, up}})
    boost::add_edge(solid, shell, g);
  const std::string warning =
      "Solid model 'SM.1' has 2 upside down element(s).\nTheir section data can be incorrect. Check your model "
      "carefully.";
  {
    // The shape check comes before the alignment in run(), so the inverted solid is already bad: 3
    // of the 4 solids are compared, and the flipped and the sideways one give the 2 in the
    // warning.
    ShapeChecking<ModelGraph> checker(g, {aligned, over_flipped, sideways, inverted}, "SM.1");
    CaptureSink sink;
    checker.run();
    // The inverted solid fails the Jacobian test and is not compared.
    EXPECT_EQ(checker.bad_elements(), VdSet{inverted});
    EXPECT_EQ(messages_at(sink, lvl::warning), std::vector<std::string>{warning});
    EXPECT_TRUE(sink.contains(lvl::info, "      Elements checked: 3"));
  }
  // A new checker has no bad elements yet. With the alignment called alone, the inverted solid is
  // compared too, which raises the numbers to 4 checked and 3 upside down.
  ShapeChecking<ModelGraph> checker(g, {aligned, over_flipped, sideways, inverted}, "SM.1");
  CaptureSink sink;
  checker.check_element_alignment();
  EXPECT_TRUE(sink.contains(lvl::warning, "Solid model 'SM.1' has 3 upside down element(s).\nTheir section data "
                                          "can be incorrect. Check your model carefully."));
  EXPECT_TRUE(sink.contains(lvl::info, "      Elements checked: 4"));
  // An upside down solid is only warned about. Were it added to the bad elements, it could be
  // removed together with the inverted ones.
  EXPECT_TRUE(checker.bad_elements().empty());
}

// ---------------------------------------------------------------- bad elements

struct StackWithSolvers {
  kest::fixtures::SolidStack stack = kest::fixtures::make_solid_stack({.solid_model = true});
  std::vector<Vd> solvers;  ///< three solver elements of the first solid
  StackWithSolvers() {
    auto& g = stack.graph;
    std::vector<Vd> nodes;
    // The solver elements reuse the solid's own nodes. Removing the solid must therefore take the
    // elements and leave the nodes.
    tamrel::csm::element::all_nodes(g, stack.solids[0], nodes);
    for (int i = 0; i < 3; ++i) {
      solvers.push_back(add_element(g, E::HEXA8N, 100 + i, nodes));
      // The edge type marks the new element as a solver element of the solid; the removal finds it
      // through this edge.
      orvo::graph::add_edge(g, stack.solids[0], solvers.back(), tamrel::csm::edge_base::SOLVER_ELEMENT, false, false);
    }
  }
};

TEST(SolidMeshCleanup, BadLayeredSolidGoesWithItsSolverElements) {
  StackWithSolvers fixture;
  auto& stack = fixture.stack;
  auto& g = stack.graph;
  auto expected = vertex_types(g);
  // Only these four vertices may change. Each other vertex has to keep its type and its
  // descriptor, the nodes of the removed solid included.
  for (const Vd vd : {stack.solids[0], fixture.solvers[0], fixture.solvers[1], fixture.solvers[2]}) expected[vd] = 0;
  CaptureSink sink;
  sm::remove_bad_elements(g, stack.solid_model, VdSet{stack.solids[0]});
  EXPECT_EQ(vertex_types(g), expected);
  // The count covers the layered solid alone. Its three solver elements go along without being
  // counted or warned about.
  EXPECT_EQ(messages_at(sink, lvl::warning),
            std::vector<std::string>{"Removed 1 layered solid elements with bad quality from solid model "
                                     "SolidModel.1. Check your model carefully."});
  // The freed slots are handed out again before the graph grows.
  const std::size_t n = num_vertices(g);
  // Had the removal merely blanked the vertices, this node would make the graph grow by one.
  add_node(g, 999, Vector3::Zero());
  EXPECT_EQ(num_vertices(g), n);
}

// Bad solver elements are removed singly, and the layered element above them goes only when its
// last one is gone. With both of the polyhedron's two elements bad it goes too; with one bad, it
// stays with the other.
TEST(SolidMeshCleanup, BadSolverElementsTakeTheirParentOnlyWhenNoneIsLeft) {
  struct Case {
    const char* name;
    std::vector<int> bad;  ///< indices into the polyhedron's solver elements
    bool parent_goes;
  };
  for (const Case& c : {Case{"all", {0, 1}, true}, Case{"one of two", {1}, false}}) {
    SCOPED_TRACE(c.name);
    auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
    auto& g = stack.graph;
    VdSet bad;
    for (const int i : c.bad) bad.insert(stack.solver_elements[i]);
    CaptureSink sink;
    sm::remove_bad_elements(g, stack.solid_model, bad);
    EXPECT_EQ(g[stack.polyhedron].type() == 0, c.parent_goes);
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(g[stack.solver_elements[i]].type() == 0, bad.count(stack.solver_elements[i]) == 1);
    const auto warnings = messages_at(sink, lvl::warning);
    // Two warnings in both cases: the count and the centroids. The loss of the parent is not
    // announced by a third, and the first gives the number of solver elements only.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Removed " + std::to_string(c.bad.size()) +
                               " solver elements with bad quality from solid model SolidModel.1. Check your "
                               "analysis model carefully.");
    // Checks just the start of the line, since the centre depends on the fixture's geometry. The
    // numbers themselves are compared in the next test.
    EXPECT_EQ(warnings[1].rfind("Centroid of the deleted elements: [", 0), 0u) << warnings[1];
  }
}

TEST(SolidMeshCleanup, CentroidLineListsTheFirstTenCentres) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  // Fifteen tetrahedra on one set of corners whose mean is (1, -2.5, 30).
  const auto corners = nodes_at(g, {{2, -2.5, 30}, {0, -2.5, 30}, {1, -1.5, 30}, {1, -3.5, 30}});
  VdSet bad;
  for (int i = 0; i < 15; ++i) bad.insert(add_element(g, E::TETRA4N, 200 + i, corners));
  CaptureSink sink;
  sm::remove_bad_elements(g, stack.solid_model, bad);
  std::string centres;
  // Ten entries for fifteen removed elements: the list is cut short while the count stays
  // complete. The comma and blank after the last entry are part of the expected text.
  for (int i = 0; i < 10; ++i) centres += "[  1, -2.5,  30], ";
  EXPECT_EQ(messages_at(sink, lvl::warning),
            (std::vector<std::string>{"Removed 15 solver elements with bad quality from solid model SolidModel.1. "
                                      "Check your analysis model carefully.",
                                      "Centroid of the deleted elements: " + centres}));
}

TEST(SolidMeshCleanup, AnElementOfTheSolidModelThatIsNotLayeredStopsBeforeAnyRemoval) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  // This edge makes the shell an element of the solid model. It is neither a layered solid nor a
  // solver element, which the removal has to refuse.
  boost::add_edge(stack.solid_model, stack.shells[0], g);
  const auto before = vertex_types(g);
  const std::string text = thrown_text<orvo::assertion_error>([&] {
    // Two of the three elements could be removed on their own. The unchanged vertex types show
    // that the set is looked through as a whole before the first deletion.
    sm::remove_bad_elements(g, stack.solid_model,
                            VdSet{stack.solver_elements[0], stack.solids[1], stack.shells[0]});
  });
  // Looks for a part of the text, because the assertion puts its own wording around the message.
  EXPECT_NE(text.find("get_solver_elements: element provided is not a layered num int element."), std::string::npos)
      << text;
  EXPECT_EQ(vertex_types(g), before);
}

// Merges skins into node sets: a skin whose name is already taken adds its nodes to that set, any
// other name starts a new set. The ids are plain numbers here; no such vertices exist in the
// graph.
TEST(SolidMeshCleanup, SkinsJoinTheNodeSetsOfTheirName) {
  ModelGraph g;
  auto model = boost::make_shared<sm::SolidModel>("SM");
  const Vd vd = orvo::graph::add_vertex(g, model, false);
  {
    CaptureSink sink;
    // Without skins or groups the header is the one line logged.
    sm::convert_skin_to_node_sets(g, vd);
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"Convert Skin to nodes sets:"});
  }
  const std::vector<Vd> top = {1, 2};
  model->add_to_node_set("Top", top.begin(), top.end());
  sm::SkinComponent skin;
  skin.name = "Top";
  skin.nodes = {2, 3};
  model->add_skin_set(skin);
  // Refills the object that was just passed in. The results below hold only if the model kept its
  // own copy of the first skin.
  skin.name = "Side";
  skin.nodes = {7};
  model->add_skin_set(skin);
  model->add_node_set_group("Outside", {"Top", "Side"});
  CaptureSink sink;
  sm::convert_skin_to_node_sets(g, vd);
  // Node 2 is in both the set and the skin and is kept once: {1, 2} with {2, 3} gives {1, 2, 3}.
  EXPECT_EQ(model->node_sets().at("Top"), (std::set<Vd>{1, 2, 3}));
  EXPECT_EQ(model->node_sets().at("Side"), (std::set<Vd>{7}));
  // The logged count is that of the skin, 2 for "Top", and not the 3 nodes of the merged set.
  // Skins are listed by name, so "Side" comes first, while the group keeps the order in which its
  // members were given.
  EXPECT_EQ(messages_at(sink, lvl::debug),
            (std::vector<std::string>{"Convert Skin to nodes sets:", " - Side (1 nodes)", " - Top (2 nodes)",
                                      " - Component group Outside consists of:", "   - Top", "   - Side"}));
}

// ---------------------------------------------------------------- drop-offs

TEST(DropOffRemoval, DropOffsArePeeledOffDisabledSurfacesOnly) {
  using kest::fixtures::SolidSetLink;
  const auto bottom_edge = tamrel::csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION;
  const auto top_edge = tamrel::csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION_TOP;
  struct Case {
    const char* name;
    std::vector<std::size_t> drop_plies;  ///< of three plies, from column 1 on
    bool bottom, top;
    std::vector<SolidSetLink> links;
    std::uint64_t expected;
    bool oriented_set_at_bottom = false;
    bool cover_first_wedge = false;  ///< a solid under the first wedge's bottom face
  };
  // In the case of two stacked wedges the upper one is covered at first and becomes free once the
  // lower one is gone, so the search has to go on until nothing more comes off. Sets count only
  // for the side their edge type names: a top wedge with a bottom set stays, and so does a bottom
  // wedge when just the top option is on.
  const std::vector<Case> cases = {
      {"options off", {0}, false, false, {{bottom_edge, {0, 1}}, {top_edge, {0, 1}}}, 0},
      {"bottom wedge, bottom set", {0}, true, false, {{bottom_edge, {0}}}, 1},
      {"bottom wedge, shell not in the set", {0}, true, false, {{bottom_edge, {1}}}, 0},
      {"top wedge, top option, bottom set only", {2}, false, true, {{bottom_edge, {0}}}, 0},
      {"top wedge, top option, top set", {2}, false, true, {{top_edge, {0}}}, 1},
      {"bottom wedge, top option only", {0}, false, true, {{bottom_edge, {0}}, {top_edge, {0}}}, 0},
      {"two stacked wedges", {0, 1}, true, false, {{bottom_edge, {0}}}, 2},
      {"bottom face shared", {0}, true, false, {{bottom_edge, {0}}}, 0, false, true},
      {"no drop-offs", {}, true, true, {{bottom_edge, {0, 1}}, {top_edge, {0, 1}}}, 0},
      {"oriented selection set", {0}, true, false, {}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kest::fixtures::PlateOptions options;
    options.nx = 2;
    options.ny = 1;
    options.plies = {{}, {}, {}};
    kest::fixtures::SolidLayout layout;
    layout.drop_plies = c.drop_plies;
    layout.drop_column = 1;
    layout.set_links = c.links;
    options.solid = layout;
    auto plate = kest::fixtures::make_plate(options);
    auto& g = plate.graph;
    auto* model = g[plate.solid_model].get_raw<sm::SolidModel>();
    model->disable_dropoffs_on_bottom(c.bottom);
    model->disable_dropoffs_on_top(c.top);
    // An oriented selection set may stand in for an element set; this case has no other links, so
    // its one deletion can come only from here.
    if (c.oriented_set_at_bottom)
      orvo::graph::add_edge(g, plate.solid_model, plate.oriented_selection_set, bottom_edge, false, false);
    // Puts a hexahedron below the first wedge that shares the wedge's four face nodes, so the face
    // is no longer free. The hexahedron is not linked to the solid model: the shared nodes alone
    // have to protect the wedge.
    if (c.cover_first_wedge) {
      const auto face = tamrel::csm::element::faces(g, plate.wedges[0]).front();
      std::vector<Vd> nodes;
      // The label is worked out before the node is appended, which gives 900 to 903. Each new node
      // lies 1 below the face node of the same index.
      for (const Vd n : face) nodes.push_back(add_node(g, 900 + static_cast<std::uint32_t>(nodes.size()),
                                                       g[n].get<tamrel::csm::Node>()->coordinates() -
                                                           Vector3(0, 0, 1)));
      // Both layers are listed in the order 0, 3, 2, 1, so each upper corner sits right above its
      // lower one, and the sense of the wedge's face is reversed for its neighbour.
      std::vector<Vd> below = {nodes[0], nodes[3], nodes[2], nodes[1]};
      below.insert(below.end(), {face[0], face[3], face[2], face[1]});
      add_element(g, E::HEXA8N, 900, below);
    }
    // Collected before the deletion, because afterwards a removed wedge can no longer be asked for
    // its solver elements.
    std::vector<Vd> solvers;
    for (const Vd w : plate.wedges) {
      const auto own = tamrel::csm::solver_element::get_solver_elements(g, w);
      solvers.insert(solvers.end(), own.begin(), own.end());
    }
    // A copy taken before the call. The set has to stay as it was, even where the deletion removes
    // elements from the graph.
    const auto drop_off_set = model->element_set("DropOffSet");
    EXPECT_EQ(sm::delete_dropoffs_on_surface(g, plate.solid_model), c.expected);
    std::size_t gone = 0;
    for (const Vd w : plate.wedges) gone += g[w].type() == 0;
    EXPECT_EQ(gone, c.expected);
    // Each wedge has one solver element, and goes with it.
    std::size_t solvers_gone = 0;
    for (const Vd s : solvers) solvers_gone += g[s].type() == 0;
    EXPECT_EQ(solvers_gone, c.expected);
    EXPECT_EQ(model->element_set("DropOffSet"), drop_off_set);
  }
}

// The wedge from ply 0 could be deleted under these settings. That it survives shows that the
// parents of the whole drop-off set are looked up before anything is removed.
TEST(DropOffRemoval, ADropOffWithoutParentStopsBeforeAnythingIsDeleted) {
  kest::fixtures::PlateOptions options;
  options.nx = 2;
  options.ny = 1;
  options.plies = {{}, {}};
  kest::fixtures::SolidLayout layout;
  layout.drop_plies = {0};
  layout.drop_column = 1;
  layout.set_links = {{tamrel::csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION, {0}}};
  options.solid = layout;
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  auto* model = g[plate.solid_model].get_raw<sm::SolidModel>();
  model->disable_dropoffs_on_bottom(true);
  const Vd orphan = element_at(g, E::HEXA8N, cube());
  const auto label = g[orphan].get<tamrel::csm::Element>()->label();
  // The element is in the set but no layered element is linked to it, so the search for its parent
  // comes up empty.
  model->add_element_to_element_set("DropOffSet", {orphan});
  const auto before = vertex_types(g);
  CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::delete_dropoffs_on_surface(g, plate.solid_model); }),
            "delete_dropoffs_on_surface: Parent element not found.");
  // The exception does not say which element is at fault; the debug line before it names the type
  // and the label.
  EXPECT_TRUE(sink.contains(lvl::debug, "Parent element of Hexa8N " + std::to_string(label) + " not found."));
  EXPECT_EQ(vertex_types(g), before);
  // Passing a vertex that is no solid model is a programming error and fails an assertion, unlike
  // the missing parent above, which is a runtime error about the data.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sm::delete_dropoffs_on_surface(g, plate.element_set); }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. delete_dropoffs_on_surface: Vertex is "
            "not a solid model.");
}

TEST(DropOffRemoval, FreeFacesAreTheOnesNoOtherElementHas) {
  auto stack = kest::fixtures::make_solid_stack();
  const auto& g = stack.graph;
  // The lower solid of the first shell stands on the shell's own nodes, its
  // top lies under the upper solid, its side x = 1 against the lower solid
  // of the second shell.
  std::vector<std::uint32_t> indices;
  for (const auto& [index, corners] : sm::free_faces(g, stack.solids[0])) {
    indices.push_back(index);
    // Neighbours list a shared face from different corners and in opposite senses. Sorted corners
    // read the same either way, so two faces can be compared directly.
    EXPECT_TRUE(std::is_sorted(corners.begin(), corners.end()));
    EXPECT_EQ(corners.size(), 4u);
  }
  // Three of six faces remain. The shell counts as a neighbour as well, so the face standing on
  // its nodes is not free.
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{1, 3, 4}));
  // The polyhedron's own solver elements do not cover its faces.
  EXPECT_EQ(sm::free_faces(g, stack.polyhedron).size(), 6u);
}

// ---------------------------------------------------------------- connectivity

/// Shells of a grid under a solid model, with sequence entities over chosen
/// shells: each gets its own oriented selection set and, for modeling
/// plies, a production ply and analysis plies on the first shell.
struct PlyModel {
  kest::fixtures::Grid grid;
  Vd solid_model = tamrel::csm::null_vertex;
  // Used by analysis plies and interface layers alike, so no two of them in one model get the same
  // number.
  std::uint64_t next_ply_nr = 1;

  PlyModel(std::size_t nx, std::size_t ny) : grid(kest::fixtures::shell_grid(nx, ny)) {
    // The name has to agree with the text built by not_connected below.
    solid_model = orvo::graph::add_vertex(g(), boost::make_shared<sm::SolidModel>("SolidModel.7"), false);
    for (const Vd shell : grid.mesh.elements) boost::add_edge(solid_model, shell, g());
  }
  ModelGraph& g() { return grid.mesh.graph; }

  // The entity reaches its shells in two steps, entity to set and set to shell. An empty list
  // leaves a set without shells, which is a valid input for the check.
  Vd oriented_set(Vd entity, const std::vector<Vd>& shells) {
    const Vd oss = orvo::graph::add_vertex(g(), boost::make_shared<tamrel::csm::OrientedSelectionSet>("Set"), false);
    boost::add_edge(entity, oss, g());
    for (const Vd el : shells) boost::add_edge(oss, el, g());
    return oss;
  }
  // Builds the chain a check has to follow: solid model, first shell, analysis ply, production
  // ply, modeling ply, selection set, shells. The last shells need not include the first one; they
  // are the ones whose connectivity counts.
  Vd modeling_ply(const std::string& name, const std::vector<Vd>& shells, int analysis_plies = 1) {
    const Vd mp = orvo::graph::add_vertex(g(), boost::make_shared<tamrel::csm::ModelingPly>(name), false);
    oriented_set(mp, shells);
    const Vd pp = orvo::graph::add_vertex(g(), boost::make_shared<tamrel::csm::ProductionPly>(), false);
    orvo::graph::add_edge(g(), pp, mp, tamrel::csm::edge_base::MODELING_PLY_PRODUCTION_PLY, false, false);
    // Several analysis plies lead to the same modeling ply, which lets a test see whether that ply
    // is reported once or once per analysis ply.
    for (int i = 0; i < analysis_plies; ++i) {
      auto ap = boost::make_shared<tamrel::csm::AnalysisPly>();
      ap->ap_ply_nr(next_ply_nr++);
      const Vd ap_vd = orvo::graph::add_vertex(g(), ap, false);
      orvo::graph::add_edge(g(), ap_vd, pp, tamrel::csm::edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
      boost::add_edge(grid.mesh.elements[0], ap_vd, g());
    }
    return mp;
  }
  // An interface layer has no production ply in between: it hangs directly on the first shell and
  // owns its selection set.
  Vd interface_layer(const std::string& name, const std::vector<Vd>& shells) {
    auto layer = boost::make_shared<tamrel::csm::InterfaceLayer>(name);
    layer->ply_nr(static_cast<std::uint32_t>(next_ply_nr++));
    layer->active(true);
    const Vd vd = orvo::graph::add_vertex(g(), layer, false);
    oriented_set(vd, shells);
    boost::add_edge(grid.mesh.elements[0], vd, g());
    return vd;
  }
  std::vector<Vd> cells(const std::vector<std::size_t>& indices) const {
    std::vector<Vd> out;
    for (const std::size_t i : indices) out.push_back(grid.mesh.elements.at(i));
    return out;
  }
};

std::string not_connected(const std::string& entity) {
  return "Sequence entity " + entity +
         " is not connected what can cause misaligned solid elements.\nCheck the Solid Model SolidModel.7 carefully.";
}

// Shells belong to one region when they share a mesh edge. Cells 0 and 4 meet in a single node and
// count as two regions; cells 0, 2 and 4 touch only at corners and give three. No shells give 0
// regions, and adding cell 1 joins 0 and 2.
TEST(OrientationCheck, RegionsCountShellsJoinedByEdgesOnly) {
  // 3 x 2 cells: 0 1 2 on the first row, 3 4 5 on the second.
  PlyModel model(3, 2);
  struct Case {
    std::vector<std::size_t> cells;
    unsigned regions;
  };
  const std::vector<Case> cases = {
      {{}, 0}, {{0}, 1}, {{0, 2}, 2}, {{0, 1}, 1}, {{0, 4}, 2}, {{0, 2, 4}, 3}, {{0, 1, 2, 3, 4, 5}, 1}, {{0, 2, 1}, 1}};
  for (const auto& c : cases) {
    const auto shells = model.cells(c.cells);
    EXPECT_EQ(sm::check_connectivity(model.g(), VdSet(shells.begin(), shells.end())), c.regions)
        << ::testing::PrintToString(c.cells);
  }
}

TEST(OrientationCheck, WarnsOnceForEachSequenceEntityInPieces) {
  PlyModel model(3, 2);
  // Cells 0 and 2 are separated by cell 1. The two analysis plies reach this ply twice, yet one
  // warning is expected.
  model.modeling_ply("Islands", model.cells({0, 2}), 2);  // two analysis plies
  model.modeling_ply("Joined", model.cells({0, 1}));
  model.modeling_ply("Corner", model.cells({0, 4}));
  // No shells means 0 regions, which must not be taken for a broken entity: only more than one
  // region is reported.
  model.modeling_ply("Empty", {});
  model.interface_layer("Layer", model.cells({3, 5}));
  CaptureSink sink;
  sm::check_orientations(model.g(), model.solid_model);
  auto warnings = messages_at(sink, lvl::warning);
  // The order in which the entities finish is not fixed, so the warnings are sorted before they
  // are compared.
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{not_connected("Corner"), not_connected("Islands"),
                                                not_connected("Layer")}));
  EXPECT_EQ(messages_at(sink, lvl::info).front(), "Checking element orientations and connectivity...");
}

TEST(OrientationCheck, WithoutPliesOnlyTheStartLineIsLogged) {
  PlyModel model(2, 1);
  CaptureSink sink;
  sm::check_orientations(model.g(), model.solid_model);
  // Compares messages of all levels, so not even a debug line may follow the start line when there
  // is nothing to check.
  EXPECT_EQ(sink.messages(), std::vector<std::string>{"Checking element orientations and connectivity..."});
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sm::check_orientations(model.g(), model.grid.mesh.elements[0]); }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. solid_model check_orientations: Vertex is "
            "not of type SolidModel.");
}

TEST(OrientationCheck, AnAnalysisPlyWithoutModelingPlyStopsBeforeTheLoop) {
  PlyModel model(2, 1);
  model.modeling_ply("Islands", model.cells({0}));
  auto ap = boost::make_shared<tamrel::csm::AnalysisPly>();
  ap->ap_ply_nr(99);
  // The ply hangs on a shell of the model but has no production ply, so the way up to a modeling
  // ply ends here.
  boost::add_edge(model.grid.mesh.elements[1], orvo::graph::add_vertex(model.g(), ap, false), model.g());
  CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::check_orientations(model.g(), model.solid_model); }),
            "SolidModel - check_orientations: Modeling Ply from Analysis Ply not found.");
  // The start line alone was logged: the entities are gathered in full before the first of them is
  // checked.
  EXPECT_EQ(sink.messages().size(), 1u);
}

// One entity that throws must not keep the others from being checked. The exception is held back
// until the loop is through, which matters with OpenMP, where an exception may not leave the
// parallel region.
TEST(OrientationCheck, FailingEntitiesGiveOneErrorAfterTheOthersFinished) {
  PlyModel model(3, 2);
  auto& g = model.g();
  // Shells short of nodes (their messages differ by the count): their mesh
  // edges cannot be read.
  const Vd first = add_element(g, E::LAYERED_SHELL4N, 71, {model.grid.node(0, 0), model.grid.node(1, 0)});
  const Vd second =
      add_element(g, E::LAYERED_SHELL4N, 72, {model.grid.node(0, 0), model.grid.node(1, 0), model.grid.node(1, 1)});
  model.modeling_ply("Broken.1", {first});
  model.modeling_ply("Islands", model.cells({0, 2}));
  model.modeling_ply("Broken.2", {second});
  // Gets the two possible texts by checking each broken shell alone. Either may come out of the
  // whole run, depending on which entity fails first.
  std::set<std::string> texts;
  for (const Vd el : {first, second})
    texts.insert(thrown_text<std::exception>([&] { sm::check_connectivity(g, VdSet{el}); }));
  // Two different texts are needed; with equal ones the test could not tell one error from a
  // mixture of both.
  ASSERT_EQ(texts.size(), 2u);
  for (const int threads : {1, 3}) {
    omp_set_num_threads(threads);
    CaptureSink sink;
    const std::string text =
        thrown_text<orvo::runtime_error>([&] { sm::check_orientations(g, model.solid_model); }, "<none>");
    EXPECT_EQ(texts.count(text), 1u) << text;
    // The sound entity between the two broken ones still gets its warning at both thread counts.
    EXPECT_EQ(messages_at(sink, lvl::warning), std::vector<std::string>{not_connected("Islands")});
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(OrientationCheck, TheSameWarningsAtOneAndAtEightThreads) {
  PlyModel model(8, 8);
  std::vector<std::string> expected;
  for (int k = 0; k < 40; ++k) {
    const std::string name = "Ply." + std::to_string(k);
    // Every third ply keeps to one row; the others take two rows apart.
    const std::size_t row = static_cast<std::size_t>(k % 6);
    std::vector<std::size_t> cells;
    for (std::size_t i = 0; i < 8; ++i) {
      cells.push_back(row * 8 + i);
      if (k % 3 != 0) cells.push_back((row + 2) * 8 + i);
    }
    model.modeling_ply(name, model.cells(cells));
    if (k % 3 != 0) expected.push_back(not_connected(name));
  }
  // Sorted as text, "Ply.10" comes before "Ply.2", so the expected list needs the same sorting as
  // the warnings.
  std::sort(expected.begin(), expected.end());
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    CaptureSink sink;
    sm::check_orientations(model.g(), model.solid_model);
    auto warnings = messages_at(sink, lvl::warning);
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, expected) << threads << " threads";
  }
  omp_set_num_threads(omp_get_num_procs());
}

// ---------------------------------------------------------------- ply fitting

/// One unit shell in z = 0 under a solid model and a layered solid on it of
/// `height`, its first axis along `first` (x or y), with one ply edge per
/// thickness (angles 0, 45, 90, ...).
struct FittedSolid {
  kest::fixtures::Grid grid = kest::fixtures::shell_grid(1, 1);
  // Refers into grid, so grid has to stay declared before it.
  ModelGraph& g = grid.mesh.graph;
  Vd model = tamrel::csm::null_vertex;
  Vd solid = tamrel::csm::null_vertex;
  std::vector<tamrel::csm::ElemWisePlyProperty*> plies;

  FittedSolid(double height, const std::vector<double>& thicknesses, bool first_along_y = false) {
    model = orvo::graph::add_vertex(g, boost::make_shared<sm::SolidModel>("SM"), false);
    const Vd shell = grid.mesh.elements[0];
    boost::add_edge(model, shell, g);
    std::vector<Vector3> bottom = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Starts the bottom at (1, 0, 0), which makes the first side run to (1, 1, 0), along +y. Shape
    // and normal stay the same; only the solid's own axis turns.
    if (first_along_y) std::rotate(bottom.begin(), bottom.begin() + 1, bottom.end());
    auto points = bottom;
    for (const auto& p : bottom) points.push_back(p + Vector3(0, 0, height));
    solid = element_at(g, E::LAYERED_HEXA8N, points);
    boost::add_edge(model, solid, g);
    // The solid stands on nodes of its own, so this edge is the only tie to the shell whose axes
    // the ply angles refer to.
    boost::add_edge(solid, shell, g);
    plies = ply_edges(solid, thicknesses);
  }
  // Gives the element one analysis ply per thickness and returns the properties stored on the
  // edges. Tests read them after the update, which therefore has to change them in place and not
  // put new ones on the edges.
  std::vector<tamrel::csm::ElemWisePlyProperty*> ply_edges(Vd el, const std::vector<double>& thicknesses) {
    std::vector<tamrel::csm::ElemWisePlyProperty*> out;
    for (std::size_t i = 0; i < thicknesses.size(); ++i) {
      const Vd ap = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::AnalysisPly>(), false);
      auto* property = new tamrel::csm::ElemWisePlyProperty(45.0 * i, 0.0, 90.0, thicknesses[i], 1.0, true, 0);
      orvo::graph::add_edge(g, el, ap, property, false, false);
      out.push_back(property);
    }
    return out;
  }
};

TEST(PlyFitting, PlyAnglesFollowTheSolidsFrameAndThicknessesItsHeight) {
  struct Case {
    const char* name;
    double height;
    std::vector<double> thicknesses;
    bool first_along_y;
    std::vector<double> angles, fitted;
  };
  // Thicknesses are scaled by height over their sum: 0.8 / (0.1 + 0.3) = 2 turns 0.1 and 0.3 into
  // 0.2 and 0.6. With a sum of 0 there is nothing to scale by, so the zeros stay and no warning is
  // given.
  const std::vector<Case> cases = {
      {"straight, scaled", 0.8, {0.1, 0.3}, false, {0.0, 45.0}, {0.2, 0.6}},
      {"straight, fitting", 0.4, {0.1, 0.3}, false, {0.0, 45.0}, {0.1, 0.3}},
      // Right-handed about the normal: the solid's first axis is the shell's
      // turned by +90 degrees, so the plies turn back by 90 degrees.
      {"turned", 0.4, {0.1, 0.3}, true, {-90.0, -45.0}, {0.1, 0.3}},
      {"no thickness", 0.4, {0.0, 0.0}, false, {0.0, 45.0}, {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FittedSolid fixture(c.height, c.thicknesses, c.first_along_y);
    CaptureSink sink;
    sm::detail::update_elem_wise_ply_properties_of_layered_solids(fixture.g, fixture.model);
    for (std::size_t i = 0; i < c.angles.size(); ++i) {
      EXPECT_NEAR(fixture.plies[i]->angle(), c.angles[i], 1e-12);
      EXPECT_NEAR(fixture.plies[i]->thickness(), c.fitted[i], 1e-12);
      // The scaling goes into the thickness itself; the separate factor has to stay at 1, or the
      // change would count twice.
      EXPECT_EQ(fixture.plies[i]->thickness_factor(), 1.0);
    }
    EXPECT_EQ(messages_at(sink, lvl::debug),
              (std::vector<std::string>{"Update element-wise edge properties of layered solids.", " - Finished"}));
    EXPECT_TRUE(messages_at(sink, lvl::warning).empty());
  }
}

// Both added elements carry a ply of 0.1 on a height of 0.8 and would come out with 0.8 if they
// were fitted like the layered solid.
TEST(PlyFitting, SolverAndInterfaceElementsAreLeftAlone) {
  FittedSolid fixture(0.8, {0.1, 0.3});
  auto& g = fixture.g;
  std::vector<Vd> nodes;
  tamrel::csm::element::all_nodes(g, fixture.solid, nodes);
  const Vd solver = add_element(g, E::HEXA8N, 50, nodes);
  orvo::graph::add_edge(g, fixture.solid, solver, tamrel::csm::edge_base::SOLVER_ELEMENT, false, false);
  const Vd interface = add_element(g, E::INTERFACE_ELEMENT8N, 51, nodes);
  // The interface element is linked to the model and to the shell just as the layered solid is, so
  // only its type can keep it from being fitted.
  boost::add_edge(fixture.model, interface, g);
  boost::add_edge(interface, fixture.grid.mesh.elements[0], g);
  const auto untouched = fixture.ply_edges(solver, {0.1});
  const auto also_untouched = fixture.ply_edges(interface, {0.1});
  sm::detail::update_elem_wise_ply_properties_of_layered_solids(g, fixture.model);
  // Shows that the update did run, 0.3 * 2 = 0.6; otherwise the untouched values below would prove
  // nothing.
  EXPECT_NEAR(fixture.plies[1]->thickness(), 0.6, 1e-12);
  for (const auto* p : {untouched[0], also_untouched[0]}) {
    EXPECT_EQ(p->thickness(), 0.1);
    EXPECT_EQ(p->angle(), 0.0);
  }
}

TEST(PlyFitting, ASolidWithoutHeightKeepsItsThicknesses) {
  // A polyhedron whose stored normal lies across its rise has height 0.
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  auto polyhedron = g[stack.polyhedron].get<tamrel::csm::LayeredPolyhedron>();
  polyhedron->normal(Vector3(1, 0, 0));
  // The first axis is moved as well, so that it stays at right angles to the new normal.
  polyhedron->x_dir(Vector3(0, 1, 0));
  boost::add_edge(stack.solid_model, stack.polyhedron, g);
  boost::add_edge(stack.polyhedron, stack.shells[1], g);
  sm::base::update_shell_elements(g, stack.solid_model);
  const auto properties = tamrel::csm::layered_element::ply_properties(g, stack.polyhedron);
  ASSERT_EQ(properties.size(), 1u);
  CaptureSink sink;
  sm::detail::update_elem_wise_ply_properties_of_layered_solids(g, stack.solid_model);
  // Scaling by a height of 0 would wipe out the ply. The thickness is kept and a warning names the
  // element, while the angle still has to be a finite number.
  EXPECT_EQ(properties[0]->thickness(), 1.0);
  EXPECT_TRUE(std::isfinite(properties[0]->angle()));
  EXPECT_EQ(messages_at(sink, lvl::warning),
            std::vector<std::string>{"update_elem_wise_ply_properties_of_layered_solids: Element " +
                                     std::to_string(polyhedron->label()) +
                                     " has no valid height (0); ply thicknesses kept."});
  // The stack's own solids fit already: their plies stay as they are.
  for (const Vd solid : stack.solids)
    for (const auto& p : tamrel::csm::layered_element::ply_properties(g, solid))
      EXPECT_NEAR(p->angle(), 0.0, 1e-12);
}

TEST(PlyFitting, ShellsMissingFromTheSolidModelAndWrongVerticesAreRefused) {
  FittedSolid fixture(0.8, {0.1, 0.3});
  auto& g = fixture.g;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              sm::detail::update_elem_wise_ply_properties_of_layered_solids(g, fixture.solid);
            }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. solid_model "
            "update_elem_wise_ply_properties: Vertex is not of type SolidModel.");
  // The solid keeps its edge to the shell, but the model no longer knows that shell. The lookup
  // then has to fail with an exception and not skip the solid silently.
  boost::remove_edge(fixture.model, fixture.grid.mesh.elements[0], g);
  EXPECT_EQ(thrown_text<std::out_of_range>([&] {
              sm::detail::update_elem_wise_ply_properties_of_layered_solids(g, fixture.model);
            }),
            "Unable to find key in unordered_map.");
}

}  // namespace
