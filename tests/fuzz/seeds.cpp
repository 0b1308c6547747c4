/*
 * Builds the starting inputs for the fuzz targets. Generators either save files with the project's
 * writers into a scratch folder and read them back as bytes, or assemble text and archives in
 * memory. Inputs that also serve as templates are built on first use and kept in function-local
 * statics behind accessors. seeds_of turns a target name into its inputs: complete files or
 * messages for some targets, and for others a few choice bytes that pick a template by index.
 * Those bytes must match the order in which a target reads them, starting from the end of the
 * input.
 */
#include "tests/fuzz/seeds.hpp"

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <fuzzer/FuzzedDataProvider.h>
#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/io/draping_input.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "quobin/kelvo/rst_file.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/registry_model_builder.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "tests/fuzz/archive_models.hpp"
#include "tests/fuzz/solid_plate.hpp"
#include "tests/fuzz/targets.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"
#include "vexa/common/worker/request.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

namespace kest_fuzz {

namespace {

namespace fs = boost::filesystem;
using tamrel::csm::ModelGraph;

/// The writers write files: each writes into a folder of its own in the
/// temporary directory, removed afterwards (a killed run must not leave
/// files in the working tree).
class ScratchDir {
public:
  // Each percent sign becomes a random hexadecimal digit, eight in all, so runs side by side are
  // very unlikely to share a folder that one of them then deletes.
  ScratchDir() : path_(fs::temp_directory_path() / fs::unique_path("kest-fuzz-seed-%%%%-%%%%")) {
    fs::create_directories(path_);
  }
  // The error_code overload reports a failed removal instead of throwing. A destructor is noexcept
  // by default, so an exception here would end the process; a failure just leaves the folder
  // behind.
  ~ScratchDir() {
    boost::system::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would name the same folder, and the first of the two to be destroyed would delete it
  // while the other still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened throws, while an empty one gives an empty vector.
std::vector<char> file_bytes(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The writer takes a path, so the graph goes through the disk: it is saved under dir and its bytes
// are read back. The name serves as file stem, writer argument and seed name, so calls that share
// a dir need different names to keep their files apart. Without matfile the writer receives an
// empty path.
Seed saved_model(const std::string& name, ModelGraph& graph, bool cache, const ScratchDir& dir,
                 const fs::path& matfile = {}) {
  const fs::path file = dir.path() / (name + ".kesth5");
  tamrel::io::kesth5::save_graph_kesth5(graph, file, name, cache, matfile);
  return {name, file_bytes(file)};
}

std::vector<Seed> make_model_file_seeds() {
  // Must outlive every save and read below. The seeds hold copies of the bytes and no paths, so
  // the folder can go when the function returns.
  const ScratchDir dir;
  std::vector<Seed> seeds;
  {
    // One object of every stored type: look-up-table bodies and paths.
    kest::fixtures::RegistryModel model;
    kest::fixtures::build_registry_model(model, dir.path() / "files", 0);
    // The same graph is saved twice, first with the cached section and a material file path, then
    // with neither, so the two seeds differ in what is stored and not in the model.
    seeds.push_back(saved_model("registry_cache", model.graph, true, dir, dir.path() / "m.xml"));
    seeds.push_back(saved_model("registry", model.graph, false, dir));
  }
  {
    kest::fixtures::PlateOptions options;
    options.derived_plies = true;
    auto plate = kest::fixtures::make_plate(options);
    kest::fixtures::number_objects(plate.graph);
    seeds.push_back(saved_model("plate_cache", plate.graph, true, dir));
  }
  return seeds;
}

/// A request for `method` over the plate of 4-node shells.
std::string request_text(const std::string& id, const std::string& method,
                         const std::string& params) {
  // The arguments are pasted in without escaping, so id and method must not contain quotes and
  // params must be a complete JSON value. The two scope paths cover a file URL without a host and
  // one with localhost and an escaped space. worker_request_seeds searches for the text "[1,2]" in
  // the result, so keep the two in step.
  return R"({"id":")" + id + R"(","method":")" + method + R"(","params":)" + params +
         R"(,"scopes":[{"elements":[1,2],"name":"s","data_sources":{"kesth5_file":["file:///models/plate.kesth5"],"assembly_mapping_file":["file://localhost/models/map%20a.h5"]}}],"inputs":{"rst_strain":["file:///data/strain.h5"],"rst_stress":["file:///data/stress.h5"],"rst_temperature":[""]}})";
}

// Writes one record per layer and point, element after element, with pointers holding the index of
// each element's first record. With one layer and elements of 4 and 3 points, the pointers are 0
// and 4, the counts 1 and 1, and there are 7 records.
std::vector<char> write_archive(const ArchiveModel& model, const std::string& input,
                                std::uint32_t layers) {
  std::vector<std::uint32_t> pointers, counts;
  std::vector<kest::vexa::Vec6> records;
  for (std::size_t e = 0; e < model.labels.size(); ++e) {
    // Taken before this element's records are appended; afterwards the size would be the start of
    // the next element.
    pointers.push_back(static_cast<std::uint32_t>(records.size()));
    counts.push_back(layers);
    for (std::uint32_t k = 0; k < layers * model.points[e]; ++k) {
      kest::vexa::Vec6 v;
      // Only the first component varies. It restarts at 1 for each element and grows by 1 per
      // record, so neighbouring records differ and a mixed-up order shows.
      v << 1.0 + k, -2.0, 0.5, 3.0, 0.0, -1.0;
      records.push_back(v);
    }
  }
  ::vexa::common::bulkdata::Hdf5OArchive oa;
  kest::vexa::write_unsigned_dataset(oa, "element_scope", model.labels);
  kest::vexa::write_unsigned_dataset(oa, "element_data_pointer", pointers);
  kest::vexa::write_unsigned_dataset(oa, "element_num_layers", counts);
  // Temperature is a scalar, so the first component of each record is stored as an n by 1 dataset.
  // It thereby shares the record order, and so the pointers, of the six-component inputs.
  if (input == "temperature") {
    std::vector<double> values;
    for (const auto& r : records) values.push_back(r[0]);
    const hsize_t dims[2] = {values.size(), 1};
    kest::vexa::write_double_dataset(oa, input, 2, dims, values.data());
  } else {
    kest::vexa::write_double_dataset(oa, input, records);
  }
  const std::uint32_t unit_system = 6;
  // The unit system is written as a dataset of rank 1 with a single entry, which is why a
  // dimension is passed by address.
  const hsize_t one = 1;
  kest::vexa::write_unsigned_dataset(oa, "unit_system", 1, &one, &unit_system);
  return oa.finish();
}

std::vector<ArchiveTemplate> make_archive_templates() {
  std::vector<ArchiveTemplate> templates;
  // The order is part of the contract with seeds_of, which names templates by index: three per
  // kind, strain, stress, temperature. Index 4, for example, is the stress archive of the second
  // kind.
  for (const auto kind : archive_element_kinds()) {
    const ArchiveModel model = archive_model(kind);
    for (const char* input : {"strain", "stress", "temperature"})
      templates.push_back({kind, input, write_archive(model, input, 1)});
  }
  return templates;
}

/// The strain task's input over every node of `model`, in millimetres.
std::vector<char> write_deformations(const ArchiveModel& model) {
  const ModelGraph& g = *model.graph;
  std::vector<std::uint32_t> labels;
  std::vector<kest::vexa::Vec6> deformations;
  // Vertices of other types are skipped. Labels and deformations are appended together, so entry i
  // of one dataset belongs to entry i of the other.
  for (std::uint64_t vd = 0; vd < num_vertices(g); ++vd) {
    if (g[vd].type() != tamrel::csm::entity_base::NODE) continue;
    labels.push_back(g[vd].get_raw<tamrel::csm::Node>()->label());
    kest::vexa::Vec6 v;
    // Read after the label was appended, so k counts from 1. The first node gets 0.001, -0.002,
    // 0.0005, 0.001, 0 and -0.001, and no node has an all-zero deformation.
    const double k = static_cast<double>(labels.size());
    v << 1e-3 * k, -2e-3 * k, 5e-4, 1e-3, 0.0, -1e-3 * k;
    deformations.push_back(v);
  }
  ::vexa::common::bulkdata::Hdf5OArchive oa;
  kest::vexa::write_unsigned_dataset(oa, "node_scope", labels);
  kest::vexa::write_double_dataset(oa, "deformation", deformations);
  const std::uint32_t unit_system = 6;
  const hsize_t one = 1;
  kest::vexa::write_unsigned_dataset(oa, "unit_system", 1, &one, &unit_system);
  return oa.finish();
}

std::vector<TaskTemplate> make_task_templates() {
  std::vector<TaskTemplate> templates;
  // The stress task reuses the strain archives, and there is one of those per kind. With K kinds,
  // templates 0 to K-1 are therefore stress inputs and K to 2K-1 are strain inputs, both in the
  // order of archive_element_kinds.
  for (const auto& t : archive_templates())
    if (t.input == "strain") templates.push_back({t.kind, true, t.image});
  for (const auto kind : archive_element_kinds())
    templates.push_back({kind, false, write_deformations(archive_model(kind))});
  return templates;
}

std::vector<ResultFileTemplate> make_result_file_templates() {
  const ScratchDir dir;
  const auto model = kest::fixtures::make_result_import_model();
  std::vector<ResultFileTemplate> templates;
  // Both rounds write to the same path, so the bytes are copied out before the next write. The
  // unshifted file comes first and has index 0, the renumbered one index 1.
  for (const bool renumbered : {false, true}) {
    const fs::path file = dir.path() / "job.rst";
    quobin::kelvo::write_rst_file(
        file, kest::fixtures::make_result_import_rst(model, renumbered ? result_label_offset : 0));
    templates.push_back({renumbered, file_bytes(file)});
  }
  return templates;
}

std::vector<Seed> make_mesh_mapping_templates() {
  const ScratchDir dir;
  const auto model = kest::fixtures::make_result_import_model();
  std::vector<Seed> templates;
  const fs::path all = dir.path() / "all.h5";
  kest::fixtures::write_result_import_mapping(model, all, result_label_offset);
  templates.push_back({"renumbered", file_bytes(all)});
  // Elements alone, two of them on one assembly label.
  tamrel::io::h5::LabelMap elements, nodes;
  // Only the elements map is filled; nodes stays empty and is passed to the writer like that,
  // which gives a mapping without any node labels.
  for (const auto& [kind, vd] : model.elements) {
    const std::uint32_t label = model.label(kind);
    elements[label] = label + result_label_offset;
  }
  // Gives the first entry the target of the second. If these are labels 1 and 2, both now map to
  // 50002 and nothing maps to 50001. With fewer than two entries there is no second one to read,
  // hence the check.
  if (elements.size() >= 2) elements.begin()->second = std::next(elements.begin())->second;
  const fs::path some = dir.path() / "elements.h5";
  tamrel::io::h5::write_mesh_mapping(some, elements, nodes);
  templates.push_back({"elements_only", file_bytes(some)});
  return templates;
}

std::vector<Seed> make_solid_model_cache_templates() {
  const ScratchDir dir;
  const SolidPlate plate = make_solid_plate();
  // The three layouts start from default options, and the first keeps them. The names become file
  // names and seed names, so they must stay distinct.
  std::vector<std::pair<std::string, kest::fixtures::CacheWriteOptions>> layouts(3);
  layouts[0].first = "plain";
  layouts[1].first = "variable_title_reversed";
  layouts[1].second.variable_length_title = true;
  layouts[1].second.reversed_members = true;
  layouts[1].second.extra_member = true;
  layouts[2].first = "wide_labels_float_coordinates";
  layouts[2].second.u64_labels = true;
  layouts[2].second.float_coordinates = true;
  std::vector<Seed> templates;
  for (const auto& [name, options] : layouts) {
    const fs::path file = dir.path() / (name + ".h5");
    kest::fixtures::write_solid_model_cache(file.string(), {plate.cache}, options);
    templates.push_back({name, file_bytes(file)});
  }
  return templates;
}

}  // namespace

// A function-local static is initialised once, on the first call and safely across threads; if
// building throws, the next call tries again. The reference stays valid until the program exits,
// and the contents do not change, so an index keeps meaning the same template.
const std::vector<Seed>& mesh_mapping_templates() {
  static const std::vector<Seed> templates = make_mesh_mapping_templates();
  return templates;
}

const std::vector<Seed>& solid_model_cache_templates() {
  static const std::vector<Seed> templates = make_solid_model_cache_templates();
  return templates;
}

std::vector<Seed> nodal_listing_pair_seeds() {
  // Rotations for some nodes, in another order, and one the model lacks.
  const std::string translations =
      " PRINT U    NODAL SOLUTION PER NODE\n\n"
      "    NODE       UX           UY           UZ\n"
      "    1001   0.10000E-02 -.25000E+01  0.0000\n"
      "    1002   1.0000       2.0000       3.0000\n"
      "    1003   4.0000       5.0000       6.0000\n";
  // Node 1003 comes before 1001 and node 1002 has no row, so rotations have to be matched to
  // translations by label. Pairing by row would give node 1001 the rotations of 1003.
  const std::string rotations =
      " PRINT ROT  NODAL SOLUTION PER NODE\n\n"
      "    NODE       ROTX         ROTY         ROTZ\n"
      "    1003   0.7000       0.8000       0.9000\n"
      "    1001   1.5E-03      2.0000      -3.0000\n"
      "    99999  1.0          1.0          1.0\n";
  const std::string one_rotation =
      "NODE ROTX ROTY ROTZ\n"
      "1002 90 0 0\n";
  // The separator is built as a string of one NUL character. Adding the literal "\0" instead would
  // append nothing, because a C string ends at its first NUL, and the two listings would run
  // together.
  return {{"pair", bytes_of(translations + std::string(1, '\0') + rotations)},
          {"one_rotation", bytes_of(translations + std::string(1, '\0') + one_rotation)}};
}

const std::vector<Seed>& model_file_seeds() {
  static const std::vector<Seed> seeds = make_model_file_seeds();
  return seeds;
}

std::vector<Seed> material_document_seeds() {
  const ScratchDir dir;
  ModelGraph graph;
  // Set before any material is added, as the same graph serves every document written in the loop
  // below.
  orvo::graph::graph_property_traits<ModelGraph>::get(graph).unit_system =
      boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system("MPA"));
  std::vector<Seed> seeds;
  const std::vector<std::pair<std::string, boost::shared_ptr<tamrel::csm::OrthotropicMaterial>>>
      materials = {{"t300_5208", kest::fixtures::t300_5208()},
                   {"woven", kest::fixtures::woven_fabric()},
                   {"isotropic", kest::fixtures::isotropic_metal()},
                   {"core", kest::fixtures::honeycomb_core()}};
  // The graph is shared by all rounds, so the documents hold one, two, three and then four
  // materials, and their contents depend on the order of this list.
  for (const auto& [name, material] : materials) {
    // Each document adds one more material to those before it.
    const auto vd = orvo::graph::add_vertex(graph, material, true);
    // Hands the material the descriptor of the vertex that now holds it, before the document is
    // written.
    material->vd_cache(vd);
    const fs::path file = dir.path() / (name + ".xml");
    tamrel::io::mat_ledger::write_materials(file, graph);
    seeds.push_back({name, file_bytes(file)});
  }
  return seeds;
}

std::vector<Seed> worker_request_seeds() {
  std::vector<Seed> seeds;
  const std::string criteria =
      R"({"criteria":{"max_stress":{"active":true},"tsai_wu":{"active":true,"dim":3},"puck":{"active":true,"wf":0.5},"cuntze":{"active":true,"fracture_plane_angle":53},"larc":{"active":true,"cfps ":true,"wf_lft ":0.9}}})";
  seeds.push_back({"failure", bytes_of(request_text(
                                  "f1", "kest_composite_failure",
                                  R"({"failure_criteria_definition":)" + criteria +
                                      R"(,"stress_strain_eval_mode":"rst_file","measure":"inverse_reserve_factor"})"))});
  seeds.push_back({"stress", bytes_of(request_text("s1", "kest_stress",
                                                   R"({"components":["s1","s12"],"stress_strain_eval_mode":"rst_file"})"))});
  const std::string eval_mode = R"({"stress_strain_eval_mode":"rst_file"})";
  seeds.push_back({"strain", bytes_of(request_text("e1", "kest_strain", eval_mode))});
  // Two frames in one input, as the worker may receive them back to back.
  std::string two = request_text("a", "kest_strain", eval_mode);
  // The NUL marks the end of the first request. It is added as a character, since appending "\0"
  // as a C string would add nothing.
  two.push_back('\0');
  two += request_text("b", "kest_stress", eval_mode);
  seeds.push_back({"two_frames", bytes_of(two)});
  // A scope of many labels, which the worker reads beside the JSON tree.
  std::string many = request_text("m", "kest_strain", eval_mode);
  // Builds the list "[1,2,3" and so on up to 100 without its closing bracket, which is added in
  // the replacement below.
  std::string labels = "[1";
  for (int label = 2; label <= 100; ++label) labels += "," + std::to_string(label);
  // Swaps the five characters of "[1,2]" for the long list. If request_text no longer contained
  // that text, find would return npos and replace would throw std::out_of_range, so a mismatch
  // does not pass unnoticed.
  many.replace(many.find("[1,2]"), 5, labels + "]");
  seeds.push_back({"many_labels", bytes_of(many)});
  // The framework's own example requests.
  const fs::path requests = fs::path(KEST_FUZZ_SOURCE_DIR) / "tests" / "worker" / "requests";
  for (const auto& entry : fs::directory_iterator(requests))
    if (entry.path().extension() == ".json")
      seeds.push_back({entry.path().stem().string(), file_bytes(entry.path())});
  return seeds;
}

// Used by archive_seeds, seeds_of and make_task_templates, so the archives are written once per
// process and then copied or indexed.
const std::vector<ArchiveTemplate>& archive_templates() {
  static const std::vector<ArchiveTemplate> templates = make_archive_templates();
  return templates;
}

// The name joins the numeric kind and the input, which keeps the three archives of one kind apart.
std::vector<Seed> archive_seeds() {
  std::vector<Seed> seeds;
  for (const auto& t : archive_templates())
    seeds.push_back({std::to_string(t.kind) + "_" + t.input, t.image});
  return seeds;
}

const std::vector<TaskTemplate>& task_templates() {
  static const std::vector<TaskTemplate> templates = make_task_templates();
  return templates;
}

const std::vector<ResultFileTemplate>& result_file_templates() {
  static const std::vector<ResultFileTemplate> templates = make_result_file_templates();
  return templates;
}

std::vector<Seed> nodal_listing_seeds() {
  // The three formats as their solvers print them; labels are the model's.
  std::string field_report =
      std::string(1, '\0') +
      "Field Output reported at nodes for part: SHELL-1\n\n"
      "            Node           U.U1           U.U2           U.U3         UR.UR1         UR.UR2         UR.UR3\n"
      "           Label          @Loc 1         @Loc 1         @Loc 1         @Loc 1         @Loc 1         @Loc 1\n"
      "--------------------------------------------------------------------------------------------------------\n"
      "            1001     1.00000E-03    2.00000E-03    3.00000E-03    4.00000E-03    5.00000E-03    6.00000E-03\n"
      "            1002    -.25000E+01     0.0            0.0            0.0            0.0            1.0\n\n"
      "  Minimum           -2.5            0.0            0.0            0.0            0.0            6.0E-03\n";
  // The row of node 1002 stops after the translations and is shorter than its header. The closing
  // summary starts with NODE again and is followed by labels, so it looks much like the start of
  // another table.
  std::string listing =
      std::string(1, '\1') +
      " PRINT U    NODAL SOLUTION PER NODE\n\n  LOAD STEP=     1  SUBSTEP=     1\n\n"
      "    NODE       UX           UY           UZ           ROTX         ROTY         ROTZ\n"
      "    1001   0.10000E-02 -.25000E+01  0.0000       1.5E-03     2.0000      -3.0000\n"
      "    1002   1.0000       2.0000       3.0000\n\n"
      " MAXIMUM ABSOLUTE VALUES\n NODE       1001         1001         1002\n";
  // Node 1001 appears on both pages, with T1 of 0.001 under subcase 1 and 31.0 under subcase 2, so
  // the two results must not be taken for one table. The 1 or 0 in the first column of the heading
  // lines is print control, not data.
  std::string f06 =
      std::string(1, '\2') +
      "1    KEST TEST JOB                                  DECEMBER  14, 2026  NASTRAN    PAGE     1\n"
      "0                                                                           SUBCASE 1\n"
      "                                             D I S P L A C E M E N T   V E C T O R\n"
      "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
      "          1001      G      1.000000E-03   2.000000E-03   3.000000E-03   0.0            0.0            0.0\n"
      "          1002      G     -.250000E+01    0.0            0.0            0.0            0.0            1.0E+00\n"
      "1    KEST TEST JOB                                                                 PAGE     2\n"
      "      LOAD FACTOR = 5.000000E-01                                            SUBCASE 2\n"
      "                                             D I S P L A C E M E N T   V E C T O R\n"
      "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
      "          1001      G      31.0           0.0            0.0            0.0            0.0            0.0\n";
  return {{"field_report", bytes_of(field_report)},
          {"listing", bytes_of(listing)},
          {"f06", bytes_of(f06)}};
}

std::vector<Seed> draping_text_seeds() {
  // The result rows run 30, 20, 10 while the elements run 10, 20, 30, so results have to be
  // matched by label. The second number of an element row is its node count, as in the two-node
  // flat element 5.
  return {{"three_elements",
           bytes_of("Name, \"D\"\nId, \"D.1\"\nNodeBlock\n1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n"
                    "\nElementBlock\n10, 3, 1, 2, 3\n20, 3, 1, 3, 4\n30, 3, 2, 3, 4\n"
                    "\nResultBlock\n30, 1, 0, 0, 0, 1, 0, 0.5\n20, 0, 1, 0, -1, 0, 0, 0.75\n"
                    "10, 0, 0, 1, 1, 0, 0, 1\n"
                    "\nFlatWrapNodeBlock\n1, 0, 0\n2, 1, 0\n\nFlatWrapElementBlock\n5, 2, 1, 2\n")}};
}

std::vector<Seed> draping_solver_seeds() {
  using orvo::linalg::Vector3;
  // The shapes of the solver's own tests, small: the grid (a, b) placed on a
  // plate, a cylinder about y and a sphere from its pole.
  auto input = [](int n, const std::function<Vector3(double, double)>& place, const Vector3& seed,
                  const Vector3& normal, std::vector<double> k, double h) {
    tamrel::io::DrapingNodeMap nodes;
    tamrel::io::DrapingElementMap elements;
    // Numbers the (n+1) by (n+1) nodes from 1, row by row. For n = 3, (0, 0) is 1, (3, 0) is 4,
    // (0, 1) is 5 and (3, 3) is 16.
    auto label = [&](int a, int b) { return static_cast<unsigned>(b * (n + 1) + a + 1); };
    for (int b = 0; b <= n; ++b)
      for (int a = 0; a <= n; ++a) nodes[label(a, b)] = place(a, b);
    // Makes n by n quadrilaterals, their corners taken in a loop around the cell. For n = 3,
    // element 1 is {1, 2, 6, 5} and element 9 is {11, 12, 16, 15}.
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        elements[static_cast<unsigned>(b * n + a + 1)] = {label(a, b), label(a + 1, b), label(a + 1, b + 1),
                                                          label(a, b + 1)};
    return bytes_of(tamrel::io::get_draping_input_data("Ply", "P.1", "Fabric", "F.1", k, seed, Vector3(1, 1, 0),
                                                       normal, Vector3::UnitX(), h, nodes, elements, ""));
  };
  const double pi = 3.14159265358979323846;
  return {{"plate", input(3, [](double a, double b) { return Vector3(a, b, 0); }, Vector3(0.1, 0.1, 0),
                          Vector3::UnitZ(), {1, 0, 0}, 0.5)},
          {"cylinder", input(4, [&](double a, double b) -> Vector3 {
             // With a from 0 to 4, t runs from -pi/8 to pi/8 and is 0 at a = 2, so the patch of
             // radius 2 is symmetric about its top line at z = 2.
             const double t = (a - 2) * pi / 16;
             return Vector3(2 * std::sin(t), 0.5 * b, 2 * std::cos(t));
           }, Vector3(0.2, 1.1, 2), Vector3::UnitZ(), {1, 0.5, 0}, 0.3)},
          {"dome", input(5, [&](double a, double b) -> Vector3 {
             // With a and b from 0 to 5, x and y run from -1 to 1, so the root's argument is at
             // least 2. The height is the root minus 1: 1 at the pole and about 0.414 at the
             // corners. The pole is the seed point and lies inside the middle element, as the
             // nearest nodes are at x and y of 0.2 either way.
             const double x = 0.4 * a - 1, y = 0.4 * b - 1;
             return Vector3(x, y, 0) + (std::sqrt(4.0 - x * x - y * y) - 2) * Vector3::UnitZ() + Vector3(0, 0, 1);
           }, Vector3(0, 0, 1), Vector3::UnitZ(), {1, 0, 1}, 0.2)}};
}

namespace {

/// The vertex rows and the edge rows of the model file's type registry, by
/// their place in it.
struct RegistryRows {
  // These are positions in the registry. A choice read from the input is a position in one of
  // these vectors and needs this extra step to become a registry row.
  std::vector<std::size_t> vertex, edge;
};

const RegistryRows& registry_rows() {
  static const RegistryRows rows = [] {
    RegistryRows r;
    const auto& registry = tamrel::io::kesth5::type_registry<ModelGraph>();
    // Rows are visited in ascending order and everything that is not a vertex counts as an edge.
    // The seed builder and resave_choices share this split, so both give a choice the same
    // meaning.
    for (std::size_t k = 0; k < registry.size(); ++k)
      (registry[k].kind == tamrel::io::kesth5::ObjectKind::vertex ? r.vertex : r.edge).push_back(k);
    return r;
  }();
  return rows;
}

/// Appends to `choices`, in the order they are read, the bytes that make
/// `FuzzedDataProvider::ConsumeIntegralInRange(0, range)` give `value`: it
/// reads from the input's end, most significant byte first.
void push_choice(std::vector<char>& choices, std::uint64_t range, std::uint64_t value) {
  std::size_t bytes = 0;
  // Counts the bytes the provider will take: none for range 0, one up to 255, two from 256. The
  // limit of 64 also keeps the shift within the width of the type.
  for (unsigned offset = 0; offset < 64 && (range >> offset) > 0; offset += 8) ++bytes;
  // Range 300 and value 258 give the bytes 1 and 2. The provider reduces what it reads modulo
  // range + 1, so a value above range would come back as a different one.
  for (std::size_t k = bytes; k-- > 0;) choices.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
}

/// Seeds of two vertex rows and an edge row each, the cached section
/// saved, so that the corpus starts with every stored type: vertex row k
/// with the next one, and edge row k, both taken round when one kind has
/// fewer rows. Named "row_<vertex row>_edge_<edge row>".
std::vector<Seed> model_file_resave_seeds() {
  const RegistryRows& rows = registry_rows();
  // There must be at least one vertex row, as nv is used as a divisor below. ne may be 0, in which
  // case the seeds have no edge.
  const std::size_t nv = rows.vertex.size(), ne = rows.edge.size();
  std::vector<Seed> seeds;
  for (std::size_t k = 0; k < std::max(nv, ne); ++k) {
    // Collected in reading order and reversed when the seed is stored, because the provider takes
    // its first choice from the last byte. After the first entry, the order must be that of the
    // reads in resave_choices.
    std::vector<char> choices;
    push_choice(choices, 255, 1);  // the cached section saved
    push_choice(choices, 4, k % 5);
    // The provider draws a bool from a full byte and keeps its lowest bit, hence the range of 255
    // for a value of 0 or 1.
    push_choice(choices, 255, k % 2);
    // The provider adds the lower bound of 1 to this offset, so 1 here means two rows.
    push_choice(choices, 2, 1);  // two vertex rows
    push_choice(choices, nv - 1, k % nv);
    push_choice(choices, nv - 1, (k + 1) % nv);
    // 0 stands for no edge, so edge rows are counted from 1. With 5 vertex and 3 edge rows, k = 4
    // takes vertex entries 4 and 0 and writes 2 here, for edge entry 1.
    push_choice(choices, ne, ne == 0 ? 0 : 1 + k % ne);
    // No edits: nothing left to read.
    seeds.push_back({"row_" + std::to_string(rows.vertex[k % nv]) + "_edge_" +
                         (ne == 0 ? std::string("none") : std::to_string(rows.edge[k % ne])),
                     std::vector<char>(choices.rbegin(), choices.rend())});
  }
  return seeds;
}

}  // namespace

// The order and ranges of these reads define the input format, so a change here must be made in
// model_file_resave_seeds as well. When the input runs out, the provider returns the lower bound:
// run 0, no document and the first vertex row.
ResaveChoices resave_choices(FuzzedDataProvider& input) {
  const RegistryRows& rows = registry_rows();
  ResaveChoices choices;
  choices.run = input.ConsumeIntegralInRange<int>(0, 4);
  choices.material_document = input.ConsumeBool();
  const int n = input.ConsumeIntegralInRange<int>(1, 3);
  for (int k = 0; k < n; ++k)
    choices.rows.insert(rows.vertex[input.ConsumeIntegralInRange<std::size_t>(0, rows.vertex.size() - 1)]);
  // Read even when unused, so that the bytes after it keep their meaning.
  const std::size_t edge = input.ConsumeIntegralInRange<std::size_t>(0, rows.edge.size());
  // rows is a set, so drawing the same vertex row twice leaves one entry. An edge row is added
  // only with two different vertex rows present; the value e picks entry e - 1.
  if (edge > 0 && choices.rows.size() >= 2) choices.rows.insert(rows.edge[edge - 1]);
  return choices;
}

// Targets that take whole inputs return at once; the others fall through to the template count. An
// unknown name matches nothing and yields an empty list without an error.
std::vector<Seed> seeds_of(const std::string& name) {
  if (name == "model_file_bytes") return model_file_seeds();
  if (name == "material_document") return material_document_seeds();
  if (name == "worker_request") return worker_request_seeds();
  if (name == "archive_bytes") return archive_seeds();
  if (name == "draping_text") return draping_text_seeds();
  if (name == "draping_solver") return draping_solver_seeds();
  if (name == "nodal_listing") return nodal_listing_seeds();
  if (name == "nodal_listing_pair") return nodal_listing_pair_seeds();
  if (name == "cad_file") return cad_file_seeds();
  if (name == "model_file_resave") return model_file_resave_seeds();
  if (name == "result_file_bytes") {
    std::vector<Seed> seeds;
    for (const auto& t : result_file_templates()) {
      // The target renumbers an input of odd length.
      std::vector<char> image = t.image;
      // The parity of the length has to agree with the flag, and one zero byte at the end flips it
      // when it does not. An image of 4096 bytes stays as it is when plain and grows to 4097 when
      // renumbered.
      if ((image.size() % 2 == 1) != t.renumbered) image.push_back(0);
      seeds.push_back({t.renumbered ? "renumbered" : "plain", image});
    }
    return seeds;
  }
  // The structured targets read their choices from the end of the input:
  // no edits (0) on template k.
  std::size_t n = 0;
  if (name == "model_file") n = model_file_seeds().size();
  if (name == "archive_readers") n = archive_templates().size();
  if (name == "result_file") n = result_file_templates().size();
  if (name == "mesh_mapping") n = mesh_mapping_templates().size();
  if (name == "solid_model_cache") n = solid_model_cache_templates().size();
  if (name == "task_inputs") n = task_templates().size();
  std::vector<Seed> seeds;
  // Read from the back, the input gives k first, then the 0, then the extra byte some targets
  // have. The index is a single byte, so this works for up to 256 templates; beyond that the
  // provider would take two bytes for it.
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<char> input;
    if (name == "archive_readers") input.push_back(0);  // mode 0
    // Both stages of the stress task, the solver's point order (the 0
    // below).
    if (name == "task_inputs") input.push_back(2);
    // Stresses and strains read, of the last set (the 0 below).
    if (name == "result_file") input.push_back(1);
    input.push_back(0);
    input.push_back(static_cast<char>(k));
    seeds.push_back({"template_" + std::to_string(k), input});
  }
  return seeds;
}

}  // namespace kest_fuzz
