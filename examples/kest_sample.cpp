// The worker's sample: a model with its solver results, request files over
// such a sample folder and a summary of a result archive the worker sent back.
//
//   kest_sample write DIR          writes the sample folder DIR: a plate of
//                                  20 x 10 layered shells, [0/45/-45/90]s of
//                                  T300/BSL914C, in MPA (plate.kesth5 and its
//                                  mesh plate_mesh.h5), and its ply stresses
//                                  and strains under a running load Nx rising
//                                  along x, from laminate theory
//   kest_sample requests SRC OUT   writes into OUT one request JSON per
//                                  method, naming SRC's files by absolute
//                                  file URI; the scope holds every element
//                                  label of SRC's mesh file
//   kest_sample summary result.h5  prints the element count and, for failure
//                                  results, the lowest reserve factor with its
//                                  element, layer and mode and the count below
//                                  1.0; for stresses the largest |s1| with its
//                                  element and layer and the unit system
//
// Run: build/bin/kest_sample requests examples/data/kest_sample build/run
// (examples/data/kest_sample was made by build/bin/kest_sample write).
//
// The plate comes from the shared model builders (kest_test_fixtures), the
// same plate the tests and benchmarks evaluate; the material values come
// from the bundled t300_bsl914c.xml installed with the program, which the
// model file names by its path relative to DIR.

#include <json/writer.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examples/example_data.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/classical_laminate_theory.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/failure_mode_names.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/io/h5/mesh_file.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/plate_model_file.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

namespace fs = boost::filesystem;
namespace po = boost::program_options;
namespace csm = tamrel::csm;
using ::vexa::common::bulkdata::Hdf5IArchive;
using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

