/*
 * Checks how meshes and label mappings travel between HDF5 files, plain arrays and the model
 * graph, and how pages are mapped ahead of writing. Test meshes go to disk through write_mesh,
 * which refuses a faulty mesh, or through write_raw, which stores what it is given. A load starts
 * from a graph with a surface at vertex 0 and adds nodes first, then elements with an edge to each
 * of their nodes. The fast load is held against slower routes to the same result: the plain read
 * with its validation, and a graph built vertex by vertex. Refused input must leave its target
 * unchanged.
 */
#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/io/h5/mesh_file.hpp"
#include "orvo/fresh_memory.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace fs = boost::filesystem;
using kest::test_support::thrown_text;
using tamrel::csm::entity_base;
using tamrel::csm::ModelGraph;
using tamrel::io::h5::LabelMap;
using tamrel::io::h5::MeshData;

// A directory of its own for each object, removed with its contents on destruction. Declared first
// in a test, it outlives the locals declared after it.
class TempDir {
public:
  // unique_path replaces each percent sign with a random hexadecimal digit, so tests running side
  // by side do not share a directory.
  TempDir() : path_(fs::temp_directory_path() / fs::unique_path("tamrel-h5-%%%%-%%%%-%%%%")) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    boost::system::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Lists the entries directly in the directory; tests count them to see whether a write left a
  // temporary file behind.
  std::vector<fs::path> files() const {
    return {fs::directory_iterator(path_), fs::directory_iterator()};
  }

private:
  fs::path path_;
};

/// A quad (labels 1-4) beside a triangle (2, 5, 3), node labels 1-5.
MeshData quad_and_triangle() {
  MeshData mesh;
  mesh.node_labels = {1, 2, 3, 4, 5};
  // Coordinates are flat, three per node in the order of node_labels, so node i starts at 3 * i.
  mesh.node_coords = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0.5, 0};
  mesh.element_labels = {10, 11};
  mesh.element_types = {entity_base::LAYERED_SHELL4N, entity_base::LAYERED_SHELL3N};
  // Holds one entry more than there are elements. Element e owns the range from offsets[e] up to
  // but not including offsets[e + 1]: element 11 has entries 4 to 6, the nodes 2, 5, 3.
  mesh.element_node_offsets = {0, 4, 7};
  mesh.element_nodes = {1, 2, 3, 4, 2, 5, 3};
  return mesh;
}

