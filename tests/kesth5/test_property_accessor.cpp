/*
 * Checks the column classes that hold one property for a row of objects and store it as an HDF5
 * dataset: which values push_back takes, what write puts into the file and what read gives back.
 * ColumnCase tells for each class how to build a column and which values to try, and one typed
 * test runs the same write and reread over all of them. The plain tests cover what differs by
 * class, such as refused entries, joined paths and missing datasets. A column is filled and given
 * its attributes before it is written, and a second column of the same name then reads the
 * dataset. Tests that need a file make their own, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/io/kesth5/property_accessor.hpp"
#include "tests/kesth5/h5_test_files.hpp"

namespace {

namespace kesth5 = tamrel::io::kesth5;
namespace fs = boost::filesystem;
using kesth5_test::dims_of;
using kesth5_test::memory_file;
using kesth5_test::write_raw;
using orvo::linalg::Vector3;

// Per column class: how to build one, three sample values, and the number
// of dataset columns per value.
template <typename Column>
struct ColumnCase;

// The samples come in as variadic arguments because the preprocessor splits a braced list at its
// commas; __VA_ARGS__ joins it again. Value is taken from the column's own `values` member, so it
// follows the class. The macro fits classes built from four arguments; the path column needs a
// base directory too and is specialised by hand.
#define KESTH5_PLAIN_CASE(Column, n_columns_, ...)                                 \
  template <>                                                                      \
  struct ColumnCase<kesth5::Column> {                                              \
    using Value = std::decay_t<decltype(std::declval<kesth5::Column>().values)>::value_type; \
    static constexpr hsize_t n_columns = n_columns_;                               \
    static kesth5::Column make() { return kesth5::Column("col", 0, 0, true); }     \
    static std::vector<Value> samples() { return __VA_ARGS__; }                    \
  };
// The integer samples include the limits of their types. The smallest int is written as
// -2147483647 - 1 because 2147483648 by itself does not fit an int. The vector samples stop at
// 2147483647, the largest entry that column stores.
KESTH5_PLAIN_CASE(BoolPropertyAccessor, 1, {true, false, true})
KESTH5_PLAIN_CASE(ShortPropertyAccessor, 1, {-32768, 0, 32767})
KESTH5_PLAIN_CASE(IntPropertyAccessor, 1, {-2147483647 - 1, 0, 2147483647})
KESTH5_PLAIN_CASE(UnsignedPropertyAccessor, 1, {0u, 17u, 4294967295u})
KESTH5_PLAIN_CASE(Unsigned64PropertyAccessor, 1, {0u, 1ull << 40, ~std::uint64_t{0}})
KESTH5_PLAIN_CASE(FloatPropertyAccessor, 1, {-1.5e300, 0.0, 0.1})
KESTH5_PLAIN_CASE(StringPropertyAccessor, 1, {"Ply 1", "", "Stra\xC3\x9F" "e"})
KESTH5_PLAIN_CASE(CoordsPropertyAccessor, 3, {Vector3(1, 2, 3), Vector3(0, 0, 0), Vector3(-1e-9, 4, 5)})
KESTH5_PLAIN_CASE(FloatArray2PropertyAccessor, 2, {{{0.5, 1.5}}, {{0, 0}}, {{-2, 1e10}}})
KESTH5_PLAIN_CASE(UnsignedVecPropertyAccessor, 1, {{}, {1u, 2u, 2147483647u}, {5u}})
#undef KESTH5_PLAIN_CASE

template <>
struct ColumnCase<kesth5::PathPropertyAccessor> {
  using Value = fs::path;
  static constexpr hsize_t n_columns = 1;
  // A missing base directory keeps relative paths as they were written.
  static kesth5::PathPropertyAccessor make() {
    return kesth5::PathPropertyAccessor("col", 0, 0, "/nonexistent/base", true);
  }
  // Relative, absolute and empty, since read treats these three differently when the base
  // directory exists.
  static std::vector<Value> samples() { return {"a/b.cad", "/abs/c.h5", ""}; }
};

template <typename Column>
class ColumnRoundTrip : public testing::Test {};
using ColumnClasses =
    testing::Types<kesth5::BoolPropertyAccessor, kesth5::ShortPropertyAccessor,
                   kesth5::IntPropertyAccessor, kesth5::UnsignedPropertyAccessor,
                   kesth5::Unsigned64PropertyAccessor, kesth5::FloatPropertyAccessor,
                   kesth5::StringPropertyAccessor, kesth5::PathPropertyAccessor,
                   kesth5::CoordsPropertyAccessor, kesth5::FloatArray2PropertyAccessor,
                   kesth5::UnsignedVecPropertyAccessor>;
TYPED_TEST_SUITE(ColumnRoundTrip, ColumnClasses);

TYPED_TEST(ColumnRoundTrip, ZeroOneAndThreeValuesComeBackAsWritten) {
  using Case = ColumnCase<TypeParam>;
  // The vector column does not write its attributes, so for this class the test expects the
  // attribute to be absent from the file.
  constexpr bool writes_attributes = !std::is_same_v<TypeParam, kesth5::UnsignedVecPropertyAccessor>;
  H5::H5File file = memory_file();
  // Takes the first n samples. The groups g0, g1 and g3 keep the three datasets named "col" apart
  // within one file.
  for (const std::size_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    const H5::Group group = file.createGroup("g" + std::to_string(n));
    TypeParam column = Case::make();
    const auto samples = Case::samples();
    // push_back needs exactly the element type. Indexing a vector<bool> gives a proxy object, and
    // the conversion to Value turns it into a plain bool.
    for (std::size_t i = 0; i < n; ++i) column.push_back(typename Case::Value(samples[i]));
    column.attributes.emplace("dimension", std::make_unique<kesth5::ShortPropertyAttribute>("dimension", 7));
    column.write(group);

    // The second dimension is the width of one value, and it is kept for zero rows: an empty
    // coords column is 0 by 3.
    EXPECT_EQ(dims_of(group, "col"), (std::vector<hsize_t>{n, Case::n_columns}));
    bool found = false;
    const short dimension = orvo::io::h5::get_short_attribute(group.openDataSet("col"), "dimension", found, true);
    EXPECT_EQ(found, writes_attributes);
    if (writes_attributes) {
      EXPECT_EQ(dimension, 7);
    }

    TypeParam reread = Case::make();
    // A dataset with zero rows still reads as true; false is kept for a dataset that is missing.
    EXPECT_TRUE(reread.read(group));
    EXPECT_EQ(reread.size(), n);
    EXPECT_EQ(reread.values, std::vector<typename Case::Value>(samples.begin(), samples.begin() + n));
  }
}

// The codes identify the column class, so two classes with the same element type still need
// different ones, and changing a code changes the expected layouts of the section tests too.
TEST(Columns, ClassesCarryTheirTypeCodes) {
  const std::pair<std::unique_ptr<kesth5::PropertyAccessor>, std::int32_t> rows[] = {
      {std::make_unique<kesth5::BoolPropertyAccessor>("c", 0, 0, true), 0},
      {std::make_unique<kesth5::ShortPropertyAccessor>("c", 0, 0, true), 10},
      {std::make_unique<kesth5::IntPropertyAccessor>("c", 0, 0, true), 20},
      {std::make_unique<kesth5::UnsignedPropertyAccessor>("c", 0, 0, false), 21},
      {std::make_unique<kesth5::Unsigned64PropertyAccessor>("c", 0, 0, true), 22},
      {std::make_unique<kesth5::FloatPropertyAccessor>("c", 0, 0, true), 30},
      {std::make_unique<kesth5::StringPropertyAccessor>("c", 0, 0, true), 40},
      {std::make_unique<kesth5::PathPropertyAccessor>("c", 0, 0, "/d", true), 42},
      {std::make_unique<kesth5::CoordsPropertyAccessor>("c", 0, 0, true), 50},
      {std::make_unique<kesth5::FloatArray2PropertyAccessor>("c", 0, 0, true), 60},
      {std::make_unique<kesth5::UnsignedVecPropertyAccessor>("c", 0, 0, true), 200},
  };
  for (const auto& [column, code] : rows) {
    EXPECT_EQ(column->type, code);
    EXPECT_EQ(column->name, "c");
    // The getter is held in a boost::any with the type it was given, here the int 0, so the cast
    // has to name int.
    EXPECT_EQ(boost::any_cast<int>(column->getter), 0);
  }
  // Rows are picked by position: 3 is the unsigned column, the one built with the flag false, and
  // 7 is the path column. A row inserted above them shifts both.
  EXPECT_FALSE(rows[3].first->enabled);
  EXPECT_EQ(dynamic_cast<kesth5::PathPropertyAccessor&>(*rows[7].first).base_path, "/d");
}

TEST(Columns, PushBackNeedsTheExactType) {
  kesth5::IntPropertyAccessor column("thickness", 0, 0, true);
  column.push_back(3);
  // any_cast does not convert numbers: 3u is refused although its value fits an int, and so is an
  // any that holds nothing.
  for (const boost::any& wrong : {boost::any(2.5), boost::any(), boost::any(3u)}) {
    try {
      column.push_back(wrong);
      ADD_FAILURE() << "no throw";
    } catch (const boost::bad_any_cast& e) {
      EXPECT_STREQ(e.what(), "boost::bad_any_cast: failed conversion using boost::any_cast");
    }
  }
  // A refused value leaves the column as it was, with the 3 pushed before.
  EXPECT_EQ(column.values, std::vector<int>{3});
}

TEST(Columns, PrintLogsNameAndSize) {
  kesth5::FloatPropertyAccessor column("angle", 0, 0, true);
  for (const double v : {1.0, 2.0, 3.0}) column.push_back(v);
  // Created just before print, and the whole list is compared, so print has to log exactly one
  // record.
  orvo::log::CaptureSink sink;
  column.print();
  EXPECT_EQ(sink.records(), (std::vector<orvo::log::CaptureSink::Record>{
                                {orvo::log::debug, "  Property: angle size: 3"}}));
}

// A column does not know the length of its neighbours and is not padded: three indices and one
// angle give datasets of 3 and 1 rows. Keeping rows aligned is up to whoever fills the columns.
TEST(Columns, DifferentLengthsAreWrittenAsTheyAre) {
  H5::H5File file = memory_file();
  kesth5::UnsignedPropertyAccessor index("vertex_index", 0, 0, false);
  kesth5::FloatPropertyAccessor angle("angle", 0, 0, true);
  for (unsigned i = 0; i < 3; ++i) index.push_back(i);
  angle.push_back(45.0);
  index.write(file);
  angle.write(file);
  EXPECT_EQ(dims_of(file, "vertex_index"), (std::vector<hsize_t>{3, 1}));
  EXPECT_EQ(dims_of(file, "angle"), (std::vector<hsize_t>{1, 1}));
}

// A missing dataset is a warning and a false result, not an exception. The wording depends on the
// class, so both texts are pinned.
TEST(Columns, MissingDatasetsReadFalseAndStayEmpty) {
  H5::H5File file = memory_file();
  orvo::log::CaptureSink sink;
  kesth5::FloatArray2PropertyAccessor pairs("limits", 0, 0, true);
  EXPECT_FALSE(pairs.read(file));
  EXPECT_TRUE(pairs.values.empty());
  kesth5::PathPropertyAccessor paths("path", 0, 0, "/", true);
  EXPECT_FALSE(paths.read(file));
  EXPECT_EQ(sink.records(), (std::vector<orvo::log::CaptureSink::Record>{
                                {orvo::log::warning, "Cannot open DataSet limits"},
                                {orvo::log::warning, "DataSet path missing."}}));
}

// Entries are stored as signed 32-bit integers, so 2147483647 passes and 2147483648, one more, is
// refused.
TEST(UnsignedVecColumn, EntriesAboveTheSignedLimitAreRefusedOnWrite) {
  H5::H5File file = memory_file();
  kesth5::UnsignedVecPropertyAccessor column("plies", 0, 0, true);
  column.push_back(std::vector<unsigned>{2147483647u});
  column.write(file);
  column.name = "plies_too_large";
  // The bad entry is the second one of the second row, so a check of first entries or of the first
  // row alone would miss it.
  column.push_back(std::vector<unsigned>{1u, 2147483648u});
  try {
    column.write(file);
    ADD_FAILURE() << "no throw";
  } catch (const orvo::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "UnsignedVecPropertyAccessor: column plies_too_large holds 2147483648, above the "
                 "storable maximum 2147483647");
  }
  // The entries are checked before the dataset is created, so a refused write leaves no partial
  // dataset behind.
  EXPECT_FALSE(file.nameExists("plies_too_large"));
}

// The column cannot produce a negative entry itself, so the row is written through the C
// interface.
TEST(UnsignedVecColumn, NegativeStoredEntryIsRefusedOnRead) {
  H5::H5File file = memory_file();
  const int entries[] = {4, -1};
  // hvl_t is a length and a pointer that is not const; the cast is needed for that type, and
  // writing only reads the entries.
  const hvl_t rows[] = {{2, const_cast<int*>(entries)}};
  const hid_t type = H5Tvlen_create(H5T_NATIVE_INT);
  write_raw(file, "plies", type, {1, 1}, rows);
  // An id from the C interface has to be released by hand.
  H5Tclose(type);
  kesth5::UnsignedVecPropertyAccessor column("plies", 0, 0, true);
  try {
    column.read(file);
    ADD_FAILURE() << "no throw";
  } catch (const orvo::runtime_error& e) {
    EXPECT_STREQ(e.what(), "DataSet /plies holds -1 in row 0, outside the unsigned 32-bit range");
  }
  // The row starts with a valid 4, but a refused read keeps nothing of it.
  EXPECT_TRUE(column.values.empty());
}

// A path is joined to the base only if it is relative, not empty and the base directory exists;
// otherwise it comes back as stored. "cad/part.step" therefore stays relative under a missing
// base, and an empty path does not turn into the base itself.
TEST(PathColumn, RelativePathsJoinOnlyAnExistingBase) {
  const fs::path existing = fs::temp_directory_path();
  struct Row {
    const char* label;
    fs::path base;
    fs::path stored;
    fs::path expected;
  };
  const Row rows[] = {
      {"relative, existing base", existing, "cad/part.step", existing / "cad/part.step"},
      {"relative, missing base", "/nonexistent/models", "cad/part.step", "cad/part.step"},
      {"absolute, existing base", existing, "/data/part.step", "/data/part.step"},
      {"relative, empty base", "", "part.step", "part.step"},
      {"empty, existing base", existing, "", ""},
  };
  H5::H5File file = memory_file();
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // One file serves all rows, so each needs a dataset name of its own.
    const std::string name = "path" + std::to_string(n++);
    kesth5::PathPropertyAccessor writer(name, 0, 0, row.base, true);
    writer.push_back(row.stored);
    writer.write(file);
    kesth5::PathPropertyAccessor reader(name, 0, 0, row.base, true);
    EXPECT_TRUE(reader.read(file));
    EXPECT_EQ(reader.values, std::vector<fs::path>{row.expected});
  }
}

// The value is held as a short with the type code of the short column, so it has to be cast back
// as short.
TEST(ShortAttribute, RoundTripAndMissing) {
  H5::H5File file = memory_file();
  kesth5::ShortPropertyAttribute written("dimension", -12);
  EXPECT_EQ(written.type, 10);
  written.write(file);

  kesth5::ShortPropertyAttribute read("dimension", 99);
  EXPECT_TRUE(read.read(file));
  EXPECT_EQ(boost::any_cast<short>(read.value), -12);

  kesth5::ShortPropertyAttribute missing("unit", 99);
  EXPECT_FALSE(missing.read(file));
  // A failed read replaces the 99 by 0 and does not keep it, so a caller can tell a missing
  // attribute from a stored 0 only by the result of read.
  EXPECT_EQ(boost::any_cast<short>(missing.value), 0);
}

}  // namespace
