// Butt joints in the surface section cut: merging the two stacks at a
// joint's base node, the conflicts refused before anything is added, the
// choice of the master side, the shared node column and the whole update
// through a joint.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tests/fixtures/butt_joint_fixture.hpp"
#include "tests/section_cut/surface_cut_support.hpp"

namespace {

using namespace kest::surface_cut_test;
namespace bj = kest::fixtures::butt_joint;
using orvo::linalg::format_vector;

const double tolerance = 0.01;

/// (ply name, location, step) of the ply edges at `node`, in its out-edge order.
using Step = std::tuple<std::string, Loc, double>;
std::vector<Step> steps_at(const SCGraphT& g, SCVertex node) {
  // Out-edge order matters: the merge adds the ply edges from the bottom up, so the list reads as
  // the stack at the node. The edge's thickness field holds the step from the previous node of the
  // column, or -1 for a ply that shares it.
  std::vector<Step> out;
  for (auto [it, end] = boost::out_edges(node, g); it != end; ++it) {
    const SCVertex other = boost::target(*it, g);
    if (g[other].type == Type::PLY) out.emplace_back(g[other].name, g[*it].location, g[*it].thickness);
  }
  return out;
}

void expect_steps(const std::vector<Step>& actual, const std::vector<Step>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::get<0>(actual[i]), std::get<0>(expected[i]));
    EXPECT_EQ(std::get<1>(actual[i]), std::get<1>(expected[i]));
    EXPECT_NEAR(std::get<2>(actual[i]), std::get<2>(expected[i]), 1e-12);
  }
}

void prepare(bj::JointGraph& j) { scg::analyze_and_prepare_butt_joint(j.g, j.joint, j.plies, tolerance); }

/// The edge between the joint and `node`, which must exist.
const sc::EdgeProperty& joint_edge(const SCGraphT& g, SCVertex joint, SCVertex node) {
  const auto e = boost::edge(joint, node, g);
  EXPECT_TRUE(e.second);
  return g[e.first];
}

