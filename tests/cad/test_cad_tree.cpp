/*
 * Builds component trees from CAD documents inside the model graph and checks their paths, names,
 * flags and error texts. A CADTree is made for one geometry vertex: build() inserts the component
 * vertices below it, and update() then runs over the finished tree to settle active, free and
 * up-to-date flags. The navigation functions walk the graph's edges from a component up to its
 * geometry or down to its children. Lookups go by path, so sibling names must differ. The rebuild
 * test goes through the model's own update instead, where old components are removed and their
 * vertex slots reused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_occ/document_builder.hpp"
#include "tests/cad/cad_test_model.hpp"
#include "tests/support/thrown_text.hpp"

namespace kest::cad_tests {
namespace {

using kest::test_support::thrown_text;

// A set merges equal paths, so comparing its size with the number of shapes also proves that no
// two components share a path. The geometry vertex is not a CADComponent and is left out.
std::set<std::string> paths(const CadModel& m) {
  std::set<std::string> out;
  for (Vd vd = 0; vd < num_vertices(m.g); ++vd)
    if (csm::CADComponent::is(m.g[vd].type())) out.insert(csm::cad_component::path(m.g, vd));
  return out;
}

// Returns vertex numbers, not paths: after a rebuild the paths are the same while the vertices
// differ. Removed vertices stay within num_vertices but no longer read as components, so the type
// test skips them.
std::set<Vd> components(const CadModel& m) {
  std::set<Vd> out;
  for (Vd vd = 0; vd < num_vertices(m.g); ++vd)
    if (csm::CADComponent::is(m.g[vd].type())) out.insert(vd);
  return out;
}

// Runs both steps in the order they need, since update() works on the components build() has
// inserted. Tests that change a component between the two steps call them separately.
void build(CadModel& m) {
  csm::CADTree<csm::ModelGraph> tree(m.g, m.geo);
  tree.build();
  tree.update();
}

TEST(CadTree, PathsParentsAndChildren) {
  CadModel m;
  build(m);
  // The front face's wire comes first in the kernel's order, so the edge
  // the two named wires share hangs first below W2, and the named corners
  // below the first edges that reach them.
  const Vd f1 = m.at("geo/C/S/H/F1"), e1 = m.at("geo/C/S/H/F2/W2/E1"), v1 = m.at("geo/C/S/H/Face 1/Wire 1/Edge 1/V1");
  // These stop the test, because the vertices are used as graph indices further down.
  ASSERT_NE(f1, csm::null_vertex);
  ASSERT_NE(e1, csm::null_vertex);
  ASSERT_NE(v1, csm::null_vertex);
  EXPECT_NE(m.at("geo/C/S/H/Face 2/Wire 2/Edge 5/V2"), csm::null_vertex);
  EXPECT_EQ(csm::cad_component::path(m.g, m.geo), "geo");
  const std::set<std::string> all = paths(m);
  for (const char* path : {"geo/C", "geo/C/S", "geo/C/S/H", "geo/C/S/H/F1", "geo/C/S/H/F2", "geo/C/S/H/F1/W1",
                           "geo/C/S/H/F2/W2", "geo/F3", "geo/U", "geo/U/UH", "geo/U/UH/UF"})
    EXPECT_EQ(all.count(path), 1u) << path;
  // One component per shape: the cube's 34 and the compound, the free
  // square's 10, the other cube's 34.
  EXPECT_EQ(all.size(), 79u);
  // The edge shared by both wires is one vertex; its first link is W2.
  EXPECT_EQ(csm::cad_component::parent_shape(m.g, e1), m.at("geo/C/S/H/F2/W2"));
  // Two wires above and two end corners below make four links.
  EXPECT_EQ(boost::degree(e1, m.g), 4u);
  EXPECT_EQ(csm::cad_component::cad_geometry_vd(m.g, v1), m.geo);
  EXPECT_EQ(csm::cad_component::cad_geometry_vd(m.g, m.geo), m.geo);
  EXPECT_EQ(m.component(f1).map_index(), 5);
  EXPECT_TRUE(m.component(m.at("geo/F3")).free());
  EXPECT_FALSE(m.component(f1).free());
  EXPECT_EQ(m.component(m.at("geo/C")).label(), "0:1:1:1");

  // Children: never the parent, a reference or a virtual geometry.
  const Vd vg = m.add_virtual_geometry("v");
  const Vd ref = m.add_reference("r", "geo/F3", vg);
  // The reference now hangs on the geometry and the virtual geometry on C, so both queries below
  // have a neighbour they must leave out.
  orvo::graph::add_edge(m.g, m.geo, ref, csm::edge_base::LINK, false, false);
  orvo::graph::add_edge(m.g, m.at("geo/C"), vg, csm::edge_base::LINK, false, false);
  std::unordered_map<std::string, Vd> children;
  csm::cad_component::attached_children(m.g, m.geo, children);
  EXPECT_EQ(children, (std::unordered_map<std::string, Vd>{{"C", m.at("geo/C")}, {"F3", m.at("geo/F3")},
                                                           {"U", m.at("geo/U")}}));
  // Emptied so that the count below covers C alone: its one child is S, with neither the geometry
  // above it nor the virtual geometry.
  children.clear();
  csm::cad_component::attached_children(m.g, m.at("geo/C"), children);
  EXPECT_EQ(children.size(), 1u);
  std::set<Vd> below;
  // A corner is the lowest level, so nothing is collected.
  csm::cad_component::collect_sub_components(m.g, v1, below);
  EXPECT_TRUE(below.empty());
  // Edges and corners are reached along several faces, but the set holds each once: the cube's 34
  // shapes less its solid and shell leave 32.
  csm::cad_component::collect_sub_components(m.g, m.at("geo/C/S/H"), below);
  EXPECT_EQ(below.size(), 32u);  // 6 faces, 6 wires, 12 edges, 8 vertices
  EXPECT_TRUE(csm::cad_component::is_type(m.g[f1], csm::entity_base::CAD_FACE));
  EXPECT_FALSE(csm::cad_component::is_type(m.g[f1], csm::entity_base::CAD_SHELL));
}

TEST(CadTree, NavigationErrors) {
  CadModel m;
  build(m);
  const Vd vg = m.add_virtual_geometry("v");
  // Added to the graph without any edge, so there is no parent to find.
  const Vd lone = add(m.g, boost::make_shared<csm::CADFace>("Lone", 9, true));
  struct Row {
    const char* name;
    // Deferred, so each row acts on the model only when the loop reaches it.
    std::function<void()> run;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"parent_shape without parent", [&] { csm::cad_component::parent_shape(m.g, lone); },
       "parent_shape of 1204 not found."},
      {"cad_geometry_vd of another type", [&] { csm::cad_component::cad_geometry_vd(m.g, vg); },
       "Assertion 'graph_[cad_comp_vd_].template is<CADComponent>() || graph_[cad_comp_vd_].template "
       "is<CADGeometry>()' failed. cad_component::cad_geometry_vd - Vertex (type 902) is not of type CADComponent "
       "or CADGeometry."},
      {"path of another type", [&] { csm::cad_component::path(m.g, vg); },
       "Assertion 'graph_[cad_shape_vd_].template is<CADComponent>()' failed. cad_component::path: Vertex (type: "
       "902) is not of type CADComponent or CADGeometry."},
      {"attached_children of another type",
       [&] {
         std::unordered_map<std::string, Vd> c;
         csm::cad_component::attached_children(m.g, vg, c);
       },
       "Assertion 'graph_[cad_comp_vd_].template is<CADComponent>() || graph_[cad_comp_vd_].template "
       "is<CADGeometry>()' failed. attached_children: Vertex is not of type CADComponent or CADGeometry."},
      {"two children of one name",
       [&] {
         // Renaming F2 changes the model for whatever runs later, which is why this row stands
         // last.
         m.component(m.at("geo/C/S/H/F2")).name("F1");
         std::unordered_map<std::string, Vd> c;
         csm::cad_component::attached_children(m.g, m.at("geo/C/S/H"), c);
       },
       "Assertion 'components_map_.find(name) == components_map_.end()' failed. attached_children: Sub shapes "
       "with equal names are not allowed. Name: F1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The whole text is compared, including the quoted condition, so rewording an assertion in the
    // library breaks the row.
    EXPECT_EQ(thrown_text<orvo::runtime_error>(r.run), r.text);
  }
}

TEST(CadTree, UniqueNames) {
  CadModel m;
  // Neither built nor updated: the tree remembers the names it hands out, and each row depends on
  // those before it. The rows must keep their order.
  csm::CADTree<csm::ModelGraph> tree(m.g, m.geo);
  struct Row {
    const char* name;
    std::string label;
    int index;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a", "L1", 1, "a"},
      {"a", "L2", 3, "a(3)"},        // same name, other label
      {"b", "L1", 4, "a"},           // same label: the name given to it first
      {"", "", 5, "Face 5"},         // no name
      {"a", "", 3, "a(3)(2)"},       // the indexed candidate is taken as well
      {"a(3)(2)", "", 6, "a(3)(2)(6)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    // The template type supplies the word used when there is no name, as in "Face 5".
    EXPECT_EQ(tree.unique_name<csm::CADFace>(r.name, r.label, r.index), r.expected);
  }
}

TEST(CadTree, NamesInABuild) {
  // Faces "a", "a(3)" and "a" (index 3) become three distinct siblings, so
  // every path through them resolves.
  orvo_occ::DocumentBuilder b;
  const auto square = [](double z) {
    return std::vector<orvo_occ::Point>{{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
  };
  // The squares lie at different heights, so they are separate shapes even where their names
  // agree. The third finds "a" taken, then "a(3)" taken by the second, and ends as "a(3)(2)".
  b.polygon(square(0), "a");
  b.polygon(square(1), "a(3)");
  b.polygon(square(2), "a");
  const int in_full = b.polygon(square(3), "b");
  // Leaves no component in the tree, yet still uses up a position number.
  b.compound("Empty", {});
  b.compound("Full", {in_full});
  CadModel m(b.build());
  build(m);
  std::set<std::string> faces_and_compounds;
  // Looking each path up again shows that it resolves; the filter then drops the wires, edges and
  // corners.
  for (const std::string& path : paths(m)) {
    const auto type = m.g[m.at(path)].type();
    if (type == csm::entity_base::CAD_FACE || type == csm::entity_base::CAD_COMPOUND) faces_and_compounds.insert(path);
  }
  EXPECT_EQ(faces_and_compounds, (std::set<std::string>{"geo/a", "geo/a(3)", "geo/a(3)(2)", "geo/Full", "geo/Full/b"}));
  // The empty compound takes the first position number.
  EXPECT_EQ(m.component(m.at("geo/Full")).map_index(), 2);
  std::unordered_map<std::string, Vd> children;
  // attached_children refuses siblings with equal names, so getting through without an exception
  // confirms they are distinct.
  EXPECT_NO_THROW(csm::cad_component::attached_children(m.g, m.geo, children));
}

/// Maps no real document produces, handed to the tree's steps by hand.
TEST(CadTree, BuildErrors) {
  CadModel m;
  csm::CADTree<csm::ModelGraph> tree(m.g, m.geo);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { tree.update_compounds({{{"", "X"}, {{8, 1}}}}); }),
            "insert_shape: Unkown orvo_occ type.");
  for (const int type : {orvo_occ::COMPOUND, orvo_occ::COMPSOLID}) {
    SCOPED_TRACE(type);
    // Each type gets its own model and tree, so the second result cannot depend on what the first
    // failed call left behind.
    CadModel fresh;
    csm::CADTree<csm::ModelGraph> other(fresh.g, fresh.geo);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { other.update_compounds({{{"", "Y"}, {{type, 1}}}}); }),
              "insert_shape: Unkown orvo_occ type.");
  }
  // No solid was ever inserted into this tree, so the entry keyed 7 has no parent for its shells.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { tree.update_components<csm::CADSolid, csm::CADShell>({{7, {false, {}}}}); }),
            "insert_shape: Parent of the sub component is missing.");
  const Vd vg = m.add_virtual_geometry("v");
  // Construction and build sit in one call, so the test holds whichever of them makes the check.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::CADTree<csm::ModelGraph>(m.g, vg).build(); }),
            "Assertion 'graph__[cad_geometry_vd__].template is<csm::CADGeometry>()' failed. update CADTree: Vertex "
            "is not a CADGeometry.");
}

TEST(CadTree, RebuildsReplaceEveryComponentAndReuseTheSlots) {
  CadModel m;
  m.update();
  const auto first_paths = paths(m);
  const auto first = components(m);
  // Taken before the virtual geometry is added, which explains the extra 1 in the last count.
  const std::size_t vertices = num_vertices(m.g);
  // A virtual geometry linked straight to a component hears of its removal.
  const Vd vg = m.add_virtual_geometry("v");
  m.virtual_geometry(vg).virtual_geometry_uptodate(true);
  orvo::graph::add_edge(m.g, m.at("geo/F3"), vg, csm::edge_base::LINK, false, false);
  {
    // Lives only for the second update, so the warning must come from the removal done there.
    orvo::log::CaptureSink sink;
    m.update();
    EXPECT_TRUE(sink.contains(orvo::log::warning, "CAD Component F3 is not found in the current geometry geo and is "
                                                  "removed from the VirtualGeometry v."));
  }
  EXPECT_FALSE(m.virtual_geometry(vg).virtual_geometry_uptodate());
  EXPECT_EQ(paths(m), first_paths);
  const auto second = components(m);
  // No vertex is reused at once: the new tree takes other slots than the one it replaces.
  for (const Vd vd : second) EXPECT_EQ(first.count(vd), 0u);
  auto& slots = orvo::graph::graph_property_traits<csm::ModelGraph>::get(m.g).free_vertex_slots;
  // Exactly the first tree's vertices are free now, ready for the next build.
  EXPECT_EQ(std::set<Vd>(slots.begin(), slots.end()), first);
  // The link to the removed F3 is gone and is not moved to the new F3.
  EXPECT_EQ(boost::degree(vg, m.g), 0u);
  // The third build fills the freed slots, smallest first.
  m.update();
  EXPECT_EQ(paths(m), first_paths);
  EXPECT_EQ(components(m), first);
  // The original vertices, the virtual geometry and one extra tree. Freed slots still count, and
  // the third build adds none because it fits into them.
  EXPECT_EQ(num_vertices(m.g), vertices + first.size() + 1);
}

TEST(CadTree, ComponentUpdatePassesTheActiveFlagDown) {
  CadModel m;
  csm::CADTree<csm::ModelGraph> tree(m.g, m.geo);
  tree.build();
  const Vd solid = m.at("geo/C/S");
  // Set between build and update, so that update() has flags to overwrite or pass on.
  m.component(solid).active(false);
  m.component(m.at("geo/C")).active(false);
  tree.update();
  EXPECT_TRUE(m.component(m.at("geo/C")).active());  // the geometry's
  EXPECT_FALSE(m.component(solid).active());         // its own
  // None of these was switched off by the test; they can only have got the flag from the solid
  // above, down to corners four levels below the shell.
  for (const char* path : {"geo/C/S/H", "geo/C/S/H/F1", "geo/C/S/H/F2", "geo/C/S/H/F1/W1", "geo/C/S/H/F2/W2/E1",
                           "geo/C/S/H/Face 2/Wire 2/Edge 5/V2"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(m.component(m.at(path)).active());
  }
  // Inactive components are marked up to date as well.
  for (const Vd vd : components(m)) EXPECT_TRUE(m.component(vd).cad_uptodate());
}

TEST(CadTree, ComponentUpdateErrors) {
  CadModel m;
  csm::CADTree<csm::ModelGraph> tree(m.g, m.geo);
  tree.build();
  const Vd face = m.at("geo/C/S/H/F1");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_solid::update(m.g, face); }),
            "Vertex provided is not a CAD-Solid!");
  // F1 hangs below a shell, and a face marked free must hang directly on the geometry.
  m.component(face).free(true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_face::update(m.g, face); }),
            "Assertion 'graph_[parent_vd].template is<CADGeometry>()' failed. update CADFace: Free face is not "
            "linked to CADGeometry.");
  // Put back first, so that the tree update can only fail on F3, the opposite case: a face on the
  // geometry that is not marked free.
  m.component(face).free(false);
  m.component(m.at("geo/F3")).free(false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { tree.update(); }),
            "Assertion 'graph__[cvd].get<CADFace>()->free()' failed. Update cad tree: Face linked to cad geometry is "
            "not free.");
}

}  // namespace
}  // namespace kest::cad_tests
