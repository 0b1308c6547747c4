#pragma once
/// The reader program that `CadDocument::read` starts for every read: the
/// kernel crashes on some damaged files, and a crash there must not take
/// the worker or a Python host with it.

#include <cstdint>
#include <string>

namespace orvo_occ {

/// The program's path: by default "orvo_occ_read" beside this library. An
/// empty path restores the default.
void set_reader_program(const std::string& path);
std::string reader_program();

/// Limits of one read: the watchdog in seconds (default 600) and the
/// address space of the program in bytes (default 8 GiB).
struct ReadLimits {
  double seconds = 600.0;
  std::uint64_t memory = std::uint64_t{8} << 30;
};
void set_read_limits(const ReadLimits& limits);
ReadLimits read_limits();

}  // namespace orvo_occ
