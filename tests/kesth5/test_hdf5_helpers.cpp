/*
 * Checks the HDF5 dataset writers and readers through files that are mostly held in memory. Sound
 * data is written with the project's writers or, where the stored type or extent must be chosen
 * freely, with `write_raw`, then read back and compared. Refusals go through `expect_refusals`,
 * which compares the whole message, and the outputs are prefilled or left empty beforehand so that
 * a partial write would show. The tests with aliased rows need a file on disk: they write it,
 * close it, let `alias_rows_to_the_first` patch its bytes, and reopen it, in that order.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <type_traits>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo/io/h5/datasets.hpp"
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"
#include "tests/kesth5/h5_test_files.hpp"

namespace {

namespace h5 = orvo::io::h5;
using kesth5_test::dims_of;
using kesth5_test::expect_refusals;
using kesth5_test::memory_file;
using kesth5_test::write_raw;
using orvo::linalg::Vector3;

// Carries no state; it exists so that the typed test below is instantiated once per element type
// in `ColumnTypes`.
template <typename T>
class ColumnDataset : public testing::Test {};
using ColumnTypes = testing::Types<std::uint16_t, std::int32_t, std::uint32_t, std::uint64_t, double>;
TYPED_TEST_SUITE(ColumnDataset, ColumnTypes);

// Runs the same write and read for each element type, so a type added to `ColumnTypes` needs both
// a writer mapping and a reader for it.
TYPED_TEST(ColumnDataset, RoundTripsExtremesAndEmpty) {
  using T = TypeParam;
  H5::H5File file = memory_file();
  // `lowest()` rather than `min()`: for double, `min()` is the smallest positive normal value,
  // while `lowest()` is the most negative one. For the unsigned types it is 0.
  const std::vector<T> values = {std::numeric_limits<T>::lowest(), T{1}, std::numeric_limits<T>::max()};
  h5::create_column_dataset(file, "values", values);
  h5::create_column_dataset(file, "empty", std::vector<T>{});
  // A column is stored with rank 2, n x 1, and an empty vector keeps that shape with zero rows
  // instead of leaving the dataset out.
  EXPECT_EQ(dims_of(file, "values"), (std::vector<hsize_t>{3, 1}));
  EXPECT_EQ(dims_of(file, "empty"), (std::vector<hsize_t>{0, 1}));
  // The stored type is the one `get_pred_type` gives for the element, so extremes such as the
  // largest 64-bit value are not squeezed through another type on the way.
  EXPECT_EQ(file.openDataSet("values").getDataType(), h5::get_pred_type(T{}));

  std::vector<T> read;
  bool found = false;
  EXPECT_TRUE(h5::load_column_dataset(file, "values", read, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(read, values);
  // `read` still holds the three values of the previous load, so finding it empty afterwards shows
  // that a successful read replaces the output instead of appending to it.
  EXPECT_TRUE(h5::load_column_dataset(file, "empty", read, found));
  EXPECT_TRUE(read.empty());
}

// The shape is checked before anything is created, so a refused call leaves no half-made dataset
// behind in the file.
TEST(Create2dDataset, ShapeMismatchCreatesNothing) {
  H5::H5File file = memory_file();
  try {
    // Six elements cannot fill 2 x 4 = 8 places.
    h5::create_2d_dataset(file, "x", std::vector<double>(6, 1.0), 2, 4);
    ADD_FAILURE() << "no throw";
  } catch (const orvo::assertion_error& e) {
    // The message quotes the asserted expression itself, so renaming `nrows_`, `ncols_` or `data_`
    // in the helper changes this text too.
    EXPECT_STREQ(e.what(), "Assertion 'nrows_ * ncols_ == data_.size()' failed. Shape missmatch");
  }
  // Counts the objects in the root group; a dataset created before the check would make this 1.
  EXPECT_EQ(file.getNumObjs(), 0u);
}

// Fixes the row-major order: element k of the flat vector lands in row k / 3, column k % 3.
TEST(Create2dDataset, RowsHoldConsecutiveElements) {
  H5::H5File file = memory_file();
  const std::vector<std::int32_t> data = {1, 2, 3, 4, 5, 6};
  h5::create_2d_dataset(file, "m", data, 2, 3, H5::PredType::NATIVE_INT32);
  EXPECT_EQ(dims_of(file, "m"), (std::vector<hsize_t>{2, 3}));
  std::int32_t read[2][3] = {};
  file.openDataSet("m").read(read, H5::PredType::NATIVE_INT32);
  // Row 1, column 0 is flat index 1 * 3 + 0 = 3, the value 4. Column-major storage would put a
  // different value here.
  EXPECT_EQ(read[1][0], 4);
}

// A second dataset under a taken name neither overwrites the first nor is turned into a project
// error. `H5::Exception` does not derive from `std::exception`, so a caller that catches only the
// latter would miss it.
TEST(Create2dDataset, ExistingNamePassesTheLibraryError) {
  H5::H5File file = memory_file();
  h5::create_column_dataset(file, "x", std::vector<double>{1.0});
  EXPECT_THROW(h5::create_column_dataset(file, "x", std::vector<double>{2.0}), H5::Exception);
}

// Vectors of three become n x 3 and pairs n x 2, one element per row, and both come back equal
// without rounding because they are stored as doubles.
TEST(VectorDatasets, ThreeVectorsAndPairsAreRowsInOrder) {
  H5::H5File file = memory_file();
  const std::vector<Vector3> points = {Vector3(1, 2, 3), Vector3(-4, 5.5, 6e10)};
  const std::vector<boost::array<double, 2>> pairs = {{{0.5, 1.5}}, {{2.5, 3.5}}, {{4, 5}}};
  h5::create_vector3_dataset(file, "points", points);
  h5::create_array2_dataset(file, "pairs", pairs);
  EXPECT_EQ(dims_of(file, "points"), (std::vector<hsize_t>{2, 3}));
  EXPECT_EQ(dims_of(file, "pairs"), (std::vector<hsize_t>{3, 2}));
  double flat[2][3] = {};
  file.openDataSet("points").read(flat, H5::PredType::NATIVE_DOUBLE);
  // Reads the last component of the second point through the library directly, so a writer and a
  // reader that swapped components in the same way would still be caught.
  EXPECT_EQ(flat[1][2], 6e10);

  std::vector<Vector3> read_points;
  std::vector<boost::array<double, 2>> read_pairs;
  bool found = false;
  EXPECT_TRUE(h5::load_vector3_dataset(file, "points", read_points, found));
  EXPECT_TRUE(h5::load_array2_dataset(file, "pairs", read_pairs, found));
  EXPECT_EQ(read_points, points);
  EXPECT_EQ(read_pairs, pairs);
}

TEST(VlenDataset, RowLengthsAreKept) {
  H5::H5File file = memory_file();
  const int entries[] = {7, 8, 9, 2147483647};
  // Each `hvl_t` is a length and a pointer; the empty row has length 0 and a null pointer. The
  // casts are needed because the pointer member is not const, though writing only reads through
  // it.
  const hvl_t rows[] = {{0, nullptr}, {3, const_cast<int*>(entries)},
                        {1, const_cast<int*>(entries + 3)}};
  const hid_t type = H5Tvlen_create(H5T_NATIVE_INT);
  write_raw(file, "rows", type, {3, 1}, rows);
  // The dataset keeps its own copy of the type, so the handle can be closed as soon as the write
  // is done.
  H5Tclose(type);
  std::vector<std::vector<std::uint32_t>> read;
  bool found = false;
  EXPECT_TRUE(h5::load_vlen_dataset_named(file, "rows", read, found));
  // Signed entries are accepted for an unsigned output as long as none is negative; 2147483647 is
  // the largest value the stored type can hold.
  EXPECT_EQ(read, (std::vector<std::vector<std::uint32_t>>{{}, {7, 8, 9}, {2147483647}}));
}

// Whichever width the entries are stored in, the first one outside the
// unsigned range in row order is named with its row and its own value, and
// the output keeps what it held.
TEST(VlenDataset, FirstNegativeEntryIsNamedInEitherStoredWidth) {
  // The entries split into rows {5, 6}, {}, {7, 2147483647} and {8, -3, -4}. The expected report
  // is therefore -3 in row 3: the empty row counts in the numbering, and -4 comes later.
  H5::H5File file = memory_file();
  const std::int64_t entries[] = {5, 6, 7, 2147483647, 8, -3, -4};
  const std::int32_t narrow[] = {5, 6, 7, 2147483647, 8, -3, -4};
  // Takes either width because `p + 2` and `p + 4` advance by whole elements of the pointer's own
  // type.
  const auto rows_of = [](const auto* e) {
    using E = std::remove_const_t<std::remove_pointer_t<decltype(e)>>;
    auto* p = const_cast<E*>(e);
    return std::vector<hvl_t>{{2, p}, {0, nullptr}, {2, p + 2}, {3, p + 4}};
  };
  const hid_t wide_type = H5Tvlen_create(H5T_NATIVE_INT64);
  const hid_t narrow_type = H5Tvlen_create(H5T_NATIVE_INT32);
  // The temporary vector from `rows_of` lives until the end of the full expression, so its data
  // stays valid throughout the write.
  write_raw(file, "wide", wide_type, {4, 1}, rows_of(entries).data());
  write_raw(file, "narrow", narrow_type, {4, 1}, rows_of(narrow).data());
  H5Tclose(wide_type);
  H5Tclose(narrow_type);
  for (const char* name : {"wide", "narrow"}) {
    // A placeholder row that the refused read must leave in place; an output cleared before the
    // check would fail the comparison below.
    std::vector<std::vector<std::uint32_t>> sequences = {{9}};
    bool found = false;
    // Kept in a named string because `Refusal` stores only a `const char*`, which must stay valid
    // until `expect_refusals` returns.
    const std::string refused = "DataSet /" + std::string(name) +
                                " holds -3 in row 3, outside the unsigned 32-bit range";
    expect_refusals({{[&] { h5::load_vlen_dataset_named(file, name, sequences, found); }, refused.c_str()}});
    EXPECT_EQ(sequences, (std::vector<std::vector<std::uint32_t>>{{9}})) << name;
  }
}

// The values of one read share a few large blocks: strings and sequences
// that fill several of them, empty ones and one longer than a block all
// come back exactly, each in its own row.
TEST(VlenDataset, ValuesFillingSeveralArenaBlocksComeBackExactly) {
  H5::H5File file = memory_file();
  std::vector<std::string> strings;
  std::vector<std::vector<std::int32_t>> sequences;
  // Lengths run through 0 to 996 characters and 0 to 300 entries, about 1.5 MB of text and 1.8 MB
  // of 4-byte integers in total. The letter and the repeated value depend on `i`, so a row that
  // came back in its neighbour's place would differ.
  for (int i = 0; i < 3000; ++i) {
    strings.push_back(std::string(static_cast<std::size_t>(i % 997), static_cast<char>('a' + i % 26)));
    sequences.emplace_back(static_cast<std::size_t>(i % 301), i);
  }
  // A single string of 3145728 characters, the value meant to exceed a whole block.
  strings.push_back(std::string(3u << 20, 'z'));
  // 524288 entries, 2 MiB at four bytes each, as the oversized counterpart among the sequences.
  sequences.emplace_back(std::size_t{1} << 19, 5);
  h5::create_vl_string_dataset(file, "strings", strings);
  std::vector<hvl_t> rows;
  // The rows point into the vectors' own buffers, so `sequences` must be complete before this loop
  // and unchanged until `write_raw` returns.
  for (auto& sequence : sequences) rows.push_back(hvl_t{sequence.size(), sequence.data()});
  const hid_t type = H5Tvlen_create(H5T_NATIVE_INT);
  write_raw(file, "sequences", type, {rows.size(), 1}, rows.data());
  H5Tclose(type);

  std::vector<std::string> read_strings;
  std::vector<std::vector<std::uint32_t>> read_sequences;
  bool found = false;
  ASSERT_TRUE(h5::load_string_dataset_named(file, "strings", read_strings, found));
  ASSERT_TRUE(h5::load_vlen_dataset_named(file, "sequences", read_sequences, found));
  EXPECT_EQ(read_strings, strings);
  // Must be fatal: the loop below indexes `read_sequences` by the positions of `sequences`.
  ASSERT_EQ(read_sequences.size(), sequences.size());
  // `std::equal` with both ends compares lengths as well as entries, and works across the signed
  // and unsigned element types, for which the vectors have no `==`. A mismatch stops the test at
  // the first bad row instead of reporting thousands.
  for (std::size_t i = 0; i < sequences.size(); ++i)
    ASSERT_TRUE(std::equal(read_sequences[i].begin(), read_sequences[i].end(),
                           sequences[i].begin(), sequences[i].end()))
        << "row " << i;
}

// An absent dataset is not an error: the reader returns false, clears `found`, logs one record and
// leaves the output alone. The level differs by reader, debug for columns and warning for the
// others.
TEST(Readers, MissingDatasetLogsAndLeavesOutput) {
  H5::H5File file = memory_file();
  std::vector<double> column = {1.0};
  std::vector<std::string> strings = {"s"};
  std::vector<std::vector<std::uint32_t>> sequences = {{1}};
  std::vector<boost::array<double, 2>> pairs = {{{1, 2}}};
  std::vector<Vector3> points = {Vector3(1, 2, 3)};
  // One reader call with the level and text of the log record it must produce.
  struct Row {
    std::function<bool(bool&)> read;
    orvo::log::severity_level level;
    const char* message;
  };
  const Row rows[] = {
      {[&](bool& f) { return h5::load_column_dataset(file, "c", column, f); }, orvo::log::debug,
       "DataSet c not found."},
      {[&](bool& f) { return h5::load_string_dataset_named(file, "s", strings, f); },
       orvo::log::warning, "DataSet s missing."},
      {[&](bool& f) { return h5::load_vlen_dataset_named(file, "v", sequences, f); },
       orvo::log::warning, "DataSet v missing."},
      {[&](bool& f) { return h5::load_array2_dataset(file, "a", pairs, f); }, orvo::log::warning,
       "Cannot open DataSet a"},
      {[&](bool& f) { return h5::load_vector3_dataset(file, "p", points, f); },
       orvo::log::warning, "Cannot open DataSet p"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // Constructed anew for each row, so the records compared below come from this one read.
    orvo::log::CaptureSink sink;
    // Starts as true so that a reader that forgets to set the flag is noticed.
    bool found = true;
    EXPECT_FALSE(row.read(found));
    EXPECT_FALSE(found);
    EXPECT_EQ(sink.records(),
              (std::vector<orvo::log::CaptureSink::Record>{{row.level, row.message}}));
  }
  // The prefilled values must survive; a caller can thus set a default before reading a dataset
  // that may be absent.
  EXPECT_EQ(column, std::vector<double>{1.0});
  EXPECT_EQ(strings, std::vector<std::string>{"s"});
  EXPECT_EQ(sequences, (std::vector<std::vector<std::uint32_t>>{{1}}));
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_EQ(points.size(), 1u);
}

// Shape and element class are checked before the output is touched. Unlike a missing dataset, a
// dataset of the wrong form throws.
TEST(Readers, MalformedDatasetIsRefusedAndOutputKept) {
  H5::H5File file = memory_file();
  // One zeroed buffer of 72 bytes serves all the numeric datasets: the 3 x 3 doubles use all of
  // it, the two integers or floats just the first 8 bytes.
  const double nine[9] = {};
  write_raw(file, "n_by_3", H5T_NATIVE_DOUBLE, {3, 3}, nine);
  write_raw(file, "n_by_1", H5T_NATIVE_DOUBLE, {3, 1}, nine);
  write_raw(file, "rank3", H5T_NATIVE_DOUBLE, {1, 3, 3}, nine);
  write_raw(file, "ints", H5T_NATIVE_INT, {2, 1}, nine);
  write_raw(file, "floats", H5T_NATIVE_FLOAT, {2, 1}, nine);
  h5::create_column_dataset(file, "rank2_u32", std::vector<std::uint32_t>{1, 2});
  // Copying the C string type and setting its size to `H5T_VARIABLE` gives a variable-length
  // string; the data passed for it is then an array of `char` pointers.
  const hid_t vl_string = H5Tcopy(H5T_C_S1);
  H5Tset_size(vl_string, H5T_VARIABLE);
  const char* texts[] = {"1.5", "2"};
  write_raw(file, "strings", vl_string, {2, 1}, texts);
  H5Tclose(vl_string);

  std::vector<double> column = {1.0};
  std::vector<std::int32_t> ints = {1};
  std::vector<std::string> strings = {"s"};
  std::vector<std::vector<std::uint32_t>> sequences = {{1}};
  std::vector<boost::array<double, 2>> pairs = {{{1, 2}}};
  std::vector<Vector3> points = {Vector3(1, 2, 3)};
  bool found = false;
  // The column, vector and pair readers name the dataset as it was passed, while the string and
  // sequence readers give its path with a leading slash. Text that looks like a number, such as
  // "1.5", is not parsed, and floats are not truncated into an integer column.
  expect_refusals({
      {[&] { h5::load_column_dataset(file, "n_by_3", column, found); },
       "DataSet n_by_3 has shape 3 x 3, expected n x 1"},
      {[&] { h5::load_vector3_dataset(file, "n_by_1", points, found); },
       "DataSet n_by_1 has shape 3 x 1, expected n x 3"},
      {[&] { h5::load_array2_dataset(file, "n_by_3", pairs, found); },
       "DataSet n_by_3 has shape 3 x 3, expected n x 2"},
      {[&] { h5::load_column_dataset(file, "rank3", column, found); },
       "DataSet rank3 has shape 1 x 3 x 3, expected n x 1"},
      {[&] { h5::load_column_dataset(file, "strings", column, found); },
       "DataSet strings has element class string, expected integer or float"},
      {[&] { h5::load_column_dataset(file, "floats", ints, found); },
       "DataSet floats has element class float, expected integer"},
      {[&] { h5::load_string_dataset_named(file, "ints", strings, found); },
       "DataSet /ints has element class integer, expected string"},
      {[&] { h5::load_vlen_dataset_named(file, "rank2_u32", sequences, found); },
       "DataSet /rank2_u32 has element class integer, expected variable-length sequence of "
       "integer"},
      {[&] { h5::load_vlen_dataset_named(file, "strings", sequences, found); },
       "DataSet /strings has element class string, expected variable-length sequence of "
       "integer"},
  });
  EXPECT_EQ(column, std::vector<double>{1.0});
  EXPECT_EQ(ints, std::vector<std::int32_t>{1});
  EXPECT_EQ(strings, std::vector<std::string>{"s"});
  EXPECT_EQ(sequences, (std::vector<std::vector<std::uint32_t>>{{1}}));
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_EQ(points.size(), 1u);
}

/// A file can declare a billion rows and hold none of them; the readers
/// refuse such a dataset before they allocate for it.
TEST(Readers, DatasetsDeclaringMoreThanTheyStoreAreRefused) {
  H5::H5File file = memory_file();
  // 1073741824 rows; as doubles in one column they would take 8 GiB.
  const hsize_t rows = hsize_t{1} << 30;
  // With null data `write_raw` skips the write, so the dataset has its full extent but no stored
  // bytes.
  write_raw(file, "column", H5T_NATIVE_DOUBLE, {rows, 1}, nullptr);
  write_raw(file, "ints", H5T_NATIVE_UINT32, {rows}, nullptr);
  write_raw(file, "points", H5T_NATIVE_DOUBLE, {rows, 3}, nullptr);
  write_raw(file, "pairs", H5T_NATIVE_DOUBLE, {rows, 2}, nullptr);
  const hid_t vl_string = H5Tcopy(H5T_C_S1);
  H5Tset_size(vl_string, H5T_VARIABLE);
  write_raw(file, "strings", vl_string, {rows, 1}, nullptr);
  H5Tclose(vl_string);
  const hid_t sequence = H5Tvlen_create(H5T_NATIVE_UINT32);
  write_raw(file, "sequences", sequence, {rows}, nullptr);
  H5Tclose(sequence);
  // One that stores its rows reads as before.
  const double two[2] = {1, 2};
  write_raw(file, "short", H5T_NATIVE_DOUBLE, {2, 1}, two);

  std::vector<double> column;
  std::vector<std::uint32_t> ints;
  std::vector<Vector3> points;
  std::vector<boost::array<double, 2>> pairs;
  std::vector<std::string> strings;
  std::vector<std::vector<std::uint32_t>> sequences;
  bool found = false;
  expect_refusals({
      {[&] { h5::load_column_dataset(file, "column", column, found); },
       "DataSet column declares 1073741824 rows but stores 0 bytes."},
      {[&] { h5::load_column_dataset(file, "ints", ints, found); },
       "DataSet ints declares 1073741824 rows but stores 0 bytes."},
      {[&] { h5::load_vector3_dataset(file, "points", points, found); },
       "DataSet points declares 1073741824 rows but stores 0 bytes."},
      {[&] { h5::load_array2_dataset(file, "pairs", pairs, found); },
       "DataSet pairs declares 1073741824 rows but stores 0 bytes."},
      {[&] { h5::load_string_dataset_named(file, "strings", strings, found); },
       "DataSet /strings declares 1073741824 rows but stores 0 bytes."},
      {[&] { h5::load_vlen_dataset_named(file, "sequences", sequences, found); },
       "DataSet /sequences declares 1073741824 rows but stores 0 bytes."},
  });
  // The outputs began empty, so a reader that resized before checking would show here.
  EXPECT_TRUE(column.empty() && ints.empty() && points.empty() && pairs.empty() &&
              strings.empty() && sequences.empty());
  EXPECT_TRUE(h5::load_column_dataset(file, "short", column, found));
  EXPECT_EQ(column, (std::vector<double>{1, 2}));
}

/// Rows of a variable-length dataset refer to their values in the file's
/// heap; a damaged file can make every row refer to one large value. Here
/// row 0 holds `n_big` bytes' worth and the other rows are made to refer to
/// it by copying row 0's reference over theirs in the file.
void alias_rows_to_the_first(const std::string& path, const std::string& name) {
  hsize_t offset = 0;
  std::size_t n_rows = 0;
  {
    // The library's handles close at the end of this block, before the bytes are edited through a
    // separate stream.
    H5::H5File file(path, H5F_ACC_RDONLY);
    const H5::DataSet dataset = file.openDataSet(name);
    // The address of the dataset's raw data in the file. It is defined only for contiguous storage
    // that has been allocated, which is why the result is checked below.
    offset = H5Dget_offset(dataset.getId());
    n_rows = static_cast<std::size_t>(dataset.getSpace().getSimpleExtentNpoints());
  }
  // A fatal assertion in a helper ends the helper only; the calling test is marked as failed but
  // carries on.
  ASSERT_NE(offset, HADDR_UNDEF);
  // A stored reference: 4 bytes of length, 8 of heap address, 4 of index.
  constexpr std::size_t reference = 16;
  // Opening for both input and output without truncation keeps the existing content, so only the
  // overwritten references change.
  std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
  char first[reference];
  bytes.seekg(static_cast<std::streamoff>(offset));
  bytes.read(first, reference);
  // Row 0 is the source and stays as it is; row 2, for example, starts at `offset` + 32.
  for (std::size_t row = 1; row < n_rows; ++row) {
    bytes.seekp(static_cast<std::streamoff>(offset + row * reference));
    bytes.write(first, reference);
  }
  // The error state persists across the loop, so this one check covers the open, the seeks, the
  // read and the writes.
  ASSERT_TRUE(bytes.good());
}

// 300 rows sharing a 400 kB value would take 120 MB (the sequences, read
// wide, 240 MB) from a file of half a megabyte; the readers refuse once
// what they were given passes a small multiple of the file's size.
TEST(Readers, RowsReferringToOneStoredValueCannotTakeMoreThanTheFileHolds) {
  // On disk rather than in memory, since the references are patched as raw bytes and the file's
  // size is part of the refusal.
  const std::string path = (boost::filesystem::temp_directory_path() /
                            boost::filesystem::unique_path("aliased-%%%%-%%%%.h5")).string();
  constexpr std::size_t n_rows = 300;
  constexpr std::size_t n_big = 100000;
  {
    H5::H5File file(path, H5F_ACC_TRUNC);
    std::vector<std::string> strings(n_rows, "x");
    // 4 * 100000 characters, the same 400000 bytes as the 100000 32-bit entries of the large
    // sequence.
    strings[0] = std::string(4 * n_big, 's');
    h5::create_vl_string_dataset(file, "strings", strings);
    const std::vector<std::uint32_t> big(n_big, 7);
    const std::uint32_t one = 1;
    // The rows share one source integer in memory, but the library stores a value for each row;
    // sharing inside the file comes only from the later patch.
    std::vector<hvl_t> sequences(n_rows, hvl_t{1, const_cast<std::uint32_t*>(&one)});
    sequences[0] = hvl_t{n_big, const_cast<std::uint32_t*>(big.data())};
    const hid_t type = H5Tvlen_create(H5T_NATIVE_UINT32);
    write_raw(file, "sequences", type, {n_rows, 1}, sequences.data());
    H5Tclose(type);
  }
  // Read as written, both load.
  {
    // The control: the same readers must accept the unpatched file, so the refusals further down
    // come from the aliasing and not from the size of the values. The block also closes the file
    // before it is patched.
    H5::H5File file(path, H5F_ACC_RDONLY);
    std::vector<std::string> strings;
    std::vector<std::vector<std::uint32_t>> sequences;
    bool found = false;
    EXPECT_TRUE(h5::load_string_dataset_named(file, "strings", strings, found));
    EXPECT_TRUE(h5::load_vlen_dataset_named(file, "sequences", sequences, found));
    ASSERT_EQ(sequences.size(), n_rows);
    EXPECT_EQ(sequences[0].size(), n_big);
    EXPECT_EQ(strings[1], "x");
  }
  alias_rows_to_the_first(path, "strings");
  alias_rows_to_the_first(path, "sequences");
  // Overwriting references in place does not change the file's length, so this is the size the
  // readers see and quote.
  const std::string size = std::to_string(boost::filesystem::file_size(path));
  H5::H5File file(path, H5F_ACC_RDONLY);
  std::vector<std::string> strings;
  std::vector<std::vector<std::uint32_t>> sequences;
  bool found = false;
  const std::string strings_refused =
      "DataSet /strings refers to more variable-length data than its file of " + size + " bytes holds.";
  const std::string sequences_refused =
      "DataSet /sequences refers to more variable-length data than its file of " + size + " bytes holds.";
  expect_refusals({
      {[&] { h5::load_string_dataset_named(file, "strings", strings, found); },
       strings_refused.c_str()},
      {[&] { h5::load_vlen_dataset_named(file, "sequences", sequences, found); },
       sequences_refused.c_str()},
  });
  // Nothing is handed over from a refused read, not even the rows that fitted within the
  // allowance.
  EXPECT_TRUE(strings.empty() && sequences.empty());
  boost::filesystem::remove(path);
}

// Sequences stored as signed 32-bit entries are read in that width, half
// the memory of the wide read; the allowance shrinks with it. Two rows
// sharing one 400 kB value need 800 kB narrow, within twice the file's
// size, but 1.6 MB wide, beyond it: refused as the wide read refuses them.
TEST(Readers, NarrowSequencesAreRefusedWhereTheWideReadRefusesThem) {
  const std::string path = (boost::filesystem::temp_directory_path() /
                            boost::filesystem::unique_path("aliased-narrow-%%%%-%%%%.h5")).string();
  constexpr std::size_t n_big = 100000;
  const std::vector<std::int32_t> big(n_big, 7);
  const std::int32_t one = 1;
  {
    H5::H5File file(path, H5F_ACC_TRUNC);
    // Row 0 is the large value and row 1 a single entry, so the patch below has exactly one
    // reference to replace.
    const hvl_t rows[] = {{n_big, const_cast<std::int32_t*>(big.data())}, {1, const_cast<std::int32_t*>(&one)}};
    const hid_t type = H5Tvlen_create(H5T_NATIVE_INT32);
    write_raw(file, "sequences", type, {2, 1}, rows);
    H5Tclose(type);
  }
  {  // As written, it loads.
    H5::H5File file(path, H5F_ACC_RDONLY);
    std::vector<std::vector<std::uint32_t>> sequences;
    bool found = false;
    // Fatal, like the size check after it, because the next lines index both rows.
    ASSERT_TRUE(h5::load_vlen_dataset_named(file, "sequences", sequences, found));
    ASSERT_EQ(sequences.size(), 2u);
    EXPECT_EQ(sequences[0], std::vector<std::uint32_t>(n_big, 7));
    EXPECT_EQ(sequences[1], std::vector<std::uint32_t>{1});
  }
  // Both rows now claim 100000 entries: 2 * 100000 * 4 = 800000 bytes in the stored width, 1600000
  // when counted as 64-bit values.
  alias_rows_to_the_first(path, "sequences");
  const std::string refused = "DataSet /sequences refers to more variable-length data than its file of " +
                              std::to_string(boost::filesystem::file_size(path)) + " bytes holds.";
  H5::H5File file(path, H5F_ACC_RDONLY);
  std::vector<std::vector<std::uint32_t>> sequences;
  bool found = false;
  expect_refusals({{[&] { h5::load_vlen_dataset_named(file, "sequences", sequences, found); }, refused.c_str()}});
  EXPECT_TRUE(sequences.empty());
  boost::filesystem::remove(path);
}

// A plain rank-1 dataset counts as a column just like n x 1, and integers may be read into
// doubles; the reverse, floats into integers, is refused above.
TEST(Readers, RankOneColumnsAndIntegerDoublesAreAccepted) {
  H5::H5File file = memory_file();
  const int values[] = {3, -4};
  write_raw(file, "rank1", H5T_NATIVE_INT, {2}, values);
  std::vector<double> read;
  bool found = false;
  EXPECT_TRUE(h5::load_column_dataset(file, "rank1", read, found));
  EXPECT_EQ(read, (std::vector<double>{3.0, -4.0}));
}

/// The library would saturate these silently; the readers refuse them,
/// naming the dataset and the row, and keep their output.
TEST(Readers, ValuesOutsideTheTargetTypeAreRefused) {
  H5::H5File file = memory_file();
  // 70000 exceeds the unsigned 16-bit maximum of 65535. The valid 5 before it shows that the row
  // reported is that of the bad value, not simply the first.
  const std::int32_t wide[] = {5, 70000};
  const std::int32_t negative[] = {-1};
  const std::int64_t huge[] = {1, 2, std::int64_t{1} << 40};
  // Both ends of the signed 16-bit range come first and must pass; only 40000 in row 2 lies beyond
  // 32767.
  const std::int32_t short_range[] = {-32768, 32767, 40000};
  write_raw(file, "wide", H5T_NATIVE_INT32, {2, 1}, wide);
  write_raw(file, "negative", H5T_NATIVE_INT32, {1, 1}, negative);
  write_raw(file, "huge", H5T_NATIVE_INT64, {3, 1}, huge);
  write_raw(file, "short_range", H5T_NATIVE_INT32, {3, 1}, short_range);

  std::vector<std::uint16_t> u16 = {9};
  std::vector<std::uint32_t> u32 = {9};
  std::vector<std::uint64_t> u64 = {9};
  std::vector<std::int32_t> i32 = {9};
  std::vector<short> shorts = {9};
  bool found = false;
  expect_refusals({
      {[&] { h5::load_column_dataset(file, "wide", u16, found); },
       "DataSet /wide holds 70000 in row 1, outside the unsigned 16-bit range"},
      {[&] { h5::load_column_dataset(file, "negative", u32, found); },
       "DataSet /negative holds -1 in row 0, outside the unsigned 32-bit range"},
      {[&] { h5::load_column_dataset(file, "negative", u64, found); },
       "DataSet /negative holds -1 in row 0, outside the unsigned 64-bit range"},
      {[&] { h5::load_column_dataset(file, "huge", i32, found); },
       "DataSet /huge holds 1099511627776 in row 2, outside the signed 32-bit range"},
      {[&] { h5::load_short_dataset_named(file, "short_range", shorts, found); },
       "DataSet /short_range holds 40000 in row 2, outside the signed 16-bit range"},
  });
  EXPECT_EQ(u16, std::vector<std::uint16_t>{9});
  EXPECT_EQ(u32, std::vector<std::uint32_t>{9});
  EXPECT_EQ(i32, std::vector<std::int32_t>{9});
  EXPECT_EQ(shorts, std::vector<short>{9});

  // In range, the same readers convert as before.
  EXPECT_TRUE(h5::load_column_dataset(file, "huge", u64, found));
  // The dataset refused for a signed 32-bit target loads here, since 2 to the power 40 fits 64
  // bits: the check depends on the values and the target type, not on the stored width or sign.
  EXPECT_EQ(u64, (std::vector<std::uint64_t>{1, 2, std::uint64_t{1} << 40}));
}

}  // namespace
