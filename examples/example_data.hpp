#pragma once
// Where the example programs find their bundled data: in the folder
// KEST_EXAMPLE_DATA_RELATIVE relative to the program's own folder, the same
// in the build tree (the data is copied there at configure time) and in an
// installed tree (installed beside the programs), never in the sources.

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kest::examples {

/// The bundled data file `name`; throws `std::runtime_error` naming where it
/// was looked for when it is not there.
inline std::string example_data_file(const std::string& name, const std::string& hint) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path file =
      (program.parent_path() / KEST_EXAMPLE_DATA_RELATIVE / name).lexically_normal();
  if (error || !std::filesystem::is_regular_file(file, error))
    throw std::runtime_error("the bundled " + name + " is not at \"" + file.string() + "\"; " + hint);
  return file.string();
}

}  // namespace kest::examples
