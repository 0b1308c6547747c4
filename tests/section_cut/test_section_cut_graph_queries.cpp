// Queries on hand-built section-cut graphs, the sector numbering around a
// node, and the cut's local frame.
#include <gtest/gtest.h>

#include <cmath>

#include "orvo/linalg/angle.hpp"
#include "tests/fixtures/section_cut_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace {

using namespace kest::fixtures::section_cut;
namespace scg = tamrel::csm::section_cut_graph;
namespace sc = tamrel::csm::section_cut;
using kest::test_support::thrown_text;
using tamrel::csm::SectionCut;

// Values past either end of the enumeration fall back to the name of value 0, so the text NONE
// does not tell an unset role from an invalid one.
TEST(NodeLocationName, NamesTheRolesAndNoneOutsideThem) {
  const struct Row { int value; const char* name; } rows[] = {
      {0, "NONE"}, {1, "BASE"}, {4, "BOTTOM_TOP"}, {7, "MASTER"}, {8, "SLAVE"}, {9, "NONE"}, {-1, "NONE"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(sc::node_location_name(static_cast<ClassificationEnum>(r.value)), r.name);
  }
}

TEST(GraphRecords, DefaultEdgeAndConstructorFieldOrder) {
  const sc::EdgeProperty plain;
  EXPECT_EQ(plain.sectors, std::make_pair(-1, -1));
  EXPECT_EQ(plain.location, ClassificationEnum::NONE);
  EXPECT_TRUE(plain.orientation);
  EXPECT_FALSE(plain.active);
  // Three different numbers in a row, so that swapping any two of the double parameters, which the
  // compiler would accept, fails a check below.
  const sc::EdgeProperty built({1, 0}, 2.0, 3.0, 4.0, ClassificationEnum::TOP);
  EXPECT_EQ(built.sectors, std::make_pair(1, 0));
  EXPECT_EQ(built.plane_angle, 2.0);
  EXPECT_EQ(built.fiber_angle, 3.0);
  EXPECT_EQ(built.extrusion_factor, 4.0);
  EXPECT_EQ(built.location, ClassificationEnum::TOP);
  EXPECT_TRUE(built.orientation);
  EXPECT_EQ(built.thickness, 0.0);
  // Checked when compiling: a change of the underlying type that alters the size stops the build.
  static_assert(sizeof(TypeEnum) == 4 && sizeof(ClassificationEnum) == 4);

  SCGraphT g;
  EXPECT_EQ(node(g, 0, 0, 1), 0u);
  EXPECT_EQ(node(g, 1, 0, 2), 1u);  // appended: the index is the last one
}

TEST(Elements, OnlyShellsOfThePlyAtABaseNode) {
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 1, 0, 2), c = node(g, 2, 0, 3);
  const SCVertex s1 = shell(g, a, b, 1), s2 = shell(g, b, c, 2);
  const SCVertex p = ply(g, "P1"), q = ply(g, "P2");
  // P1 covers s2 alone and P2 covers both shells. Node a touches just s1, so it has no shell of
  // P1, while b touches both and shows the filter by ply.
  cover(g, p, s2);
  cover(g, q, s1);
  cover(g, q, s2);
  EXPECT_TRUE(scg::elements(g, a, p).empty());
  EXPECT_EQ(scg::elements(g, b, p), std::vector<SCVertex>{s2});
  EXPECT_EQ(scg::elements(g, b, q), (std::vector<SCVertex>{s1, s2}));

  // The call that has just returned two shells now throws, so the classification is the sole
  // cause. An unsuitable node is an error, not an empty result.
  g[b].classification = ClassificationEnum::NONE;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::elements(g, b, q); }),
            "Assertion 'graph_[n_vd_].classification == section_cut::ClassificationEnum::BASE' "
            "failed. elements:: Provided vertex is not a base node.");
}

