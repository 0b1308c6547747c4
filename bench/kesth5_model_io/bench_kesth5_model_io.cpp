// Save and load of a whole model file on disk against bare HDF5 work on the
// same datasets, measured in the same run: the bare write creates every
// dataset of the saved file from buffers already in memory and flushes and
// syncs the file; the bare read reads every dataset into buffers of its
// native type. Two mixes:
// - materials (default): n materials, n/2 modeling plies with their cached
//   rows, t 3-D look-up tables of p points, n material-field edges;
// - all-types: one object of every type the model file stores, made by the
//   type registry's own rows (the registry-driven fixture of the tests), built
//   --per-type times into one graph.
// Prints medians, both ratios and a per-phase split. The all-types mix adds a
// per-type split of the load, measured after the timed runs on a file read
// once more: per type, the read of its groups in both sections by a fresh
// accessor of its row, and for vertex types the application of its columns
// to the objects of an already loaded graph (the setters alone; making the
// objects and the edge types' columns stay in the to_graph total). The
// split's parts therefore sum to less than the load; they show where it goes.
//
//   build/bin/bench_kesth5_model_io [--mix materials|all-types] [--n N] [--per-type K]
//                                   [--tables T] [--points P] [--repetitions R] [--dir DIR]

#include <H5Cpp.h>
#include <boost/filesystem.hpp>
#include <boost/log/core.hpp>
#include <boost/make_shared.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/common/checksum.hpp"
#include "bench/common/load_average.hpp"
#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph_impl.hpp"
#include "tamrel/src/io/kesth5/section_instances.hpp"
#include "tests/fixtures/registry_model_builder.hpp"

namespace {

namespace csm = tamrel::csm;
namespace kesth5 = tamrel::io::kesth5;
namespace fs = boost::filesystem;
using G = csm::ModelGraph;
using orvo::linalg::Vector3;

void build_model(G& g, std::uint32_t n, std::uint32_t tables, std::uint32_t points) {
  std::vector<csm::VertexDesc> materials;
  materials.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto material = boost::make_shared<csm::OrthotropicMaterial>("Material " + std::to_string(i));
    material->ext_id("ext-" + std::to_string(i));
    materials.push_back(orvo::graph::add_vertex(g, material, true));
  }
  for (std::uint32_t i = 0; i < n / 2; ++i) {
    auto ply = boost::make_shared<csm::ModelingPly>("Ply " + std::to_string(i));
    ply->ply_angle(i % 90);
    ply->thickness(0.125);
    ply->modeling_ply_uptodate(i % 2 == 0);
    orvo::graph::add_vertex(g, ply, true);
  }
  std::vector<Vector3> coordinates(points), values(points);
  for (std::uint32_t k = 0; k < points; ++k) {
    coordinates[k] = Vector3(k, 0.5 * k, 0.25 * k);
    values[k] = Vector3(1.0, k, 0.0);
  }
  for (std::uint32_t i = 0; i < tables; ++i) {
    auto table = boost::make_shared<csm::LookUpTable3D>("Table " + std::to_string(i));
    table->id("table-" + std::to_string(i));
    table->set_coordinates(coordinates);
    table->add_column("direction", values);
    orvo::graph::add_vertex(g, table, true);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    csm::ModelEdgeWrapper wrapper(
        boost::make_shared<csm::MaterialFieldProperty>("E" + std::to_string(i % 3), "temperature"),
        true);
    boost::add_edge(materials[i], materials[(i + 1) % n], wrapper, g);
  }
}

/// One dataset of the saved file, held in memory as its native type.
struct Dataset {
  std::string path;
  hid_t file_type = -1;
  hid_t memory_type = -1;
  std::vector<hsize_t> dims;
  std::vector<char> bytes;
  std::vector<char*> strings;
  bool is_string = false;
};

herr_t collect_path(hid_t, const char* name, const H5O_info_t* info, void* out) {
  if (info->type == H5O_TYPE_DATASET)
    static_cast<std::vector<std::string>*>(out)->push_back(name);
  return 0;
}

std::vector<std::string> dataset_paths(const fs::path& file) {
  std::vector<std::string> paths;
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  H5Ovisit(f, H5_INDEX_NAME, H5_ITER_NATIVE, collect_path, &paths);
  H5Fclose(f);
  return paths;
}

