// Restoring a solid model from its cache file against the bare work it
// cannot avoid: the same datasets read with one plain read each and the
// same vertices and edges added to a fresh graph. The cache holds n nodes
// and 0.8 n layered hexahedra, each with eight node edges and two ply edges.
// The ratio restore/bare is printed; expect at most 2.
//
// Run: build/bin/bench_cache_restore [nodes, default 100000]

#include <H5Cpp.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "orvo/log/logger.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "vexa/cpp/kest/vexa/solid_model_cache_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
namespace rec = tamrel::io::h5;

namespace {

// Starting point shared by the cache writer, the bare run and the restore: a graph holding only
// the solid model and its two plies, with their vertex descriptors.
struct Model {
  csm::ModelGraph g;
  std::uint64_t sm = 0, plies[2] = {0, 0};
};

// The order of insertion matters. The cache stores ply descriptors taken from one such model, and
// the later models must give their plies the same descriptors for those records to fit.
Model make_model() {
  Model m;
  m.sm = orvo::graph::add_vertex(m.g, boost::make_shared<csm::solid_model::SolidModel>("SolidModel"), true);
  for (int k = 0; k < 2; ++k)
    m.plies[k] = orvo::graph::add_vertex(m.g, boost::make_shared<csm::AnalysisPly>("P" + std::to_string(k)), true);
  return m;
}

// Builds the records in memory. Descriptors are invented but must stay unique: with 100000 nodes,
// nodes take 1000 to 100999 and elements 101000 to 180999, clear of the model's own few vertices.
fx::SolidModelCache make_cache(const Model& m, std::size_t n_nodes) {
  fx::SolidModelCache c;
  c.title = "SolidModel";
  // Taken from the same small model that each round rebuilds, so the stored checksum describes the
  // state a restore starts from.
  c.checksum = csm::solid_model::checksum::solid_model_definition(m.g, m.sm, false);
  const std::uint64_t base = 1000;
  for (std::size_t i = 0; i < n_nodes; ++i)
    c.nodes.push_back({base + i, 0, static_cast<std::uint32_t>(i + 1), double(i % 100), double(i / 100), 0.0});
  // Multiplying before dividing keeps the integer result exact to the last whole element: 15 nodes
  // give 12.
  const std::size_t n_elements = n_nodes * 8 / 10;
  const std::uint64_t first_element = base + n_nodes;
  for (std::size_t e = 0; e < n_elements; ++e) {
    const std::uint64_t vd = first_element + e;
    c.solid_elements.push_back({vd, csm::entity_base::LAYERED_HEXA8N, 0, static_cast<std::uint32_t>(e + 1)});
    // The stride of 997 spreads an element's nodes over the whole range, and the modulo wraps them
    // back into it. With 100000 nodes, element 5 refers to node indices 5, 1002, 1999 and so on up
    // to 6984.
    for (std::size_t k = 0; k < 8; ++k) c.edges.push_back({vd, base + (e + k * 997) % n_nodes});
    for (int k = 0; k < 2; ++k)
      c.ply_edges.push_back({vd, m.plies[k], 0.0, 0.0, 90.0, 0.2, 1.0, 1, static_cast<std::uint32_t>(k)});
  }
  for (int k = 0; k < 2; ++k) c.analysis_plies.push_back({m.plies[k], 0, "P" + std::to_string(k)});
  return c;
}

/// The unavoidable work: plain reads and the same graph calls.
std::size_t bare_restore(const std::string& path) {
  Model m = make_model();
  H5::H5File file(path, H5F_ACC_RDONLY);
  const H5::Group v = file.openGroup("KEST/SolidModels/SolidModel/Vertices");
  const H5::Group e = file.openGroup("KEST/SolidModels/SolidModel/Edges");
  // Reads a whole one-dimensional dataset in one call; the record type follows from the vector
  // passed in. A second dimension would overrun the single extent `n`.
  auto read = [](const H5::Group& group, const char* name, auto& records) {
    const H5::DataSet ds = group.openDataSet(name);
    hsize_t n = 0;
    ds.getSpace().getSimpleExtentDims(&n);
    records.resize(n);
    using R = typename std::decay_t<decltype(records)>::value_type;
    // An empty dataset leaves the vector empty and skips the read. The null pointer only selects
    // the `compound_type` overload for the record type.
    if (n != 0)
      H5Dread(ds.getId(), rec::compound_type(static_cast<const R*>(nullptr)).getId(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
              records.data());
  };
  std::vector<rec::NodeRecord> nodes;
  std::vector<rec::ElementRecord> elements;
  std::vector<rec::EdgeRecord> edges;
  std::vector<rec::PlyEdgeRecord> ply_edges;
  read(v, "Nodes", nodes);
  read(v, "SolidElements", elements);
  read(e, "Edges", edges);
  read(e, "Element2AnalysisPlyEdges", ply_edges);
  // Maps descriptors stored in the cache to those in the fresh graph. The plies already exist
  // there, so they map to themselves.
  std::unordered_map<std::uint64_t, std::uint64_t> current;
  current[m.plies[0]] = m.plies[0];
  current[m.plies[1]] = m.plies[1];
  for (const auto& r : nodes)
    current[r.vertex_descriptor] = orvo::graph::add_vertex(
        m.g, boost::make_shared<csm::Node>(r.label, csm::Node::point_type(r.coords0, r.coords1, r.coords2)), false);
  // Nodes and elements must both be in the map before the edge loops below, whose `at` throws on
  // an unknown descriptor.
  for (const auto& r : elements) {
    const auto el = csm::create_element(m.g, static_cast<csm::entity_base::id_type>(r.type_id), r.label);
    // This link has no record among the datasets read here, so it is added by hand. Each element
    // thus gets eleven edges: this one, eight to nodes and two to plies.
    boost::add_edge(m.sm, el, m.g);
    current[r.vertex_descriptor] = el;
  }
  for (const auto& r : edges) boost::add_edge(current.at(r.source), current.at(r.target), m.g);
  for (const auto& r : ply_edges)
    orvo::graph::add_edge(m.g, current.at(r.source), current.at(r.target),
                          new csm::ElemWisePlyProperty(r.design_angle, r.rel_draping_angle_1, r.rel_draping_angle_2,
                                                       r.design_thickness, r.rel_draping_thickness,
                                                       r.element_normal != 0, r.obj_index),
                          false, false);
  // The edge count is what `run` compares with the restored graph.
  return num_edges(m.g);
}

int run(const boost::program_options::variables_map& vm) {
  const auto n_nodes = static_cast<std::size_t>(orvo::cli::bounded(vm, "nodes", 10, 2000000));
  orvo::log::log_to_console(orvo::log::severity_level::warning);
  // The process id keeps simultaneous runs from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_cache_restore_" + std::to_string(::getpid()) + ".h5")).string();
  {
    const Model m = make_model();
    fx::write_solid_model_cache(path, {make_cache(m, n_nodes)});
  }
  std::size_t bare_edges = 0, restored_edges = 0;
  bool restored = false;
  std::vector<double> bare, restore;
  // The two measurements alternate, so a slow drift of the machine affects both; the medians then
  // damp a single outlier.
  for (int round = 0; round < 3; ++round) {
    bare.push_back(bench::seconds([&] { bare_edges = bare_restore(path); }));
    // A fresh graph each round, since the previous one is already filled; it is built outside the
    // timed call.
    Model m = make_model();
    // Must come before the load, which receives only the graph and the solid model and no path.
    csm::GraphPropertyFunc<csm::ModelGraph>(m.g).h5_cache_path(path);
    restore.push_back(bench::seconds([&] { restored = rec::load_solid_model_update_results_t(m.g, m.sm); }));
    restored_edges = num_edges(m.g);
  }
  std::filesystem::remove(path);
  const double b = bench::median(bare), r = bench::median(restore);
  std::printf("cache of %zu nodes, %zu layered hexahedra (8 node edges, 2 ply edges each)\n", n_nodes,
              n_nodes * 8 / 10);
  std::printf("bare reads and graph calls %10.4f s\n", b);
  std::printf("restore from cache         %10.4f s\n", r);
  std::printf("ratio restore/bare %.3f (expect at most 2)\n", b > 0.0 ? r / b : 0.0);
  // Success needs both the load's own result and an edge count equal to the bare run's, as left by
  // the last round. The ratio is printed but does not affect the exit code.
  const bool ok = restored && restored_edges == bare_edges;
  std::printf("restore %s\n", ok ? "complete" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_cache_restore", "[nodes]",
       "Times restoring a solid model of n nodes and 0.8 n layered hexahedra from its\n"
       "cache file against plain reads of the same datasets and the same graph calls\n"
       "on a fresh graph. Prints the median of three runs each and their ratio.\n"
       "Default: about 10 seconds and 1 GB."});
  // The range here is only help text; `run` enforces it through `bounded`, so change both
  // together.
  program.options().add_options()("nodes", boost::program_options::value<long long>()->default_value(100000),
                                  "nodes in the cache, 10 to 2000000");
  program.positional("nodes");
  return program.run(argc, argv, run);
}
