/*
 * Checks the functions that move numeric datasets between memory and HDF5 archives, from the calls
 * that fill a container to those that hand out a view or write into room the caller provides.
 * Archives are built in memory by an output archive or by the compressed-archive helper, then read
 * back from the image or from a file on disk. Refused reads are judged by exception code, dataset
 * name or message text, and many targets start with marker values so that a stale result or a
 * stray write shows. The last test counts guarded HDF5 calls while eight threads read at once.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/compressed_archive.hpp"
#include "vexa/common/bulkdata/decompression_budget.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

namespace {

using kest::vexa::Hdf5IArchive;
using kest::vexa::Hdf5OArchive;
using kest::vexa::Vec6;
using vexa::common::bulkdata::Hdf5ArchiveException;

/// An archive of `fill`'s datasets.
template <typename Fill>
Hdf5IArchive archive(Fill fill) {
  // The datasets go from an output archive to its finished image and straight into an input
  // archive, so the tests that use this need no file.
  Hdf5OArchive oa;
  fill(oa);
  return Hdf5IArchive(oa.finish());
}

/// The code of the archive exception `f` throws, or 0.
template <typename F>
int code_of(F f, const std::string& dataset) {
  // Only the archive exception is caught. An exception of an unrelated type leaves this function
  // and fails the calling test instead of being turned into a code.
  try {
    f();
  } catch (const Hdf5ArchiveException& e) {
    // A wrong dataset name is recorded as a failure here, yet the code is still returned, so the
    // caller's comparison runs as well.
    EXPECT_EQ(e.dataset(), dataset);
    return e.code();
  }
  return 0;
}

// Writes one archive with each overload, then reads it back into vectors, a scalar and raw
// buffers.
TEST(BulkdataIo, RoundTrips) {
  // The labels are unsorted and hold 1 twice, so a reader or writer that sorted or dropped
  // duplicates would fail the comparison.
  const std::vector<std::uint32_t> labels = {3, 1, 4, 1, 5};
  const std::vector<double> values = {0.5, -2.25};
  const std::vector<Vec6> rows = {(Vec6() << 1, 2, 3, 4, 5, 6).finished(),
                                  (Vec6() << -1, -2, -3, -4, -5, -6).finished()};
  const Hdf5IArchive ia = archive([&](Hdf5OArchive& oa) {
    kest::vexa::write_unsigned_dataset(oa, "labels", labels);
    kest::vexa::write_double_dataset(oa, "values", values);
    kest::vexa::write_double_dataset(oa, "stress", rows);
    kest::vexa::write_unsigned_dataset(oa, "empty", std::vector<std::uint32_t>{});
    // The unit system is stored as a vector of length one, which the scalar overload below reads
    // back.
    const hsize_t one[1] = {1};
    const std::uint32_t unit_system = 7;
    kest::vexa::write_unsigned_dataset(oa, "unit_system", 1, one, &unit_system);
    // The same two values are stored once as a vector and once as a 2 x 1 matrix. The vector
    // reader accepts both, so a single column counts as a vector.
    const hsize_t column[2] = {2, 1};
    kest::vexa::write_double_dataset(oa, "column", 2, column, values.data());
  });

  // The leftover 9 must be gone after the read: the reader replaces the contents and does not
  // append.
  std::vector<std::uint32_t> labels_in = {9};
  kest::vexa::read_unsigned_dataset(ia, "labels", labels_in);
  EXPECT_EQ(labels_in, labels);
  std::vector<double> values_in;
  kest::vexa::read_double_dataset(ia, "values", values_in);
  EXPECT_EQ(values_in, values);
  kest::vexa::read_double_dataset(ia, "column", values_in);
  EXPECT_EQ(values_in, values);
  // Integers read as doubles.
  kest::vexa::read_double_dataset(ia, "labels", values_in);
  EXPECT_EQ(values_in, (std::vector<double>{3, 1, 4, 1, 5}));
  std::vector<Vec6> rows_in;
  kest::vexa::read_double_dataset(ia, "stress", rows_in);
  EXPECT_EQ(rows_in, rows);
  // Starts with two elements, so that an empty dataset is seen to clear the vector rather than
  // leave it alone.
  std::vector<std::uint32_t> empty = {1, 2};
  kest::vexa::read_unsigned_dataset(ia, "empty", empty);
  EXPECT_TRUE(empty.empty());
  std::uint32_t unit_system = 0;
  kest::vexa::read_unsigned_dataset(ia, "unit_system", unit_system);
  EXPECT_EQ(unit_system, 7u);

  // The raw-buffer overloads take the capacity and return the number of values, not rows: two
  // stress rows of six give 12, and index 11 is the last component of the second row.
  std::uint32_t buffer[5] = {};
  EXPECT_EQ(kest::vexa::read_unsigned_dataset(ia, "labels", buffer, 5), 5u);
  EXPECT_EQ(buffer[4], 5u);
  double doubles[12] = {};
  EXPECT_EQ(kest::vexa::read_double_dataset(ia, "stress", doubles, 12), 12u);
  EXPECT_EQ(doubles[11], -6.0);
}

// Each refused read is run through code_of, which also checks that the exception names the dataset
// that was asked for.
TEST(BulkdataIo, RefusesDatasetsOfAnotherShapeOrClass) {
  const Hdf5IArchive ia = archive([](Hdf5OArchive& oa) {
    // Thirty values fill both the 6 x 5 and the 2 x 3 x 5 dataset exactly; the vector of doubles
    // takes just the first two.
    const std::vector<double> data(30, 1.0);
    const hsize_t r5[2] = {6, 5}, r3[3] = {2, 3, 5}, two[1] = {2};
    oa.make_dataset("rows_of_5", 2, r5, H5T_NATIVE_DOUBLE, data.data());
    oa.make_dataset("rank_3", 3, r3, H5T_NATIVE_DOUBLE, data.data());
    oa.make_dataset("doubles", 1, two, H5T_NATIVE_DOUBLE, data.data());
    const std::uint32_t pair[2] = {1, 2};
    oa.make_dataset("unit_pair", 1, two, H5T_NATIVE_UINT32, pair);
  });
  // The targets are shared by the table's lambdas through references, so they must stay alive
  // until the loop below has run.
  std::vector<std::uint32_t> labels;
  std::vector<double> values;
  std::vector<Vec6> rows;
  std::uint32_t single = 0;
  // Room for one value, while unit_pair holds two; the capacity passed with it has to stop the
  // read.
  std::uint32_t small[1];
  struct Row {
    const char* what;
    std::string dataset;
    std::function<void()> read;
  };
  const Row table[] = {
      {"missing", "absent", [&] { kest::vexa::read_double_dataset(ia, "absent", values); }},
      {"R x 5 as rows", "rows_of_5", [&] { kest::vexa::read_double_dataset(ia, "rows_of_5", rows); }},
      {"R x 5 as vector", "rows_of_5",
       [&] { kest::vexa::read_double_dataset(ia, "rows_of_5", values); }},
      {"rank 3", "rank_3", [&] { kest::vexa::read_double_dataset(ia, "rank_3", rows); }},
      {"doubles as unsigned", "doubles",
       [&] { kest::vexa::read_unsigned_dataset(ia, "doubles", labels); }},
      {"two-element unit system", "unit_pair",
       [&] { kest::vexa::read_unsigned_dataset(ia, "unit_pair", single); }},
      {"buffer too small", "unit_pair",
       [&] { kest::vexa::read_unsigned_dataset(ia, "unit_pair", small, 1); }},
  };
  // A wrong rank, column count, number class or length is reported with the same code as an absent
  // dataset, so callers cannot tell these cases apart by the code.
  for (const Row& r : table) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(code_of(r.read, r.dataset), Hdf5ArchiveException::missing_dataset);
  }
  // Refused reads leave their targets as they were: no rows were added and the scalar kept its 0.
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(single, 0u);
}

// The archives of one request share one budget; only compressed datasets
// draw on it, since plain ones are bounded by the bytes that arrived.
TEST(BulkdataIo, CompressedDatasetsDrawOnTheRequestsDecompressionBudget) {
  using kest::worker_tasks_test::compressed_archive;
  // Each dataset is 10000 x 6 doubles of 8 bytes, that is 480000 bytes once unpacked. The two
  // trailing flags of the second one mean not unsigned and not compressed.
  const std::vector<char> image = compressed_archive(
      {{"packed", 10000, 6, {1.5}}, {"plain", 10000, 6, {1.5}, false, false}});
  // A limit of 1000000 leaves room for two reads of 480000, 960000 together; a third would reach
  // 1440000.
  const auto budget = std::make_shared<vexa::common::bulkdata::DecompressionBudget>(1000000);
  const Hdf5IArchive first(image, budget);
  const Hdf5IArchive second(image, budget);
  std::vector<Vec6> rows;
  // Three plain reads come to 1440000 bytes, more than the limit, so they would be refused if they
  // were counted.
  for (int i = 0; i < 3; ++i) kest::vexa::read_double_dataset(first, "plain", rows);
  EXPECT_EQ(budget->taken(), 0u);
  // One read through each archive, so the total of 960000 shows that both draw on the same budget
  // object.
  kest::vexa::read_double_dataset(first, "packed", rows);
  kest::vexa::read_double_dataset(second, "packed", rows);
  EXPECT_EQ(budget->taken(), 960000u);
  // Emptied first, because the rows of the earlier read would otherwise hide whether the refused
  // read wrote anything.
  rows.clear();
  EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>(
                [&] { kest::vexa::read_double_dataset(first, "packed", rows); }),
            "DataSet packed would decompress to 480000 bytes; one request may decompress 1000000 "
            "bytes and has taken 960000");
  EXPECT_TRUE(rows.empty());
  // A refused read takes nothing from the budget, so the total stays at what the two successful
  // reads used.
  EXPECT_EQ(budget->taken(), 960000u);
  // An archive without a budget of its request has one of the default limit.
  EXPECT_EQ(Hdf5IArchive(image).budget().limit(),
            vexa::common::bulkdata::DecompressionBudget::default_limit);
}

// The viewing readers hand out the image's own bytes only where they are the
// dataset's values as native doubles; every other layout is read, and both
// give the values the copying readers give.
TEST(BulkdataIo, ViewingReadersPointIntoTheImageOnlyWhereItHoldsPlainDoubles) {
  using kest::worker_tasks_test::compressed_archive;
  // The values include 3e300, which is beyond single precision, and -0.0, which equals 0.0 under
  // == and differs only in its bytes.
  const std::vector<Vec6> rows = {(Vec6() << 1, 2, 3, 4, 5, 6).finished(),
                                  (Vec6() << -1.5, 0.25, 3e300, -0.0, 5, 6).finished()};
  Hdf5OArchive oa;
  kest::vexa::write_double_dataset(oa, "rows", rows);
  kest::vexa::write_double_dataset(oa, "values", std::vector<double>{0.5, -2.25, 7});
  kest::vexa::write_unsigned_dataset(oa, "labels", std::vector<std::uint32_t>{3, 1, 4});
  kest::vexa::write_double_dataset(oa, "none", std::vector<double>{});
  // These are the numbers of the dataset "values" as 4-byte floats. They need conversion to
  // double, so a view cannot point at them in the image.
  const float singles[3] = {0.5f, -2.25f, 7.0f};
  const hsize_t three[1] = {3};
  oa.make_dataset("singles", 1, three, H5T_NATIVE_FLOAT, singles);
  const Hdf5IArchive plain(oa.finish());
  // The archive holds the same rows compressed and plain, which shows that the choice is made per
  // dataset and not per archive.
  const Hdf5IArchive packed(compressed_archive(
      {{"rows", 2, 6, {1, 2, 3, 4, 5, 6, -1.5, 0.25, 3e300, -0.0, 5, 6}},
       {"beside", 2, 6, {1, 2, 3, 4, 5, 6, -1.5, 0.25, 3e300, -0.0, 5, 6}, false, false}}));

  // The archive is held by reference, so both archives must outlive the table. The flag in_image
  // says whether the view is expected to point into the image.
  struct Row {
    const char* what;
    const Hdf5IArchive& ia;
    std::string dataset;
    bool as_rows;
    bool in_image;
  };
  const Row table[] = {
      {"contiguous rows", plain, "rows", true, true},
      {"contiguous vector", plain, "values", false, true},
      {"integers", plain, "labels", false, false},
      {"single precision", plain, "singles", false, false},
      {"empty", plain, "none", false, false},
      {"compressed rows", packed, "rows", true, false},
      {"plain rows beside compressed ones", packed, "beside", true, true},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.what);
    // The copying reader supplies the reference values, flattened row by row to match the flat
    // array of a view.
    std::vector<double> expected;
    if (r.as_rows) {
      std::vector<Vec6> read;
      kest::vexa::read_double_dataset(r.ia, r.dataset, read);
      for (const Vec6& row : read) expected.insert(expected.end(), row.data(), row.data() + 6);
    } else {
      kest::vexa::read_double_dataset(r.ia, r.dataset, expected);
    }
    kest::vexa::DoubleValues view;
    // Leftover values from an earlier use; a view into the image or an empty one must drop them,
    // as the last check of the loop demands.
    view.owned = {9, 9};
    if (r.as_rows)
      kest::vexa::view_double_rows(r.ia, r.dataset, view);
    else
      kest::vexa::view_double_dataset(r.ia, r.dataset, view);
    // Stops the test on a mismatch, since the byte comparison below reads expected.size() values
    // from the view.
    ASSERT_EQ(view.size, expected.size());
    // An empty view may hold no pointer at all, and memcmp must not see one.
    if (!expected.empty())
      EXPECT_EQ(std::memcmp(view.data, expected.data(), expected.size() * sizeof(double)), 0);
    // The pointer is tested against the half-open byte range of the image. The size is looked at
    // first, so an empty view counts as not in the image.
    const char* at = reinterpret_cast<const char*>(view.data);
    const std::vector<char>& image = r.ia.image();
    EXPECT_EQ(view.size > 0 && at >= image.data() && at < image.data() + image.size(), r.in_image);
    // The values live in one place: either in the image, with owned empty, or in owned. An empty
    // dataset needs neither.
    EXPECT_EQ(view.owned.empty(), r.in_image || expected.empty());
  }

  // The checks and their errors are those of the copying readers.
  kest::vexa::DoubleValues view;
  // "values" has rank 1, so the row reader refuses it although the vector reader takes it.
  EXPECT_EQ(code_of([&] { kest::vexa::view_double_rows(plain, "values", view); }, "values"),
            Hdf5ArchiveException::missing_dataset);
  EXPECT_EQ(code_of([&] { kest::vexa::view_double_dataset(plain, "absent", view); }, "absent"),
            Hdf5ArchiveException::missing_dataset);
  EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>([&] {
              // The limit pairs a row count with the text that ends the message. Two rows against
              // a limit of one give a runtime error, not an archive code.
              kest::vexa::view_double_rows(plain, "rows", view, {1, "the index needs 1"});
            }),
            "DataSet rows declares 2 rows but the index needs 1");
  // The view is shared by the three refused calls above, and none of them gave it a size.
  EXPECT_EQ(view.size, 0u);
}

/// `image` written to `file`.
void write_image(const boost::filesystem::path& file, const std::vector<char>& image) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns.
  std::ofstream(file.string(), std::ios::binary)
      .write(image.data(), static_cast<std::streamsize>(image.size()));
}

// Stresses and strains are read straight into the buffer their table keeps:
// from an image or from the file itself, plain or compressed, the reader
// fills exactly the room it was given for the dataset's rows and refuses
// room one row short before writing anything.
TEST(BulkdataIo, RowsGoStraightIntoTheRoomTheCallerGives) {
  using kest::worker_tasks_test::compressed_archive;
  // Eighteen values make three rows of six.
  const std::vector<double> values = {1, 2, 3, 4, 5, 6, -1.5, 0.25, 3e300, -0.0, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<char> image = compressed_archive(
      {{"packed", 3, 6, values}, {"plain", 3, 6, values, false, false}});
  // Declared before the archive that reads from the folder, so that archive is destroyed first and
  // the folder is removed after it.
  kest::test_support::TempDir dir;
  write_image(dir / "rows.h5", image);
  const Hdf5IArchive from_image(image);
  const Hdf5IArchive from_file = Hdf5IArchive::open_file((dir / "rows.h5").string());
  // The value -7 does not occur in the data, so a row still equal to the sentinel was not written.
  const Vec6 sentinel = Vec6::Constant(-7.0);
  struct Row {
    const char* what;
    const Hdf5IArchive& ia;
    const char* dataset;
  };
  for (const Row& r : {Row{"image, plain", from_image, "plain"}, Row{"image, compressed", from_image, "packed"},
                       Row{"file, plain", from_file, "plain"}, Row{"file, compressed", from_file, "packed"}}) {
    SCOPED_TRACE(r.what);
    // The buffer has one row more than the dataset, so a write past the third row would change
    // buffer[3].
    std::vector<Vec6> buffer(4, sentinel);
    std::size_t asked = 0;
    // The reader passes its row count to the callback, which returns the span to fill; the call
    // then returns the number of rows read.
    EXPECT_EQ(kest::vexa::read_double_rows(r.ia, r.dataset,
                                           [&](std::size_t rows) {
                                             asked = rows;
                                             return std::span<Vec6>(buffer.data(), rows);
                                           }),
              3u);
    EXPECT_EQ(asked, 3u);
    // Comparing bytes also catches a -0.0 that came back as 0.0.
    EXPECT_EQ(std::memcmp(buffer.data(), values.data(), values.size() * sizeof(double)), 0);
    EXPECT_EQ(buffer[3], sentinel);

    std::vector<Vec6> short_buffer(4, sentinel);
    EXPECT_EQ(code_of(
                  [&] {
                    // Offers two rows for a dataset of three. The buffer behind the span is
                    // larger, so a partial or full write would show in the comparison below
                    // instead of running out of bounds.
                    kest::vexa::read_double_rows(r.ia, r.dataset, [&](std::size_t rows) {
                      return std::span<Vec6>(short_buffer.data(), rows - 1);
                    });
                  },
                  r.dataset),
              Hdf5ArchiveException::missing_dataset);
    EXPECT_EQ(short_buffer, std::vector<Vec6>(4, sentinel));
  }
  // The checks before the room is asked for are those of the copying readers.
  bool asked = false;
  // Records only whether it was called. Neither the exceeded row limit nor the absent dataset may
  // get as far as asking for room.
  const auto place = [&](std::size_t) {
    asked = true;
    return std::span<Vec6>();
  };
  EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>(
                [&] { kest::vexa::read_double_rows(from_file, "plain", place, {2, "the index needs 2"}); }),
            "DataSet plain declares 3 rows but the index needs 2");
  EXPECT_EQ(code_of([&] { kest::vexa::read_double_rows(from_file, "absent", place); }, "absent"),
            Hdf5ArchiveException::missing_dataset);
  EXPECT_FALSE(asked);
}

// The caller's room may hold the values of an earlier read: every value is
// read over, none past the dataset's, and nothing is written before the
// checks passed.
TEST(BulkdataIo, UnsignedValuesGoStraightIntoTheRoomTheCallerGives) {
  const std::vector<std::uint32_t> labels = {3, 1, 4, 1, 5};
  const Hdf5IArchive ia = archive([&](Hdf5OArchive& oa) {
    kest::vexa::write_unsigned_dataset(oa, "labels", labels);
    const hsize_t dims[2] = {2, 2};
    const std::uint32_t square[4] = {1, 2, 3, 4};
    kest::vexa::write_unsigned_dataset(oa, "square", 2, dims, square);
  });
  // A marker that differs from every stored value, standing for what an earlier read left behind.
  constexpr std::uint32_t stale = 0xdeadbeef;
  // Six places for five labels: the last must still hold the marker after the read.
  std::vector<std::uint32_t> room(6, stale);
  std::size_t asked = 0;
  const auto place = [&](std::size_t n) {
    asked = n;
    return std::span<std::uint32_t>(room.data(), n);
  };
  EXPECT_EQ(kest::vexa::read_unsigned_dataset(ia, "labels", place), 5u);
  EXPECT_EQ(asked, 5u);
  EXPECT_EQ(room, (std::vector<std::uint32_t>{3, 1, 4, 1, 5, stale}));

  // A read that must fail. The room is the length of the span offered, should the reader ask for
  // one.
  struct Refused {
    const char* what;
    const char* dataset;
    kest::vexa::RowLimit limit;
    std::size_t room;
    int code;  ///< 0: the row limit's runtime error
  };
  for (const Refused& r : {Refused{"room too short", "labels", {}, 4, Hdf5ArchiveException::missing_dataset},
                           Refused{"absent", "absent", {}, 6, Hdf5ArchiveException::missing_dataset},
                           Refused{"not a vector", "square", {}, 6, Hdf5ArchiveException::missing_dataset},
                           Refused{"more rows than the limit", "labels", {4, "the scope has 4"}, 6, 0}}) {
    SCOPED_TRACE(r.what);
    std::vector<std::uint32_t> untouched(6, stale);
    bool placed = false;
    // Ignores the count it is asked for and offers r.room values, which makes the first case one
    // short of the five labels.
    const auto short_place = [&](std::size_t) {
      placed = true;
      return std::span<std::uint32_t>(untouched.data(), r.room);
    };
    const auto read = [&] { kest::vexa::read_unsigned_dataset(ia, r.dataset, short_place, r.limit); };
    if (r.code == 0)
      EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>(read),
                "DataSet labels declares 5 rows but the scope has 4");
    else
      EXPECT_EQ(code_of(read, r.dataset), r.code);
    // Only the case with room for 4 gets as far as asking for it. The others offer 6 and are
    // refused earlier, for a missing dataset, a wrong rank or too many rows.
    EXPECT_EQ(placed, r.room < 5);
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(6, stale));
  }
}

// An archive opened from a file reads it when a dataset is asked for; a file
// cut short meanwhile must fail the read, not hand out the zeros the library
// reads past its end.
TEST(BulkdataIo, AFileCutShortAfterOpeningFailsItsReads) {
  // Fifty thousand rows of six doubles are 2400000 bytes, by far the larger part of the file, so
  // half of the file cannot hold them.
  const std::size_t n = 50000;
  Hdf5OArchive oa;
  kest::vexa::write_unsigned_dataset(oa, "labels", std::vector<std::uint32_t>(n, 3));
  kest::vexa::write_double_dataset(oa, "stress", std::vector<Vec6>(n, Vec6::Constant(2.5)));
  const std::vector<char> image = oa.finish();
  kest::test_support::TempDir dir;
  const auto file = dir / "cut.h5";
  write_image(file, image);
  const Hdf5IArchive ia = Hdf5IArchive::open_file(file.string());
  // Both datasets are first read from the whole file, so the failures below can only come from the
  // cut.
  std::vector<std::uint32_t> labels;
  kest::vexa::read_unsigned_dataset(ia, "labels", labels);
  ASSERT_EQ(labels.size(), n);
  std::vector<Vec6> rows;
  const auto place = [&](std::size_t count) {
    // The rows are zeroed before each read, so finding 2.5 in the last one proves that it came
    // from the file.
    rows.assign(count, Vec6::Zero());
    return std::span<Vec6>(rows);
  };
  ASSERT_EQ(kest::vexa::read_double_rows(ia, "stress", place), n);
  EXPECT_EQ(rows.back(), Vec6::Constant(2.5));

  // The archive stays open while its file shrinks; both datasets must then fail with read_failure,
  // the small one as well as the large one.
  boost::filesystem::resize_file(file, image.size() / 2);
  EXPECT_EQ(code_of([&] { kest::vexa::read_double_rows(ia, "stress", place); }, "stress"),
            Hdf5ArchiveException::read_failure);
  EXPECT_EQ(code_of([&] { kest::vexa::read_unsigned_dataset(ia, "labels", labels); }, "labels"),
            Hdf5ArchiveException::read_failure);
}

// A dataset name can be written once per archive. The second write under the same name throws and
// names the dataset, rather than replacing the first.
TEST(BulkdataIo, ADuplicateWriteFails) {
  Hdf5OArchive oa;
  kest::vexa::write_double_dataset(oa, "values", std::vector<double>{1.0});
  EXPECT_EQ(code_of([&] { kest::vexa::write_double_dataset(oa, "values", std::vector<double>{2.0}); },
                    "values"),
            Hdf5ArchiveException::write_failure);
}

// Each thread reads its own archive, so only the process-wide guard keeps their HDF5 calls apart.
TEST(BulkdataIo, ConcurrentReadersNeverOverlapInHdf5) {
  std::vector<Hdf5IArchive> archives;
  for (int a = 0; a < 8; ++a)
    archives.push_back(archive([&](Hdf5OArchive& oa) {
      // Archive a holds 10000 copies of its own index, which lets a thread notice values from
      // another archive.
      kest::vexa::write_double_dataset(oa, "values", std::vector<double>(10000, a));
    }));
  // Reset after the archives are built, so the counters cover the calls from the reading threads
  // and not the setup.
  vexa::common::bulkdata::detail::reset_hdf5_call_stats();
  std::vector<std::thread> threads;
  // One counter per thread; each thread changes only its own element, so the vector needs no lock.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::vector<double> values;
        kest::vexa::read_double_dataset(archives[t], "values", values);
        ok[t] += values.size() == 10000 && values.back() == t;
      }
    });
  // All threads must have ended before their counters and the call statistics are read.
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 20);
  const auto stats = vexa::common::bulkdata::detail::hdf5_call_stats();
  // A peak of 1 means no two guarded calls ran at the same time. Eight threads with 20 reads each
  // make 160 reads, and each must have entered the guard at least once.
  EXPECT_EQ(stats.peak_concurrent, 1);
  EXPECT_GE(stats.guarded, 160u);
}

}  // namespace