/// Reads every dataset; with `keep` the buffers stay for the bare write.
std::vector<Dataset> bare_read(const fs::path& file, const std::vector<std::string>& paths,
                               bool keep) {
  std::vector<Dataset> result;
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  for (const auto& path : paths) {
    Dataset d;
    d.path = path;
    const hid_t dataset = H5Dopen2(f, path.c_str(), H5P_DEFAULT);
    d.file_type = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    d.dims.resize(H5Sget_simple_extent_ndims(space));
    H5Sget_simple_extent_dims(space, d.dims.data(), nullptr);
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    d.is_string = H5Tget_class(d.file_type) == H5T_STRING;
    if (d.is_string) {
      d.memory_type = H5Tcopy(H5T_C_S1);
      H5Tset_size(d.memory_type, H5T_VARIABLE);
      H5Tset_cset(d.memory_type, H5T_CSET_UTF8);
      d.strings.assign(n, nullptr);
      if (n > 0) H5Dread(dataset, d.memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, d.strings.data());
    } else {
      d.memory_type = H5Tget_native_type(d.file_type, H5T_DIR_ASCEND);
      d.bytes.resize(n * H5Tget_size(d.memory_type));
      if (n > 0) H5Dread(dataset, d.memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, d.bytes.data());
    }
    if (!keep && d.is_string && n > 0)
      H5Dvlen_reclaim(d.memory_type, space, H5P_DEFAULT, d.strings.data());
    H5Sclose(space);
    H5Dclose(dataset);
    if (keep) {
      result.push_back(std::move(d));
    } else {
      H5Tclose(d.memory_type);
      H5Tclose(d.file_type);
    }
  }
  H5Fclose(f);
  return result;
}

void sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::fsync(fd);
  ::close(fd);
}

/// Creates every dataset of `datasets` (with its groups) in a new file,
/// flushes, closes and syncs it.
void bare_write(const fs::path& file, const std::vector<Dataset>& datasets) {
  const hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t link = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(link, 1);
  for (const Dataset& d : datasets) {
    const hid_t space = H5Screate_simple(static_cast<int>(d.dims.size()), d.dims.data(), nullptr);
    const hid_t dataset =
        H5Dcreate2(f, d.path.c_str(), d.file_type, space, link, H5P_DEFAULT, H5P_DEFAULT);
    const void* data = d.is_string ? static_cast<const void*>(d.strings.data())
                                   : static_cast<const void*>(d.bytes.data());
    if (H5Sget_simple_extent_npoints(space) > 0)
      H5Dwrite(dataset, d.memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(dataset);
    H5Sclose(space);
  }
  H5Pclose(link);
  H5Fflush(f, H5F_SCOPE_GLOBAL);
  H5Fclose(f);
  sync_file(file);
}

using bench::median;
using bench::seconds;

/// Every column value of one accessor, column by column in their order.
template <typename G>
void add_columns(bench::Checksum& sum, const kesth5::Accessor<G>& accessor) {
  sum.add_bytes(accessor.type_name.data(), accessor.type_name.size());
  for (const kesth5::PropertyAccessor& column : accessor.property_accessors) {
    sum.add_bytes(column.name.data(), column.name.size());
    sum.add(column.type);
    switch (column.type) {
      case kesth5::BoolPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::BoolPropertyAccessor&>(column).values);
        break;
      case kesth5::ShortPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::ShortPropertyAccessor&>(column).values);
        break;
      case kesth5::IntPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::IntPropertyAccessor&>(column).values);
        break;
      case kesth5::UnsignedPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::UnsignedPropertyAccessor&>(column).values);
        break;
      case kesth5::Unsigned64PropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::Unsigned64PropertyAccessor&>(column).values);
        break;
      case kesth5::FloatPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::FloatPropertyAccessor&>(column).values);
        break;
      case kesth5::StringPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::StringPropertyAccessor&>(column).values);
        break;
      case kesth5::PathPropertyAccessor::type_code:
        for (const auto& path : dynamic_cast<const kesth5::PathPropertyAccessor&>(column).values)
          sum.add_bytes(path.string().data(), path.string().size());
        break;
      case kesth5::CoordsPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::CoordsPropertyAccessor&>(column).values);
        break;
      case kesth5::FloatArray2PropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::FloatArray2PropertyAccessor&>(column).values);
        break;
      case kesth5::UnsignedVecPropertyAccessor::type_code:
        sum.add(dynamic_cast<const kesth5::UnsignedVecPropertyAccessor&>(column).values);
        break;
      default: break;
    }
  }
}