namespace {

// The sample folder's files.
const char* const model_file = "plate.kesth5";
const char* const mesh_file = "plate_mesh.h5";
const char* const stress_file = "rst_stress.h5";
const char* const strain_file = "rst_strain.h5";

const char* const material_document = "t300_bsl914c.xml";
const char* const material_name = "T300/BSL914C";

// The plate and its load.
constexpr std::size_t plate_nx = 20, plate_ny = 10;
const std::vector<double> ply_angles{0.0, 45.0, -45.0, 90.0, 90.0, -45.0, 45.0, 0.0};
// Running load Nx (N/mm) at the plate's far end; it rises linearly from
// zero at x = 0, so the last column of elements carries the most.
constexpr double peak_running_load = 250.0;

/// Ply stresses and strains in ply axes (archive order: 11, 22, 33, 12, 13,
/// 23) of the laminate under a running load Nx alone, per unit of Nx. The
/// laminate is symmetric, so the mid-plane strains are A^-1 (1, 0, 0) and
/// every ply sees them turned into its own axes.
struct PlyResponse {
  std::vector<kest::vexa::Vec6> stress, strain;  ///< per ply, bottom first
};

PlyResponse unit_load_response(const boost::shared_ptr<csm::OrthotropicMaterial>& material,
                               double ply_thickness) {
  csm::AnalysisPly ply;
  ply.material(material);
  const double deg = std::acos(-1.0) / 180.0;
  const double total = ply_thickness * static_cast<double>(ply_angles.size());
  csm::ClassicalLaminateTheory laminate;
  laminate.offset(-total / 2.0);
  for (const double angle : ply_angles) {
    laminate.add_material(material);
    laminate.add_ap_thickness(ply_thickness);
    laminate.add_ap_scaled_thickness(ply_thickness);
    laminate.add_ap_angle(angle);
  }
  // The compliance's first column: the deformation under Nx = 1 alone, of
  // which the first three entries are the mid-plane strains (ex, ey, gxy).
  const Vector3 mid_plane = laminate.eval_compliance_matrix().block<3, 1>(0, 0);
  const Matrix3 Q = ply.eval_material_stiffness_matrix(0.0);
  PlyResponse response;
  for (const double angle : ply_angles) {
    const double c = std::cos(angle * deg), s = std::sin(angle * deg);
    const Vector3 e(c * c * mid_plane[0] + s * s * mid_plane[1] + c * s * mid_plane[2],
                    s * s * mid_plane[0] + c * c * mid_plane[1] - c * s * mid_plane[2],
                    2.0 * c * s * (mid_plane[1] - mid_plane[0]) + (c * c - s * s) * mid_plane[2]);
    const Vector3 sigma = Q * e;
    kest::vexa::Vec6 stress, strain;
    stress << sigma[0], sigma[1], 0.0, sigma[2], 0.0, 0.0;
    strain << e[0], e[1], 0.0, e[2], 0.0, 0.0;
    response.stress.push_back(stress);
    response.strain.push_back(strain);
  }
  return response;
}

/// Writes the archive `file` of `dataset`: per element every ply, per ply
/// the element's integration points, each holding the ply's value scaled
/// by the element's load.
void write_ply_archive(const fs::path& file, const std::string& dataset, const kest::fixtures::Plate& plate,
                       const std::vector<kest::vexa::Vec6>& per_ply, std::uint32_t unit_system) {
  const auto& g = plate.graph;
  const double length = static_cast<double>(plate_nx);  // dx = 1
  std::vector<std::uint32_t> labels;
  std::vector<kest::fixtures::LayerRecords> records;
  std::vector<std::uint64_t> nodes;
  for (const auto vd : plate.elements) {
    const auto element = g[vd].get_raw<csm::Element>();
    nodes.clear();
    csm::element::all_nodes(g, vd, nodes);
    double x = 0.0;
    for (const auto n : nodes) x += g[n].get_raw<csm::Node>()->coordinates()[0];
    const double load = peak_running_load * x / static_cast<double>(nodes.size()) / length;
    labels.push_back(element->label());
    auto& layers = records.emplace_back();
    for (const auto& value : per_ply)
      layers.emplace_back(element->num_gauss_points(), kest::vexa::Vec6(value * load));
  }
  kest::fixtures::write_solver_archive(file, dataset, labels, records, unit_system);
}

/// `dir` absolute and without "." or ".." parts, nor a trailing ".": the
/// folder library refuses to create "." itself, and a relative path to the
/// material document counts from the folder's real name.
fs::path normal_folder(const fs::path& dir) {
  fs::path folder = fs::absolute(dir).lexically_normal();
  while (folder.filename() == "." && folder.has_parent_path()) folder = folder.parent_path();
  return folder;
}

int write_sample(const fs::path& given) {
  const fs::path dir = normal_folder(given);
  const std::string material_file = kest::examples::example_data_file(material_document, "it is installed with the program");
  orvo::cli::require_input_file(material_file, "material document");
  kest::fixtures::PlateOptions options;
  options.nx = plate_nx;
  options.ny = plate_ny;
  options.rosette = true;
  options.plies.clear();
  for (const double angle : ply_angles) options.plies.push_back(kest::fixtures::PlyLayout{angle, 0});
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  csm::GraphPropertyFunc<csm::ModelGraph>(g).unit_system(
      boost::make_shared<csm::UnitSystem>(csm::make_unit_system("MPA")));
  // The document's material replaces the builder's by its name.
  const auto material = g[plate.material].get<csm::OrthotropicMaterial>();
  material->id(material_name);
  if (tamrel::io::mat_ledger::load_materials(material_file, g) == 0)
    throw std::runtime_error(material_file + " holds no material");

  const fs::path ledger = fs::absolute(material_file).lexically_relative(dir);
  kest::fixtures::save_plate_model(plate, dir, model_file, mesh_file, ledger);

  const PlyResponse response = unit_load_response(material, options.fabric_thickness);
  const auto code = static_cast<std::uint32_t>(csm::archive_unit_system_codes.lookup(csm::UNIT_SYSTEM_MPA));
  write_ply_archive(dir / stress_file, "stress", plate, response.stress, code);
  write_ply_archive(dir / strain_file, "strain", plate, response.strain, code);
  for (const char* name : {model_file, mesh_file, stress_file, strain_file})
    std::printf("%s\n", (dir / name).string().c_str());
  return 0;
}

std::string uri_of(const fs::path& path) {
  return ::vexa::common::worker::path_to_file_uri(fs::absolute(path).lexically_normal().string());
}

Json::Value request(const std::string& method, const Json::Value& params,
                    const std::vector<std::uint32_t>& labels, const fs::path& src,
                    const std::vector<const char*>& inputs) {
  Json::Value r(Json::objectValue);
  r["id"] = "sample_" + method;
  r["method"] = method;
  r["params"] = params;
  Json::Value scope(Json::objectValue);
  // No "name": a named scope asks for one ply only.
  scope["elements"] = Json::Value(Json::arrayValue);
  for (const auto label : labels) scope["elements"].append(label);
  scope["data_sources"]["kesth5_file"].append(uri_of(src / model_file));
  r["scopes"].append(scope);
  r["inputs"] = Json::Value(Json::objectValue);
  for (const char* name : inputs)
    r["inputs"][name].append(uri_of(src / (name == std::string("rst_stress") ? stress_file : strain_file)));
  return r;
}

Json::Value failure_params() {
  Json::Value p(Json::objectValue);
  auto& criteria = p["failure_criteria_definition"]["criteria"];
  for (const char* name : {"max_stress", "tsai_wu", "tsai_hill"}) criteria[name]["active"] = true;
  p["stress_strain_eval_mode"] = "rst_file";
  p["measure"] = "safety_factor";
  return p;
}

Json::Value file_mode_params() {
  Json::Value p(Json::objectValue);
  p["stress_strain_eval_mode"] = "rst_file";
  return p;
}

void write_json(const fs::path& path, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << Json::writeString(builder, value) << "\n";
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int write_requests(const fs::path& src, const fs::path& out) {
  orvo::cli::require_input_file((src / model_file).string(), "model file");
  const auto mesh = tamrel::io::h5::read_mesh(src / mesh_file);
  if (mesh.element_labels.empty()) throw std::runtime_error((src / mesh_file).string() + " holds no elements");
  fs::create_directories(out);
  const std::vector<std::pair<std::string, Json::Value>> requests{
      {"kest_composite_failure",
       request("kest_composite_failure", failure_params(), mesh.element_labels, src, {"rst_stress", "rst_strain"})},
      {"kest_stress", request("kest_stress", file_mode_params(), mesh.element_labels, src, {"rst_strain"})},
      {"kest_strain", request("kest_strain", file_mode_params(), mesh.element_labels, src, {"rst_strain"})}};
  for (const auto& [method, value] : requests) {
    const fs::path path = out / ("request_" + method + ".json");
    write_json(path, value);
    std::printf("%s\n", path.string().c_str());
  }
  return 0;
}

Hdf5IArchive read_archive(const std::string& path) {
  orvo::cli::require_input_file(path, "result archive");
  std::ifstream in(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) throw std::runtime_error("cannot read " + path);
  try {
    return Hdf5IArchive(std::move(image));
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": not a result archive: " + e.what());
  }
}

bool has_dataset(const Hdf5IArchive& ia, const std::string& name) {
  hsize_t dims[2];
  for (const int rank : {1, 2}) {
    try {
      ia.get_dims(name, rank, dims);
      return true;
    } catch (const std::exception&) {
    }
  }
  return false;
}

int summarize_failure(const Hdf5IArchive& ia, const std::vector<std::uint32_t>& scope) {
  std::vector<double> values;
  std::vector<std::uint32_t> modes, layers;
  kest::vexa::read_double_dataset(ia, "element_max_failure", values);
  kest::vexa::read_unsigned_dataset(ia, "element_max_failure_mode", modes);
  kest::vexa::read_unsigned_dataset(ia, "element_max_failure_layer", layers);
  if (values.size() != scope.size() || modes.size() != scope.size() || layers.size() != scope.size())
    throw std::runtime_error("failure datasets of another length than \"element_scope\"");
  std::printf("%zu elements", scope.size());
  if (scope.empty()) {
    std::printf("\n");
    return 0;
  }
  std::size_t lowest = 0, below = 0;
  for (std::size_t e = 0; e < values.size(); ++e) {
    if (values[e] < values[lowest]) lowest = e;
    if (values[e] < 1.0) ++below;
  }
  std::printf(", lowest reserve factor %.4g at element %u, layer %u, mode %u (%s); %zu below 1.0\n",
              values[lowest], scope[lowest], layers[lowest], modes[lowest],
              tamrel::csm::failure_mode_name(static_cast<int>(modes[lowest])), below);
  return 0;
}

int summarize_layers(const Hdf5IArchive& ia, const std::string& dataset, const std::vector<std::uint32_t>& scope) {
  std::vector<kest::vexa::Vec6> rows;
  std::vector<std::uint32_t> pointers, layers;
  std::uint32_t unit_system = 0;
  kest::vexa::read_double_dataset(ia, dataset, rows);
  kest::vexa::read_unsigned_dataset(ia, "element_data_pointer", pointers);
  kest::vexa::read_unsigned_dataset(ia, "element_num_layers", layers);
  kest::vexa::read_unsigned_dataset(ia, "unit_system", unit_system);
  if (pointers.size() != scope.size() || layers.size() != scope.size())
    throw std::runtime_error("pointer datasets of another length than \"element_scope\"");
  std::printf("%zu elements, %zu %s rows", scope.size(), rows.size(), dataset.c_str());
  // Every layer of an element holds the same number of rows (its points).
  bool found = false;
  double largest = 0.0;
  std::uint32_t at_label = 0, at_layer = 0;
  for (std::size_t e = 0; e < scope.size(); ++e) {
    const std::size_t begin = pointers[e], end = e + 1 < scope.size() ? pointers[e + 1] : rows.size();
    if (layers[e] == 0 || begin >= end || end > rows.size()) continue;
    const std::size_t per_layer = std::max<std::size_t>(1, (end - begin) / layers[e]);
    for (std::size_t r = begin; r < end; ++r)
      if (!found || std::abs(rows[r][0]) > largest) {
        found = true;
        largest = std::abs(rows[r][0]);
        at_label = scope[e];
        at_layer = static_cast<std::uint32_t>((r - begin) / per_layer + 1);
      }
  }
  if (found)
    std::printf(", largest |%s1| %.6g at element %u, layer %u", dataset == "stress" ? "s" : "e", largest,
                at_label, at_layer);
  std::printf("; unit_system %u\n", unit_system);
  return 0;
}

int summarize(const std::string& path) {
  const Hdf5IArchive ia = read_archive(path);
  std::vector<std::uint32_t> scope;
  kest::vexa::read_unsigned_dataset(ia, "element_scope", scope);
  if (has_dataset(ia, "element_max_failure")) return summarize_failure(ia, scope);
  for (const char* dataset : {"stress", "strain"})
    if (has_dataset(ia, dataset)) return summarize_layers(ia, dataset, scope);
  throw std::runtime_error(path + " holds neither failure, stress nor strain results");
}

int run(const po::variables_map& vm) {
  const auto& command = vm["command"].as<std::string>();
  const auto args = vm.count("args") ? vm["args"].as<std::vector<std::string>>() : std::vector<std::string>{};
  if (command == "write") {
    if (args.size() != 1) throw orvo::cli::UsageError("write takes one folder");
    return write_sample(args[0]);
  }
  if (command == "requests") {
    if (args.size() != 2) throw orvo::cli::UsageError("requests takes SRC and OUT");
    return write_requests(args[0], args[1]);
  }
  if (command == "summary") {
    if (args.size() != 1) throw orvo::cli::UsageError("summary takes one result archive");
    return summarize(args[0]);
  }
  throw orvo::cli::UsageError("unknown command '" + command + "' (write, requests or summary)");
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"kest_sample", "write DIR | requests SRC OUT | summary RESULT",
       "write: writes the sample folder DIR: a [0/45/-45/90]s plate of 20 x 10 shells\n"
       "(plate.kesth5, plate_mesh.h5) and its ply stresses and strains under a running\n"
       "load Nx rising along x (rst_stress.h5, rst_strain.h5).\n"
       "requests: writes into OUT the request JSONs of \"kest_composite_failure\",\n"
       "\"kest_stress\" and \"kest_strain\" over the sample folder SRC (plate.kesth5,\n"
       "plate_mesh.h5, rst_stress.h5, rst_strain.h5), one scope of every element.\n"
       "summary: prints what a result archive holds: the lowest reserve factor or\n"
       "the largest first stress or strain component, with element and layer."});
  program.options().add_options()("command", po::value<std::string>()->required(), "write, requests or summary")(
      "args", po::value<std::vector<std::string>>(), "the command's arguments");
  program.positional("command").positional("args", -1);
  return program.run(argc, argv, run);
}