// Creates one dataset of fixed size and fills it. The rank is the number of entries in dims, and
// data must hold as many values of type as their product, since the whole dataset is written. The
// same type describes the values in memory and in the file. The caller keeps ownership of file.
void put(hid_t file, const std::string& name, hid_t type, std::vector<hsize_t> dims,
         const void* data) {
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t set = H5Dcreate2(file, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
  H5Dclose(set);
  H5Sclose(space);
}

/// Writes `mesh` as it stands, unchecked, leaving out the datasets in
/// `skip` and then letting `extra` add its own.
void write_raw(const fs::path& path, const MeshData& mesh, const std::set<std::string>& skip = {},
               const std::function<void(hid_t)>& extra = {}) {
  // Truncates an existing file, so one path can serve many cases in turn.
  const hid_t file = H5Fcreate(path.string().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  // The label, type, offset and connectivity arrays are stored as n x 1 datasets, not as rank 1.
  auto column = [&](const char* name, hid_t type, std::size_t rows, const void* data) {
    if (!skip.count(name)) put(file, name, type, {rows, 1}, data);
  };
  column("node_labels", H5T_NATIVE_UINT32, mesh.node_labels.size(), mesh.node_labels.data());
  if (!skip.count("node_coords"))
    put(file, "node_coords", H5T_NATIVE_DOUBLE, {mesh.node_coords.size() / 3, 3},
        mesh.node_coords.data());
  column("element_labels", H5T_NATIVE_UINT32, mesh.element_labels.size(), mesh.element_labels.data());
  column("element_types", H5T_NATIVE_UINT16, mesh.element_types.size(), mesh.element_types.data());
  column("element_node_offsets", H5T_NATIVE_UINT32, mesh.element_node_offsets.size(),
         mesh.element_node_offsets.data());
  column("element_nodes", H5T_NATIVE_UINT32, mesh.element_nodes.size(), mesh.element_nodes.data());
  // Runs while the file is open and after the regular datasets. To put a different version under a
  // regular name, that name must be in skip, because a dataset cannot be created twice.
  if (extra) extra(file);
  H5Fclose(file);
}

/// A graph holding one reference surface (vertex 0).
ModelGraph graph_with_surface() {
  ModelGraph g;
  orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ReferenceSurface>(), true);
  return g;
}

TEST(TamrelH5Mesh, RoundTripsIntoTheGraph) {
  TempDir dir;
  const MeshData mesh = quad_and_triangle();
  tamrel::io::h5::write_mesh(dir / "mesh.h5", mesh);
  EXPECT_EQ(dir.files().size(), 1u);  // no temporary left behind
  const MeshData back = tamrel::io::h5::read_mesh(dir / "mesh.h5");
  EXPECT_EQ(back.node_labels, mesh.node_labels);
  EXPECT_EQ(back.node_coords, mesh.node_coords);
  EXPECT_EQ(back.element_types, mesh.element_types);
  EXPECT_EQ(back.element_nodes, mesh.element_nodes);
  // The reload's own read, into storage not cleared first, holds every
  // value and no more.
  const tamrel::io::h5::MeshBuffers buffers = tamrel::io::h5::read_mesh_buffers(dir / "mesh.h5");
  // The views and the vectors have different types, so the view is copied into a vector, which
  // compares both length and values.
  const auto same = [](auto view, const auto& values) {
    return std::vector(view.begin(), view.end()) == values;
  };
  EXPECT_TRUE(same(buffers.node_labels.view(), mesh.node_labels));
  EXPECT_TRUE(same(buffers.node_coords.view(), mesh.node_coords));
  EXPECT_TRUE(same(buffers.element_labels.view(), mesh.element_labels));
  EXPECT_TRUE(same(buffers.element_types.view(), mesh.element_types));
  EXPECT_TRUE(same(buffers.element_node_offsets.view(), mesh.element_node_offsets));
  EXPECT_TRUE(same(buffers.element_nodes.view(), mesh.element_nodes));

  ModelGraph g = graph_with_surface();
  tamrel::io::h5::reload_mesh(dir / "mesh.h5", g, 0);
  // One surface, five nodes and two elements.
  ASSERT_EQ(num_vertices(g), 8u);
  // Vertices that come from the file are not defining, unlike the surface added by hand.
  for (std::size_t vd = 1; vd < 8; ++vd) EXPECT_FALSE(g[vd].defining);
  // Nodes follow the surface in file order, so vertex 5 holds the fifth node. Elements follow the
  // nodes, which puts the triangle at vertex 7.
  EXPECT_EQ(g[5].get<tamrel::csm::Node>()->coordinates(), (tamrel::csm::Node::point_type(2, 0.5, 0)));
  ASSERT_TRUE(g[7].is<tamrel::csm::LayeredShell3N>());
  EXPECT_EQ(g[7].get<tamrel::csm::Element>()->label(), 11u);
  // Node edges in connectivity order: 2, 5, 3.
  std::vector<std::uint32_t> labels;
  for (auto [it, end] = adjacent_vertices(7, g); it != end; ++it)
    labels.push_back(g[*it].get<tamrel::csm::Node>()->label());
  EXPECT_EQ(labels, (std::vector<std::uint32_t>{2, 5, 3}));
  // One edge per connectivity entry: 4 for the quad and 3 for the triangle.
  EXPECT_EQ(num_edges(g), 7u);

  // A second load would double the mesh.
  EXPECT_NE(thrown_text<orvo::runtime_error>([&] { tamrel::io::h5::reload_mesh(dir / "mesh.h5", g, 0); })
                .find("already holds a mesh"),
            std::string::npos);
  // The refused load must not have added anything.
  EXPECT_EQ(num_vertices(g), 8u);
}

TEST(TamrelH5Mesh, AMeshOverManyBlocksLoadsWhole) {
  // Enough nodes, elements and edges to fill many of the blocks they are
  // carved from, each mapped ahead as it is reached: every value still
  // arrives where it belongs.
  constexpr std::uint32_t n = 70;
  // A grid of 70 x 70 cells gives 71 * 71 = 5041 nodes and 4900 elements. Node labels start at 7
  // and element labels at 1000, so a label mistaken for a row shows up.
  MeshData mesh;
  for (std::uint32_t j = 0; j <= n; ++j)
    for (std::uint32_t i = 0; i <= n; ++i) {
      mesh.node_labels.push_back(7 + j * (n + 1) + i);
      mesh.node_coords.insert(mesh.node_coords.end(), {0.5 * i, 0.25 * j, 0.01 * i * j});
    }
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      // Label of the cell's first corner. Adding 1 steps along i and adding n + 1 steps along j,
      // so a + n + 2 is the opposite corner.
      const std::uint32_t a = 7 + j * (n + 1) + i;
      mesh.element_labels.push_back(1000 + j * n + i);
      // Mixing in a triangle in every fifth cell keeps the offsets from being a plain multiple of
      // 4.
      if ((i + j) % 5 == 0) {
        mesh.element_types.push_back(entity_base::LAYERED_SHELL3N);
        mesh.element_nodes.insert(mesh.element_nodes.end(), {a, a + 1, a + n + 2});
      } else {
        mesh.element_types.push_back(entity_base::LAYERED_SHELL4N);
        mesh.element_nodes.insert(mesh.element_nodes.end(), {a, a + 1, a + n + 2, a + n + 1});
      }
      // Only the end of each element is appended, so the leading 0 must already be in a new
      // MeshData.
      mesh.element_node_offsets.push_back(static_cast<std::uint32_t>(mesh.element_nodes.size()));
    }
  TempDir dir;
  tamrel::io::h5::write_mesh(dir / "mesh.h5", mesh);
  ModelGraph g = graph_with_surface();
  tamrel::io::h5::reload_mesh(dir / "mesh.h5", g, 0);
  const std::size_t nodes = mesh.node_labels.size(), elements = mesh.element_labels.size();
  ASSERT_EQ(num_vertices(g), 1 + nodes + elements);
  // The mesh has 980 triangles and 3920 quads, which makes 980 * 3 + 3920 * 4 = 18620 edges.
  ASSERT_EQ(num_edges(g), mesh.element_nodes.size());
  for (std::size_t i = 0; i < nodes; ++i) {
    const auto node = g[1 + i].get<tamrel::csm::Node>();
    ASSERT_EQ(node->label(), mesh.node_labels[i]) << i;
    ASSERT_EQ(node->coordinates(), (tamrel::csm::Node::point_type(mesh.node_coords[3 * i], mesh.node_coords[3 * i + 1],
                                                                   mesh.node_coords[3 * i + 2])))
        << i;
  }
  for (std::size_t e = 0; e < elements; ++e) {
    // Elements start after the surface and all nodes.
    const std::size_t vd = 1 + nodes + e;
    ASSERT_EQ(static_cast<std::uint16_t>(g[vd].type()), mesh.element_types[e]) << e;
    ASSERT_EQ(g[vd].get<tamrel::csm::Element>()->label(), mesh.element_labels[e]) << e;
    std::vector<std::uint32_t> linked;
    for (auto [it, end] = adjacent_vertices(vd, g); it != end; ++it)
      linked.push_back(g[*it].get<tamrel::csm::Node>()->label());
    // Compares the order too: edges must leave an element in the order of its connectivity.
    ASSERT_EQ(linked, (std::vector<std::uint32_t>(mesh.element_nodes.begin() + mesh.element_node_offsets[e],
                                                  mesh.element_nodes.begin() + mesh.element_node_offsets[e + 1])))
        << e;
  }
}

