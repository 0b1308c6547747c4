#pragma once
/// The process-wide caches of model graphs and assembly mappings, and
/// their loaders.

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/uri.hpp"
#include "vexa/cpp/kest/vexa/uri_cache.hpp"

namespace kest::vexa {

using ModelGraph = tamrel::csm::ModelGraph;

/// Model labels mapped to the labels of one assembly.
struct AssemblyMapping {
  std::unordered_map<std::uint32_t, std::uint32_t> element;
  std::unordered_map<std::uint32_t, std::uint32_t> node;
};

/// Loads the model file named by a "file" URI and readies the model for
/// evaluation: reloads the mesh of the first reference surface, loads the
/// material document named in the model when it is a regular file (a
/// relative name counts from the model's folder), records the label maxima
/// of the loaded model, computes the average element size and runs the
/// model update. Throws `orvo::runtime_error` for another scheme ("<scheme>
/// protocol not supported to retrieve KEST model"), a bad path, or an update
/// that was cancelled; failures of the steps pass through.
std::shared_ptr<ModelGraph> load_model(const Uri& uri);

/// Loads the assembly mapping file named by a "file" URI. Throws
/// `orvo::runtime_error` for another scheme ("<scheme> protocol not
/// supported to retrieve assembly file"), a bad path, or a file that cannot
/// be read ("Failed to load assembly mapping file <quoted path>").
std::shared_ptr<AssemblyMapping> load_assembly_mapping(const Uri& uri);

namespace detail {

/// The model cache: one model, loaded by `load_model`.
UriCache<ModelGraph>& model_cache();
/// The mapping cache: ten mappings, loaded by `load_assembly_mapping`.
UriCache<AssemblyMapping>& mapping_cache();

/// Reads a model file into an empty graph and reports the model's name and
/// the name of its material document.
using ModelFileLoader = std::function<bool(ModelGraph& graph, const boost::filesystem::path& path,
                                           std::string& name, std::string& material_file)>;
/// Replaces the model-file reader `load_model` uses and returns the previous
/// one; for tests that build the model in code.
ModelFileLoader set_model_file_loader(ModelFileLoader loader);

}  // namespace detail

namespace testing {
/// Puts `graph` into the model cache under `uri`, as if loaded from there.
void seed_model_cache(const Uri& uri, std::shared_ptr<ModelGraph> graph);
}  // namespace testing

}  // namespace kest::vexa