TEST(ButtJointMerge, StacksMergeBottomToTopScaledToTheMasterTotal) {
  struct Row {
    const char* what;
    std::vector<double> masters, slaves;
    std::vector<Step> expected;  // plies named M1, M2, ... and S1, S2, ...
  };
  // Worked through for the first row: the slave tops lie at 0.5 and 1.0, the master top at 1.0. S1
  // takes a step of 0.5, M1 the remaining 0.5, and S2 ends where M1 does, so it gets -1. At equal
  // heights the master comes first. In the third row the slave's 2.0 is scaled by 1.0 / 2.0 to the
  // master total. In the last one S1's top at 0.52 lies 0.02 above M1's, which leaves M2 1.0 -
  // 0.52 = 0.48.
  const std::vector<Row> rows = {
      {"one master against two half slaves",
       {1.0},
       {0.5, 0.5},
       {{"S1", Loc::SLAVE, 0.5}, {"M1", Loc::MASTER, 0.5}, {"S2", Loc::SLAVE, -1.0}}},
      {"equal stacks",
       {0.3, 0.7},
       {0.3, 0.7},
       {{"M1", Loc::MASTER, 0.3}, {"S1", Loc::SLAVE, -1.0}, {"M2", Loc::MASTER, 0.7}, {"S2", Loc::SLAVE, -1.0}}},
      {"a thick slave scaled down to two masters (r = 0.5)",
       {0.4, 0.6},
       {2.0},
       {{"M1", Loc::MASTER, 0.4}, {"M2", Loc::MASTER, 0.6}, {"S1", Loc::SLAVE, -1.0}}},
      {"tops closer than the tolerance coincide",
       {0.5, 0.5},
       {0.505, 0.495},
       {{"M1", Loc::MASTER, 0.5}, {"S1", Loc::SLAVE, -1.0}, {"M2", Loc::MASTER, 0.5}, {"S2", Loc::SLAVE, -1.0}}},
      {"tops just beyond the tolerance do not",
       {0.5, 0.5},
       {0.52, 0.48},
       {{"M1", Loc::MASTER, 0.5}, {"S1", Loc::SLAVE, 0.02}, {"M2", Loc::MASTER, 0.48}, {"S2", Loc::SLAVE, -1.0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bj::JointGraph j = bj::make_joint_graph();
    double master_total = 0.0;
    for (std::size_t i = 0; i < row.masters.size(); ++i) {
      j.master("M" + std::to_string(i + 1), row.masters[i]);
      master_total += row.masters[i];
    }
    for (std::size_t i = 0; i < row.slaves.size(); ++i) j.slave("S" + std::to_string(i + 1), row.slaves[i]);
    prepare(j);
    const std::vector<Step> steps = steps_at(j.g, j.n);
    expect_steps(steps, row.expected);
    // The value -1 marks a shared node and is no length, so it is left out; the remaining steps
    // have to add up to the master stack, whatever the slaves measure.
    double sum = 0.0;
    for (const Step& s : steps)
      if (std::get<2>(s) != -1.0) sum += std::get<2>(s);
    EXPECT_NEAR(sum, master_total, 1e-12);
    // Preparing leaves the joint edge inactive: extruding the column is what activates it.
    EXPECT_FALSE(joint_edge(j.g, j.joint, j.n).active);
    EXPECT_EQ(joint_edge(j.g, j.joint, j.n).thickness, 0.0);
    // Only N is a joint node: the strip's ends have one shell each.
    EXPECT_EQ(scg::adjacent_vertices_of_type(j.g, j.joint, Type::NODE), std::vector<SCVertex>{j.n});
  }
}

TEST(ButtJointMerge, SlaveStackOfNoThicknessFailsTheMerge) {
  bj::JointGraph j = bj::make_joint_graph();
  j.master("M1", 1.0);
  // A slave total of 0 cannot be scaled to the master's 1.0, so the merge stops with plies still
  // waiting in a stack. That is a failed assertion, unlike the conflicts, which are runtime
  // errors.
  j.slave("S1", 0.0);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { prepare(j); }),
            assertion_prefix("ma_it == master_stacking.end() && sl_it == slave_stacking.end()") +
                "Butt Joint: Merging of plies failed!");
  // The joint edge was added before the merge failed, and stays.
  EXPECT_TRUE(boost::edge(j.joint, j.n, j.g).second);
}

TEST(ButtJointConflicts, ReportedWholeBeforeAnythingIsAdded) {
  const std::string n_position = format_vector(Vector3(1, 0, 0));
  struct Row {
    const char* what;
    void (*build)(bj::JointGraph&);
    std::string lines;
  };
  const std::vector<Row> rows = {
      {"joint plies ending on three shells at a node",
       [](bj::JointGraph& j) {
         // A third shell runs from N to this node. Together with Q and R, three shells now end a
         // joint ply at N.
         const SCVertex far = scf::node(j.g, 1.0, 1.0, 4);
         const SCVertex t = scf::shell(j.g, j.n, far, 3, Vector3::UnitX());
         j.master("M", 1.0);
         j.slave("S1", 0.5);
         j.add_ply("S2", Loc::SLAVE, 1000000, {{t, 0.5}});
       },
       " - Ambiguous butt joint at node (coords)" + n_position + ". Butt joints are not supported for t-joints.\n"},
      {"plies of both orientations ending at one shell",
       [](bj::JointGraph& j) {
         j.master("M1", 0.5);
         // M1 and M2 both end on Q but with opposite orientations, so no single stacking direction
         // exists there. The report names the shell by its label, 1.
         j.add_ply("M2", Loc::MASTER, 1, {{j.q, 0.5, false}});
         j.add_ply("S", Loc::SLAVE, 1000000, {{j.r, 1.0, false}});
       },
       " - Ambiguous butt joint at element 1. There are positive and negative oriented plies. Please define one "
       "butt joint sequence for each.\n"},
      {"a slave ply turned the other way on a straight run",
       [](bj::JointGraph& j) {
         j.master("M", 1.0);
         // Q and R run straight through N and M is positively oriented, so the negative S would
         // stack towards the other side.
         j.add_ply("S", Loc::SLAVE, 1000000, {{j.r, 1.0, false}});
       },
       " - Ambiguous butt joint at node (coords)" + n_position + ". The plies of the adjacent elements are not aligned.\n"},
      {"master plies of two levels at one shell",
       [](bj::JointGraph& j) {
         j.master("M1", 0.5);
         j.add_ply("M2", Loc::MASTER, 2, {{j.q, 0.5}});
         j.slave("S", 1.0);
       },
       " - Found plies of different levels at the element 1\n  -  M1,  M2, \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bj::JointGraph j = bj::make_joint_graph();
    row.build(j);
    // Counted after the builder ran, because it adds edges itself; the equal count after the
    // refusal shows that neither a joint edge nor a step was added.
    const std::size_t edges = boost::num_edges(j.g);
    EXPECT_EQ(thrown_text([&] { prepare(j); }), "Butt Joint B contains conflicts:\n" + row.lines);
    EXPECT_EQ(boost::num_edges(j.g), edges);
  }
}

TEST(ButtJointConflicts, FoldedShellsNeedOppositeOrientations) {
  // R folded back over Q: the shells leave N in the same direction.
  for (const bool slave_orientation : {true, false}) {
    SCOPED_TRACE(slave_orientation);
    bj::JointGraph j = bj::make_joint_graph();
    // Moving R's far end to (0, 0.1, 0) makes R leave N towards Q's far end. R's normal turns over
    // with it, so the same flag now means the opposite side: `true` is refused and `false`
    // accepted, the reverse of the straight run.
    j.g[j.end_r].vec = Vector3(0.0, 0.1, 0.0);
    j.master("M", 1.0);
    j.add_ply("S", Loc::SLAVE, 1000000, {{j.r, 1.0, slave_orientation}});
    const std::string text = thrown_text([&] { prepare(j); });
    if (slave_orientation)
      EXPECT_NE(text.find("The plies of the adjacent elements are not aligned."), std::string::npos) << text;
    else
      EXPECT_EQ(text, "(no error)");
  }
}

TEST(ButtJointPreparation, MasterSideByLevelThenByVertex) {
  // Kind and level with which the ply is added. The location found at the node can differ from the
  // kind, since it follows the side that was chosen.
  struct Side {
    Loc kind;
    std::uint64_t level;
  };
  struct Row {
    const char* what;
    Side on_q, on_r;
    Loc q_location, r_location;  // NONE: the node is left alone
  };
  // In the first row level 3 beats 1000000, so R is the master side. In the second both are 5 and
  // Q, the smaller vertex, wins; PR was added as a master ply and still ends up as slave. In the
  // third Q wins the tie again but carries a slave ply, so the node gets no edge and no error is
  // raised.
  const std::vector<Row> rows = {
      {"the smaller level wins although it is on the larger vertex", {Loc::SLAVE, 1000000}, {Loc::MASTER, 3},
       Loc::SLAVE, Loc::MASTER},
      {"equal levels: the smaller vertex", {Loc::MASTER, 5}, {Loc::MASTER, 5}, Loc::MASTER, Loc::SLAVE},
      {"a master side starting with a slave ply is left alone", {Loc::SLAVE, 3}, {Loc::MASTER, 3}, Loc::NONE,
       Loc::NONE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bj::JointGraph j = bj::make_joint_graph();
    j.add_ply("PQ", row.on_q.kind, row.on_q.level, {{j.q, 1.0}});
    j.add_ply("PR", row.on_r.kind, row.on_r.level, {{j.r, 1.0}});
    prepare(j);
    if (row.q_location == Loc::NONE) {
      EXPECT_TRUE(steps_at(j.g, j.n).empty());
      EXPECT_FALSE(boost::edge(j.joint, j.n, j.g).second);
      continue;
    }
    const Step q_step{"PQ", row.q_location, row.q_location == Loc::MASTER ? 1.0 : -1.0};
    const Step r_step{"PR", row.r_location, row.r_location == Loc::MASTER ? 1.0 : -1.0};
    expect_steps(steps_at(j.g, j.n), row.q_location == Loc::MASTER ? std::vector<Step>{q_step, r_step}
                                                                    : std::vector<Step>{r_step, q_step});
  }
}

TEST(ButtJointPreparation, NodeWhereOneShellEndsIsNoJointNode) {
  bj::JointGraph j = bj::make_joint_graph();
  // With no slave on R, N has joint plies from Q alone. This is no conflict: the node is passed
  // over and the joint stays without nodes.
  j.master("M", 1.0);
  orvo::log::CaptureSink sink;
  prepare(j);
  EXPECT_TRUE(steps_at(j.g, j.n).empty());
  EXPECT_TRUE(scg::adjacent_vertices_of_type(j.g, j.joint, Type::NODE).empty());
  EXPECT_TRUE(sink.contains(orvo::log::debug, "    - Found 0 potential butt joint nodes"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  - Analyze butt joint B for the surface section cut"));
}

TEST(ButtJointPreparation, PlyEndingOnBothSidesIsRefused) {
  // X covers both shells: it ends at the strip's two ends, on Q and on R.
  bj::JointGraph j = bj::make_joint_graph();
  j.master("M", 1.0);
  j.add_ply("S", Loc::SLAVE, 1, {{j.r, 1.0}});
  j.add_ply("X", Loc::MASTER, 1, {{j.q, 0.5}, {j.r, 0.5}});
  EXPECT_EQ(thrown_text([&] { prepare(j); }), "Prepare butt joint: Ply X does not belong to this butt joint.");
}

/// The one-master, two-slave joint graph, prepared.
bj::JointGraph prepared_joint() {
  // Later tests index `plies` in the order of adding: 0 is M, 1 is S1, 2 is S2. At N the merged
  // order is S1 (0.5), M (0.5), S2 (-1).
  bj::JointGraph j = bj::make_joint_graph();
  j.master("M", 1.0);
  j.slave("S1", 0.5);
  j.slave("S2", 0.5);
  prepare(j);
  return j;
}

/// `extrude_butt_joint_node` by the shell normals, the column in sector (0, -1).
scg::ButtJointNodeList extrude_column(bj::JointGraph& j, std::uint64_t& counter, SCVertex start) {
  // An empty look-up table and a default plane are enough for extrusion by the shell normals.
  // `counter` goes by reference and holds the last node id used, so a new node takes the next one.
  const tamrel::csm::LookUpTable3D table;
  return scg::extrude_butt_joint_node(j.g, csm::SectionCut::surface_normal, j.joint, j.n, {0, -1}, orvo::plane(),
                                      start, table, counter);
}

TEST(ButtJointColumn, OneNodePerOwnStepSharedByAPlyWithout) {
  bj::JointGraph j = prepared_joint();
  std::uint64_t counter = 10;
  orvo::log::CaptureSink sink;
  const scg::ButtJointNodeList column = extrude_column(j, counter, j.n);
  // Four entries for three plies: the first pairs the null vertex with the start node, and the
  // plies follow from the bottom up.
  ASSERT_EQ(column.size(), 4u);
  const auto& g = j.g;
  EXPECT_EQ(column[0], std::make_pair(sc::null_vertex, j.n));
  const std::vector<std::string> names = {"S1", "M", "S2"};
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(g[column[i].first].name, names[i - 1]);
  const SCVertex a = column[1].second, b = column[2].second;
  EXPECT_EQ(column[3].second, b) << "S2 has no step of its own";
  // Shell normals are +y here: the column grows along y.
  expect_near(g[a].vec, Vector3(1.0, 0.5, 0.0));
  expect_near(g[b].vec, Vector3(1.0, 1.0, 0.0));
  EXPECT_EQ(g[a].classification, Loc::SLAVE);
  EXPECT_EQ(g[b].classification, Loc::MASTER);
  EXPECT_EQ(g[a].id, 11u);
  EXPECT_EQ(g[b].id, 12u);
  // Up by two from 10, although the column serves three plies: S2 creates no node.
  EXPECT_EQ(counter, 12u);
  // The nodes are chained from N upwards, and the edges carry the sector pair by which later calls
  // find the top of the stack.
  for (const auto& [from, to] : {std::pair{j.n, a}, std::pair{a, b}}) {
    const auto e = boost::edge(from, to, g);
    ASSERT_TRUE(e.second);
    EXPECT_EQ(g[e.first].sectors, (scg::SectorPair{0, -1}));
    EXPECT_DOUBLE_EQ(g[e.first].extrusion_factor, 1.0);
  }
  EXPECT_TRUE(joint_edge(g, j.joint, j.n).active);
  EXPECT_TRUE(sink.contains(orvo::log::debug, "    - Extrude butt joint node of butt joint B"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "      - #nodes created: 2"));
}

TEST(ButtJointColumn, FirstPlyWithoutAStepIsRefused) {
  bj::JointGraph j = bj::make_joint_graph();
  const SCVertex s = j.slave("S", 0.5);
  j.master("M", 0.5);
  // The edges are made by hand, since the stacks merged above open with a ply that has a step. The
  // joint edge is needed to get past the activation, which refuses a node without one.
  sc::add_edge(j.g, j.joint, j.n);
  sc::EdgeProperty no_step = sc::located_edge(Loc::SLAVE);
  // A step of -1 asks for the node of the ply before; for the first ply there is none.
  no_step.thickness = -1.0;
  sc::add_edge(j.g, s, j.n, no_step);
  std::uint64_t counter = 0;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { extrude_column(j, counter, j.n); }),
            assertion_prefix("new_node != boost::graph_traits<SCGraphT>::null_vertex()") +
                "extrude_butt_joint_node: Node with null vertex found!");
}

TEST(ButtJointNodes, ActivationRefusesAnUnpreparedNodeAndASecondJoint) {
  bj::JointGraph j = prepared_joint();
  EXPECT_EQ(thrown_text([&] { scg::activate_node_for_butt_joint(j.g, j.joint, j.end_q); }),
            "activate_node_for_butt_joint: Edge between butt joint and base node not found!");
  // D has an edge to N as well; a shared node is allowed as long as the other joint's edge is
  // inactive.
  const SCVertex other = sc::add_vertex(j.g, sc::VertexProperty(Type::BUTT_JOINT_SEQUENCE, Loc::NONE, 0,
                                                                sc::null_vertex, Vector3::Zero(), "D"));
  const tamrel::csm::SCEdge held = sc::add_edge(j.g, other, j.n);
  scg::activate_node_for_butt_joint(j.g, j.joint, j.n);  // D's column is not in use
  EXPECT_TRUE(joint_edge(j.g, j.joint, j.n).active);
  // Reset so that the final check shows that the refusal did not activate B.
  j.g[boost::edge(j.joint, j.n, j.g).first].active = false;
  j.g[held].active = true;
  EXPECT_EQ(thrown_text([&] { scg::activate_node_for_butt_joint(j.g, j.joint, j.n); }),
            "Butt joints B and D intersect at node" + format_vector(Vector3(1, 0, 0)));
  EXPECT_FALSE(joint_edge(j.g, j.joint, j.n).active);
}

TEST(ButtJointNodes, StartOfASectorBeforeAndAfterTheColumn) {
  bj::JointGraph j = prepared_joint();
  const SCVertex m = j.plies[0], s1 = j.plies[1], s2 = j.plies[2];
  // An earlier ply's node above N in sector (0, -1).
  const SCVertex below = scf::node(j.g, Vector3(1.0, 0.2, 0.0), 7, Loc::NONE);
  scf::extrusion(j.g, j.n, below, 1.0, {0, -1});
  scg::ButtJointNodeList column;
  // An empty column means that the joint has not been extruded yet: the answer is the top of the
  // sector's stack, and `false` says that no column was used.
  EXPECT_EQ(scg::get_butt_joint_node_of_sector(j.g, j.n, m, {0, -1}, column), std::make_pair(below, false));

  std::uint64_t counter = 10;
  column = extrude_column(j, counter, below);
  // a is S1's node and b is M's, which S2 shares. S2 therefore starts from S1's a; S1 asks for the
  // last other slave entry, S2, and gets b.
  const SCVertex a = column[1].second, b = column[2].second;
  // The last other entry on the ply's own side; M is alone on its side and
  // starts from the top of the sector's stack.
  EXPECT_EQ(scg::get_butt_joint_node_of_sector(j.g, j.n, s2, {0, -1}, column), std::make_pair(a, true));
  EXPECT_EQ(scg::get_butt_joint_node_of_sector(j.g, j.n, s1, {0, -1}, column), std::make_pair(b, true));
  EXPECT_EQ(scg::get_butt_joint_node_of_sector(j.g, j.n, m, {0, -1}, column), std::make_pair(b, true));
  EXPECT_EQ(column[0].second, below) << "two shells at N: the start stays";
  EXPECT_EQ(scg::last_ply_of_butt_joint(j.g, j.joint, j.n), s2);
}

TEST(ButtJointNodes, AtThreeShellsALonePlyMovesTheColumnStartToItsSector) {
  struct Row {
    scg::SectorPair column_sectors;
    bool moved;
  };
  for (const Row row : {Row{{0, -1}, true}, Row{{1, -1}, false}}) {
    SCOPED_TRACE(row.moved);
    bj::JointGraph j = bj::make_joint_graph();
    scf::shell(j.g, j.n, scf::node(j.g, 1.0, 1.0, 4), 3, Vector3::UnitX());
    const SCVertex m = j.master("M", 1.0);
    const SCVertex s = j.slave("S", 1.0);
    j.g[sc::add_edge(j.g, j.joint, j.n)].active = true;
    sc::add_edge(j.g, m, j.n, sc::located_edge(Loc::MASTER));
    sc::add_edge(j.g, s, j.n, sc::located_edge(Loc::SLAVE));
    const SCVertex top_m = scf::node(j.g, Vector3(1.0, 0.0, 1.0), 8, Loc::MASTER);
    scf::extrusion(j.g, j.n, top_m, 1.0, row.column_sectors);
    const SCVertex top_1 = scf::node(j.g, Vector3(1.0, 0.0, 2.0), 9, Loc::NONE);
    scf::extrusion(j.g, j.n, top_1, 1.0, {1, -1});
    scg::ButtJointNodeList column = {{sc::null_vertex, j.n}, {m, top_m}};
    // S is alone on its side: its start is the top of sector 1.
    const std::pair<SCVertex, bool> start = scg::get_butt_joint_node_of_sector(j.g, j.n, s, {1, -1}, column);
    // With the column in sector 0, sector 1 ends at top_1 and S starts there, so the first column
    // entry is moved from N to it. With the column in sector 1 itself, S starts from the column's
    // top_m and N stays the first entry.
    EXPECT_EQ(start, std::make_pair(row.moved ? top_1 : top_m, true));
    EXPECT_EQ(column[0].second, row.moved ? top_1 : j.n);
  }
}

TEST(ButtJointNodes, MissingEdgesAreNamed) {
  struct Row {
    const char* what;
    void (*damage)(bj::JointGraph&);
    std::string text;
  };
  const std::vector<Row> rows = {
      {"joint - node", [](bj::JointGraph& j) { boost::remove_edge(j.joint, j.n, j.g); },
       "get_butt_joint_node_of_sector: Edge between butt joint and base node not found!"},
      {"ply - node", [](bj::JointGraph& j) { boost::remove_edge(j.plies[2], j.n, j.g); },
       "get_butt_joint_node_of_sector(1): Edge between ply and base node not found!"},
      {"another column ply - node", [](bj::JointGraph& j) { boost::remove_edge(j.plies[1], j.n, j.g); },
       "get_butt_joint_node_of_sector(2): Edge between ply and base node not found!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bj::JointGraph j = prepared_joint();
    std::uint64_t counter = 0;
    // The column is built while the graph is whole; the damage comes after, so the failure belongs
    // to the look-up and not to the extrusion.
    scg::ButtJointNodeList column = extrude_column(j, counter, j.n);
    row.damage(j);
    // S2 is looked up. Its own edge to N is needed for its side, and S1's edge to tell that S1 is
    // on the same side.
    EXPECT_EQ(thrown_text([&] { scg::get_butt_joint_node_of_sector(j.g, j.n, j.plies[2], {0, -1}, column); }),
              row.text);
  }
  bj::JointGraph j = bj::make_joint_graph();
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::last_ply_of_butt_joint(j.g, j.joint, j.n); }),
            assertion_prefix("sorted_plies.size() > 0") + "last_ply_of_butt_joint: There are no butt joint plies.");
}

/// The plane elements of ply `name` by node count, split by the side of x = 1 they lie on.
struct PlyElements {
  std::vector<std::size_t> on_q, on_r;
};
PlyElements elements_of(const SCGraphT& g, const std::string& name) {
  PlyElements out;
  for (const SCVertex e : of_type(g, Type::PLANE_ELEMENT)) {
    const std::vector<SCVertex> plies = scg::adjacent_vertices_of_type(g, e, Type::PLY);
    if (plies.size() != 1 || g[plies[0]].name != name) continue;
    const std::vector<SCVertex> nodes = scg::element_nodes(g, e);
    // The mean x of the nodes decides the side, since nodes at the joint itself lie at x = 1 and
    // belong to both.
    double x = 0.0;
    for (const SCVertex n : nodes) x += g[n].vec.x();
    (x / static_cast<double>(nodes.size()) < 1.0 ? out.on_q : out.on_r).push_back(nodes.size());
  }
  return out;
}

TEST(ButtJointUpdate, OneSharedColumnAtTheJoint) {
  for (const auto method : {csm::SectionCut::surface_normal, csm::SectionCut::surface_sweep_based}) {
    SCOPED_TRACE(method);
    bj::JointStrip s = bj::make_joint_strip();
    cut_of(s.plate.graph, s.cut).extrusion_method(method);
    orvo::log::CaptureSink sink;
    sc::update_surface_section_cut(s.plate.graph, s.cut);
    const SCGraphT& g = cut_of(s.plate.graph, s.cut).graph();
    EXPECT_TRUE(sink.contains(orvo::log::debug, "      - #nodes created: 2"));

    SCVertex n = sc::null_vertex;
    for (const SCVertex v : of_type(g, Type::NODE))
      if (g[v].classification == Loc::BASE && (g[v].vec - Vector3(1, 0.5, 0)).norm() < 1e-12) n = v;
    ASSERT_NE(n, sc::null_vertex);
    const std::vector<SCVertex> joints = of_type(g, Type::BUTT_JOINT_SEQUENCE);
    ASSERT_EQ(joints.size(), 1u);
    EXPECT_EQ(g[joints[0]].name, "B");
    EXPECT_FALSE(joint_edge(g, joints[0], n).active) << "released after S2";
    expect_steps(steps_at(g, n), {{"S1", Loc::SLAVE, 0.5}, {"M", Loc::MASTER, 0.5}, {"S2", Loc::SLAVE, -1.0}});

    // The column: N, then one node at z = 0.5 (S1's) and one at 1.0 (M's, shared by S2).
    std::vector<SCVertex> column{n};
    // Walks up the column: a later node has a larger id, and x = 1 keeps the walk off the
    // neighbouring stations. The id grows at each step, so the loop ends.
    for (;;) {
      SCVertex next = sc::null_vertex;
      for (const SCVertex v : scg::adjacent_vertices_of_type(g, column.back(), Type::NODE))
        if (g[v].id > g[column.back()].id && std::abs(g[v].vec.x() - 1.0) < 1e-9) next = v;
      if (next == sc::null_vertex) break;
      column.push_back(next);
    }
    ASSERT_EQ(column.size(), 3u);
    expect_near(g[column[1]].vec, Vector3(1, 0.5, 0.5), 1e-9);
    expect_near(g[column[2]].vec, Vector3(1, 0.5, 1.0), 1e-9);
    EXPECT_EQ(g[column[1]].classification, Loc::SLAVE);
    EXPECT_EQ(g[column[2]].classification, Loc::MASTER);

    const PlyElements m = elements_of(g, "M"), s1 = elements_of(g, "S1"), s2 = elements_of(g, "S2");
    // M reaches from 0 to 1.0 beside a column with an extra node at 0.5. That makes five nodes
    // around its area on Q, cut into a quadrilateral and a triangle; S1 and S2 meet the column at
    // their own corners and stay quadrilaterals.
    EXPECT_EQ(m.on_q, (std::vector<std::size_t>{4, 3}));
    EXPECT_TRUE(m.on_r.empty());
    EXPECT_EQ(s1.on_r, std::vector<std::size_t>{4});
    EXPECT_EQ(s2.on_r, std::vector<std::size_t>{4});
    EXPECT_TRUE(s1.on_q.empty() && s2.on_q.empty());
    EXPECT_TRUE(cut_of(s.plate.graph, s.cut).section_cut_uptodate());
  }
}

/// The joint strip with shell R squeezed to a sliver 1e-5 wide. The first
/// slave ply's quadrilateral there folds flat and is healed into a triangle
/// by merging the column's first node (S1's top at N) into S1's top at the
/// far end; removing the merged node moves every later vertex down by one.
/// The second slave ply still starts its chain at N from S1's top (now the
/// merged node) and reaches M's top: the column holds its nodes by label.
/// With the descriptors kept instead, that chain ran through a plane element
/// of M, which lost its quadrilateral in the end.
TEST(ButtJointUpdate, ColumnNodesSurviveHealingBetweenJointPlies) {
  bj::JointStrip s = bj::make_joint_strip();
  ModelGraph& model = s.plate.graph;
  for (const Vd node : s.plate.nodes) {
    auto* n = model[node].get_raw<csm::Node>();
    if (n->coordinates().x() > 1.5) n->coordinates(Vector3(1.0 + 1e-5, n->coordinates().y(), 0.0));
  }
  auto& cut = cut_of(model, s.cut);
  // The default is switched off so that the tolerance set next is used; 1e-7 is a hundredth of the
  // sliver's width.
  cut.use_default_tolerance(false);
  cut.tolerance(1e-7);
  orvo::log::CaptureSink sink;
  ASSERT_NO_THROW(sc::update_surface_section_cut(model, s.cut));
  EXPECT_TRUE(cut.section_cut_uptodate());
  std::vector<std::string> healing;
  // The prefix is 15 characters long, so what is kept is the bare count sentence; rfind from
  // position 0 tests for a start, not for a find further on.
  for (const auto& [level, text] : sink.records())
    if (text.rfind("     FINISHED: ", 0) == 0) healing.push_back(text.substr(15));
  // M, S1 (one merge: the node goes), S2 (its sliver element goes), the final check.
  EXPECT_EQ(healing, (std::vector<std::string>{"0 elements were healed and 0 were deleted.",
                                               "1 elements were healed and 1 were deleted.",
                                               "0 elements were healed and 1 were deleted.",
                                               "0 elements were healed and 0 were deleted."}));

  const SCGraphT& g = cut.graph();
  // Looks nodes up by position, because healing renumbers the vertices. The bound 1e-12 is far
  // below the sliver's 1e-5, so S1's top at the joint and the one at the far end are told apart.
  const auto node_at = [&](const Vector3& x) {
    for (const SCVertex v : of_type(g, Type::NODE))
      if ((g[v].vec - x).norm() < 1e-12) return v;
    return sc::null_vertex;
  };
  const SCVertex n = node_at(Vector3(1, 0.5, 0)), s1_top = node_at(Vector3(1 + 1e-5, 0.5, 0.5)),
                 m_top = node_at(Vector3(1, 0.5, 1));
  ASSERT_NE(n, sc::null_vertex);
  ASSERT_NE(s1_top, sc::null_vertex);
  ASSERT_NE(m_top, sc::null_vertex);
  EXPECT_TRUE(boost::edge(n, s1_top, g).second);
  EXPECT_TRUE(boost::edge(s1_top, m_top, g).second);
  EXPECT_EQ(node_at(Vector3(1, 0.5, 0.5)), sc::null_vertex) << "merged away";

  // M keeps its quadrilateral and triangle, S1 its healed triangle.
  EXPECT_EQ(elements_of(g, "M").on_q, (std::vector<std::size_t>{4, 3}));
  EXPECT_EQ(elements_of(g, "S1").on_r, std::vector<std::size_t>{3});
  for (const SCVertex e : of_type(g, Type::PLANE_ELEMENT)) {
    SCOPED_TRACE(e);
    const std::vector<SCVertex> nodes = scg::element_nodes(g, e);
    // As a set, a node list with a repeated node would be shorter; healing must not leave an
    // element that uses a node twice.
    EXPECT_EQ(std::set<SCVertex>(nodes.begin(), nodes.end()).size(), nodes.size());
    // Descriptors that went stale in the healing would show up here as edges to vertices of a
    // wrong type, or as chain edges, which carry no location.
    for (auto [it, end] = boost::out_edges(e, g); it != end; ++it) {
      const Type other = g[boost::target(*it, g)].type;
      EXPECT_TRUE(other == Type::NODE || other == Type::PLY || other == Type::SHELL_ELEMENT ||
                  other == Type::PLANE_ELEMENT);
      if (other == Type::NODE) EXPECT_NE(g[*it].location, Loc::NONE) << "a chain edge at an element";
    }
  }
}

TEST(ButtJointUpdate, OrdinaryPlyThroughAnActiveJointIsRefused) {
  // With `true` the strip gets an ordinary ply X that arrives at N while the joint edge there is
  // active, that is, before the joint's last ply has released it.
  bj::JointStrip s = bj::make_joint_strip(true);
  EXPECT_EQ(thrown_text([&] { sc::update_surface_section_cut(s.plate.graph, s.cut); }),
            "Ply X interference butt joint B at node (coords) " + format_vector(Vector3(1, 0.5, 0)) +
                "!\nEither change the global ply order or update the definition of the butt joint.");
  // The refusal leaves the cut marked as out of date, so a failed update is not taken for a
  // finished one.
  EXPECT_FALSE(cut_of(s.plate.graph, s.cut).section_cut_uptodate());
}

}  // namespace