/// What `g` holds, as a plain comparison sees it: per vertex its type, flag,
/// label and out-edges (other end, place of the edge in the edge list); then
/// the edge list's ends in order.
std::vector<std::vector<std::uint64_t>> graph_outline(const ModelGraph& g) {
  // Maps the address of an edge's property to the edge's position in the edge list. The edges are
  // walked first, because the vertex rows below look positions up here. The addresses hold because
  // the graph does not change meanwhile.
  std::map<const void*, std::uint64_t> place;
  std::vector<std::vector<std::uint64_t>> outline;
  for (auto [it, end] = edges(g); it != end; ++it) {
    // The size is read before the insertion, so positions count 0, 1, 2 and so on.
    place.emplace(&g[*it], place.size());
    outline.push_back({source(*it, g), target(*it, g), static_cast<std::uint64_t>(g[*it].type()),
                       g[*it].state_word, g[*it].defining, g[*it].has_object()});
  }
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd) {
    std::vector<std::uint64_t> row{static_cast<std::uint64_t>(g[vd].type()), g[vd].defining, g[vd].state_word};
    if (g[vd].is<tamrel::csm::Node>()) row.push_back(g[vd].get<tamrel::csm::Node>()->label());
    if (tamrel::csm::Element::is(g[vd].type())) row.push_back(g[vd].get<tamrel::csm::Element>()->label());
    for (auto [it, end] = out_edges(vd, g); it != end; ++it) {
      row.push_back(target(*it, g));
      // Recording the position, not just the other end, tells apart two graphs that have the same
      // links but list their edges in another order. at() throws if an out-edge is missing from
      // the edge list.
      row.push_back(place.at(&g[*it]));
    }
    outline.push_back(row);
  }
  return outline;
}

