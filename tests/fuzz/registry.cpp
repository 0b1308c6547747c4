/*
 * Maps target names to the functions that run them and readies the process for a chosen one. The
 * table is the single list that name lookup and the seed writer walk, while preparation compares
 * names on its own, so a renamed target must be changed in both places.
 */
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>

#include <mutex>

#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest_fuzz {

// Built on the first call and kept until exit, so the reference stays valid.
const std::vector<NamedTarget>& all_targets() {
  static const std::vector<NamedTarget> targets = {
      {"model_file", model_file},
      {"model_file_bytes", model_file_bytes},
      {"material_document", material_document},
      {"worker_request", worker_request},
      {"archive_readers", archive_readers},
      {"archive_bytes", archive_bytes},
      {"draping_text", draping_text},
      {"draping_solver", draping_solver},
      {"result_file", result_file},
      {"result_file_bytes", result_file_bytes},
      {"nodal_listing", nodal_listing},
      {"nodal_listing_pair", nodal_listing_pair},
      {"mesh_mapping", mesh_mapping},
      {"solid_model_cache", solid_model_cache},
      {"model_file_resave", model_file_resave},
      {"task_inputs", task_inputs},
      {"cad_file", cad_file},
  };
  return targets;
}

// The match is exact; an unknown name gives null, which the caller must check before calling the
// result.
Target find_target(const std::string& name) {
  for (const auto& target : all_targets())
    if (name == target.name) return target.run;
  return nullptr;
}

// Requests the templates ahead of the first input and drops the results; a name not listed here
// only has its logs silenced.
void prepare(const std::string& name) {
  silence_logs();
  if (name == "model_file") model_file_seeds();
  if (name == "archive_readers") archive_templates();
  if (name == "result_file" || name == "result_file_bytes") result_file_templates();
  if (name == "mesh_mapping") mesh_mapping_templates();
  if (name == "task_inputs") task_templates();
  if (name == "solid_model_cache") solid_model_cache_templates();
}

void silence_logs() {
  // Targets call this on every input; without the flag each call would add another sink.
  static std::once_flag once;
  std::call_once(once, [] {
    // A text sink without streams formats every record and writes none;
    // with no sink at all Boost.Log would print to the console.
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    boost::log::core::get()->add_sink(boost::make_shared<Sink>());
  });
}

}  // namespace kest_fuzz
