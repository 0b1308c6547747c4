/*
 * Writes small result files holding two result sets, reads them back and compares containers,
 * titles and set lists with what went in. two_sets() builds the content from sample(),
 * write_rst_file() stores it in a fresh temporary folder, and read() gathers what RSTParser
 * delivers into one Read, so expected and actual containers can be compared index by index.
 * Damaged files begin as good ones: replace_dataset() and the title test alter them afterwards
 * through the HDF5 C interface and close their handles before the parser opens the path.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/kelvo/rst_file.hpp"
#include "quobin/kelvo/rst_parser.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace fs = boost::filesystem;
using kest::test_support::TempDir;
using kest::test_support::thrown_text;
using quobin::ResultContainer;
using quobin::kelvo::RstFileContent;
using quobin::kelvo::RSTParser;
using quobin::kelvo::RstSet;
using Containers = std::array<ResultContainer, quobin::kelvo::num_rst_containers>;

/// Container i of set s: two entries whose values tell set, container and entry apart.
ResultContainer sample(int set, std::size_t container, std::size_t per_entry) {
  ResultContainer c;
  for (std::uint32_t e = 0; e < 2; ++e) {
    std::vector<double> values;
    // Set 2, container 3, entry 1 starts at 2000 + 300 + 10 + 0 = 2310, so data taken from a wrong
    // set or container shows up in the comparison.
    for (std::size_t k = 0; k < per_entry; ++k)
      values.push_back(1000.0 * set + 100.0 * double(container) + 10.0 * e + double(k));
    // Labels differ between containers as well: entry 1 of container 3 gets 100 * 2 + 3 = 203.
    c.append(100 * (e + 1) + static_cast<std::uint32_t>(container), values);
  }
  return c;
}

// Tests below hard-code numbers from this content: times 0.5 and 1.0, cumulative iterations 3 and
// 6, unit system 6, the title and two entries per container. A change here has to be carried into
// those expectations.
RstFileContent two_sets() {
  RstFileContent content;
  content.unit_system = 6;
  content.title = "Plate under pressure";
  for (int s = 1; s <= 2; ++s) {
    RstSet set;
    set.time = 0.5 * s;
    set.load_step = 1;
    set.substep = static_cast<std::uint64_t>(s);
    set.cumulative_iteration = static_cast<std::uint64_t>(3 * s);
    // The flag differs between the two sets, so a reader that returned a constant would fail on
    // one of them.
    set.has_principal_stresses = s == 2;
    // Container i has i + 1 values per entry, so a swap of two containers also changes the
    // offsets. Container 3 of set 2 has 11 instead of 4, together with the principal stress flag;
    // its offsets are then 0, 11, 22, and the corrupt offsets further down are built around these
    // numbers.
    for (std::size_t i = 0; i < set.containers.size(); ++i)
      set.containers[i] = sample(s, i, i == 3 && s == 2 ? 11 : i + 1);
    content.sets.push_back(std::move(set));
  }
  return content;
}

// Output of one parser call, with the containers in the index order of RstFileContent's sets.
struct Read {
  Containers c;
  // Starts as true so that a false after the call must have been written by the parser.
  bool principal = true;
};

// Parser exceptions pass through to the caller, which the tests for a missing set rely on. A set
// of zero or less asks for the last one.
Read read(const fs::path& path, int set, bool stresses = true) {
  Read r;
  RSTParser()(path, r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6], r.c[7], r.principal,
              set, stresses);
  return r;
}

// Comparing offsets as well as values catches entries that are split differently while the flat
// value list is still the same.
void expect_same(const ResultContainer& a, const ResultContainer& b) {
  EXPECT_EQ(a.labels(), b.labels());
  EXPECT_EQ(a.offsets(), b.offsets());
  EXPECT_EQ(a.values(), b.values());
}

TEST(RstFile, TwoSetsRoundTripEveryContainer) {
  TempDir dir("rst");
  const RstFileContent content = two_sets();
  quobin::kelvo::write_rst_file(dir / "r.rst", content);
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    const Read r = read(dir / "r.rst", s);
    // For set 1 this shows the flag being cleared, since Read starts it as true.
    EXPECT_EQ(r.principal, s == 2);
    for (std::size_t i = 0; i < r.c.size(); ++i) expect_same(r.c[i], content.sets[s - 1].containers[i]);
  }
}

TEST(RstFile, SetNumberSelectsTheSetAndNonPositiveTheLast) {
  TempDir dir("rst");
  const RstFileContent content = two_sets();
  quobin::kelvo::write_rst_file(dir / "r.rst", content);
  struct Row {
    int asked;
    int expected;
  };
  // With two sets in the file, both 0 and -1 have to deliver set 2.
  for (const Row row : {Row{1, 1}, Row{2, 2}, Row{0, 2}, Row{-1, 2}}) {
    SCOPED_TRACE(row.asked);
    expect_same(read(dir / "r.rst", row.asked).c[2], content.sets[row.expected - 1].containers[2]);
  }
  const std::string path = (dir / "r.rst").string();
  // The message carries the range of existing sets, here 1..2, so asking for set 3 tells the user
  // what can be asked for.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { read(dir / "r.rst", 3); }),
            "Result set 3 not found in " + path + " (sets 1..2)");
}

TEST(RstFile, WithoutStressesAndStrainsThreeContainersStayEmpty) {
  TempDir dir("rst");
  const RstFileContent content = two_sets();
  quobin::kelvo::write_rst_file(dir / "r.rst", content);
  const Read r = read(dir / "r.rst", 2, false);
  for (std::size_t i = 0; i < r.c.size(); ++i) {
    SCOPED_TRACE(quobin::kelvo::rst_container_names[i]);
    // Indices 3, 4 and 6 are the containers left out when stresses and strains are not wanted. The
    // comparison works both ways: the other five must hold data.
    const bool skipped = i == 3 || i == 4 || i == 6;
    EXPECT_EQ(r.c[i].empty(), skipped);
  }
}

TEST(RstFile, AnOpenFileReadsLikeItsPathUnderTheNameGiven) {
  TempDir dir("rst");
  quobin::kelvo::write_rst_file(dir / "r.rst", two_sets());
  // Stays open read-only while read() goes through the path of the same file, so both ways of
  // reading see identical content.
  const H5::H5File file((dir / "r.rst").string(), H5F_ACC_RDONLY);
  // Set 0 is included because choosing the last set has to work for an open file too.
  for (const int set : {1, 0}) {
    SCOPED_TRACE(set);
    const Read from_path = read(dir / "r.rst", set);
    Read from_file;
    RSTParser()(file, "image", from_file.c[0], from_file.c[1], from_file.c[2], from_file.c[3],
                from_file.c[4], from_file.c[5], from_file.c[6], from_file.c[7],
                from_file.principal, set, true);
    EXPECT_EQ(from_file.principal, from_path.principal);
    for (std::size_t i = 0; i < from_path.c.size(); ++i) expect_same(from_file.c[i], from_path.c[i]);
  }
  Read r;
  // The given name "image" replaces the path in the message; a caller with an open file may have
  // no meaningful path to show.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              RSTParser()(file, "image", r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6],
                          r.c[7], r.principal, 3, true);
            }),
            "Result set 3 not found in image (sets 1..2)");
}

TEST(RstFile, TitlesOfEveryStringFormReadAndANullOneIsEmpty) {
  TempDir dir("rst");
  struct Row {
    const char* what;
    bool variable;
    const char* text;  // null: a null variable-length string
    std::string expected;
  };
  const Row rows[] = {{"fixed, padded", false, "Plate", "Plate"},
                      {"variable", true, "Plate under pressure", "Plate under pressure"},
                      {"variable, null", true, nullptr, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row writes a new good file over the last one, so no row sees the title attribute of the
    // row before.
    const fs::path path = dir / "r.rst";
    quobin::kelvo::write_rst_file(path, two_sets());
    {
      const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      ASSERT_GE(file, 0);
      // HDF5 cannot change the type of an existing attribute, so the writer's title is deleted and
      // created again under the same name.
      H5Adelete(file, "title");
      const hid_t type = H5Tcopy(H5T_C_S1);
      // Eight bytes leave three bytes of padding after the five letters of "Plate"; the reader
      // must not return them as part of the title.
      H5Tset_size(type, row.variable ? H5T_VARIABLE : 8);
      const hid_t space = H5Screate(H5S_SCALAR);
      const hid_t attribute = H5Acreate2(file, "title", type, space, H5P_DEFAULT, H5P_DEFAULT);
      // Zero-filled, so the bytes behind the copied text are the null padding.
      char fixed[8] = {};
      if (!row.variable) std::copy_n(row.text, std::strlen(row.text), fixed);
      const char* text = row.text;
      // HDF5 wants the address of a char pointer for a variable-length string, but the characters
      // themselves for a fixed one. In the last row that pointer is null.
      EXPECT_GE(H5Awrite(attribute, type, row.variable ? static_cast<const void*>(&text) : fixed), 0);
      // Every handle is closed before the parser runs; an open one would keep the file open for
      // writing.
      H5Aclose(attribute);
      H5Sclose(space);
      H5Tclose(type);
      H5Fclose(file);
    }
    std::vector<RSTParser::SetInfo> sets;
    int n_sets = 0, unit_system = 0;
    // A leftover "old" would reveal a title that was not overwritten, which matters most for the
    // null string, whose expected result is empty.
    std::string title = "old";
    EXPECT_TRUE(RSTParser().info(path, sets, n_sets, unit_system, title));
    EXPECT_EQ(title, row.expected);
    EXPECT_EQ(n_sets, 2);
  }
}

TEST(RstFile, InfoListsTheSets) {
  TempDir dir("rst");
  quobin::kelvo::write_rst_file(dir / "r.rst", two_sets());
  std::vector<RSTParser::SetInfo> sets;
  int n = -1, units = -1;
  std::string title;
  ASSERT_TRUE(RSTParser().info(dir / "r.rst", sets, n, units, title));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(units, 6);
  EXPECT_EQ(title, "Plate under pressure");
  ASSERT_EQ(sets.size(), 2u);
  // The arguments are set number, time, load step, substep and cumulative iteration, as the values
  // from two_sets() show.
  EXPECT_EQ(sets[0], RSTParser::SetInfo(1, 0.5, 1, 1, 3));
  EXPECT_EQ(sets[1], RSTParser::SetInfo(2, 1.0, 1, 2, 6));

  std::ofstream(dir / "text.rst") << "no result file\n";
  // The variables still hold the good file's results when the first bad path is tried, so the
  // zeros and empty strings below prove that a failed call resets them.
  for (const fs::path& bad : {dir / "missing.rst", dir / "text.rst"}) {
    SCOPED_TRACE(bad.string());
    EXPECT_FALSE(RSTParser().info(bad, sets, n, units, title));
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(title, "");
  }
}

TEST(RstFile, WriterRefusesBadContentAndKeepsTheOldFile) {
  TempDir dir("rst");
  quobin::kelvo::write_rst_file(dir / "r.rst", two_sets());
  RstFileContent bad = two_sets();
  bad.unit_system = 8;
  EXPECT_THROW(quobin::kelvo::write_rst_file(dir / "r.rst", bad), orvo::runtime_error);
  // Back to an accepted unit system, so that the second refusal can come only from the title.
  bad.unit_system = 1;
  // The explicit length 3 keeps the null character and the "b"; without it the string would end
  // after "a".
  bad.title = std::string("a\0b", 3);
  EXPECT_THROW(quobin::kelvo::write_rst_file(dir / "r.rst", bad), orvo::runtime_error);
  EXPECT_EQ(read(dir / "r.rst", 1).c[0].size(), 2u);
  // One directory entry means that the refused writes left no partial or temporary file beside the
  // old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Corrupt files, made with the library's C interface from a good file.

void replace_dataset(const fs::path& path, const std::string& name, hid_t type,
                     std::vector<hsize_t> dims, const void* data) {
  // Deletes the link called name, which may be a dataset or a whole group, and puts a new dataset
  // in its place. With a negative type it only deletes. A failed open ends this helper but not the
  // test that called it.
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  if (H5Lexists(file, name.c_str(), H5P_DEFAULT) > 0) H5Ldelete(file, name.c_str(), H5P_DEFAULT);
  if (type >= 0) {
    const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    // The same type serves for file and memory, so data must point to elements of exactly that
    // type, as many as the product of dims.
    const hid_t set = H5Dcreate2(file, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(set);
    H5Sclose(space);
  }
  H5Fclose(file);
}

TEST(RstFile, CorruptFilesFailNamingTheItemAndLeaveAllContainersEmpty) {
  TempDir dir("rst");
  const std::string group = "sets/2/stress_data/";
  // Two entries of 11 values need the three offsets 0, 11, 22. Each of these vectors breaks one
  // rule: too few offsets, a first one that is not 0, a drop from 12 to 11, and an end at 23 where
  // 22 values exist.
  const std::vector<std::uint64_t> short_offsets{0, 11};
  const std::vector<std::uint64_t> late_start{1, 11, 22};
  const std::vector<std::uint64_t> falling{0, 12, 11};
  const std::vector<std::uint64_t> long_end{0, 11, 23};
  const std::vector<std::uint32_t> labels2d{1, 2};
  // Same width and values as the good labels, so the sign alone is what the reader can object to.
  const std::vector<std::int32_t> signed_labels{1, 2};
  const std::vector<double> float_labels{1, 2};
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> corrupt;
    std::vector<std::string> expected;  // fragments of the message
  };
  // The lambdas capture the vectors above by reference, which works because they run inside this
  // test.
  const std::vector<Row> rows = {
      {"missing file", [](const fs::path& p) { fs::remove(p); }, {"result file not found"}},
      {"not HDF5", [](const fs::path& p) { std::ofstream(p.string()) << "text"; }, {"not an HDF5 file"}},
      {"no sets", [](const fs::path& p) { replace_dataset(p, "sets", -1, {}, nullptr); },
       {"group \"sets\" is missing"}},
      {"labels rank 2",
       [&](const fs::path& p) { replace_dataset(p, group + "labels", H5T_NATIVE_UINT32, {2, 1}, labels2d.data()); },
       {"set 2", "group stress_data", "\"labels\" must have rank 1"}},
      {"labels signed",
       [&](const fs::path& p) { replace_dataset(p, group + "labels", H5T_NATIVE_INT32, {2}, signed_labels.data()); },
       {"set 2", "group stress_data", "\"labels\" must hold unsigned 32-bit integer"}},
      {"labels float",
       [&](const fs::path& p) { replace_dataset(p, group + "labels", H5T_NATIVE_DOUBLE, {2}, float_labels.data()); },
       {"set 2", "group stress_data", "labels has element class float"}},
      {"offsets count",
       [&](const fs::path& p) { replace_dataset(p, group + "offsets", H5T_NATIVE_UINT64, {2}, short_offsets.data()); },
       {"set 2", "group stress_data", "dataset offsets", "2 offsets for 2 labels"}},
      {"offsets start",
       [&](const fs::path& p) { replace_dataset(p, group + "offsets", H5T_NATIVE_UINT64, {3}, late_start.data()); },
       {"dataset offsets", "first offset is 1"}},
      {"offsets fall",
       [&](const fs::path& p) { replace_dataset(p, group + "offsets", H5T_NATIVE_UINT64, {3}, falling.data()); },
       {"dataset offsets", "offsets decrease at row 2"}},
      {"offsets end",
       [&](const fs::path& p) { replace_dataset(p, group + "offsets", H5T_NATIVE_UINT64, {3}, long_end.data()); },
       {"dataset offsets", "last offset is 23, values hold 22"}},
      {"values missing", [&](const fs::path& p) { replace_dataset(p, group + "values", -1, {}, nullptr); },
       {"group stress_data", "dataset \"values\" is missing"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path path = dir / (std::string(row.what) + ".rst");
    quobin::kelvo::write_rst_file(path, two_sets());
    row.corrupt(path);
    Read r;
    // Filled beforehand, so the empty containers checked below show that a failed read clears old
    // data instead of leaving it mixed with new.
    for (auto& c : r.c) c.append(1, std::vector<double>{1.0});
    const std::string text = thrown_text<orvo::runtime_error>([&] {
      RSTParser()(path, r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6], r.c[7], r.principal,
                  2, true);
    });
    EXPECT_NE(text.find(path.string()), std::string::npos) << text;
    for (const std::string& fragment : row.expected)
      EXPECT_NE(text.find(fragment), std::string::npos) << text << "\n lacks: " << fragment;
    for (const auto& c : r.c) EXPECT_TRUE(c.empty());
    EXPECT_FALSE(r.principal);
  }
}

// A container group that is absent altogether counts as no data, whereas a group lacking its
// "values" dataset is an error in the test above. The neighbouring container 6 shows that the rest
// of the set is still read.
TEST(RstFile, MissingContainerGroupReadsEmpty) {
  TempDir dir("rst");
  quobin::kelvo::write_rst_file(dir / "r.rst", two_sets());
  replace_dataset(dir / "r.rst", "sets/1/material_records", -1, {}, nullptr);
  const Read r = read(dir / "r.rst", 1);
  EXPECT_TRUE(r.c[7].empty());
  EXPECT_EQ(r.c[6].size(), 2u);
}

}  // namespace
