/*
 * Builds a fixed list of damaged or extreme inputs for five kinds of reader, pairing each with a
 * function that makes its bytes and one that gives the expected refusal for a path. Many cases
 * start from a sound file made by the project's own writers and change one thing, so that the
 * refusal can be traced to that change. make_inputs assembles the list, hostile_inputs keeps one
 * copy of it, and write_hostile_inputs runs the makers and stores their bytes in one folder per
 * reader. The expected texts quote rows, byte positions and depths, so they must change together
 * with the helpers that build the inputs.
 */
#include "tests/hostile/hostile_inputs.hpp"

#include <H5Cpp.h>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "orvo/io/h5/datasets.hpp"
#include "orvo_occ/document_builder.hpp"
#include "orvo_occ/geometry_export.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"
#include "tamrel/src/io/mat_ledger/load_mat_ledger.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace kest_hostile {

namespace {

namespace fs = boost::filesystem;
namespace csm = tamrel::csm;
using G = csm::ModelGraph;
using orvo::linalg::Vector3;

const std::string load_prefix = "Failed to load KEST model from kesth5 file: ";
/// Far more rows than any test file holds, and none of them stored.
constexpr hsize_t declared_rows = hsize_t{1} << 30;

// The stream buffer iterators copy raw bytes, whitespace included. A file that cannot be opened
// gives an empty vector.
std::vector<char> bytes_of(const fs::path& path) {
  fs::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

/// Two modeling plies (one with its material), a material and a 3-D table
/// over `points`: the laminate and table types whose damage the loader
/// must refuse.
G small_model(const std::vector<Vector3>& points) {
  // Vertices are numbered in order of addition: P0 is 0, P1 is 1, the table 2 and the material 3.
  // Refusals that name a row depend on this count and order, so a vertex added here can shift
  // them.
  G graph;
  for (const char* name : {"P0", "P1"})
    orvo::graph::add_vertex(graph, boost::make_shared<csm::ModelingPly>(name), true);
  auto table = boost::make_shared<csm::LookUpTable3D>("T");
  table->set_coordinates(points);
  orvo::graph::add_vertex(graph, table, true);
  const auto material =
      orvo::graph::add_vertex(graph, boost::make_shared<csm::OrthotropicMaterial>("M"), true);
  // The 0 is P0. This is the graph's one edge, so edge_type_unknown replaces edge_types by a
  // single row.
  const auto edge =
      orvo::graph::add_edge(graph, 0, material, csm::edge_base::MODELING_PLY_MATERIAL, false, false);
  graph[edge].defining = true;
  return graph;
}

const std::vector<Vector3> plain_points = {Vector3(0, 0, 0), Vector3(1, 0, 0)};

/// The small model saved in `scratch`, changed by `damage` (given the
/// defining section) and read back as bytes.
std::vector<char> model_file(const fs::path& scratch, const std::vector<Vector3>& points,
                             const std::function<void(const H5::Group&)>& damage) {
  G graph = small_model(points);
  const fs::path path = scratch / "model.kesth5";
  tamrel::io::kesth5::save_graph_kesth5(graph, path, "hostile", false, {});
  if (damage) {
    orvo::io::h5::prepare_library();
    // The file closes at the end of this block, so the edits are on disk before bytes_of reads the
    // path. A damage function must therefore keep no group open beyond its call.
    H5::H5File file(path.string(), H5F_ACC_RDWR);
    damage(file.openGroup("KEST/Definition"));
  }
  return bytes_of(path);
}

template <typename T>
void replace_column(const H5::Group& group, const std::string& name, const std::vector<T>& values) {
  // HDF5 does not create a dataset under a name already in use, so the old link goes first.
  group.unlink(name);
  orvo::io::h5::create_column_dataset(group, name, values);
}

/// Replaces `name` by a dataset of `declared_rows` x `columns` elements of
/// `type` that stores none of them: the library allocates storage only
/// when data is written.
void replace_by_empty_giant(const H5::Group& group, const std::string& name, const H5::DataType& type,
                            hsize_t columns) {
  group.unlink(name);
  // For vertices, 2^30 rows of one 2-byte element declare 2 GiB, while the file stays small.
  const hsize_t dims[2] = {declared_rows, columns};
  group.createDataSet(name, type, H5::DataSpace(2, dims));
}

/// An archive image holding one dataset "values" that declares
/// `declared_rows` doubles and stores none.
std::vector<char> empty_giant_archive() {
  orvo::io::h5::prepare_library();
  H5::FileAccPropList access;
  // The core driver with its backing store off keeps the file in memory, growing in steps of 65536
  // bytes. The file name below is needed for the call, but nothing is written to disk under it.
  access.setCore(std::size_t{1} << 16, false);
  H5::H5File file("hostile-archive.h5", H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT, access);
  const hsize_t dims[1] = {declared_rows};
  file.createDataSet("values", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, dims));
  // Flushed first, so that the image includes the dataset's description and not just what had
  // already left the caches.
  file.flush(H5F_SCOPE_GLOBAL);
  // With a null buffer the call returns the size needed; the second call fills a vector of that
  // size.
  const ssize_t size = H5Fget_file_image(file.getId(), nullptr, 0);
  if (size <= 0) throw std::runtime_error("no archive image");
  std::vector<char> image(static_cast<std::size_t>(size));
  H5Fget_file_image(file.getId(), image.data(), image.size());
  return image;
}

/// A well-formed material document nesting `levels` elements in its root.
std::string nested_document(std::size_t levels) {
  // The root counts as a level too, so nested_document(3) is 4 deep, and the expected refusal adds
  // 1 for it. Each tag is closed, which leaves depth as the one thing to refuse.
  std::string text = "<?xml version=\"1.0\"?>\n<MaterialLedger>";
  for (std::size_t i = 0; i < levels; ++i) text += "<a>";
  for (std::size_t i = 0; i < levels; ++i) text += "</a>";
  return text + "</MaterialLedger>\n";
}

// The fixed head is 18 bytes long, and the byte positions in the refusals include it, so changing
// it moves them all. In id_not_utf8 the body has 7 bytes before E2, which puts E2 at byte 25; it
// opens a three-byte sequence that breaks off after two.
std::string request_text(const std::string& body) {
  return R"({"type":"request",)" + body + "}";
}

/// The worker's refusal of a frame it cannot parse.
std::string unparsable(const std::string& why) { return "parse/bad_message: " + why; }

/// A 2 x 3 x 4 box as the kernel's STEP writer writes it.
std::string box_step(const fs::path& scratch) {
  orvo_occ::DocumentBuilder builder;
  builder.box(orvo_occ::Point(0, 0, 0), orvo_occ::Point(2, 3, 4), "Box");
  const fs::path path = scratch / "box.step";
  orvo_occ::DocumentBuilder::write(builder.build(), path.string());
  const std::vector<char> bytes = bytes_of(path);
  return std::string(bytes.begin(), bytes.end());
}

// Does the same as bytes_of for text, under a name without a path overload: a literal such as "{}"
// converts to both a string and a path, so bytes_of would be ambiguous.
std::vector<char> chars(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

/// The text with the first `what` replaced by `with`.
std::string replace_first(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  // Stops the run when the writer's output no longer contains the text; otherwise the case would
  // carry an undamaged file.
  if (at == std::string::npos) throw std::runtime_error("hostile input: \"" + what + "\" not found");
  return text.replace(at, what.size(), with);
}

/// The text with the entity number right after the first `head` replaced by `number`.
std::string replace_reference(std::string text, const std::string& head, const std::string& number) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) throw std::runtime_error("hostile input: \"" + head + "\" not found");
  // The head must end right before the digits, and the number runs to the next comma or closing
  // bracket. With the head "FACE_BOUND('',#" and the number 12, "FACE_BOUND('',#31,.T.)" becomes
  // "FACE_BOUND('',#12,.T.)".
  const std::size_t from = at + head.size();
  return text.replace(from, text.find_first_of(",)", from) - from, number);
}