TEST(TamrelH5Mesh, LoadsTheGraphThatVertexAndEdgeAddingMakes) {
  // Node 2 is shared by three elements, so its out-edges come from several
  // elements in turn; free slots are refilled lowest first before the list
  // grows.
  MeshData mesh = quad_and_triangle();
  mesh.element_labels.push_back(12);
  mesh.element_types.push_back(entity_base::LAYERED_SHELL3N);
  // The third element uses nodes 5, 2, 1, so its range ends at 7 + 3 = 10.
  mesh.element_nodes.insert(mesh.element_nodes.end(), {5, 2, 1});
  mesh.element_node_offsets.push_back(10);
  TempDir dir;
  tamrel::io::h5::write_mesh(dir / "mesh.h5", mesh);
  const struct {
    const char* name;
    std::vector<std::size_t> free_slots;  // among vertices 1-4 added before the load
  } cases[] = {{"no free slot", {}}, {"free slots 4 and 2", {4, 2}}, {"every slot free", {1, 2, 3, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the starting graph anew on each call, because the load and the reference each change
    // theirs and must begin alike. Vertices 1 to 4 are occupied first; those listed as free are
    // then emptied and entered as free slots.
    const auto prepared = [&] {
      ModelGraph g = graph_with_surface();
      for (int i = 0; i < 4; ++i)
        orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ReferenceSurface>(), true);
      for (const std::size_t slot : c.free_slots) {
        g[slot].clear();
        // Clearing the vertex alone does not offer it for reuse; it also has to be entered in this
        // set.
        orvo::graph::graph_property_traits<ModelGraph>::get(g).free_vertex_slots.insert(slot);
      }
      return g;
    };
    ModelGraph loaded = prepared();
    tamrel::io::h5::reload_mesh(dir / "mesh.h5", loaded, 0);

    ModelGraph added = prepared();
    std::map<std::uint32_t, std::uint64_t> node_vd;
    // The reference adds all nodes before the first element, as the load does; another order would
    // hand out the free slots differently. With slots 4 and 2 free, node 1 goes to vertex 2, node
    // 2 to vertex 4 and node 3 to the new vertex 5.
    for (std::size_t i = 0; i < mesh.node_labels.size(); ++i)
      node_vd[mesh.node_labels[i]] = orvo::graph::add_vertex(
          added,
          boost::make_shared<tamrel::csm::Node>(
              mesh.node_labels[i], tamrel::csm::Node::point_type(mesh.node_coords[3 * i], mesh.node_coords[3 * i + 1],
                                                                  mesh.node_coords[3 * i + 2])),
          false);
    for (std::size_t e = 0; e < mesh.element_labels.size(); ++e) {
      const auto el = tamrel::csm::create_element(
          added, static_cast<entity_base::id_type>(mesh.element_types[e]), mesh.element_labels[e]);
      // Edges are added element by element in connectivity order, which fixes their places in the
      // edge list that graph_outline compares.
      for (std::uint32_t k = mesh.element_node_offsets[e]; k < mesh.element_node_offsets[e + 1]; ++k)
        boost::add_edge(el, node_vd.at(mesh.element_nodes[k]), added);
    }
    EXPECT_EQ(graph_outline(loaded), graph_outline(added));
    EXPECT_EQ(orvo::graph::graph_property_traits<ModelGraph>::get(loaded).free_vertex_slots,
              orvo::graph::graph_property_traits<ModelGraph>::get(added).free_vertex_slots);
  }
}

TEST(TamrelH5Mesh, MalformedFilesLeaveTheGraphAsItWas) {
  TempDir dir;
  const fs::path file = dir / "bad.h5";
  struct Row {
    const char* what;
    std::function<void()> make;
  };
  // Returns an action that writes the small valid mesh with one change applied. The change is
  // captured by value because the parameter is gone when the action runs. It writes through
  // write_raw, since write_mesh would refuse the faulty mesh.
  auto with = [&](std::function<void(MeshData&)> change) {
    return [&, change] {
      MeshData mesh = quad_and_triangle();
      change(mesh);
      write_raw(file, mesh);
    };
  };
  const std::vector<Row> rows = {
      {"missing file", [&] { fs::remove(file); }},
      {"no HDF5 file", [&] { std::ofstream(file.string()) << "text"; }},
      {"missing dataset", [&] { write_raw(file, quad_and_triangle(), {"element_types"}); }},
      {"coords with 2 columns",
       [&] {
         write_raw(file, quad_and_triangle(), {"node_coords"}, [](hid_t f) {
           // Ten values make 5 x 2, so the row count still fits the five labels and only the
           // column count is wrong.
           const double xy[10] = {};
           put(f, "node_coords", H5T_NATIVE_DOUBLE, {5, 2}, xy);
         });
       }},
      {"float labels",
       [&] {
         write_raw(file, quad_and_triangle(), {"node_labels"}, [](hid_t f) {
           // The values equal the valid labels; only the stored type differs.
           const double labels[5] = {1, 2, 3, 4, 5};
           put(f, "node_labels", H5T_NATIVE_DOUBLE, {5, 1}, labels);
         });
       }},
      {"rank 3 labels",
       [&] {
         write_raw(file, quad_and_triangle(), {"element_labels"}, [](hid_t f) {
           const std::uint32_t labels[2] = {10, 11};
           put(f, "element_labels", H5T_NATIVE_UINT32, {2, 1, 1}, labels);
         });
       }},
      {"fewer coordinates", with([](MeshData& m) { m.node_coords.resize(12); })},
      {"fewer types", with([](MeshData& m) { m.element_types.pop_back(); })},
      {"offsets not from 0", with([](MeshData& m) { m.element_node_offsets = {1, 4, 7}; })},
      {"offsets short of the list", with([](MeshData& m) { m.element_nodes.push_back(1); })},
      {"falling offsets", with([](MeshData& m) { m.element_node_offsets = {0, 8, 7}; })},
      {"wrong node count", with([](MeshData& m) { m.element_types = {entity_base::LAYERED_SHELL3N, entity_base::LAYERED_SHELL3N}; })},
      {"unknown type", with([](MeshData& m) { m.element_types[1] = 999; })},
      {"polyhedron", with([](MeshData& m) { m.element_types[1] = entity_base::LAYERED_POLYHEDRON; })},
      {"duplicate node label", with([](MeshData& m) { m.node_labels[4] = 1; })},
      {"duplicate element label", with([](MeshData& m) { m.element_labels[1] = 10; })},
      {"unknown node label", with([](MeshData& m) { m.element_nodes[6] = 77; })},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The file is made here and not while the table is built, since all rows share one path.
    r.make();
    ModelGraph g = graph_with_surface();
    const std::string text =
        thrown_text<orvo::runtime_error>([&] { tamrel::io::h5::reload_mesh(file, g, 0); }, "none");
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    // The reload reads and checks on its own path: the error is the one
    // reading the file whole and checking it gives.
    EXPECT_EQ(text, thrown_text<orvo::runtime_error>(
                        [&] { tamrel::io::h5::validate_mesh(tamrel::io::h5::read_mesh(file), file.string()); },
                        "none"));
    // A fault found late, such as an unknown node in the last element, must not leave nodes behind
    // that were already added.
    EXPECT_EQ(num_vertices(g), 1u);
    EXPECT_EQ(num_edges(g), 0u);
  }
}

/// `quad_and_triangle` with every label moved by `shift`.
MeshData shifted_labels(std::uint32_t shift) {
  MeshData mesh = quad_and_triangle();
  // The node labels, the element labels and the references to nodes move together, so the mesh
  // stays valid. The loop goes through pointers to change the mesh itself. The largest shift used,
  // 4000000000, still leaves room in 32 bits.
  for (auto* labels : {&mesh.node_labels, &mesh.element_labels, &mesh.element_nodes})
    for (auto& label : *labels) label += shift;
  return mesh;
}

/// `mesh` as the reload holds it after reading the file.
tamrel::io::h5::MeshBuffers buffers_of(const MeshData& mesh) {
  // Copies each array into storage of its own. Indexing in place overwrites the element nodes, so
  // the buffers must not share memory with the mesh they came from.
  const auto values = []<typename T>(const std::vector<T>& from) {
    tamrel::io::h5::ReadValues<T> to{std::make_unique<T[]>(from.size()), from.size()};
    std::copy(from.begin(), from.end(), to.data.get());
    return to;
  };
  return {values(mesh.node_labels),    values(mesh.node_coords),          values(mesh.element_labels),
          values(mesh.element_types),  values(mesh.element_node_offsets), values(mesh.element_nodes)};
}

TEST(TamrelH5Mesh, DenseAndSparseLabelsIndexAlikeAndFailAlike) {
  // Labels near 1 are looked up in a table, labels near 4e9 by hashing:
  // both give the same rows and the same first fault.
  for (const std::uint32_t shift : {0u, 4000000000u}) {
    SCOPED_TRACE(shift);
    // Gives the shifted label as text, as it appears in an error: 1 becomes "4000000001" under the
    // large shift.
    const auto label = [shift](std::uint32_t l) { return std::to_string(l + shift); };
    const auto index = tamrel::io::h5::index_mesh(shifted_labels(shift), "m.h5");
    // Labels 1 to 5 sit in rows 0 to 4, so the triangle's labels 2, 5, 3 become rows 1, 4, 2 under
    // both shifts.
    EXPECT_EQ(index.element_node_rows, (std::vector<std::uint32_t>{0, 1, 2, 3, 1, 4, 2}));
    // Counts the elements that use each node: the nodes in rows 1 and 2 belong to both elements.
    EXPECT_EQ(index.node_uses, (std::vector<std::uint32_t>{1, 2, 2, 1, 1}));
    EXPECT_EQ(index.largest_node_label, 5 + shift);
    EXPECT_EQ(index.largest_element_label, 11 + shift);
    // Indexed in place, the rows replace the element node labels.
    auto buffers = buffers_of(shifted_labels(shift));
    const auto in_place = tamrel::io::h5::index_mesh_in_place(buffers, "m.h5");
    const auto rows_in_place = buffers.element_nodes.view();
    EXPECT_EQ(std::vector<std::uint32_t>(rows_in_place.begin(), rows_in_place.end()), index.element_node_rows);
    // The rows are in the buffers already, so the returned index leaves its own list empty.
    EXPECT_TRUE(in_place.element_node_rows.empty());
    EXPECT_EQ(in_place.node_uses, index.node_uses);
    EXPECT_EQ(in_place.largest_node_label, index.largest_node_label);
    EXPECT_EQ(in_place.largest_element_label, index.largest_element_label);

    struct Row {
      const char* what;
      std::function<void(MeshData&)> change;
      std::string error;
    };
    const std::vector<Row> rows = {
        {"duplicate node label", [](MeshData& m) { m.node_labels[4] = m.node_labels[0]; },
         "node label " + label(1) + " is used twice"},
        {"duplicate element label", [](MeshData& m) { m.element_labels[1] = m.element_labels[0]; },
         "element label " + label(10) + " is used twice"},
        {"unknown node label", [](MeshData& m) { m.element_nodes[6] = 6; },
         "element " + label(11) + " uses node 6, which the file does not hold"},
        {"unknown node label past the largest", [shift](MeshData& m) { m.element_nodes[6] = shift + 77; },
         "element " + label(11) + " uses node " + label(77) + ", which the file does not hold"},
        {"unknown type after a known one", [](MeshData& m) { m.element_types[1] = 999; },
         "element " + label(11) + " has type 999, which is no element kind with a fixed node list"},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      // Each row starts from a fresh mesh, so faults do not add up.
      MeshData mesh = shifted_labels(shift);
      r.change(mesh);
      EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { tamrel::io::h5::validate_mesh(mesh, "m.h5"); }, "none"),
                "\"m.h5\": " + r.error);
      // The in-place route gets its own buffers and must report the same text as the validation
      // above.
      auto buffers = buffers_of(mesh);
      EXPECT_EQ(thrown_text<orvo::runtime_error>(
                    [&] { tamrel::io::h5::index_mesh_in_place(buffers, "m.h5"); }, "none"),
                "\"m.h5\": " + r.error);
    }
  }
}

