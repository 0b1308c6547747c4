#pragma once
/// How many bytes the compressed datasets of one request's input archives
/// may expand to, all together. A compressed archive of a few megabytes can
/// declare gigabytes; the readers take a dataset's expanded size from the
/// budget before they read it, so such an archive is refused before any
/// byte is decompressed.

#include <atomic>
#include <cstdint>
#include <string>

namespace vexa::common::bulkdata {

class DecompressionBudget {
public:
  /// 4 GiB: several times the largest solver results a worker evaluates,
  /// still far below what would exhaust its machine.
  static constexpr std::uint64_t default_limit = std::uint64_t{4} << 30;

  explicit DecompressionBudget(std::uint64_t limit = default_limit) : limit_(limit) {}
  DecompressionBudget(const DecompressionBudget&) = delete;
  DecompressionBudget& operator=(const DecompressionBudget&) = delete;

  /// Takes `bytes` for dataset `dataset`. Throws `std::runtime_error`
  /// naming the dataset, its size, the limit and what is taken already when
  /// they do not fit, and then takes nothing. Safe from any thread.
  void take(const std::string& dataset, std::uint64_t bytes);

  std::uint64_t limit() const noexcept { return limit_; }
  std::uint64_t taken() const noexcept { return taken_.load(); }

private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> taken_{0};
};

}  // namespace vexa::common::bulkdata
