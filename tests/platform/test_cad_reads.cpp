// Reads that must fail: each refusal names its cause, and no temporary
// file of the reader remains, whether the reader refused, crashed, hung or
// ran out of memory.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orvo_occ/cad_document.hpp"
#include "orvo_occ/document_builder.hpp"
#include "orvo_occ/geometry_export.hpp"
#include "orvo_occ/reader.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvo_occ::CadDocument;
using orvo_occ::Point;

// Turns a read into text that can be compared: the message of the refusal, or "(read)" when the
// file was accepted, which matches none of the expected reasons. An exception of another type
// passes through and fails the test.
std::string refusal(const std::string& path, double scale = 1.0) {
  try {
    CadDocument::read(path, scale);
  } catch (const orvo_occ::document_error& e) {
    return e.what();
  }
  return "(read)";
}

void write_text(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before anything reads or runs it.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

class CadReads : public ::testing::Test {
protected:
  void SetUp() override {
    // The reader's temporaries go to a folder of this test only, so that
    // one left behind shows.
    fs::create_directories(temporaries);
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because the setenv call below may invalidate the pointer from getenv. An
    // unset and an empty variable are both kept as an empty string, and TearDown unsets the
    // variable for either.
    old_tmpdir = old ? old : "";
    setenv("TMPDIR", temporaries.c_str(), 1);
    orvo_occ::DocumentBuilder b;
    b.box(Point(0, 0, 0), Point(2, 3, 4), "Box");
    box = b.build();
    // Both files are the sound sources from which the tests cut, rename or copy their own inputs.
    orvo_occ::DocumentBuilder::write(box, (dir / "box.step").string());
    orvo_occ::DocumentBuilder::write(box, (dir / "box.igs").string());
  }
  void TearDown() override {
    if (old_tmpdir.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmpdir.c_str(), 1);
    // The reader program and the limits are set through free functions and so outlive the fixture
    // object; without this reset, a script or a small limit from one test would apply to the next.
    orvo_occ::set_reader_program("");
    orvo_occ::set_read_limits({});
  }
  // Counts the entries directly inside the temporaries folder; the default-constructed iterator
  // marks the end.
  std::size_t left_over() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(temporaries), fs::directory_iterator()));
  }
  std::string text_of(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are initialised in the order of declaration: the folder must exist before dir takes
  // its path, and temporaries is built from dir.
  kest::test_support::TempDir scratch{"kest-cad-reads"};
  const fs::path dir{scratch.path().string()};
  const fs::path temporaries{dir / "tmp"};
  std::string old_tmpdir;
  CadDocument box;
};