TEST(EvalEdgeVector, SameWhicheverNodeWasStoredFirst) {
  SCGraphT g;
  const SCVertex a = node(g, 1, 1, 1), b = node(g, 4, 5, 2), other = node(g, 9, 9, 3);
  const SCVertex forward = shell(g, a, b, 1), backward = shell(g, b, a, 2);
  // The vector points from the named node to the other end: from a it is (4 - 1, 5 - 1) = (3, 4),
  // from b its negative. The length is 5, which gives (0.6, 0.8) once normalized. The shells
  // differ in storage order alone, so taking the first stored node as the start would fail on one
  // of them.
  for (const SCVertex e : {forward, backward}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(scg::eval_edge_vector(g, a, e, false), Vector3(3, 4, 0));
    EXPECT_EQ(scg::eval_edge_vector(g, b, e, false), Vector3(-3, -4, 0));
    EXPECT_TRUE(scg::eval_edge_vector(g, a, e, true).isApprox(Vector3(0.6, 0.8, 0)));
  }
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { scg::eval_edge_vector(g, other, forward, true); }),
            "eval_edge_vector: Node does not belong to the element.");
}

TEST(PlyOnShell, ReadsTheFirstEdgeAndNamesAMissingOne) {
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 1, 0, 2);
  const SCVertex s = shell(g, a, b, 1), lonely = shell(g, a, b, 2);
  const SCVertex p = ply(g, "P7");
  // Two parallel edges join the same ply and shell. The first one added supplies both values, so
  // the later 0.9 and true are ignored.
  cover(g, p, s, 0.5, false);
  cover(g, p, s, 0.9, true);
  EXPECT_EQ(scg::thickness(g, s, p), 0.5);
  EXPECT_FALSE(scg::orientation(g, s, p));
  // lonely shares both nodes with s but has no edge to the ply; lying in the same place is not
  // enough. Both readers throw instead of returning a default, and the two messages differ, as the
  // thickness one names the ply.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::orientation(g, lonely, p); }),
            "Assertion 'found' failed. Element does not belong to ply. Orientation could not be "
            "evaluated.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::thickness(g, lonely, p); }),
            "Assertion 'found' failed. Element does not belong to ply P7. Thickness could not be "
            "evaluated.");
}

TEST(GetButtJoint, JointOfAJointPlyOnly) {
  SCGraphT g;
  const SCVertex plain = ply(g, "P1");
  const SCVertex master = ply(g, "P2", ClassificationEnum::MASTER, 1);
  const SCVertex orphan = ply(g, "P3", ClassificationEnum::SLAVE, 1000000);
  const SCVertex n = node(g, 0, 0, 1);
  const SCVertex joint = sc::add_vertex(
      g, sc::VertexProperty(TypeEnum::BUTT_JOINT_SEQUENCE, ClassificationEnum::NONE, 0, 42,
                            Vector3::Zero(), "BJ"));
  // The node is linked before the joint, so a lookup that took the first neighbour without testing
  // its type would return the wrong vertex.
  sc::add_edge(g, master, n);
  sc::add_edge(g, master, joint);
  // Three outcomes to keep apart: a ply without a joint role yields null_vertex, a MASTER or SLAVE
  // ply without a joint vertex throws, and so does a vertex that is not a ply.
  EXPECT_EQ(scg::get_butt_joint(g, plain), sc::null_vertex);
  EXPECT_EQ(scg::get_butt_joint(g, master), joint);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { scg::get_butt_joint(g, orphan); }),
            "section_cut_graph::get_butt_joint - BUTT_JOINT_SEQUENCE not found.");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { scg::get_butt_joint(g, n); }),
            "section_cut_graph::get_butt_joint - Vertex is not of type PLY.");
}