/// The entity number of the first entity of `type` ("#12 = TYPE(" gives "12").
std::string first_entity(const std::string& text, const std::string& type) {
  // The equals sign and the bracket make this match the definition of exactly this type, not a
  // longer name. In "#12 = TYPE(" at is 3 and hash is 0, so substr(1, 2) gives 12.
  const std::size_t at = text.find(" = " + type + "(");
  if (at == std::string::npos) throw std::runtime_error("hostile input: no " + type);
  const std::size_t hash = text.rfind('#', at);
  return text.substr(hash + 1, at - hash - 1);
}

std::vector<HostileInput> make_inputs() {
  using Refusal = std::function<std::string(const fs::path&)>;
  const auto always = [](std::string text) -> Refusal {
    return [text](const fs::path&) { return text; };
  };
  const std::size_t too_deep = tamrel::io::mat_ledger::detail::max_element_depth + 1000;
  const auto cad = [](std::string reason) -> Refusal {
    // The refusal names the file, and its path is known only when the case is run, so the text is
    // put together then.
    return [reason](const fs::path& path) {
      return "CAD Geometry geo: cannot read CAD document " + path.string() + ": " + reason;
    };
  };
  const std::string crashed = "the reader stopped on signal 11 (Segmentation fault)";
  return {
      // Model files.
      {"declared_rows_unstored.kesth5", Reader::model_file,
       [](const fs::path& scratch) {
         return model_file(scratch, plain_points, [](const H5::Group& definition) {
           replace_by_empty_giant(definition, "vertices", H5::PredType::NATIVE_UINT16, 1);
         });
       },
       always("DataSet vertices declares 1073741824 rows but stores 0 bytes.")},
      {"draping_out_of_range.kesth5", Reader::model_file,
       [](const fs::path& scratch) {
         return model_file(scratch, plain_points, [](const H5::Group& definition) {
           // One value per ply: row 0 holds the valid 0, so the refusal has to name row 1.
           replace_column(definition.openGroup("VertexProperties/ModelingPly"), "draping",
                          std::vector<std::int32_t>{0, -32768});
         });
       },
       always(load_prefix + "Definition section: dataset ModelingPly/draping row 1 holds -32768, "
                            "which is not one of 0 to 2.")},
      {"vertex_type_unknown.kesth5", Reader::model_file,
       [](const fs::path& scratch) {
         return model_file(scratch, plain_points, [](const H5::Group& definition) {
           std::vector<std::uint16_t> types;
           bool found = false;
           orvo::io::h5::load_column_dataset(definition, "vertices", types, found);
           // The four saved types stay as they are and the fifth lands in row 4. 60000 still fits
           // the 16-bit column.
           types.push_back(60000);
           replace_column(definition, "vertices", types);
         });
       },
       always(load_prefix + "Definition section: vertices row 4 holds the type id 60000, which is "
                            "not a known type.")},
      {"edge_type_unknown.kesth5", Reader::model_file,
       [](const fs::path& scratch) {
         return model_file(scratch, plain_points, [](const H5::Group& definition) {
           replace_column(definition, "edge_types", std::vector<std::uint16_t>{65535});
         });
       },
       always(load_prefix + "Definition section: edge_types row 0 holds the type id 65535, which "
                            "is not a known type.")},
      // Passes the section's checks and fails while the objects are made.
      {"table_point_not_finite.kesth5", Reader::model_file,
       [](const fs::path& scratch) {
         return model_file(scratch, plain_points, [](const H5::Group& definition) {
           const H5::Group body = definition.openGroup("VertexProperties/LookUpTable3D/data/T");
           body.unlink("Location");
           orvo::io::h5::create_vector3_dataset(
               body, "Location",
               {Vector3(0, 0, 0), Vector3(std::numeric_limits<double>::quiet_NaN(), 0, 0)});
         });
       },
       always(load_prefix + "Definition section: group LookUpTable3D, dataset data (row 0): "
                            "LookUpTable3D: point 1 has a coordinate that is not finite.")},
      // Sound, but its table's grid must cope with extreme coordinates.
      {"table_far_outliers.kesth5", Reader::model_file,
       [](const fs::path& scratch) {
         // Each coordinate is finite, but squaring 1e300 overflows a double to infinity, so plain
         // squared distances between these points are of no use.
         return model_file(scratch,
                           {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 1),
                            Vector3(1e300, 0, 0), Vector3(-1e300, 1e300, -1e300)},
                           {});
       },
       always("")},
      // A material document deeper than any parser stack survives.
      {"deep_nesting.xml", Reader::material_document,
       [too_deep](const fs::path&) { return bytes_of(nested_document(too_deep)); },
       [too_deep](const fs::path& path) {
         return "load_mat_ledger: " + path.string() + " nests elements " +
                std::to_string(too_deep + 1) + " levels deep; at most " +
                std::to_string(tamrel::io::mat_ledger::detail::max_element_depth) + " are read.";
       }},
      // Control messages that are not strict UTF-8 JSON.
      {"id_not_utf8.json", Reader::worker_request,
       [](const fs::path&) { return bytes_of(request_text("\"id\":\"u\xE2\x82\",\"method\":\"sum\"")); },
       always(unparsable("not valid UTF-8 at byte 25"))},
      {"block_comment.json", Reader::worker_request,
       [](const fs::path&) {
         return bytes_of(request_text(R"("id":"c1" /* x */,"method":"sum","scopes":[{}])"));
       },
       always(unparsable("not valid JSON: a comment at byte 28"))},
      {"line_comment.json", Reader::worker_request,
       [](const fs::path&) {
         // The body has 25 characters before the slashes, and 18 + 25 = 43. The line break ends
         // the comment, so the closing brace stays outside it and the comment is the one thing
         // wrong.
         return bytes_of(request_text("\"id\":\"c2\",\"method\":\"sum\" // x\n"));
       },
       always(unparsable("not valid JSON: a comment at byte 43"))},
      // An archive declaring far more than it holds.
      {"declared_rows_unstored.h5", Reader::archive,
       [](const fs::path&) { return empty_giant_archive(); },
       always("HDF5 archive error 1 (cannot read dataset): dataset 'values'")},
      // One-edit damages of a STEP file the kernel wrote: the first three
      // crash its reader, which the reader program contains.
      {"unknown_entity.step", Reader::cad_file,
       [](const fs::path& scratch) {
         return chars(replace_first(box_step(scratch), "CARTESIAN_POINT", "CARTESIAN_POINX"));
       },
       cad(crashed)},
      {"face_bound_to_a_point.step", Reader::cad_file,
       [](const fs::path& scratch) {
         // This reference leads to an entity that exists but has the wrong type; in
         // dangling_reference it leads to none.
         const std::string text = box_step(scratch);
         return chars(replace_reference(text, "FACE_BOUND('',#", first_entity(text, "CARTESIAN_POINT")));
       },
       cad(crashed)},
      {"dangling_reference.step", Reader::cad_file,
       [](const fs::path& scratch) { return chars(replace_reference(box_step(scratch), "ADVANCED_FACE('',(#", "999999")); },
       cad(crashed)},
      {"cut_short.step", Reader::cad_file,
       [](const fs::path& scratch) {
         const std::string text = box_step(scratch);
         return chars(text.substr(0, text.size() / 2));
       },
       cad("the STEP reader refused the file")},
      {"iges_named.stp", Reader::cad_file,
       [](const fs::path& scratch) {
         orvo_occ::DocumentBuilder builder;
         builder.box(orvo_occ::Point(0, 0, 0), orvo_occ::Point(1, 1, 1));
         // Written under .igs but returned for a case named .stp: the extension picks the reader,
         // so the STEP reader gets content of another format.
         orvo_occ::DocumentBuilder::write(builder.build(), (scratch / "box.igs").string());
         return bytes_of(scratch / "box.igs");
       },
       cad("the STEP reader refused the file")},
      {"random_bytes.step", Reader::cad_file,
       [](const fs::path&) {
         std::vector<char> bytes(4096);
         // A fixed start gives the same 4096 bytes on each run. It must not be 0, since the shifts
         // and exclusive-ors below would then yield zeros for ever.
         std::uint32_t x = 2463534242u;
         for (char& c : bytes) {
           x ^= x << 13;
           x ^= x >> 17;
           x ^= x << 5;
           c = static_cast<char>(x & 0xff);
         }
         return bytes;
       },
       cad("the STEP reader refused the file")},
      {"random_bytes.brep", Reader::cad_file, [](const fs::path&) { return chars("DBRep_DrawableShape\n\x01\x02garbage"); },
       cad("the BREP reader refused the file")},
      {"empty.step", Reader::cad_file, [](const fs::path&) { return std::vector<char>{}; },
       cad("the file is empty")},
      {"unknown_extension.json", Reader::cad_file, [](const fs::path&) { return chars("{}"); },
       cad("unknown extension \".json\" (known: .step .stp .iges .igs .brep .brp)")},
      {"no_shapes.step", Reader::cad_file,
       [](const fs::path& scratch) {
         // With no geometry given, the export still writes a file that can be read, so the refusal
         // is about its content and not its syntax.
         orvo_occ::export_geometries((scratch / "none.step").string(), {}, {}, {}, {}, {}, {}, "MM", 1);
         return bytes_of(scratch / "none.step");
       },
       cad("the file holds no shapes")},
  };
}

}  // namespace

