#include "vexa/common/bulkdata/positioned_read.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace vexa::common::bulkdata {

namespace {

/// Runs `part(begin, end)` over `bytes` split into parts of at least 8 MiB,
/// at most 8 and at most one per usable CPU, on that many threads; the
/// caller takes the first part and any part no thread could be had for.
/// Seams fall on 64 KiB boundaries of the range, so that no two threads
/// write one page of a page-aligned destination.
template <typename Part>
void in_parts(std::size_t bytes, Part part) {
  constexpr std::size_t min_part = std::size_t{8} << 20;
  constexpr std::size_t max_parts = 8;
  const std::size_t parts =
      std::min({max_parts, usable_cpus(), std::max<std::size_t>(1, bytes / min_part)});
  if (parts <= 1) {
    part(0, 0, bytes);
    return;
  }
  const auto start = [&](std::size_t k) {
    return k == parts ? bytes : bytes / parts * k / 65536 * 65536;
  };
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  try {
    for (std::size_t k = 1; k < parts; ++k)
      workers.emplace_back([&, k] { part(k, start(k), start(k + 1)); });
  } catch (...) {
    // No thread to be had: what the started ones leave is done here.
    for (auto& worker : workers) worker.join();
    for (std::size_t k = workers.size() + 1; k < parts; ++k) part(k, start(k), start(k + 1));
    workers.clear();
  }
  part(0, 0, start(1));
  for (auto& worker : workers) worker.join();
}

int read_part(int fd, char* data, std::size_t bytes, std::uint64_t offset) {
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, data, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? 0 : errno;
    data += got;
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
  return -1;
}

}  // namespace

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

int read_range(int fd, char* data, std::size_t bytes, std::uint64_t offset) {
  // One slot per part, each written by its own thread only.
  std::vector<int> errors(8, -1);
  in_parts(bytes, [&](std::size_t k, std::size_t begin, std::size_t end) {
    errors[k] = read_part(fd, data + begin, end - begin, offset + begin);
  });
  for (const int error : errors)
    if (error >= 0) return error;
  return -1;
}

void copy_range(char* to, const char* from, std::size_t bytes) {
  in_parts(bytes, [&](std::size_t, std::size_t begin, std::size_t end) {
    if (end > begin) std::memcpy(to + begin, from + begin, end - begin);
  });
}

}  // namespace vexa::common::bulkdata
