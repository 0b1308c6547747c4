// The CAD file target: the reader program's read, in this process, on the
// input's bytes as a STEP, IGES or BREP file. The kernel's readers crash on
// some damaged files; `CadDocument::read` contains that in the reader
// program, and the committed crashes replay through it.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "orvo_occ/cad_document.hpp"
#include "orvo_occ/document_builder.hpp"
#include "orvo_occ/reader_core.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest_fuzz {

namespace {

/// The first byte picks the extension; the rest is the file, written into
/// the temporary folder and removed again. An input that crashes the kernel
/// leaves its file behind: scripts/fuzz.sh points TMPDIR at a folder it
/// clears with each run.
class CadInput {
public:
  CadInput(const std::uint8_t* data, std::size_t size) {
    static const char* const extensions[] = {".step", ".igs", ".brep"};
    const char* ext = extensions[size == 0 ? 0 : data[0] % 3];
    path_ = (std::filesystem::temp_directory_path() / ("cad_file_input_" + std::to_string(getpid()) + ext)).string();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    if (size > 1) out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (!out) throw std::runtime_error("cad_file: cannot write " + path_);
  }
  ~CadInput() { std::remove(path_.c_str()); }
  CadInput(const CadInput&) = delete;
  CadInput& operator=(const CadInput&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace

void cad_file(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  const CadInput input(data, size);
  const orvo_occ::ReadOutcome out = orvo_occ::read_only(input.path());
  if (!out.ok) throw std::runtime_error(out.reason);
}

void cad_file_contained(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  const CadInput input(data, size);
  orvo_occ::CadDocument::read(input.path());
}

std::vector<Seed> cad_file_seeds() {
  using orvo_occ::Point;
  orvo_occ::DocumentBuilder b;
  const int box = b.box(Point(0, 0, 0), Point(2, 3, 4), "Box");
  b.name_sub_shape(box, 4, 1, "Side");
  b.colour(box, {1, 0, 0}, 2);
  const int pin = b.cylinder(Point(5, 0, 0), Point(0, 0, 1), 1.0, 2.0, "Pin");
  b.assembly("Pair", {{pin, Point(0, 0, 0), ""}, {pin, Point(0, 3, 0), "Second"}});
  b.polygon({Point(0, 0, 9), Point(1, 0, 9), Point(1, 1, 9)}, "Triangle");
  const orvo_occ::CadDocument doc = b.build();
  std::vector<Seed> seeds;
  const char* const names[] = {"doc.step", "doc.igs", "doc.brep"};
  for (char k = 0; k < 3; ++k) {
    const std::string path = "cad_file_seed_" + std::to_string(getpid()) + "_" + names[static_cast<int>(k)];
    orvo_occ::DocumentBuilder::write(doc, path);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{k};
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    seeds.push_back({names[static_cast<int>(k)], std::move(bytes)});
  }
  return seeds;
}

}  // namespace kest_fuzz
