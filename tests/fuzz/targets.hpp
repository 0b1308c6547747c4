#pragma once
/// Fuzz targets over every reader of outside data. Each target takes one
/// input and either returns or throws a `std::exception`; after a throw the
/// graph it read into is as it was before the call. Anything else is a
/// finding: a sanitizer report, an abort, another exception type
/// (`ContractViolation` when the graph changed), a timeout or an oversized
/// allocation.
///
/// The same functions run under libFuzzer (shim.cpp, `KEST_FUZZ`) and in
/// `fuzz_regression_tests` in every build.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kest_fuzz {

/// Raised when a failed read left its graph changed. Not a
/// `std::exception`, so that no caller's handler mistakes it for a clean
/// refusal of the input.
struct ContractViolation {
  std::string what;
};

using Target = void (*)(const std::uint8_t*, std::size_t);

/// A structured model file: the input picks the root attributes, sections,
/// type groups and columns written through the HDF5 C API into an image.
void model_file(const std::uint8_t* data, std::size_t size);
/// The input taken as the bytes of a model file.
void model_file_bytes(const std::uint8_t* data, std::size_t size);
/// The input as a material exchange document, into a graph holding one
/// material.
void material_document(const std::uint8_t* data, std::size_t size);
/// Up to 8 control-message frames, each parsed, admitted and turned into
/// its task; the data sources' paths and the criteria definition read.
void worker_request(const std::uint8_t* data, std::size_t size);
/// A structured bulk-data archive read by the archive readers of the tasks.
void archive_readers(const std::uint8_t* data, std::size_t size);
/// The input taken as the bytes of a bulk-data archive.
void archive_bytes(const std::uint8_t* data, std::size_t size);
/// The input as a draping result text, into a graph holding one draping.
void draping_text(const std::uint8_t* data, std::size_t size);
/// The input as a draping solver input text: the solver refuses it with an
/// empty result, or returns a text the result loader takes, all values
/// finite and every relative thickness positive.
void draping_solver(const std::uint8_t* data, std::size_t size);

/// A structured binary result file: the input picks the template, the
/// set, whether stresses and strains are read, and edits; imported from
/// its image into a model with one element of every kind.
void result_file(const std::uint8_t* data, std::size_t size);
/// The input taken as the bytes of a binary result file.
void result_file_bytes(const std::uint8_t* data, std::size_t size);
/// A printed nodal listing (its first byte picks the format and block),
/// filled into a model's nodal solution.
void nodal_listing(const std::uint8_t* data, std::size_t size);

/// A translation listing and a rotation listing (split at the first NUL
/// byte), parsed and joined by node label into a model's nodal solution.
void nodal_listing_pair(const std::uint8_t* data, std::size_t size);
/// A structured assembly mapping file: the input picks the template and
/// edits; read from its image into maps that already hold entries, then
/// applied to the renumbered solver containers of the result import model.
void mesh_mapping(const std::uint8_t* data, std::size_t size);
/// A structured solid-model cache file: the input picks the template and
/// edits; restored from its image into a solid plate.
void solid_model_cache(const std::uint8_t* data, std::size_t size);

/// A structured model file as `model_file` (a leading byte picks whether
/// the cached section is saved); what loads is saved by the saver into
/// memory, read back and saved again: the second save must write the model
/// the first one did.
void model_file_resave(const std::uint8_t* data, std::size_t size);

/// A structured input of the stress or the strain task (the input picks the
/// template, the stress task's evaluation mode and stages, and edits),
/// read, converted and evaluated as a task run does for one scope.
void task_inputs(const std::uint8_t* data, std::size_t size);

/// A CAD file: the first byte picks STEP, IGES or BREP (its value modulo 3),
/// the rest are the file's bytes, read in this process as the reader
/// program reads them. The kernel's readers crash on some damaged files: a
/// crash in their frames goes to KNOWN_LIBRARY_DEFECTS.md.
void cad_file(const std::uint8_t* data, std::size_t size);
/// The same input through `CadDocument::read`, which runs the reader
/// program: how the committed crashes of `cad_file` are replayed.
void cad_file_contained(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
  const char* name;
  Target run;
};

/// Every target, by name.
const std::vector<NamedTarget>& all_targets();
/// The target of `name`, or null.
Target find_target(const std::string& name);

/// Builds once what target `name` keeps for the whole process (the
/// templates the structured targets edit), so that the first input is not
/// charged with it.
void prepare(const std::string& name);

/// Sends log records to a sink that drops them (so the records are still
/// formatted, and nothing reaches the console). Idempotent.
void silence_logs();

}  // namespace kest_fuzz