TEST(NodeType, ExtrusionKindOfABaseNode) {
  // The rows fix a precedence. A MASTER or SLAVE ply whose joint touches the node returns its own
  // role, even where three shells meet. Otherwise the shell count decides: three give T_JOINT, two
  // in a straight run give NONE.
  const struct Row {
    const char* what;
    int n_shells;
    ClassificationEnum ply_kind;
    bool joint_at_node;
    ClassificationEnum expected;
  } rows[] = {
      {"ply ends on a T", 3, ClassificationEnum::NONE, false, ClassificationEnum::T_JOINT},
      {"ply ends on a straight run", 2, ClassificationEnum::NONE, false, ClassificationEnum::NONE},
      {"master at its joint", 2, ClassificationEnum::MASTER, true, ClassificationEnum::MASTER},
      {"slave at its joint on a T", 3, ClassificationEnum::SLAVE, true, ClassificationEnum::SLAVE},
      {"master away from its joint on a T", 3, ClassificationEnum::MASTER, false,
       ClassificationEnum::T_JOINT},
      {"master away from its joint", 2, ClassificationEnum::MASTER, false, ClassificationEnum::NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SCGraphT g;
    const SCVertex centre = node(g, 0, 0, 1);
    // The first two ends form a straight run along x and the third stands on it, so n_shells = 2
    // gives the run and 3 the T.
    const Vector3 ends[3] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0)};
    std::vector<SCVertex> shells;
    for (int i = 0; i < r.n_shells; ++i)
      shells.push_back(shell(g, centre, node(g, ends[i], 2 + i), 1 + i));
    const SCVertex p = ply(g, "P", r.ply_kind, 1);
    // Just the first shell is covered, so the ply ends at the centre instead of running through
    // it.
    cover(g, p, shells.front());
    if (r.ply_kind != ClassificationEnum::NONE) {
      const SCVertex joint = sc::add_vertex(
          g, sc::VertexProperty(TypeEnum::BUTT_JOINT_SEQUENCE, ClassificationEnum::NONE, 0, 9,
                                Vector3::Zero(), "BJ"));
      sc::add_edge(g, p, joint);
      // The joint is always linked to the ply; this second edge places it at the node. Without it
      // the ply keeps its role but is treated like a plain one here.
      if (r.joint_at_node) sc::add_edge(g, joint, centre);
    }
    EXPECT_EQ(scg::node_type(g, centre, p), r.expected);
  }
}

TEST(LastNodeOfSector, ClimbsTheStackOfOneSector) {
  SCGraphT g;
  const SCVertex base = node(g, 0, 0, 1), mid = node(g, 0, 1, 2), top = node(g, 0, 2, 3);
  const SCVertex elsewhere = node(g, 1, 1, 4);
  // Added first, so only the sector test keeps the walk off it.
  extrusion(g, base, elsewhere, 1.0, {2, 3});
  // Both steps of the stack carry the same pair, and ids grow from base to top. The walk moves on
  // to higher ids, so it cannot turn back down the edge it came by.
  extrusion(g, base, mid, 1.0, {0, -1});
  extrusion(g, mid, top, 1.0, {0, -1});
  const auto last = [&](SCVertex start, scg::SectorPair pair) {
    return scg::last_node_of_sector(g, start, pair, TypeEnum::NODE);
  };
  EXPECT_EQ(last(base, {0, -1}), top);
  // The stack edges also have -1 as their second sector, yet this pair does not follow them: -1
  // does not act as a shared sector here.
  EXPECT_EQ(last(base, {-1, -1}), base);
  EXPECT_EQ(last(base, {2, 3}), elsewhere);
  // No edge carries {0, 5}, so the match is loosened step by step: {0, -1} shares the 0 and leads
  // to top. For {7, 3} nothing shares the 7 either, and {2, 3} is found through the 3.
  EXPECT_EQ(last(base, {0, 5}), top);     // second pass: shares the first sector
  EXPECT_EQ(last(base, {7, 3}), elsewhere);  // third pass: shares the second sector
  EXPECT_EQ(last(top, {0, -1}), top);     // no neighbour of higher id
  // The type limits which neighbours count. No plane element is linked, so the start itself comes
  // back instead of null_vertex.
  EXPECT_EQ(scg::last_node_of_sector(g, base, {0, -1}, TypeEnum::PLANE_ELEMENT), base);
}