TEST(TamrelH5Mesh, WritingRefusesABadMeshAndKeepsTheOldFile) {
  TempDir dir;
  tamrel::io::h5::write_mesh(dir / "mesh.h5", quad_and_triangle());
  MeshData bad = quad_and_triangle();
  // No node has label 99, so the mesh must be refused before the existing file is replaced.
  bad.element_nodes[0] = 99;
  EXPECT_THROW(tamrel::io::h5::write_mesh(dir / "mesh.h5", bad), orvo::runtime_error);
  EXPECT_EQ(tamrel::io::h5::read_mesh(dir / "mesh.h5").element_nodes, quad_and_triangle().element_nodes);
  // The refused write must not leave a second file beside the old one either.
  EXPECT_EQ(dir.files().size(), 1u);
}

TEST(TamrelH5Mapping, RoundTripsAndReportsAMissingFile) {
  TempDir dir;
  // Labels 11 and 12 share the target 111: several labels may map to one, but a label may not have
  // two targets.
  tamrel::io::h5::write_mesh_mapping(dir / "map.h5", {{10, 110}, {11, 111}, {12, 111}}, {});
  LabelMap elements = {{1, 1}, {10, 7}}, nodes = {{2, 2}};
  ASSERT_TRUE(tamrel::io::h5::load_mesh_mapping(dir / "map.h5", elements, nodes));
  // Files add to the maps; the file's entry replaces an earlier one.
  EXPECT_EQ(elements, (LabelMap{{1, 1}, {10, 110}, {11, 111}, {12, 111}}));
  EXPECT_EQ(nodes, (LabelMap{{2, 2}}));

  EXPECT_FALSE(tamrel::io::h5::load_mesh_mapping(dir / "none.h5", elements, nodes));
  std::ofstream((dir / "text.h5").string()) << "text";
  // A file that is missing or is not HDF5 gives false, not an exception, and the maps keep what
  // they held.
  EXPECT_FALSE(tamrel::io::h5::load_mesh_mapping(dir / "text.h5", elements, nodes));
  EXPECT_EQ(elements.size(), 4u);
}