/// A bit-exact checksum of what a save of `g` would store: the sections'
/// vertex and edge arrays and every column value, look-up-table bodies
/// included. Equal for the built and the loaded model when a round trip
/// keeps every value; printed so that runs before and after a change of the
/// loader can be compared.
std::uint64_t model_checksum(const G& g, const fs::path& dir) {
  std::uint32_t n_defining = 0;
  for (std::size_t k = 0; k < num_vertices(g); ++k) n_defining += g[k].defining ? 1 : 0;
  kesth5::H5ObjectContainer<G> definition(dir, "Definition", true, 0);
  kesth5::H5ObjectContainer<G> cached(dir, "Cache", false, n_defining);
  kesth5::save_detail::collect(g, true, n_defining, definition, cached);
  bench::Checksum sum;
  for (auto* section : {&definition, &cached}) {
    sum.add(section->vertices());
    sum.add(section->edge_sources());
    sum.add(section->edge_targets());
    sum.add(section->edge_types());
    for (const auto& [type_name, accessor] : section->vertex_objects()) add_columns(sum, *accessor);
    for (const auto& [type_name, accessor] : section->edge_objects()) add_columns(sum, *accessor);
    for (const auto& body :
         section->vertex_object_accessor<kesth5::LookUpTable1DAccessor<G>>("LookUpTable1D")
             .table_data)
      if (body) add_columns(sum, *body);
    for (const auto& body :
         section->vertex_object_accessor<kesth5::LookUpTable3DAccessor<G>>("LookUpTable3D")
             .table_data)
      if (body) add_columns(sum, *body);
  }
  return sum.value();
}

/// `copies` objects of every stored type in one graph, Bool pattern 0.
void build_all_types(G& g, std::uint32_t copies, const fs::path& files_dir) {
  kest::fixtures::RegistryModel model;
  // The fixture makes look-up tables without data and reports each one; they
  // get their data below, so the reports are only noise here.
  boost::log::core::get()->set_logging_enabled(false);
  for (std::uint32_t i = 0; i < copies; ++i) {
    kest::fixtures::build_registry_model(model, files_dir, 0);
    // Every look-up table keeps its data in a group of its own id, so each
    // copy gets an id of its own, and two points to store.
    for (const auto& entry : model.entries) {
      if (entry.row->kind != kesth5::ObjectKind::vertex) continue;
      auto& wrapper = model.graph[entry.vertex];
      const std::string suffix = "." + std::to_string(i);
      if (wrapper.is<csm::LookUpTable1D>()) {
        const auto table = wrapper.get<csm::LookUpTable1D>();
        table->id(table->id() + suffix);
        table->set_coordinates(std::vector<double>{0.0, 1.0});
      } else if (wrapper.is<csm::LookUpTable3D>()) {
        const auto table = wrapper.get<csm::LookUpTable3D>();
        table->id(table->id() + suffix);
        table->set_coordinates(std::vector<Vector3>{Vector3(0, 0, 0), Vector3(1, 0, 0)});
      }
    }
    // The generated values are not needed afterwards; dropping them keeps
    // the memory to the graph's own.
    model.entries.clear();
  }
  boost::log::core::get()->set_logging_enabled(true);
  g = std::move(model.graph);
}

/// Seconds per type name spent on the load of `file` (see the file comment).
std::map<std::string, double> load_split(const fs::path& file, const fs::path& dir) {
  std::map<std::string, double> split;
  H5::H5File h5file(file.string(), H5F_ACC_RDONLY);
  for (const bool defining : {true, false}) {
    const H5::Group section = h5file.openGroup(defining ? "KEST/Definition" : "KEST/Cache");
    for (const auto& row : kesth5::type_registry<G>()) {
      if (!defining && row.sections != kesth5::Sections::cache_only &&
          row.type_id != csm::ModelingPly::type())
        continue;
      if (defining && row.sections == kesth5::Sections::cache_only) continue;
      const bool vertex = row.kind == kesth5::ObjectKind::vertex;
      split[row.type_name] += seconds([&] {
        auto accessor = row.make_accessor(dir, defining);
        accessor->read(section.openGroup(vertex ? "VertexProperties" : "EdgeProperties"));
      });
    }
  }
  G loaded;
  std::vector<std::uint64_t> descriptors;
  kesth5::H5ObjectContainer<G> definition(dir, "Definition", true, 0);
  kesth5::H5ObjectContainer<G> cached(dir, "Cache", false, 0);
  definition.read(h5file.openGroup("KEST/Definition"));
  cached.read(h5file.openGroup("KEST/Cache"));
  definition.to_graph(loaded, descriptors);
  cached.to_graph(loaded, descriptors);
  for (const auto* container : {&definition, &cached})
    for (const auto& [type_name, accessor] : container->vertex_objects())
      split[type_name] += seconds([&, &accessor = accessor] { accessor->create_objects(loaded, descriptors); });
  return split;
}

