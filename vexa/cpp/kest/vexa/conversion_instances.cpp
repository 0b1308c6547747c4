#include "vexa/cpp/kest/vexa/conversion_instances.hpp"

#include <omp.h>

#include <exception>
#include <mutex>
#include <string>

#include "orvo/fresh_memory.hpp"
#include "orvo/structure_stamp.hpp"

#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

KEST_CONVERSION_INSTANCES(template)

namespace kest::vexa {

std::shared_ptr<const std::vector<char>> postprocessable_vertices(
    const tamrel::csm::ModelGraph& graph) {
  struct Kept {
    const tamrel::csm::ModelGraph* graph;
    std::shared_ptr<const std::vector<char>> flags;
  };
  // The worker's model cache holds one model; a few more serve requests
  // that alternate between models.
  constexpr std::size_t max_kept = 4;
  static std::mutex mutex;
  static std::vector<Kept> kept;
  static std::uint64_t kept_stamp = 0;
  const std::lock_guard lock(mutex);
  // Read before the flags are worked out: a change meanwhile leaves them
  // older than the stamp, and the next call works them out again.
  const std::uint64_t now = orvo::graph::structure_stamp();
  if (now != kept_stamp) {
    kept.clear();
    kept_stamp = now;
  }
  for (const Kept& entry : kept)
    if (entry.graph == &graph) return entry.flags;
  const std::size_t n = num_vertices(graph);
  auto flags = std::make_shared<std::vector<char>>();
  // The first request over a model builds these; their pages are asked for
  // at once rather than trapped one by one as the zeros go in.
  orvo::reserve_mapped(*flags, n);
  flags->resize(n, 0);
  // The walks only read the graph; each flag is written by one thread.
  detail::for_each_block(n, detail::block_count(n), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t vd = begin; vd < end; ++vd) (*flags)[vd] = is_postprocessable(graph, vd) ? 1 : 0;
  });
  if (kept.size() >= max_kept) kept.erase(kept.begin());
  kept.push_back({&graph, flags});
  return flags;
}

}  // namespace kest::vexa

namespace kest::vexa::detail {

std::size_t block_count(std::size_t n) {
  // Below a few thousand positions a team costs more than it saves.
  if (n < 4096) return 1;
  return static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
}

void for_each_block(std::size_t n, std::size_t blocks,
                    const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
  if (n == 0) return;
  if (blocks <= 1) {
    body(0, 0, n);
    return;
  }
  std::vector<std::exception_ptr> errors(blocks);
  // One block per thread: an error thrown out of the region would end the
  // process, so each block keeps its own.
#pragma omp parallel for schedule(static, 1) num_threads(static_cast<int>(blocks))
  for (std::int64_t b = 0; b < static_cast<std::int64_t>(blocks); ++b) {
    const auto block = static_cast<std::size_t>(b);
    try {
      body(block, n * block / blocks, n * (block + 1) / blocks);
    } catch (...) {
      errors[block] = std::current_exception();
    }
  }
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

void check_flat_table(const std::vector<std::uint32_t>& element_data_pointers,
                      const std::vector<std::uint32_t>& element_num_layers, std::size_t n_records) {
  const std::size_t n_elements = element_data_pointers.size();
  const std::string where = "convert_flat_to_nested: ";
  if (n_elements == 0) return;
  if (element_num_layers.size() != n_elements)
    ORVO_RUNTIME_ERROR(where + std::to_string(n_elements) + " element_data_pointer values but " +
                       std::to_string(element_num_layers.size()) + " element_num_layers values");
  if (element_data_pointers[0] != 0)
    ORVO_RUNTIME_ERROR(where + "the first element_data_pointer is " +
                       std::to_string(element_data_pointers[0]) + ", not 0");
  for (std::size_t i = 0; i < n_elements; ++i) {
    const std::size_t begin = element_data_pointers[i];
    if (begin > n_records)
      ORVO_RUNTIME_ERROR(where + "element_data_pointer " + std::to_string(begin) + " beyond " +
                         std::to_string(n_records) + " records");
    const std::size_t end = i + 1 < n_elements ? element_data_pointers[i + 1] : n_records;
    if (end < begin)
      ORVO_RUNTIME_ERROR(where + "element " + std::to_string(i + 1) + ": element_data_pointer " +
                         std::to_string(end) + " below the previous " + std::to_string(begin));
    const std::size_t count = end - begin;
    const std::uint32_t layers = element_num_layers[i];
    if (layers == 0 ? count != 0 : count % layers != 0)
      ORVO_RUNTIME_ERROR(where + "element " + std::to_string(i) + ": " + std::to_string(count) +
                         " records do not split into " + std::to_string(layers) + " layers");
  }
}

}  // namespace kest::vexa::detail
