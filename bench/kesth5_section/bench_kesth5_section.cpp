// Load time of one model-file section (read + to_graph) against a bare read
// of the same datasets with H5Dread into flat buffers, measured in the same
// run on a file held in memory. The section holds n materials and n
// material-field edges between them. Prints the median of the warm
// repetitions, the ratio and the first (cold) repetition apart.
//
//   build/bin/bench_kesth5_section [n] [repetitions]

#include <H5Cpp.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "orvo/io/h5/library.hpp"
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace kesth5 = tamrel::io::kesth5;
using G = csm::ModelGraph;

// The core driver keeps the whole file in RAM and grows it in steps of 64 MiB (64 << 20 =
// 67,108,864 bytes). The false argument turns the backing store off, so closing the file writes
// nothing to disk and the name serves only as a label.
H5::H5File memory_file() {
  H5::FileAccPropList access;
  access.setCore(std::size_t{64} << 20, false);
  return H5::H5File("bench-section.h5", H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT, access);
}

// The edges form a ring: edge i runs from material i to (i + 1) % n, so the last one leads back to
// 0, and n = 1 gives a single self-loop. Endpoints are the numbers in which the materials were
// added, so the vertex loop has to run first.
void write_section(const H5::Group& file, std::uint32_t n) {
  kesth5::H5ObjectContainer<G> section("", "Definition", true, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    csm::OrthotropicMaterial material("Material " + std::to_string(i));
    material.ext_id("ext-" + std::to_string(i));
    material.locked(i % 2 == 0);
    std::uint32_t position = 0;
    section.add_vertex_object("Material", csm::OrthotropicMaterial::type(), material, position,
                              true);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    // The name cycles through E0, E1 and E2, so neighbouring edges differ in their column.
    const csm::MaterialFieldProperty field("E" + std::to_string(i % 3), "temperature");
    section.add_edge_object(i, (i + 1) % n, "MaterialFieldProperty",
                            csm::MaterialFieldProperty::type(), field);
  }
  section.save(file.createGroup("Definition"));
}

