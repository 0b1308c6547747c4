#pragma once
/// Hostile inputs, one per class of damage the readers of outside data
/// must refuse cleanly: each is made with the project's own writers and then
/// damaged in one place. The same inputs, saved under tests/data/hostile/,
/// are seeds for the fuzz corpora; `make_hostile_inputs` rewrites them.

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kest_hostile {

/// The reader an input is meant for; also the folder it is saved in.
enum class Reader {
  model_file,         ///< a model file, loaded into a graph
  material_document,  ///< a material exchange document, loaded into a graph
  worker_request,     ///< one control-message frame of the worker
  archive,            ///< a bulk-data archive, read by the task readers
  cad_file,           ///< a STEP, IGES or BREP file, read by a CAD geometry's update
};

/// "model_file_bytes", "material_document", "worker_request", "archive_bytes",
/// "cad_file".
const char* folder_of(Reader reader);

struct HostileInput {
  std::string name;  ///< file name, extension included
  Reader reader;
  /// The bytes of the input; `scratch` is an empty folder for the writers.
  std::function<std::vector<char>(const boost::filesystem::path& scratch)> make;
  /// The refusal the reader gives for the input saved at `path`; empty when
  /// the input is sound and must load (a seed of an awkward valid case).
  std::function<std::string(const boost::filesystem::path& path)> refusal;
};

/// Every hostile input.
const std::vector<HostileInput>& hostile_inputs();

/// Writes every input into `folder`/<reader folder>/<name>.
void write_hostile_inputs(const boost::filesystem::path& folder);

}  // namespace kest_hostile
