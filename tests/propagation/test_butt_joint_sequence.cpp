// Butt-joint sequences: the order check of the update, its propagation and
// the look-ups between joints and plies, on the plate.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/propagation/propagation_test_support.hpp"

namespace {

using namespace kest::propagation_test;

namespace bj = csm::butt_joint_sequence;
using Side = csm::ButtJointEdgeProperty;

/// Three plies numbered 1 to 3; joints as given.
fx::Plate plate_with(std::vector<fx::ButtJointLayout> joints, std::vector<std::size_t> group = {}) {
  // A joint layout reads as the joint's global ply number, its links and, optionally, whether it
  // is active. A link is ply index, side and level: {2, 1, 5} joins the third ply on the slave
  // side at level 5, and index -1 means the modeling group instead of a ply. Indices start at 0
  // but ply numbers at 1, so index 2 is ply number 3.
  fx::PlateOptions o;
  o.plies = {fx::PlyLayout{}, fx::PlyLayout{}, fx::PlyLayout{}};
  o.modeling_group = std::move(group);
  o.butt_joints = std::move(joints);
  // The look-up tests start from production and analysis plies too, so the plate has to carry
  // them.
  o.derived_plies = true;
  return fx::make_plate(o);
}

// Reads the id through SequenceEntity, which serves plies and joints alike; the tests read a
// group's id through ModelingGroup instead.
std::string id(const ModelGraph& g, Vd vd) { return g[vd].get_raw<csm::SequenceEntity>()->id(); }

// The sequence number flag comes first, the joint's own flag second. Both are false on a joint the
// update has not passed, so a pair of true values shows that the update ran through.
std::pair<bool, bool> joint_flags(const ModelGraph& g, Vd vd) {
  const auto* j = g[vd].get_raw<csm::ButtJointSequence>();
  return {j->sequence_number_uptodate(), j->butt_joint_sequence_uptodate()};
}

TEST(ButtJointUpdate, PassesWhenEveryActivePlyLiesBelowAndMarksBothFlags) {
  // Joint number 4 lies above ply numbers 1, 2 and 3, so no link breaks the order, whichever side
  // it is on.
  fx::Plate p = plate_with({{4, {{0, 0, 1}, {1, 1, 2}, {2, 0, 1}}}});
  bj::update_butt_joint_sequence(p.graph, p.butt_joints[0]);
  EXPECT_EQ(joint_flags(p.graph, p.butt_joints[0]), std::make_pair(true, true));
}

TEST(ButtJointUpdate, GreaterPlyRaisesNamingPlyAndJointOrGroupAndLeavesFlags) {
  // Ply index 2 has number 3, which is greater than the joint's 2. The first pass links that ply
  // directly, the second through the group of plies 0 and 2, where ply 0 (number 1) is in order
  // and only ply 2 can raise.
  for (const bool through_group : {false, true}) {
    SCOPED_TRACE(through_group);
    fx::Plate p = plate_with({{2, {{through_group ? -1 : 2, 0, 0}}}}, {0, 2});
    const Vd joint = p.butt_joints[0];
    const std::string expected =
        through_group ? "Modeling ply " + id(p.graph, p.modeling_plies[2]) + " of Modeling Group " +
                            p.graph[p.modeling_group].get_raw<csm::ModelingGroup>()->id() +
                            " has a greater global ply number than butt joint " + id(p.graph, joint) +
                            ". Please reorder the sequences."
                      : "Modeling ply " + id(p.graph, p.modeling_plies[2]) +
                            " has a greater global ply number than butt joint " + id(p.graph, joint) +
                            ". Please reorder the sequences.";
    EXPECT_EQ(thrown_text([&] { bj::update_butt_joint_sequence(p.graph, joint); }), expected);
    // The order check comes before the flags are set, so a failed update leaves the joint out of
    // date and a later call checks it again.
    EXPECT_EQ(joint_flags(p.graph, joint), std::make_pair(false, false));
  }
}

TEST(ButtJointUpdate, InactiveJointAndInactivePliesAreNotChecked) {
  // Ply number 3 above joint number 1 would raise for an active joint. An inactive one skips the
  // check but is still marked up to date.
  fx::Plate p = plate_with({{1, {{2, 0, 0}}, false}});
  bj::update_butt_joint_sequence(p.graph, p.butt_joints[0]);
  EXPECT_EQ(joint_flags(p.graph, p.butt_joints[0]), std::make_pair(true, true));

  fx::Plate q = plate_with({{1, {{2, 0, 0}}}});
  // Same wrong order with an active joint; switching off the ply is what lets the update pass.
  q.graph[q.modeling_plies[2]].get_raw<csm::ModelingPly>()->active(false);
  bj::update_butt_joint_sequence(q.graph, q.butt_joints[0]);
  EXPECT_EQ(joint_flags(q.graph, q.butt_joints[0]), std::make_pair(true, true));
  // The look-up ignores `active`.
  EXPECT_EQ(thrown_text([&] { bj::get_modeling_plies(q.graph, q.butt_joints[0], Side::master); }),
            "Modeling ply " + id(q.graph, q.modeling_plies[2]) + " has a greater global ply number than butt joint " +
                id(q.graph, q.butt_joints[0]) + ". Please reorder the plies.");
}

TEST(ButtJointUpdate, UpToDateJointIsLeftAlone) {
  // The order is wrong on purpose (3 above 1): if the update did not return early on the two flags
  // set below, it would raise.
  fx::Plate p = plate_with({{1, {{2, 0, 0}}}});
  auto* joint = p.graph[p.butt_joints[0]].get_raw<csm::ButtJointSequence>();
  joint->sequence_number_uptodate(true);
  joint->butt_joint_sequence_uptodate(true);
  EXPECT_NO_THROW(bj::update_butt_joint_sequence(p.graph, p.butt_joints[0]));
}

TEST(ButtJointUpdate, TwoActiveJointsOnOnePlyOnlyTheLowerPasses) {
  // Both joints, numbers 4 and 5, lie above ply 0 with number 1, so the order check passes for
  // both and the failure below comes from the shared ply alone.
  fx::Plate p = plate_with({{4, {{0, 0, 0}}}, {5, {{0, 1, 0}}}});
  bj::update_butt_joint_sequence(p.graph, p.butt_joints[0]);
  EXPECT_EQ(thrown_text([&] { bj::update_butt_joint_sequence(p.graph, p.butt_joints[1]); }),
            "Butt joint " + id(p.graph, p.butt_joints[1]) +
                " cannot be updated because some plies are already linked with butt joint " +
                id(p.graph, p.butt_joints[0]) + ".");
  // The look-up refuses to choose between two active joints, even after one of them has been
  // updated.
  EXPECT_EQ(thrown_text([&] { bj::butt_joint_sequence_from_ply(p.graph, p.modeling_plies[0]); }),
            "butt_joint_sequence_from_ply: Modeling Ply " + id(p.graph, p.modeling_plies[0]) +
                " is linked to more than one butt joint sequence. " + id(p.graph, p.butt_joints[1]) + " and " +
                id(p.graph, p.butt_joints[0]) + ".");
  // An inactive second joint neither blocks the first nor counts in the look-up.
  p.graph[p.butt_joints[1]].get_raw<csm::ButtJointSequence>()->active(false);
  EXPECT_EQ(bj::butt_joint_sequence_from_ply(p.graph, p.modeling_plies[0]), std::make_pair(p.butt_joints[0], true));
}

TEST(ButtJointLookups, FromPlyFindsTheJointOfModelingProductionAndAnalysisPlies) {
  // Ply 0 is linked directly and ply 1 only through the group, so the analysis ply of ply 1 has to
  // be traced back to its modeling ply and from there over the group to the joint.
  fx::Plate p = plate_with({{4, {{0, 0, 0}, {-1, 1, 3}}}}, {1});
  for (const Vd ply : {p.modeling_plies[0], p.production_plies[0], p.analysis_plies[0], p.analysis_plies[1]})
    EXPECT_EQ(bj::butt_joint_sequence_from_ply(p.graph, ply), std::make_pair(p.butt_joints[0], true));
  // Ply 2 has no link and no group. The look-up answers with a null vertex and false instead of
  // raising, so callers have to test the second value.
  EXPECT_EQ(bj::butt_joint_sequence_from_ply(p.graph, p.modeling_plies[2]), std::make_pair(csm::null_vertex, false));
}

TEST(ButtJointLookups, SidesLevelsAndModelingPliesWithGroupsExpanded) {
  // Ply 2 is on the slave side twice: directly at level 5 and as a group member at level 3.
  fx::Plate p = plate_with({{4, {{0, 0, 7}, {-1, 1, 3}, {2, 1, 5}}}}, {1, 2});
  const Vd joint = p.butt_joints[0];
  EXPECT_EQ(bj::get_edges(p.graph, joint, Side::master).size(), 1u);
  EXPECT_EQ(bj::get_entity_levels(p.graph, joint, Side::slave),
            (bj::EntityLevels{{p.modeling_group, 3}, {p.modeling_plies[2], 5}}));
  // The group is replaced by its members, each with the group's level 3, and duplicates stay: ply
  // 2 appears once with 3 and once with 5.
  EXPECT_EQ(bj::get_modeling_plies(p.graph, joint, Side::slave),
            (bj::EntityLevels{{p.modeling_plies[1], 3}, {p.modeling_plies[2], 3}, {p.modeling_plies[2], 5}}));
  EXPECT_EQ(bj::edge_type(p.graph, joint, p.analysis_plies[0]), std::make_pair(Side::master, 7u));
  // Ply 2 has a direct link; ply 1 only the group's.
  EXPECT_EQ(bj::edge_type(p.graph, joint, p.modeling_plies[2]), std::make_pair(Side::slave, 5u));
  EXPECT_EQ(bj::edge_type(p.graph, joint, p.production_plies[1]), std::make_pair(Side::slave, 3u));
  EXPECT_EQ(thrown_text([&] { bj::get_edges(p.graph, p.modeling_plies[0], Side::master); }),
            "Assertion 'graph_[butt_joint_vd_].template is<csm::ButtJointSequence>()' failed. "
            "butt_joint_sequence::get_edges - Vertex is not of type ButtJointSequence.");
}

TEST(ButtJointLookups, GroupMembersAboveTheJointRaiseInTheLookUp) {
  // The plate is built without complaint although ply number 3 in the group is above joint number
  // 2; the order is checked when the plies are looked up.
  fx::Plate p = plate_with({{2, {{-1, 0, 0}}}}, {0, 2});
  EXPECT_EQ(thrown_text([&] { bj::get_modeling_plies(p.graph, p.butt_joints[0], Side::master); }),
            "Modeling ply " + id(p.graph, p.modeling_plies[2]) + " of ply group " +
                p.graph[p.modeling_group].get_raw<csm::ModelingGroup>()->id() +
                " has a greater global ply number than butt joint " + id(p.graph, p.butt_joints[0]) +
                ". Please reorder the plies.");
}

TEST(ButtJointLookups, EdgeTypeLooksOnlyAtThePlysFirstGroup) {
  fx::Plate p = plate_with({{4, {}}}, {0});
  ModelGraph& g = p.graph;
  const Vd joint = p.butt_joints[0];
  // A second group of ply 0, linked to the joint; the first group is not.
  const Vd second = fx::add_entity(g, csm::entity_base::MODELING_GROUP);
  // This edge comes after the one from the plate's own group, so the new group is the second one
  // found from ply 0.
  orvo::graph::add_edge(g, second, p.modeling_plies[0], csm::edge_base::MODELING_GROUP_SEQUENCE, false, false);
  orvo::graph::add_edge(g, joint, second, new Side(Side::slave, 2), false, false);
  EXPECT_EQ(thrown_text([&] { bj::edge_type(g, joint, p.modeling_plies[0]); }),
            "butt_joint_sequence::edge_type - Modeling ply " + id(g, p.modeling_plies[0]) +
                " is not linked with Butt Joint " + id(g, joint));
  // Ply 1 belongs to no group at all, so the search ends in an assertion and not in the "not
  // linked" error above.
  EXPECT_EQ(thrown_text([&] { bj::edge_type(g, joint, p.modeling_plies[1]); }),
            "Assertion 'mpg_vd != boost::graph_traits<GraphT>::null_vertex()' failed. edge_type: ModelingGroup not found!");
  EXPECT_EQ(thrown_text([&] { bj::edge_type(g, p.modeling_plies[0], p.modeling_plies[1]); }),
            "Assertion 'graph_[butt_joint_vd_].template is<ButtJointSequence>()' failed. "
            "butt_joint_sequence::edge_type - Vertex is not of type ButtJointSequence.");
}

TEST(ButtJointDependencies, UnknownLinkIsReportedAndRaisesInTheLookUp) {
  fx::PlateOptions o;
  o.butt_joints = {{2, {{0, 0, 0}}}};
  o.section_cuts = 1;
  o.solid_model = true;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  const Vd joint = p.butt_joints[0];
  // Joints are otherwise linked to plies and groups; an element set is neither, which makes it the
  // unknown link. The propagation only warns and carries on, while the look-up further down
  // raises.
  orvo::graph::add_edge(g, joint, p.element_set, new Side(Side::master, 0), false, false);
  // Cut and solid model start up to date, so the false values read below must come from the
  // propagation.
  fx::set_all_flags(g, p.section_cuts[0], true);
  fx::set_all_flags(g, p.solid_model, true);
  orvo::log::CaptureSink sink;
  bj::update_butt_joint_sequence_dependencies(g, joint);
  EXPECT_TRUE(sink.contains(orvo::log::warning,
                            "Update butt joint dependencies does not update the link to entity_type: 302"));
  EXPECT_FALSE(fx::flags(g, p.section_cuts[0]).at("section_cut_uptodate"));
  EXPECT_FALSE(fx::flags(g, p.solid_model).at("solids_uptodate"));
  EXPECT_EQ(thrown_text([&] { bj::get_modeling_plies(g, joint, Side::master); }),
            "Butt Joint " + id(g, joint) + " is linked with unknown entity.");

  // Up to date: nothing.
  fx::set_all_flags(g, joint, true);
  // The first call cleared the cut's flag; it is set again so that the last check can tell whether
  // the second call touched it.
  fx::set_all_flags(g, p.section_cuts[0], true);
  sink.clear();
  bj::update_butt_joint_sequence_dependencies(g, joint);
  EXPECT_TRUE(sink.records().empty());
  EXPECT_TRUE(fx::flags(g, p.section_cuts[0]).at("section_cut_uptodate"));
}

}  // namespace
