// Load time of one model-file section (read + to_graph) against a bare read
// of the same datasets with H5Dread into flat buffers, measured in the same
// run on a file held in memory. The section holds n materials and n
// material-field edges between them. Prints the median of several
// repetitions and the ratio.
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
#include "orvo/io/h5/library.hpp"
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace kesth5 = tamrel::io::kesth5;
using G = csm::ModelGraph;

H5::H5File memory_file() {
  H5::FileAccPropList access;
  access.setCore(std::size_t{64} << 20, false);
  return H5::H5File("bench-section.h5", H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT, access);
}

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
    const csm::MaterialFieldProperty field("E" + std::to_string(i % 3), "temperature");
    section.add_edge_object(i, (i + 1) % n, "MaterialFieldProperty",
                            csm::MaterialFieldProperty::type(), field);
  }
  section.save(file.createGroup("Definition"));
}

// Reads every element of `path` into a buffer of its own type, as a reader
// that knows the layout would; variable-length strings are handed back.
void bare_read(const H5::Group& file, const std::string& path) {
  const hid_t dataset = H5Dopen2(file.getId(), path.c_str(), H5P_DEFAULT);
  const hid_t file_type = H5Dget_type(dataset);
  const hid_t space = H5Dget_space(dataset);
  const hssize_t n = H5Sget_simple_extent_npoints(space);
  if (H5Tget_class(file_type) == H5T_STRING) {
    const hid_t memory_type = H5Tcopy(H5T_C_S1);
    H5Tset_size(memory_type, H5T_VARIABLE);
    std::vector<char*> buffer(n, nullptr);
    H5Dread(dataset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    H5Dvlen_reclaim(memory_type, space, H5P_DEFAULT, buffer.data());
    H5Tclose(memory_type);
  } else {
    const hid_t memory_type = H5Tget_native_type(file_type, H5T_DIR_ASCEND);
    std::vector<char> buffer(n * H5Tget_size(memory_type));
    H5Dread(dataset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    H5Tclose(memory_type);
  }
  H5Sclose(space);
  H5Tclose(file_type);
  H5Dclose(dataset);
}

}  // namespace

using bench::median;
using bench::seconds;

int main(int argc, char** argv) {
  const std::uint32_t n = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 200000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  orvo::io::h5::prepare_library();
  H5::H5File file = memory_file();
  write_section(file, n);

  const std::vector<std::string> datasets = {
      "vertices", "edge_sources", "edge_targets", "edge_types",
      "VertexProperties/Material/vertex_index", "VertexProperties/Material/name",
      "VertexProperties/Material/id", "VertexProperties/Material/ext_id",
      "VertexProperties/Material/locked", "EdgeProperties/MaterialFieldProperty/edge_index",
      "EdgeProperties/MaterialFieldProperty/column_name",
      "EdgeProperties/MaterialFieldProperty/field_name"};

  std::vector<double> bare, section, read_only;
  for (int r = 0; r < repetitions; ++r) {
    bare.push_back(seconds([&] {
      for (const auto& path : datasets) bare_read(file, "Definition/" + path);
    }));
    double read_seconds = 0.0;
    section.push_back(seconds([&] {
      G graph;
      std::vector<std::uint64_t> descriptors;
      kesth5::H5ObjectContainer<G> container("", "Definition", true, 0);
      read_seconds = seconds([&] { container.read(file.openGroup("Definition")); });
      container.to_graph(graph, descriptors);
    }));
    read_only.push_back(read_seconds);
  }
  const double b = median(bare), s = median(section);
  std::printf("section of %u materials and %u material-field edges, %d repetitions\n", n, n,
              repetitions);
  std::printf("bare read of the datasets: %.4f s\n", b);
  std::printf("read + to_graph:           %.4f s (read %.4f s)\n", s, median(read_only));
  std::printf("ratio:                     %.2f\n", s / b);
  return 0;
}
