// Every target over its committed regression inputs and over seeds made
// now by the project's writers; each seam's in-memory entry against its
// path entry.

#include <gtest/gtest.h>

#include <H5Cpp.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <boost/filesystem.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/io/assembly_renumbering.hpp"
#include "tamrel/src/io/load_nodal_results.hpp"
#include "quobin/kelvo/nodal_result_parser.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "tests/fuzz/solid_plate.hpp"
#include "vexa/cpp/kest/vexa/solid_model_cache_instances.hpp"
#include "vexa/cpp/kest/vexa/strain_task.hpp"
#include "vexa/cpp/kest/vexa/stress_task.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"
#include "tamrel/src/io/kesth5/section_instances.hpp"
#include "tamrel/src/io/load_draping_results.hpp"
#include "tamrel/src/io/load_kelvo_rst_results.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/draping/drape.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tests/fuzz/archive_models.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/h5_image.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"
#include "vexa/common/worker/request.hpp"
#include "vexa/common/worker/transform.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace {

namespace fs = boost::filesystem;
using kest_fuzz::ContractViolation;

// The readers log every step; none of it belongs in the test output.
const bool logs_silenced = (kest_fuzz::silence_logs(), true);
using tamrel::csm::ModelGraph;

/// Runs `target` on `input`: a refusal passes, anything else fails.
void expect_contract_kept(kest_fuzz::Target target, const std::vector<char>& input) {
  // The two handlers can't overlap, because ContractViolation does not derive from std::exception:
  // a refusal lands in the empty first handler, a changed graph in the second, which fails the
  // test with its message. An exception of some other type leaves the function and is reported by
  // the test framework. A plain return passes too.
  try {
    target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  } catch (const std::exception&) {
  } catch (const ContractViolation& violation) {
    ADD_FAILURE() << violation.what;
  }
}

// Opened in binary mode so that no platform translates line endings; the targets must see the
// exact bytes, NULs included. An empty file gives an empty vector, which is a legitimate input.
std::vector<char> file_bytes(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A folder below the test's working folder, removed afterwards.
struct Scratch {
  // The member initializer runs before the constructor body, so the name is fixed by the time the
  // folder is created. Each percent sign becomes a random hex digit, which keeps tests running
  // side by side in one working folder apart.
  fs::path path = fs::current_path() / fs::unique_path("fuzz-test-%%%%-%%%%");
  Scratch() { fs::create_directories(path); }
  // Deletes the folder with all it holds. The tests declare their Scratch before their archives
  // and HDF5 handles, so it is destroyed after them and no file is removed while still held open.
  // Keep that order in new tests.
  ~Scratch() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::vector<char>& bytes) const {
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before its path is returned; a reader given the path sees all the bytes. Writing
    // the same name again replaces the earlier content, as the tests that loop over seeds with a
    // fixed name rely on.
    std::ofstream(( path / name).string(), std::ios::binary).write(bytes.data(), bytes.size());
    return path / name;
  }
};

// The folder name ties an input to its target: a file below regressions/<target name> is run
// through that target alone. A refusal is a pass here, so an input that once failed may stay
// whether it now loads or is refused.
TEST(FuzzRegressions, CommittedInputsKeepTheContract) {
  const fs::path root = fs::path(KEST_FUZZ_SOURCE_DIR) / "tests" / "fuzz" / "regressions";
  for (const auto& target : kest_fuzz::all_targets()) {
    const fs::path dir = root / target.name;
    // A target without committed inputs has no folder, and that is not an error.
    if (!fs::is_directory(dir)) continue;
    // The CAD readers' committed crashes are the kernel's: they replay
    // through the reader program, which turns them into refusals.
    const kest_fuzz::Target run =
        std::string(target.name) == "cad_file" ? kest_fuzz::cad_file_contained : target.run;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() == "README.md") continue;
      // Names the input file in the failure message, as the violation's own text does not say
      // which input caused it.
      SCOPED_TRACE(entry.path().string());
      expect_contract_kept(run, file_bytes(entry.path()));
    }
  }
}