const char* folder_of(Reader reader) {
  // There is no default case, so a compiler can warn when a Reader value is added without a
  // folder.
  switch (reader) {
    case Reader::model_file: return "model_file_bytes";
    case Reader::material_document: return "material_document";
    case Reader::worker_request: return "worker_request";
    case Reader::archive: return "archive_bytes";
    case Reader::cad_file: return "cad_file";
  }
  return "";
}

const std::vector<HostileInput>& hostile_inputs() {
  // Built on the first call and kept until the program ends, so the reference stays valid.
  // Building the list runs none of the makers.
  static const std::vector<HostileInput> inputs = make_inputs();
  return inputs;
}

void write_hostile_inputs(const fs::path& folder) {
  for (const HostileInput& input : hostile_inputs()) {
    // Each input gets a fresh folder, because several makers use the same file names, such as
    // model.kesth5 and box.step.
    const fs::path scratch = fs::temp_directory_path() / fs::unique_path("hostile-%%%%-%%%%-%%%%");
    fs::create_directories(scratch);
    const std::vector<char> bytes = input.make(scratch);
    // The bytes are in memory by now, so the folder can go before the target is written.
    fs::remove_all(scratch);
    const fs::path target = folder / folder_of(input.reader) / input.name;
    fs::create_directories(target.parent_path());
    fs::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + target.string());
  }
}

}  // namespace kest_hostile