TEST_F(CadReads, RefusalsNameTheirCause) {
  fs::create_directories(dir / "folder.step");
  write_text(dir / "empty.step", "");
  write_text(dir / "part.json", "{}");
  // A fixed seed gives the same 4000 bytes in every run, so a failure on the noise files can be
  // repeated.
  std::mt19937 random(3);
  std::string noise(4000, ' ');
  for (char& c : noise) c = static_cast<char>(random() % 256);
  write_text(dir / "noise.step", noise);
  write_text(dir / "noise.igs", noise);
  write_text(dir / "noise.brep", noise);
  const std::string step = text_of("box.step");
  // The first half keeps a genuine STEP beginning, so the reader meets a broken file rather than a
  // foreign one.
  write_text(dir / "cut.step", step.substr(0, step.size() / 2));
  // IGES text under a STEP extension: the expected message comes from the STEP reader, so the
  // extension and not the content picks the reader.
  write_text(dir / "iges.stp", text_of("box.igs"));
  // With no names listed, the export still writes a valid file, but one without shapes.
  orvo_occ::export_geometries((dir / "none.step").string(), {}, {}, {}, {}, {}, {}, "MM", 1);

  struct Row {
    std::string file;
    double scale;
    std::string reason;  // the start of the message
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Row> rows = {
      {"missing.step", 1.0, "no such file"},
      {"folder.step", 1.0, "is a folder"},
      {"empty.step", 1.0, "the file is empty"},
      {"part.json", 1.0, "unknown extension \".json\" (known: .step .stp .iges .igs .brep .brp)"},
      {"noise.step", 1.0, "the STEP reader refused the file"},
      {"noise.igs", 1.0, "the "},
      {"noise.brep", 1.0, "the BREP reader refused the file"},
      {"cut.step", 1.0, "the "},
      {"iges.stp", 1.0, "the STEP reader refused the file"},
      {"none.step", 1.0, "the file holds no shapes"},
      {"box.step", 0.0, "the scale factor 0 is not a finite positive number"},
      {"box.step", -2.0, "the scale factor -2 is not a finite positive number"},
      {"box.step", inf, "the scale factor inf is not a finite positive number"},
      {"box.step", std::nan(""), "the scale factor nan is not a finite positive number"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string text = refusal((dir / r.file).string(), r.scale);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rows with just "the " accept different wordings of the refusal, yet still reject
    // "(read)".
    EXPECT_EQ(text.rfind(r.reason, 0), 0u) << text;
    EXPECT_EQ(left_over(), 0u);
  }
  // The good file still reads, in any case of its extension.
  fs::copy_file(dir / "box.step", dir / "BOX.STP");
  EXPECT_EQ(CadDocument::read((dir / "BOX.STP").string()).count(orvo_occ::SOLID), 1);
  EXPECT_EQ(left_over(), 0u);
}

TEST_F(CadReads, CrashesHangsAndMemoryBecomeErrors) {
  struct Row {
    std::string what, script;
    double seconds;
    std::string reason;
  };
  // Each script replaces the reader and fails in one way. The hang sleeps 30 s against a limit of
  // 1 s, while 600 s keeps the other rows clear of the timeout. The memory row sends its message
  // through descriptor 3 and that text becomes the error; the silent row sends none, so its exit
  // code is reported.
  const std::vector<Row> rows = {
      {"segfault", "#!/bin/sh\nkill -SEGV $$\n", 600.0, "the reader stopped on signal 11 (Segmentation fault)"},
      {"hang", "#!/bin/sh\nexec sleep 30\n", 1.0, "the reader did not finish within 1 s"},
      {"memory", "#!/bin/sh\necho 'the reader ran out of memory' >&3\nexit 3\n", 600.0,
       "the reader ran out of memory"},
      {"silent failure", "#!/bin/sh\nexit 7\n", 600.0, "the reader ended with code 7"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The row refers into the vector, so the pointer difference is its index: the scripts are
    // named reader-0 to reader-3 and none overwrites another.
    const fs::path program = dir / ("reader-" + std::to_string(&r - rows.data()));
    write_text(program, r.script, fs::perms::owner_all);
    orvo_occ::set_reader_program(program.string());
    // The limit is 8 GiB; the operand is widened to 64 bits first, since the shifted value does
    // not fit a 32-bit int.
    orvo_occ::set_read_limits({r.seconds, std::uint64_t{8} << 30});
    EXPECT_EQ(refusal((dir / "box.step").string()), r.reason);
    EXPECT_EQ(left_over(), 0u);
  }
  orvo_occ::set_reader_program((dir / "no-such-program").string());
  // Only the start is compared, as the rest of the message is not fixed here.
  EXPECT_EQ(refusal((dir / "box.step").string()).rfind("cannot start the reader program", 0), 0u);
  EXPECT_EQ(left_over(), 0u);
}

/// The real reader under an address-space limit too small to read in: the
/// kernel's allocator fails and the program says so.
TEST_F(CadReads, TheReaderRunsOutOfMemoryCleanly) {
  orvo_occ::set_read_limits({600.0, 50'000'000});
  EXPECT_EQ(refusal((dir / "box.step").string()), "the reader ran out of memory");
  EXPECT_EQ(left_over(), 0u);
  // The same file reads once the limits are reset, which shows that the refusal came from the
  // limit and not from the file.
  orvo_occ::set_read_limits({});
  EXPECT_EQ(CadDocument::read((dir / "box.step").string()).count(orvo_occ::SOLID), 1);
}

}  // namespace