// Reads every element of `path` into a buffer of its own type, as a reader
// that knows the layout would; variable-length strings are handed back.
void bare_read(const H5::Group& file, const std::string& path) {
  // These are plain C handles with no destructor behind them, so each id opened here needs its own
  // close call further down. Only the id of `file` is borrowed and stays open.
  const hid_t dataset = H5Dopen2(file.getId(), path.c_str(), H5P_DEFAULT);
  const hid_t file_type = H5Dget_type(dataset);
  const hid_t space = H5Dget_space(dataset);
  const hssize_t n = H5Sget_simple_extent_npoints(space);
  if (H5Tget_class(file_type) == H5T_STRING) {
    // A string type of variable size makes H5Dread allocate one C string per element and store its
    // pointer in the buffer.
    const hid_t memory_type = H5Tcopy(H5T_C_S1);
    H5Tset_size(memory_type, H5T_VARIABLE);
    std::vector<char*> buffer(n, nullptr);
    H5Dread(dataset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    // This frees the strings but not the pointer array, which belongs to the vector. It needs the
    // same memory type and dataspace as the read, so it must run before either is closed. Its cost
    // counts towards the bare time.
    H5Dvlen_reclaim(memory_type, space, H5P_DEFAULT, buffer.data());
    H5Tclose(memory_type);
  } else {
    // The native type fits this machine's byte order and alignment. The buffer is sized from it
    // rather than from the stored type, because H5Dread writes elements in the memory layout:
    // 200,000 four-byte integers take 800,000 bytes.
    const hid_t memory_type = H5Tget_native_type(file_type, H5T_DIR_ASCEND);
    std::vector<char> buffer(n * H5Tget_size(memory_type));
    H5Dread(dataset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    H5Tclose(memory_type);
  }
  H5Sclose(space);
  H5Tclose(file_type);
  H5Dclose(dataset);
}

using bench::seconds;

/// Median of the warm repetitions: all but the first, unless it is alone.
double median(std::vector<double> samples) {
  // `samples` is a copy, so dropping and sorting here leaves the caller's vector in run order, and
  // its front() is still the cold repetition.
  if (samples.size() > 1) samples.erase(samples.begin());
  std::sort(samples.begin(), samples.end());
  // Five repetitions leave four warm samples, and index 2 picks the third smallest: an even count
  // yields the upper of the two middle values, not their mean. At least one sample is required.
  return samples[samples.size() / 2];
}

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::uint32_t>(orvo::cli::bounded(vm, "size", 1, 2'000'000));
  const int repetitions = static_cast<int>(orvo::cli::bounded(vm, "repetitions", 1, 1000));
  orvo::io::h5::prepare_library();
  H5::H5File file = memory_file();
  write_section(file, n);

  // Paths are relative to the Definition group and must follow the layout that the section writes.
  // Leaving one out would shorten the bare time and raise the ratio.
  const std::vector<std::string> datasets = {
      "vertices", "edge_sources", "edge_targets", "edge_types",
      "VertexProperties/Material/vertex_index", "VertexProperties/Material/name",
      "VertexProperties/Material/id", "VertexProperties/Material/ext_id",
      "VertexProperties/Material/locked", "EdgeProperties/MaterialFieldProperty/edge_index",
      "EdgeProperties/MaterialFieldProperty/column_name",
      "EdgeProperties/MaterialFieldProperty/field_name"};

  std::vector<double> bare, section, read_only;
  // Printing this sum keeps the loaded graphs in use. With all objects loaded, each repetition
  // adds 2n, so 200,000 materials and 5 repetitions give 2,000,000.
  std::size_t checksum = 0;
  for (int r = 0; r < repetitions; ++r) {
    bare.push_back(seconds([&] {
      for (const auto& path : datasets) bare_read(file, "Definition/" + path);
    }));
    // Declared outside the timed lambda because the inner timing is assigned in there and stored
    // after it has returned.
    double read_seconds = 0.0;
    section.push_back(seconds([&] {
      // Graph, descriptors and container are new in each repetition, so no run starts from filled
      // objects. They are destroyed before the lambda returns, which puts their teardown inside
      // the section time as well.
      G graph;
      std::vector<std::uint64_t> descriptors;
      kesth5::H5ObjectContainer<G> container("", "Definition", true, 0);
      read_seconds = seconds([&] { container.read(file.openGroup("Definition")); });
      container.to_graph(graph, descriptors);
      checksum += num_vertices(graph) + num_edges(graph);
    }));
    read_only.push_back(read_seconds);
  }
  // The ratio printed below divides these two medians; it is not the median of the ratios per
  // repetition.
  const double b = median(bare), s = median(section);
  std::printf("section of %u materials and %u material-field edges, %d repetitions\n", n, n,
              repetitions);
  std::printf("bare read of the datasets: %.4f s\n", b);
  std::printf("read + to_graph:           %.4f s (read %.4f s)\n", s, median(read_only));
  std::printf("ratio:                     %.2f\n", s / b);
  std::printf("first (cold) repetition: bare %.4f s, read + to_graph %.4f s (read %.4f s)\n",
              bare.front(), section.front(), read_only.front());
  std::printf("(checksum %zu)\n", checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_kesth5_section", "[size [repetitions]]",
       "Times loading one model-file section of size materials and size material-field\n"
       "edges (read + to_graph) against a bare read of its datasets, on a file held in\n"
       "memory. Prints the medians of the warm repetitions, their ratio, the first\n"
       "(cold) repetition and a checksum. Default: about 10 seconds and 1.1 GB."});
  program.options().add_options()(
      "size", boost::program_options::value<long long>()->default_value(200000),
      "materials (and edges) in the section, 1 to 2,000,000")(
      "repetitions", boost::program_options::value<long long>()->default_value(5),
      "repetitions, 1 to 1000; the median leaves out the first");
  // The order of these calls makes the first bare argument the size and the second the
  // repetitions.
  program.positional("size").positional("repetitions");
  return program.run(argc, argv, run);
}