int run(const boost::program_options::variables_map& vm) {
  const std::string mix = vm["mix"].as<std::string>();
  if (mix != "materials" && mix != "all-types")
    throw orvo::cli::UsageError("--mix must be materials or all-types, not \"" + mix + "\"");
  const bool all_types = mix == "all-types";
  const auto per_type =
      static_cast<std::uint32_t>(orvo::cli::bounded(vm, "per-type", 1, 200'000));
  const auto n = static_cast<std::uint32_t>(orvo::cli::bounded(vm, "n", 2, 2'000'000));
  const auto tables = static_cast<std::uint32_t>(orvo::cli::bounded(vm, "tables", 0, 100'000));
  const auto points = static_cast<std::uint32_t>(orvo::cli::bounded(vm, "points", 1, 100'000));
  const int repetitions = static_cast<int>(orvo::cli::bounded(vm, "repetitions", 1, 100));
  // Only what this run creates is removed afterwards: a folder given on the
  // command line keeps everything else it holds.
  const bool own_dir = !vm.count("dir");
  const fs::path dir = own_dir ? fs::temp_directory_path() / fs::unique_path("kesth5-bench-%%%%")
                               : fs::path(vm["dir"].as<std::string>());
  fs::create_directories(dir);
  orvo::io::h5::prepare_library();

  G model;
  // Building the model in code makes the same objects a load makes: the
  // share of the load that no reader of this model can avoid.
  const double build = seconds([&] {
    if (all_types)
      build_all_types(model, per_type, dir / "files");
    else
      build_model(model, n, tables, points);
  });
  const fs::path file = dir / "model.kesth5";

  std::vector<double> save, collect, load, read, to_graph, bare_w, bare_r;
  for (int r = 0; r < repetitions; ++r) {
    save.push_back(seconds([&] { kesth5::save_graph_kesth5(model, file, "bench", true, {}); }));
    collect.push_back(seconds([&] {
      kesth5::H5ObjectContainer<G> definition(dir, "Definition", true, 0);
      kesth5::H5ObjectContainer<G> cached(dir, "Cache", false, 0);
      kesth5::save_detail::collect(model, true, static_cast<std::uint32_t>(num_vertices(model)),
                                   definition, cached);
      definition.path_to_relative(dir);
    }));

    const std::vector<std::string> paths = dataset_paths(file);
    const std::vector<Dataset> held = bare_read(file, paths, true);
    bare_w.push_back(seconds([&] { bare_write(dir / "bare.h5", held); }));
    for (const Dataset& d : held) {
      if (d.is_string && !d.strings.empty()) {
        const hsize_t count = d.strings.size();
        const hid_t space = H5Screate_simple(1, &count, nullptr);
        H5Dvlen_reclaim(d.memory_type, space, H5P_DEFAULT, const_cast<char**>(d.strings.data()));
        H5Sclose(space);
      }
      H5Tclose(d.memory_type);
      H5Tclose(d.file_type);
    }
    bare_r.push_back(seconds([&] { bare_read(file, paths, false); }));

    // The loaded graphs are destroyed outside the timed part.
    {
      G loaded;
      load.push_back(seconds([&] {
        std::string name, matfile;
        kesth5::load_graph_kesth5(loaded, file, name, matfile);
      }));
    }
    double read_seconds = 0.0;
    G loaded;
    to_graph.push_back(seconds([&] {
      std::vector<std::uint64_t> descriptors;
      H5::H5File h5file(file.string(), H5F_ACC_RDONLY);
      kesth5::H5ObjectContainer<G> definition(dir, "Definition", true, 0);
      kesth5::H5ObjectContainer<G> cached(dir, "Cache", false, 0);
      read_seconds = seconds([&] {
        definition.read(h5file.openGroup("KEST/Definition"));
        cached.read(h5file.openGroup("KEST/Cache"));
      });
      definition.to_graph(loaded, descriptors);
      cached.to_graph(loaded, descriptors);
    }) - read_seconds);
    read.push_back(read_seconds);
  }
  const double s = median(save), l = median(load), bw = median(bare_w), br = median(bare_r);
  if (all_types)
    std::printf("model: %u objects of each of the %zu stored types (%zu vertices, %zu edges); "
                "%d repetitions, medians\n",
                per_type, kesth5::type_registry<G>().size(),
                static_cast<std::size_t>(num_vertices(model)),
                static_cast<std::size_t>(num_edges(model)), repetitions);
  else
    std::printf("model: %u materials, %u modeling plies with cached rows, %u 3-D tables of %u "
                "points, %u material-field edges; %d repetitions, medians\n",
                n, n / 2, tables, points, n, repetitions);
  std::printf("file size:                 %.1f MB\n", fs::file_size(file) / 1e6);
  std::printf("save (atomic, synced):     %.3f s   bare write + sync: %.3f s   ratio %.2f\n", s,
              bw, s / bw);
  std::printf("  collect into sections:   %.3f s\n", median(collect));
  std::printf("  write, sync, rename:     %.3f s\n", s - median(collect));
  std::printf("load:                      %.3f s   bare read:         %.3f s   ratio %.2f\n", l,
              br, l / br);
  std::printf("  read sections:           %.3f s\n", median(read));
  std::printf("  to_graph:                %.3f s\n", median(to_graph));
  std::printf("building the model in code: %.3f s (objects, edges and tables alone)\n", build);
  {
    G loaded;
    std::string name, matfile;
    kesth5::load_graph_kesth5(loaded, file, name, matfile);
    std::printf("checksums: built model %016llx, loaded model %016llx\n",
                static_cast<unsigned long long>(model_checksum(model, dir)),
                static_cast<unsigned long long>(model_checksum(loaded, dir)));
  }
  std::printf("load average: %s\n", bench::load_average().c_str());
  if (all_types) {
    const auto split = load_split(file, dir);
    std::vector<std::pair<double, std::string>> by_time;
    for (const auto& [type_name, time] : split) by_time.emplace_back(time, type_name);
    std::sort(by_time.rbegin(), by_time.rend());
    std::printf("per type (read of its groups + its columns applied; one run, slowest first):\n");
    for (const auto& [time, type_name] : by_time)
      std::printf("  %-32s %8.2f ms\n", type_name.c_str(), 1e3 * time);
  }
  if (own_dir) {
    fs::remove_all(dir);
  } else {
    fs::remove(file);
    fs::remove(dir / "bare.h5");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace po = boost::program_options;
  orvo::cli::Program program(
      {"bench_kesth5_model_io", "[options]",
       "Saves and loads a whole model file on disk (n materials, n/2 modeling plies with\n"
       "cached rows, 3-D look-up tables, n material-field edges) against bare HDF5 writes\n"
       "(flushed and synced) and reads of the same datasets. Prints medians, both ratios\n"
       "and a per-phase split. Default: about 2 minutes, 2 GB and a 120 MB file.\n"
       "--mix all-types stores every model-file type instead and adds a per-type\n"
       "split of the load."});
  program.options().add_options()
      ("mix", po::value<std::string>()->default_value("materials"),
       "materials or all-types (every stored type, --per-type objects each)")
      ("per-type", po::value<long long>()->default_value(20000),
       "all-types mix: objects per type, 1 to 200,000")
      ("n", po::value<long long>()->default_value(200000), "materials and edges, 2 to 2,000,000")
      ("tables", po::value<long long>()->default_value(1000), "3-D look-up tables, 0 to 100,000")
      ("points", po::value<long long>()->default_value(1000), "points per table, 1 to 100,000")
      ("repetitions", po::value<long long>()->default_value(3), "repetitions, 1 to 100")
      ("dir", po::value<std::string>(), "folder for the files (default: a new temporary one)");
  return program.run(argc, argv, run);
}