TEST(NodalSectors, NumbersShellsByAngleAboutTheNormal) {
  const auto cut = xy_cut();
  // The numbers fit angles from -180 to 180 degrees measured from +x. In the straight run -y lies
  // at -90 and gets 0, +y at 90 gets 1. In the T, +x at 0 gets 0, +y at 90 gets 1 and -x gets 2,
  // so -x counts as 180 and not as -180.
  const struct Row {
    const char* what;
    std::vector<Vector3> directions;  // in out-edge order
    std::vector<std::uint32_t> expected;
  } rows[] = {
      {"straight run", {Vector3(0, 1, 0), Vector3(0, -1, 0)}, {1, 0}},
      {"T-junction, -x last", {Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {2, 0, 1}},
      {"free end", {Vector3(1, 1, 0)}, {0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SCGraphT g;
    const SCVertex centre = node(g, 0, 0, 1);
    std::vector<SCVertex> shells;
    // The centre is stored as the second end, so directions must be taken outwards from the
    // centre. Following the storage order would point them inwards and swap the two numbers of the
    // straight run.
    for (std::size_t i = 0; i < r.directions.size(); ++i)
      shells.push_back(shell(g, node(g, r.directions[i], 2 + i), centre, 1 + i));
    const scg::NodalSectors sectors = scg::nodal_sectors(g, centre, cut);
    for (std::size_t i = 0; i < shells.size(); ++i) EXPECT_EQ(sectors.at(shells[i]), r.expected[i]);
    // A free end has one entry more than it has shells: sector 1 is filed under null_vertex. Code
    // that walks the map must not treat that key as a shell.
    if (shells.size() == 1) {
      EXPECT_EQ(sectors.size(), 2u);
      EXPECT_EQ(sectors.at(sc::null_vertex), 1u);
    } else {
      EXPECT_EQ(sectors.size(), shells.size());
    }
  }
}

TEST(NodalSectors, NoShellsGiveNothingAndTwoInOneDirectionAreRefused) {
  const auto cut = xy_cut();
  SCGraphT g;
  const SCVertex centre = node(g, 0, 0, 1);
  // The extra null_vertex entry belongs to a lone shell; a node without shells gets an empty map.
  EXPECT_TRUE(scg::nodal_sectors(g, centre, cut).empty());
  // The ends (1, 0) and (2, 0) differ in distance but both lie at angle 0. A map keyed by angle
  // holds one entry for the two shells, so the sizes are 2 and 1 and the assertion fires rather
  // than one shell being lost.
  shell(g, centre, node(g, 1, 0, 2), 1);
  shell(g, centre, node(g, 2, 0, 3), 2);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::nodal_sectors(g, centre, cut); }),
            "Assertion 'shell_elements.size() == angle2element_map.size()' failed. "
            "nodal_sectors: Array sizes mismatch.");
}

// The frame must be right-handed about the normal: sectors are angles
// about local z, and a mirrored frame would swap the sides of the plies.
TEST(SectionCutFrame, RightHandedAboutTheNormalFromThePlanePoint) {
  // The normal is passed with length sqrt(8), while the checks use the unit vector n. Were it not
  // normalized, a step of 2.5 along n would not read as 2.5 on local z.
  SectionCut cut(Vector3(1, 2, 3), Vector3(0, 0, 1), Vector3(2, 2, 0));
  cut.update_directions();
  const Vector3 n = Vector3(1, 1, 0).normalized();
  EXPECT_TRUE(cut.from_global_to_local(Vector3(1, 2, 3)).isZero());
  const Vector3 along_normal = cut.from_global_to_local(Vector3(1, 2, 3) + 2.5 * n);
  EXPECT_TRUE(along_normal.isApprox(Vector3(0, 0, 2.5)));
  // x cross y equals +n in a right-handed frame; a mirrored one would give -n.
  EXPECT_TRUE(cut.x_direction().cross(cut.y_direction()).isApprox(n));
  EXPECT_EQ(cut.in_plane_reference_direction2(), cut.y_direction());
  // A point a quarter turn counter-clockwise from x about n lies on local +y.
  const Vector3 turned = cut.from_global_to_local(Vector3(1, 2, 3) + n.cross(cut.x_direction()));
  // n cross x is local y, so the point has local coordinates (0, 1, 0) and atan2(1, 0) is pi / 2.
  // A mirrored frame would give -pi / 2. The tolerance absorbs rounding in the local x, which need
  // not be exactly zero.
  EXPECT_NEAR(std::atan2(turned.y(), turned.x()), orvo::pi / 2, 1e-12);
}

TEST(SectionCutFrame, GraphIsCopiedWithTheCutAndClearedByReset) {
  SectionCut cut;
  node(cut.graph(), 0, 0, 1);
  node(cut.graph(), 1, 0, 2);
  // The copy is taken before the reset, so its two nodes survive just if it owns a graph of its
  // own. A shared graph would be emptied along with the original.
  const SectionCut copy = cut;
  cut.reset();
  EXPECT_EQ(boost::num_vertices(cut.graph()), 0u);
  EXPECT_EQ(boost::num_vertices(copy.graph()), 2u);
}

}  // namespace