TEST(TamrelH5Mapping, RefusesBadShapesAndTwiceMappedLabels) {
  TempDir dir;
  const fs::path file = dir / "map.h5";
  struct Row {
    const char* what;
    std::vector<hsize_t> element_dims;
    std::vector<std::uint32_t> element_rows;
    const char* expected;
  };
  const Row rows[] = {
      {"three columns", {1, 3}, {1, 2, 3}, "DataSet element_map has shape 1 x 3, expected n x 2"},
      {"rank 1", {2}, {1, 2}, "DataSet element_map has shape 2, expected n x 2"},
      {"label twice", {2, 2}, {5, 50, 5, 51}, "maps label 5 twice"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const hid_t f = H5Fcreate(file.string().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    put(f, "element_map", H5T_NATIVE_UINT32, r.element_dims, r.element_rows.data());
    // The node map is valid in each row, so the error can only come from the element map.
    const std::uint32_t node_rows[2] = {1, 2};
    put(f, "node_map", H5T_NATIVE_UINT32, {1, 2}, node_rows);
    H5Fclose(f);
    LabelMap elements, nodes;
    // Unlike an unreadable file, an HDF5 file with wrong contents raises an error, which has to
    // name the file and the fault.
    const std::string text = thrown_text<orvo::runtime_error>(
        [&] { tamrel::io::h5::load_mesh_mapping(file, elements, nodes); }, "none");
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    EXPECT_NE(text.find(r.expected), std::string::npos) << text;
    // In the last row the first pair, 5 to 50, is valid by itself, yet it must not reach the
    // caller's map either.
    EXPECT_TRUE(elements.empty());
    EXPECT_TRUE(nodes.empty());
  }
}

TEST(TamrelH5FreshMemory, MappingAheadKeepsEveryByteAndEveryValue) {
  // Ranges that start and end inside pages, span none, or are empty: the
  // request covers whole pages only, and the bytes stay whatever they were.
  constexpr std::size_t page = 4096, pages = 5;
  std::vector<unsigned char> buffer(pages * page + page);
  // A pattern that is mostly non-zero, so a page swapped for a zeroed one would be noticed.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 7 + 1);
  const std::vector<unsigned char> before = buffer;
  const struct {
    std::size_t from, bytes;
  } ranges[] = {{0, 0}, {1, 10}, {100, 3 * page}, {0, buffer.size()}, {page - 1, 2}};
  for (const auto& r : ranges) orvo::map_for_writing(buffer.data() + r.from, r.bytes);
  // A null start must be accepted even with a length that is not zero.
  orvo::map_for_writing(nullptr, 3 * page);
  EXPECT_EQ(buffer, before);

  // Ranges holding whole 2 MiB spans, which may become huge pages: the
  // bytes inside, between and around those spans stay as well.
  std::vector<unsigned char> large(5 * (std::size_t{1} << 20) + 3 * page);
  // At a little over 5 MiB the buffer holds at least one whole aligned 2 MiB span, wherever its
  // storage begins.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 13 + 5);
  const std::vector<unsigned char> large_before = large;
  // Starts 5 bytes into the second page's distance and ends a page less 5 bytes before the end, so
  // bytes on both sides lie outside the range.
  orvo::map_for_writing(large.data() + page + 5, large.size() - 2 * page);
  orvo::map_for_writing(large.data(), large.size());
  EXPECT_EQ(large, large_before);

  // Room reserved past values already held: they stay, and the new room
  // takes a resize as fresh room does.
  std::vector<double> values = {1.5, -2.0, 3.25};
  // Growing the capacity moves the three values to new storage, which is where they could get
  // lost.
  orvo::reserve_mapped(values, 100000);
  EXPECT_GE(values.capacity(), 100000u);
  // Stays within the reserved capacity, so the vector fills the mapped room and does not allocate
  // again. The 99997 new values must read as 0.
  values.resize(100000);
  EXPECT_EQ((std::vector<double>(values.begin(), values.begin() + 3)), (std::vector<double>{1.5, -2.0, 3.25}));
  EXPECT_EQ(std::count(values.begin() + 3, values.end(), 0.0), 100000 - 3);
}

}  // namespace
