#pragma once
/// Entry points of the material library: materials in and out of the
/// material exchange document.

#include <boost/filesystem/path.hpp>

#include <istream>
#include <string>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io::mat_ledger {

/// Reads the document at `path` into the orthotropic materials of `graph`,
/// converted into the graph's unit system, and returns the number of
/// materials the document holds. Either the whole document is applied or,
/// on any exception, the graph is left exactly as it was.
unsigned load_materials(const boost::filesystem::path& path, tamrel::csm::ModelGraph& graph);

/// The same for a document held in a stream; `source` names it in logs and
/// errors as the path does.
unsigned load_materials(std::istream& in, const std::string& source,
                        tamrel::csm::ModelGraph& graph);

/// The names of the materials the document at `path` holds, in document
/// order, read under the loader's guards (nesting depth, required elements)
/// and with its errors, which name the file; the graph is not involved.
std::vector<std::string> material_names(const boost::filesystem::path& path);

/// Writes the constant data of every orthotropic material of `graph` to
/// `path`, replacing the file only once the new one is complete. Returns 0;
/// every failure is an exception, and the file at `path` is then untouched.
unsigned write_materials(const boost::filesystem::path& path, tamrel::csm::ModelGraph& graph);

}  // namespace tamrel::io::mat_ledger