// Stricter than the committed inputs' test: here a refusal fails as well, since a seed that is
// turned away at the start gives the fuzzer nothing to build on. It can only see what a target
// lets out; a target that swallows refusals passes whatever its seed does. The targets run
// directly, cad_file included, without the detour through the reader program.
TEST(FuzzRegressions, SeedsLoadWithoutError) {
  for (const auto& target : kest_fuzz::all_targets()) {
    const auto seeds = kest_fuzz::seeds_of(target.name);
    // Without this check a target with no seeds would pass, as the loop below would have nothing
    // to run.
    EXPECT_FALSE(seeds.empty()) << target.name;
    for (const auto& [name, bytes] : seeds) {
      SCOPED_TRACE(std::string(target.name) + " " + name);
      EXPECT_NO_THROW(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
  }
}

// The resave seeds pick the stored types they are named after, read to
// their last byte, and together hold every type the model file stores: the
// corpus starts from each of them.
TEST(FuzzRegressions, ResaveSeedsHoldEveryStoredType) {
  // Union over all seeds of the type rows they picked; a row held by several seeds counts once.
  std::set<std::size_t> held;
  for (const auto& [name, bytes] : kest_fuzz::seeds_of("model_file_resave")) {
    SCOPED_TRACE(name);
    // Replays the target's own reads. The provider hands out values in call order, so the flag has
    // to be consumed before the choices; swapping the two calls would decode different rows from
    // the same bytes.
    FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    input.ConsumeBool();  // whether the cached section is saved, as the target reads it
    const kest_fuzz::ResaveChoices choices = kest_fuzz::resave_choices(input);
    // Nothing may be left over: a seed with bytes to spare would mean that the writer of the seeds
    // and resave_choices no longer agree on the layout.
    EXPECT_EQ(input.remaining_bytes(), 0u);
    // The row is the number after the first underscore of the seed's name: for a name like seed_12
    // the text from position 5 on is 12, so row 12 must be among the choices. Parsing stops at the
    // first character that is not a digit, so a further suffix does no harm, but a name without a
    // number there throws and fails the test.
    EXPECT_EQ(choices.rows.count(std::stoul(name.substr(name.find('_') + 1))), 1u);
    // The named row must come with at least one other.
    EXPECT_GE(choices.rows.size(), 2u);
    held.insert(choices.rows.begin(), choices.rows.end());
  }
  // Compares a count, not the rows themselves. A type added to the registry makes this fail until
  // a seed picks it.
  EXPECT_EQ(held.size(), tamrel::io::kesth5::type_registry<ModelGraph>().size());
}

// The request and archive targets take refusals in their stride, so their
// seeds are checked here to pass each reader.
TEST(FuzzRegressions, RequestSeedsAreAdmittedAndBuildTheirTasks) {
  // One scheduler serves the tasks of all seeds. Nothing below is caught, so a frame that a parser
  // refuses fails the test through its exception.
  const auto scheduler = std::make_shared<::vexa::common::jsonrpc::IOServiceTaskScheduler>(2);
  for (const auto& [name, bytes] : kest_fuzz::worker_request_seeds()) {
    SCOPED_TRACE(name);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t start = 0;
    // Walks the frames, which are separated by NUL bytes. For ab, NUL, cd (size 5) the frames are
    // [0, 2) and [3, 5); start then becomes 6 and the loop ends. Because the test is <= and not <,
    // an empty text or a NUL at the very end still gives one last frame of length 0 to the parser.
    while (start <= text.size()) {
      std::size_t end = text.find('\0', start);
      // The last frame has no NUL after it and runs to the end of the text.
      if (end == std::string::npos) end = text.size();
      const auto message = ::vexa::common::worker::parse_json_object(text.data() + start, end - start);
      const auto proxy = ::vexa::common::worker::parse_request(message);
      // Only these three methods are handed to the task factory; a request with another method is
      // checked as far as parsing and no further.
      if (proxy->method == "kest_composite_failure" || proxy->method == "kest_stress" ||
          proxy->method == "kest_strain") {
        EXPECT_NE(kest::vexa::TaskFactory{}(scheduler, proxy), nullptr);
      }
      // Steps over the separator. After the last frame this is size + 1, which is what ends the
      // loop.
      start = end + 1;
    }
  }
}

// Reads each template with the reader of its own input against a model of its own kind, in
// evaluation mode 0. A reader that throws fails the test, and the sizes show that it returned an
// entry for each label instead of stopping early.
TEST(FuzzRegressions, ArchiveSeedsUnpackIntoTheirModels) {
  for (const auto& t : kest_fuzz::archive_templates()) {
    SCOPED_TRACE(std::to_string(t.kind) + " " + t.input);
    const auto model = kest_fuzz::archive_model(t.kind);
    const auto scope = kest_fuzz::archive_scope(model, 0);
    const ::vexa::common::bulkdata::Hdf5IArchive ia(t.image);
    if (t.input == "temperature") {
      const auto nested = kest::vexa::GetTemperatureData(scope)(ia);
      EXPECT_EQ(nested.size(), model.labels.size());
    } else {
      // Whatever is neither temperature nor strain is read as stress, so a template for a new kind
      // of input needs its own branch here.
      const auto nested = t.input == "strain" ? kest::vexa::GetStrainData(scope)(ia)
                                              : kest::vexa::GetStressData(scope)(ia);
      // Must stop the test on a mismatch, as nested[0] is read below.
      ASSERT_EQ(nested.size(), model.labels.size());
      // The plate's shells have one ply; the bare reference elements none.
      if (t.kind == tamrel::csm::entity_base::LAYERED_SHELL4N) {
        EXPECT_EQ(nested[0].size(), 1u);
      }
    }
  }
}

// One test per seam: the in-memory entry and the path entry read alike.

TEST(FuzzSeams, ModelFileImageReadsLikeItsFile) {
  // Both entries get the same bytes, once through a file on disk and once as an HDF5 image. The
  // opened entry has no file of its own to take a folder from, so it is passed the scratch folder,
  // the one in which the path entry's file lies. That keeps the names and material files of the
  // two comparable.
  const Scratch dir;
  for (const auto& [name, bytes] : kest_fuzz::model_file_seeds()) {
    SCOPED_TRACE(name);
    const fs::path file = dir.write(name + ".kesth5", bytes);
    ModelGraph from_path, from_image;
    std::string path_name, path_matfile, image_name, image_matfile;
    tamrel::io::kesth5::load_graph_kesth5(from_path, file, path_name, path_matfile);
    const kest_fuzz::H5Id id(kest_fuzz::open_image(bytes));
    const H5::H5File h5(id.get());
    tamrel::io::kesth5::load_graph_kesth5_opened(from_image, h5, dir.path, image_name, image_matfile);
    // Two graphs left empty would also compare equal; this makes sure that something was loaded.
    EXPECT_GT(num_vertices(from_path), 0u);
    EXPECT_EQ(kest_fuzz::graph_state(from_image), kest_fuzz::graph_state(from_path));
    EXPECT_EQ(image_name, path_name);
    EXPECT_EQ(image_matfile, path_matfile);
  }
}

// The stream entry is also given the file's path as text, so both sides know the document by the
// same name. The count of materials is checked apart from the graph, because it is a separate
// result of the loader.
TEST(FuzzSeams, MaterialStreamReadsLikeItsFile) {
  const Scratch dir;
  for (const auto& [name, bytes] : kest_fuzz::material_document_seeds()) {
    SCOPED_TRACE(name);
    const fs::path file = dir.write(name + ".xml", bytes);
    ModelGraph from_path, from_stream;
    const unsigned n_path = tamrel::io::mat_ledger::load_materials(file, from_path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const unsigned n_stream = tamrel::io::mat_ledger::load_materials(in, file.string(), from_stream);
    EXPECT_GT(n_path, 0u);
    EXPECT_EQ(n_stream, n_path);
    EXPECT_EQ(kest_fuzz::graph_state(from_stream), kest_fuzz::graph_state(from_path));
  }
}

// Reads one archive in three ways: from its bytes, from a file read through its URI, and from a
// file opened through its URI. The first template is enough, since only the way in differs; it is
// unpacked as strain input, so it has to stay one that holds strains.
TEST(FuzzSeams, ArchiveImageReadsLikeItsFile) {
  const Scratch dir;
  const auto& t = kest_fuzz::archive_templates().front();
  const fs::path file = dir.write("a.h5", t.image);
  const auto model = kest_fuzz::archive_model(t.kind);
  const auto scope = kest_fuzz::archive_scope(model, 0);
  const ::vexa::common::bulkdata::Hdf5IArchive from_image(t.image);
  const ::vexa::common::bulkdata::Hdf5IArchive from_file(
      ::vexa::common::worker::read_file_uri("file://" + file.string()));
  const auto a = kest::vexa::unpack_vectors(from_image, kest::vexa::strain_input, scope);
  const auto b = kest::vexa::unpack_vectors(from_file, kest::vexa::strain_input, scope);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.unit_system, b.unit_system);
  // The worker opens its inputs where they lie instead.
  const auto opened = ::vexa::common::worker::open_file_uri("file://" + file.string(), nullptr);
  const auto c = kest::vexa::unpack_vectors(opened, kest::vexa::strain_input, scope);
  EXPECT_EQ(a.data, c.data);
  EXPECT_EQ(a.unit_system, c.unit_system);
}

// The solver's seeds must drape, or the fuzzer would start from refusals.
TEST(FuzzSeams, DrapingSolverSeedsDrape) {
  // Goes one step beyond the solver's own success flag: its text is given to the result loader,
  // which has to find a draping result in it. A change to the output format on one side only shows
  // up here.
  for (const auto& [name, bytes] : kest_fuzz::draping_solver_seeds()) {
    SCOPED_TRACE(name);
    std::string input(bytes.begin(), bytes.end());
    const auto [ok, text] = tamrel::draping::drape(input);
    EXPECT_TRUE(ok);
    ModelGraph g;
    const auto d = tamrel::csm::graph::add_new_draping(g, true);
    // An empty path with a non-empty text is the loader's in-memory form; no file is involved.
    tamrel::io::load_draping_result(g, d, {}, text);
    EXPECT_TRUE(g[d].get_raw<tamrel::csm::Draping>()->has_draping_result());
  }
}

// One loader function has both entries, chosen by its arguments: an empty path with the text, or
// the path with an empty text. Each side gets its own graph and draping, as the result is stored
// in the draping object.
TEST(FuzzSeams, DrapingTextReadsLikeItsFile) {
  const Scratch dir;
  const auto seeds = kest_fuzz::draping_text_seeds();
  const std::vector<char>& bytes = seeds.front().second;
  const fs::path file = dir.write("d.txt", bytes);
  ModelGraph a, b;
  const auto da = tamrel::csm::graph::add_new_draping(a, true);
  const auto db = tamrel::csm::graph::add_new_draping(b, true);
  tamrel::io::load_draping_result(a, da, {}, std::string(bytes.begin(), bytes.end()));
  tamrel::io::load_draping_result(b, db, file, "");
  const auto& x = *a[da].get_raw<tamrel::csm::Draping>();
  const auto& y = *b[db].get_raw<tamrel::csm::Draping>();
  // Keeps the comparisons below from passing on two drapings without a result.
  EXPECT_TRUE(x.has_draping_result());
  EXPECT_EQ(x.draping_nodes(), y.draping_nodes());
  EXPECT_EQ(x.element_directions(), y.element_directions());
  EXPECT_EQ(x.element_rel_thicknesses(), y.element_rel_thicknesses());
  EXPECT_EQ(x.flatwrap_elements(), y.flatwrap_elements());
}

TEST(FuzzSeams, ResultFileImageReadsLikeItsFile) {
  const Scratch dir;
  // The plain template: the renumbered one needs its mapping file too.
  const auto& t = kest_fuzz::result_file_templates().front();
  // The choice of the first template depends on the order of the list; if a renumbered one moved
  // to the front, the test stops here and not in a confusing comparison.
  ASSERT_FALSE(t.renumbered);
  const fs::path file = dir.write("job.rst", t.image);
  // Both loads use this one model, and the material is added before either, so differences can
  // only come from the source of the data.
  auto model = kest::fixtures::make_result_import_model();
  kest::fixtures::add_temperature_dependent_material(model);
  struct Solution {
    tamrel::csm::NodalSolution nodal;
    tamrel::csm::PostProcRecords records;
    tamrel::csm::ElementTemperatures temperatures;
    tamrel::csm::ProgressiveDamage pdmg;
    tamrel::csm::ElementForces forces;
  } a, b;
  const bool from_path = tamrel::io::load_kelvo_rst_results(
      file, model.graph, a.nodal, a.records, a.temperatures, a.pdmg, a.forces, 1, true, {});
  const kest_fuzz::H5Id id(kest_fuzz::open_image(t.image));
  const H5::H5File h5(id.get());
  // The trailing arguments must stay the same as in the call above, otherwise the two solutions
  // would differ for a reason other than the entry used. The path is passed along although the
  // data come from the opened image.
  const bool from_image = tamrel::io::load_kelvo_rst_results_opened(
      h5, file.string(), model.graph, b.nodal, b.records, b.temperatures, b.pdmg, b.forces, 1,
      true, {});
  EXPECT_TRUE(from_path);
  EXPECT_EQ(from_image, from_path);
  // An equal pair of empty solutions would prove nothing, so the path side must hold nodal results
  // first.
  ASSERT_FALSE(a.nodal.empty());
  EXPECT_EQ(b.nodal, a.nodal);
  EXPECT_EQ(b.temperatures, a.temperatures);
  EXPECT_EQ(b.pdmg, a.pdmg);
  EXPECT_EQ(b.forces, a.forces);
  // The records are compared by number only, while the other four parts are compared by value.
  EXPECT_EQ(b.records.size(), a.records.size());
}

// Both sides start from empty maps, so equality covers all that was read. Only the path entry's
// return value is checked; what the opened entry did shows in its maps.
TEST(FuzzSeams, MappingImageReadsLikeItsFile) {
  const Scratch dir;
  for (const auto& [name, bytes] : kest_fuzz::mesh_mapping_templates()) {
    SCOPED_TRACE(name);
    const fs::path file = dir.write(name + ".h5", bytes);
    tamrel::io::h5::LabelMap path_elements, path_nodes, image_elements, image_nodes;
    ASSERT_TRUE(tamrel::io::h5::load_mesh_mapping(file, path_elements, path_nodes));
    const kest_fuzz::H5Id id(kest_fuzz::open_image(bytes));
    const H5::H5File h5(id.get());
    tamrel::io::h5::load_mesh_mapping_opened(h5, file.string(), image_elements, image_nodes);
    EXPECT_FALSE(path_elements.empty());
    EXPECT_EQ(image_elements, path_elements);
    EXPECT_EQ(image_nodes, path_nodes);
  }
}

// Renumbering has two forms, one that takes mapping files and one that takes maps already read.
// The test reads the maps from the same file the first form is given, so the containers must end
// up with equal labels and values in the same order.
TEST(FuzzSeams, RenumberingFromMapsMatchesRenumberingFromFiles) {
  const Scratch dir;
  const auto model = kest::fixtures::make_result_import_model();
  const auto& [name, bytes] = kest_fuzz::mesh_mapping_templates().front();
  const fs::path file = dir.write(name + ".h5", bytes);
  using Containers = std::array<quobin::ResultContainer, quobin::kelvo::num_rst_containers>;
  const Containers solver =
      kest::fixtures::make_result_import_rst(model, kest_fuzz::result_label_offset).sets.front().containers;
  // Renumbering rewrites the containers it is passed, so each form needs its own copy of the
  // solver's state.
  Containers a = solver, b = solver;
  tamrel::io::apply_assembly_renumbering(model.graph, {file}, a[0], a[1], a[2], a[3], a[4], a[5],
                                         a[6], a[7]);
  tamrel::io::h5::LabelMap elements, nodes;
  ASSERT_TRUE(tamrel::io::h5::load_mesh_mapping(file, elements, nodes));
  tamrel::io::apply_assembly_renumbering(model.graph, elements, nodes, b[0], b[1], b[2], b[3],
                                         b[4], b[5], b[6], b[7]);
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(quobin::kelvo::rst_container_names[k]);
    // Has to stop the test on a mismatch: the inner loop runs over a's rows and uses the same
    // index in b.
    ASSERT_EQ(b[k].size(), a[k].size());
    for (std::size_t i = 0; i < a[k].size(); ++i) {
      EXPECT_EQ(b[k].label(i), a[k].label(i));
      EXPECT_EQ(b[k].values(i), a[k].values(i));
    }
  }
  // The solver's labels were moved back to the model's.
  EXPECT_LT(a[2].label(0), kest_fuzz::result_label_offset);
}

// The path entry parses and joins in one call; the text side does the same by hand, with two
// parses and then the join. This keeps the separate steps, which work without files, in line with
// the combined one.
TEST(FuzzSeams, NodalListingPairJoinsLikeItsFiles) {
  const Scratch dir;
  for (const auto& [name, bytes] : kest_fuzz::nodal_listing_pair_seeds()) {
    SCOPED_TRACE(name);
    const auto split = std::find(bytes.begin(), bytes.end(), '\0');
    // Must come before the slices below: without a NUL, split + 1 would lie past the end of the
    // bytes.
    ASSERT_NE(split, bytes.end());
    const std::vector<char> translation_bytes(bytes.begin(), split);
    // The separator belongs to neither listing: AB, NUL, CD gives AB and CD. Any later NUL stays
    // in the rotation part.
    const std::vector<char> rotation_bytes(split + 1, bytes.end());
    const fs::path t = dir.write("t.lst", translation_bytes);
    const fs::path r = dir.write("r.lst", rotation_bytes);
    const auto model = kest::fixtures::make_result_import_model();
    tamrel::csm::NodalSolution from_paths, from_texts;
    tamrel::io::load_kelvo_nodal_results(t, r, model.graph, from_paths);
    quobin::ResultContainer translations, rotations;
    // The same parser object reads both listings, so anything it carried over from the first into
    // the second would show up in the comparison with the path entry.
    quobin::kelvo::NodalResultParser parser;
    parser.parse(std::string_view(translation_bytes.data(), translation_bytes.size()), "t",
                 translations, 3);
    parser.parse(std::string_view(rotation_bytes.data(), rotation_bytes.size()), "r", rotations, 3);
    tamrel::io::join_kelvo_nodal_results(translations, rotations, model.graph, from_texts);
    ASSERT_FALSE(from_paths.empty());
    EXPECT_EQ(from_texts, from_paths);
  }
}

TEST(FuzzSeams, SolidModelCacheImageRestoresLikeItsFile) {
  const Scratch dir;
  for (const auto& [name, bytes] : kest_fuzz::solid_model_cache_templates()) {
    SCOPED_TRACE(name);
    const fs::path file = dir.write(name + ".h5", bytes);
    // Restoring writes into the graph, so each entry needs a fresh plate; a second restore into
    // the same one would start from the first one's result.
    kest_fuzz::SolidPlate from_path = kest_fuzz::make_solid_plate();
    kest_fuzz::SolidPlate from_image = kest_fuzz::make_solid_plate();
    // The image entry never reads the path, which is set alike for the comparison.
    tamrel::csm::GraphPropertyFunc<ModelGraph>(from_path.plate.graph).h5_cache_path(file.string());
    tamrel::csm::GraphPropertyFunc<ModelGraph>(from_image.plate.graph).h5_cache_path(file.string());
    // This entry takes no file argument: it finds the cache through the path property set on the
    // graph above, which therefore has to be set first.
    ASSERT_TRUE(tamrel::io::h5::load_solid_model_update_results_t(from_path.plate.graph, from_path.sm));
    const kest_fuzz::H5Id id(kest_fuzz::open_image(bytes));
    const H5::H5File h5(id.get());
    ASSERT_TRUE(tamrel::io::h5::load_solid_model_update_results_opened(from_image.plate.graph,
                                                                       from_image.sm, h5));
    // Compares the restored solid model by itself and then the graph as a whole, so a side effect
    // outside the solid model is noticed too.
    EXPECT_EQ(kest::fixtures::dump_solid_model(from_image.plate.graph, from_image.sm),
              kest::fixtures::dump_solid_model(from_path.plate.graph, from_path.sm));
    EXPECT_EQ(kest_fuzz::graph_state(from_image.plate.graph),
              kest_fuzz::graph_state(from_path.plate.graph));
  }
}

TEST(FuzzSeams, ModelSavedIntoMemoryReadsLikeTheSavedFile) {
  const Scratch dir;
  for (const auto& [name, bytes] : kest_fuzz::model_file_seeds()) {
    SCOPED_TRACE(name);
    // Loaded once from the seed and then saved four times: with and without the cached section,
    // each to a file and to memory.
    ModelGraph graph;
    std::string model_name, matfile;
    {
      const kest_fuzz::H5Id id(kest_fuzz::open_image(bytes));
      const H5::H5File h5(id.get());
      tamrel::io::kesth5::load_graph_kesth5_opened(graph, h5, dir.path, model_name, matfile);
    }
    // A model that names no material file is saved with an empty path; otherwise both savers get
    // the same path in the scratch folder.
    const fs::path material = matfile.empty() ? fs::path() : dir.path / "m.xml";
    for (const bool cache : {false, true}) {
      SCOPED_TRACE(cache);
      const fs::path file = dir.path / (name + ".kesth5");
      tamrel::io::kesth5::save_graph_kesth5(graph, file, model_name, cache, material);
      const kest_fuzz::H5Id memory(kest_fuzz::new_memory_file());
      {
        // The block ends the life of this file object before the image is taken, while the outer
        // id keeps the memory file open. Taking the image with the object still alive would make
        // its content depend on what had been closed by then.
        H5::H5File h5(memory.get());
        tamrel::io::kesth5::save_kest_graph_opened(graph, h5, dir.path, model_name, cache, material);
      }
      const std::vector<char> image = kest_fuzz::image_of(memory.get());
      ModelGraph from_file, from_image;
      std::string file_name, file_matfile, image_name, image_matfile;
      tamrel::io::kesth5::load_graph_kesth5(from_file, file, file_name, file_matfile);
      const kest_fuzz::H5Id id(kest_fuzz::open_image(image));
      const H5::H5File h5(id.get());
      tamrel::io::kesth5::load_graph_kesth5_opened(from_image, h5, dir.path, image_name, image_matfile);
      EXPECT_GT(num_vertices(from_file), 0u);
      EXPECT_EQ(kest_fuzz::graph_state(from_image), kest_fuzz::graph_state(from_file));
      EXPECT_EQ(image_name, file_name);
      EXPECT_EQ(image_matfile, file_matfile);
      // Without the cached section the two copies are only compared with each other. With it, the
      // copy read back must also match the graph that was saved, which makes this a full round
      // trip.
      if (cache) EXPECT_EQ(kest_fuzz::graph_state(from_file), kest_fuzz::graph_state(graph));
    }
  }
}

TEST(FuzzSeams, TaskSeedsEvaluateThePlate) {
  // On the plate of shells both tasks give every element its one ply.
  for (const auto& t : kest_fuzz::task_templates()) {
    if (t.kind != tamrel::csm::entity_base::LAYERED_SHELL4N) continue;
    SCOPED_TRACE(t.stress ? "stress" : "strain");
    const auto model = kest_fuzz::archive_model(t.kind);
    // Numbers the objects before anything is evaluated, as the strain evaluation looks up the
    // nodes' places in the deformation table by these numbers.
    tamrel::csm::GraphPropertyFunc<ModelGraph>::max_elem_wise_ply_property_index(*model.graph);
    const auto scope = kest_fuzz::archive_scope(model, 0);
    const auto vds = kest::vexa::label_vertices(model.labels, *scope.elem_label2vd_map);
    const ::vexa::common::bulkdata::Hdf5IArchive ia(t.image);
    kest::vexa::NestedVectors results;
    if (t.stress) {
      const auto strains = kest::vexa::unpack_vectors(ia, kest::vexa::stress_task_strain_input, scope);
      // All six components at once, the union of the two stages that the fuzz target picks from:
      // {0, 1, 3} and {2, 4, 5}.
      results = kest::vexa::evaluate_stresses(kest::vexa::evaluator_model(model.graph), vds,
                                              strains.data, {0, 1, 2, 3, 4, 5}, {},
                                              [] { return false; });
    } else {
      results = kest::vexa::evaluate_strains(model.graph, kest::vexa::node_label_map(*model.graph, {}),
                                             vds, ia)
                    .strains;
    }
    ASSERT_EQ(results.size(), model.labels.size());
    for (const auto& element : results) {
      // Stops the test unless there is exactly one ply, so that element[0] below exists.
      ASSERT_EQ(element.size(), 1u);
      EXPECT_FALSE(element[0].empty());
    }
  }
}

}  // namespace
