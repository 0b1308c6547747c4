/*
 * Exercises the HDF5 helpers from library setup through attributes and path lookup to whole
 * columns, mostly by writing a small file and reading it back. Two outcomes are kept apart
 * throughout: something absent is reported through the `found` flag with a default or an untouched
 * output, while something present but of the wrong shape or class raises an error whose text names
 * it. Several tests therefore preset `found` or the output to a value the call must change or must
 * leave alone. Log and stderr captures have to start before the calls they observe.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <variant>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/datasets.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tests/kesth5/h5_test_files.hpp"

namespace {

namespace h5 = orvo::io::h5;
using kesth5_test::memory_file;
using kesth5_test::write_raw;

// Whether HDF5 serialises its calls is fixed when the library is built, so it can only be queried
// here. The return value reports whether the query worked; the answer itself arrives in the flag.
TEST(Library, IsTheThreadSafeBuild) {
  hbool_t thread_safe = false;
  ASSERT_GE(H5is_library_threadsafe(&thread_safe), 0);
  EXPECT_TRUE(thread_safe);
}

// By default HDF5 prints its error stack to stderr whenever a call fails, even if the C++ wrapper
// also throws. In a thread-safe build that setting belongs to the calling thread, so
// prepare_library() has to run on the same thread before the failing open.
TEST(Library, PreparedThreadPrintsNoErrorStack) {
  h5::prepare_library();
  testing::internal::CaptureStderr();
  EXPECT_THROW(H5::H5File("/nonexistent/dir/file.h5", H5F_ACC_RDONLY), H5::FileIException);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Attributes -----------------------------------------------------------------

using AttributeValue = std::variant<std::string, bool, double, std::uint32_t, short>;

// One round trip. The label doubles as the attribute name, and the alternative held by `expected`
// decides which getter reads the value back, so a row can store one type and read another.
struct AttributeRow {
  const char* label;
  std::function<void(const H5::H5Object&, const std::string&)> create;
  AttributeValue expected;
};

// Only the type held by `kind` matters; its value is ignored. The result is wrapped in the same
// alternative, which lets the caller compare whole variants, type and value together.
AttributeValue read_like(const H5::H5Object& object, const std::string& name,
                         const AttributeValue& kind, bool& found) {
  return std::visit(
      [&](const auto& sample) -> AttributeValue {
        using T = std::decay_t<decltype(sample)>;
        // The uint32 branch passes false for the last argument and the others true; for an
        // attribute that exists the result is the same.
        if constexpr (std::is_same_v<T, std::string>)
          return h5::get_std_str_attribute(object, name, found, true);
        else if constexpr (std::is_same_v<T, bool>)
          return h5::get_bool_attribute(object, name, found, true);
        else if constexpr (std::is_same_v<T, double>)
          return h5::get_double_attribute(object, name, found, true);
        else if constexpr (std::is_same_v<T, std::uint32_t>)
          return h5::get_uint32_attribute(object, name, found, false);
        else
          return h5::get_short_attribute(object, name, found, true);
      },
      kind);
}

TEST(Attributes, RoundTripEveryKind) {
  // Ten bytes for seven characters, with a two-byte and a three-byte sequence, so a length counted
  // in characters would cut the text short.
  const std::string utf8 = "Ma\xC3\x9F / \xE2\x82\xAC";
  // The last two rows cross types. 256 has a zero low byte, so narrowing it to one byte before
  // testing would give false instead of true; the short -3 must arrive as -3.0 with its sign.
  const AttributeRow rows[] = {
      {"fixed string", [](auto& o, auto& n) { h5::create_str_attribute(o, n, "Model A"); },
       std::string("Model A")},
      {"empty fixed string", [](auto& o, auto& n) { h5::create_str_attribute(o, n, ""); },
       std::string()},
      {"fixed utf-8", [&](auto& o, auto& n) { h5::create_str_attribute(o, n, utf8); }, utf8},
      {"vl string", [&](auto& o, auto& n) { h5::create_vl_str_attribute(o, n, utf8); }, utf8},
      {"empty vl string", [](auto& o, auto& n) { h5::create_vl_str_attribute(o, n, ""); },
       std::string()},
      {"bool true", [](auto& o, auto& n) { h5::create_bool_attribute(o, n, true); }, true},
      {"bool false", [](auto& o, auto& n) { h5::create_bool_attribute(o, n, false); }, false},
      {"double", [](auto& o, auto& n) { h5::create_double_attribute(o, n, -0.125e-300); },
       -0.125e-300},
      {"uint32 max",
       [](auto& o, auto& n) { h5::create_uint32_attribute(o, n, 4294967295u); },
       std::uint32_t{4294967295u}},
      {"short min", [](auto& o, auto& n) { h5::create_short_attribute(o, n, -32768); },
       short{-32768}},
      {"uint32 256 as bool", [](auto& o, auto& n) { h5::create_uint32_attribute(o, n, 256); },
       true},
      {"short as double", [](auto& o, auto& n) { h5::create_short_attribute(o, n, -3); }, -3.0},
  };
  H5::H5File file = memory_file();
  H5::Group group = file.createGroup("KEST");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    row.create(group, row.label);
    // Starts as false, so the check below passes only if the getter sets it.
    bool found = false;
    EXPECT_EQ(read_like(group, row.label, row.expected, found), row.expected);
    EXPECT_TRUE(found);
  }
}

// A fixed string takes exactly its bytes, 3 for "abc", with no terminator. The empty one takes 1,
// because HDF5 has no string type of size zero; the round trip above still returns it as empty.
TEST(Attributes, StringKindsAsStored) {
  H5::H5File file = memory_file();
  h5::create_str_attribute(file, "fixed", "abc");
  h5::create_str_attribute(file, "empty", "");
  h5::create_vl_str_attribute(file, "variable", "abc");
  EXPECT_EQ(file.openAttribute("fixed").getStrType().getSize(), 3u);
  EXPECT_EQ(file.openAttribute("empty").getStrType().getSize(), 1u);
  EXPECT_TRUE(file.openAttribute("variable").getStrType().isVariableStr());
  EXPECT_EQ(file.openAttribute("variable").getStrType().getCset(), H5T_CSET_UTF8);
  EXPECT_EQ(file.openAttribute("fixed").getStrType().getCset(), H5T_CSET_UTF8);
}

TEST(Attributes, MissingGivesDefaultAndNotFoundWhateverRequired) {
  H5::H5File file = memory_file();
  orvo::log::CaptureSink sink;
  for (const bool required : {true, false}) {
    // Preset to true before each getter, so every false below comes from that call and not from
    // the one before.
    bool found = true;
    EXPECT_EQ(h5::get_std_str_attribute(file, "absent", found, required), "");
    EXPECT_FALSE(found);
    found = true;
    EXPECT_FALSE(h5::get_bool_attribute(file, "absent", found, required));
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(h5::get_double_attribute(file, "absent", found, required), 0.0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(h5::get_uint32_attribute(file, "absent", found, required), 0u);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(h5::get_short_attribute(file, "absent", found, required), 0);
    EXPECT_FALSE(found);
  }
  // Even with `required` set, a missing attribute is not logged; the caller learns of it through
  // `found` alone.
  EXPECT_TRUE(sink.records().empty());
}

TEST(Attributes, NonScalarOrWrongClassIsRefusedByName) {
  H5::H5File file = memory_file();
  const double three[] = {1.0, 2.0, 3.0};
  // A one-dimensional extent of three. The class is right for the double getter, so only the
  // element count can cause the refusal.
  const hsize_t n_three = 3;
  file.createAttribute("three", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &n_three))
      .write(H5::PredType::NATIVE_DOUBLE, three);
  // The text would parse as a number, yet it must be refused: the getters go by the stored class
  // and do not parse.
  h5::create_str_attribute(file, "text", "1.5");
  // Read as uint32 below, where 1.5 must raise an error instead of being truncated to 1.
  h5::create_double_attribute(file, "number", 1.5);
  // A null dataspace is an attribute that exists but has no elements, so it counts as malformed
  // and not as missing.
  file.createAttribute("null", H5::PredType::NATIVE_INT, H5::DataSpace(H5S_NULL));

  bool found = false;
  kesth5_test::expect_refusals({
      {[&] { h5::get_double_attribute(file, "three", found, true); },
       "Attribute three holds 3 elements, expected 1"},
      {[&] { h5::get_short_attribute(file, "null", found, true); },
       "Attribute null holds 0 elements, expected 1"},
      {[&] { h5::get_double_attribute(file, "text", found, true); },
       "Attribute text is not of class integer or float"},
      {[&] { h5::get_uint32_attribute(file, "number", found, false); },
       "Attribute number is not of class integer"},
      {[&] { h5::get_std_str_attribute(file, "number", found, true); },
       "Attribute number is not of class string"},
  });
}

// Groups, datasets and member names -----------------------------------------

TEST(Nodes, PathsAreWalkedOneComponentAtATime) {
  // The tree is a group "a" holding a group "b" and a dataset "d", so each kind can also be asked
  // for under the other's path.
  H5::H5File file = memory_file();
  H5::Group a = file.createGroup("a");
  a.createGroup("b");
  write_raw(a, "d", H5T_NATIVE_INT, {1, 1}, nullptr);

  struct Row {
    const char* path;
    bool group_found;
    bool dataset_found;
  };
  // "a/d/e" tries to pass through a dataset and "" names nothing. "x/b" differs from "a/x" in that
  // its parent is missing: HDF5's link check fails with an error there instead of answering no.
  const Row rows[] = {
      {"a", true, false},    {"a/b", true, false},   {"/a/b", true, false},
      {"a/d", false, true},  {"x/b", false, false},  {"a/x", false, false},
      {"a/d/e", false, false}, {"", false, false},
  };
  orvo::log::CaptureSink sink;
  testing::internal::CaptureStderr();
  for (const auto& row : rows) {
    for (const bool required : {true, false}) {
      SCOPED_TRACE(std::string(row.path) + (required ? " required" : ""));
      // Preset to the opposite of the expected answer, so a call that leaves the flag alone fails
      // the row.
      bool found = !row.group_found;
      const H5::Group group = h5::get_group(file, row.path, found, required);
      EXPECT_EQ(found, row.group_found);
      // After a failed lookup the returned group must not carry a live identifier, so both the
      // number and its validity are tested.
      EXPECT_EQ(group.getId() >= 0 && H5Iis_valid(group.getId()) > 0, row.group_found);
      found = !row.dataset_found;
      const H5::DataSet dataset = h5::get_dataset(file, row.path, found, required);
      EXPECT_EQ(found, row.dataset_found);
    }
  }
  // Neither a missing component nor a node of the other kind may leave an HDF5 error stack or a
  // log record, whatever `required` says.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(sink.records().empty());
}

TEST(Nodes, InvalidParentIsNotFound) {
  H5::H5File file = memory_file();
  H5::Group closed = file.createGroup("a");
  // "b" does exist below "a", so a result of not found can only come from the unusable parent
  // handle.
  closed.createGroup("b");
  closed.close();
  H5::Group unopened;
  // Two ways to be invalid: a handle that was open and then closed, and one that was default
  // constructed and never opened.
  for (H5::Group* location : {&closed, &unopened}) {
    bool found = true;
    h5::get_group(*location, "b", found, true);
    EXPECT_FALSE(found);
    found = true;
    h5::get_dataset(*location, "b", found, false);
    EXPECT_FALSE(found);
  }
}

TEST(Nodes, MemberNamesInByteWiseOrder) {
  H5::H5File file = memory_file();
  H5::Group group = file.createGroup("data");
  // Created in neither sorted nor expected order. Byte-wise, "B" (0x42) comes before "a" (0x61)
  // and "b" (0x62), so the index follows the names and not the order of creation or a case-blind
  // sort.
  for (const char* name : {"b", "a", "B"}) group.createGroup(name);
  EXPECT_EQ(h5::get_object_name_by_index(group, 0), "B");
  EXPECT_EQ(h5::get_object_name_by_index(group, 1), "a");
  EXPECT_EQ(h5::get_object_name_by_index(group, 2), "b");
  try {
    // With three members the valid indices are 0 to 2, so 3 is the first one out of range.
    h5::get_object_name_by_index(group, 3);
    ADD_FAILURE() << "no throw";
  } catch (const orvo::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "get_object_name_by_index: index 3 is out of range for group /data with 3 members");
  }
}

// Flag, text, short and 3-vector datasets -----------------------------------

TEST(Datasets, StringsOfBothKindsAreRead) {
  H5::H5File file = memory_file();
  // The last literal is split because "b" and "e" are hex digits and would otherwise be taken into
  // the escape before them.
  const std::vector<std::string> texts = {"alpha", "", "\xC3\xBC" "ber"};
  h5::create_vl_string_dataset(file, "variable", texts);

  // Fixed width 5, NUL-padded and NUL-terminated, as other writers store them.
  for (const H5T_str_t pad : {H5T_STR_NULLPAD, H5T_STR_NULLTERM}) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, 5);
    H5Tset_strpad(type, pad);
    // Three rows of five bytes: "ab" padded, "abcde" filling the width with no room for a NUL, and
    // an empty one.
    const char fixed[] = "ab\0\0\0" "abcde" "\0\0\0\0\0";
    const std::string name = pad == H5T_STR_NULLPAD ? "nullpad" : "nullterm";
    write_raw(file, name, type, {3, 1}, fixed);
    // Types made with the C interface are plain identifiers without a destructor, so each one is
    // closed by hand.
    H5Tclose(type);
  }
  // A null variable-length entry, as a C writer may leave one.
  const hid_t vl_type = H5Tcopy(H5T_C_S1);
  H5Tset_size(vl_type, H5T_VARIABLE);
  const char* with_null[] = {"x", nullptr};
  // Written with a single dimension, unlike the n x 1 columns above, so this also shows that the
  // string loader takes rank 1.
  write_raw(file, "with_null", vl_type, {2}, with_null);
  H5Tclose(vl_type);

  // One vector serves all the loads, so the comparisons also prove that a load replaces earlier
  // contents instead of appending.
  std::vector<std::string> read;
  h5::load_string_dataset(file.openDataSet("variable"), read);
  EXPECT_EQ(read, texts);
  h5::load_string_dataset(file.openDataSet("nullpad"), read);
  EXPECT_EQ(read, (std::vector<std::string>{"ab", "abcde", ""}));
  h5::load_string_dataset(file.openDataSet("nullterm"), read);
  // Only the first row is checked here: "abcde" fills all five bytes, which leaves no place for
  // the terminator this type calls for.
  EXPECT_EQ(read[0], "ab");
  h5::load_string_dataset(file.openDataSet("with_null"), read);
  EXPECT_EQ(read, (std::vector<std::string>{"x", ""}));

  // More rows than one strip of the conversion buffer the read is given:
  // every strip reuses it, nothing of an earlier one shows in a later one.
  std::vector<std::string> many(150000);
  // Every seventh row is empty, so text left in the buffer by an earlier strip would surface in a
  // row that must be blank.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = i % 7 == 0 ? "" : "row " + std::to_string(i);
  h5::create_vl_string_dataset(file, "many", many);
  h5::load_string_dataset(file.openDataSet("many"), read);
  EXPECT_EQ(read, many);
}

TEST(Datasets, VariableLengthStringsAreUtf8Columns) {
  H5::H5File file = memory_file();
  const H5::DataSet dataset = h5::create_vl_string_dataset(file, "s", {"a", "b"});
  // Columns are stored with two dimensions, n x 1, even though they hold a single value per row.
  EXPECT_EQ(kesth5_test::dims_of(file, "s"), (std::vector<hsize_t>{2, 1}));
  EXPECT_TRUE(dataset.getStrType().isVariableStr());
  EXPECT_EQ(dataset.getStrType().getCset(), H5T_CSET_UTF8);
}

TEST(Datasets, FlagsAndShortsRoundTrip) {
  H5::H5File file = memory_file();
  const std::vector<bool> flags = {true, false, true, true};
  h5::create_scalar_bool_dataset(file, "flags", flags);
  EXPECT_EQ(kesth5_test::dims_of(file, "flags"), (std::vector<hsize_t>{4, 1}));
  // On disk a flag is one unsigned byte, not an HDF5 enum or bit field.
  EXPECT_EQ(file.openDataSet("flags").getDataType(), H5::PredType::NATIVE_UINT8);
  std::vector<bool> read_flags;
  bool found = false;
  EXPECT_TRUE(h5::load_dataset_named(file, "flags", read_flags, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(read_flags, flags);

  // Flags written by other programs: any non-zero integer is true.
  const std::uint16_t wide_flags[] = {0, 256, 1, 65535};
  write_raw(file, "wide_flags", H5T_NATIVE_UINT16, {4, 1}, wide_flags);
  // HDF5 clips a negative number to 0 when converting to an unsigned type, so -1 would be lost as
  // false if the read asked for unsigned values.
  const std::int32_t negative_flags[] = {-1, 0};
  write_raw(file, "negative_flags", H5T_NATIVE_INT32, {2, 1}, negative_flags);
  EXPECT_TRUE(h5::load_dataset_named(file, "wide_flags", read_flags, found));
  EXPECT_EQ(read_flags, (std::vector<bool>{false, true, true, true}));
  // The vector still holds four flags from the previous read; two afterwards shows that it is
  // resized to the dataset.
  EXPECT_TRUE(h5::load_dataset_named(file, "negative_flags", read_flags, found));
  EXPECT_EQ(read_flags, (std::vector<bool>{true, false}));
  // Single bytes are read as stored, of either sign.
  const std::uint8_t byte_flags[] = {0, 128, 255, 1};
  write_raw(file, "byte_flags", H5T_NATIVE_UINT8, {4, 1}, byte_flags);
  const std::int8_t signed_byte_flags[] = {-128, 0, -1, 127};
  write_raw(file, "signed_byte_flags", H5T_NATIVE_INT8, {4, 1}, signed_byte_flags);
  EXPECT_TRUE(h5::load_dataset_named(file, "byte_flags", read_flags, found));
  EXPECT_EQ(read_flags, (std::vector<bool>{false, true, true, true}));
  EXPECT_TRUE(h5::load_dataset_named(file, "signed_byte_flags", read_flags, found));
  EXPECT_EQ(read_flags, (std::vector<bool>{true, false, true, true}));

  // Both ends of the 16-bit range, to catch a conversion that clips or changes the sign.
  const short shorts[] = {-32768, 0, 32767};
  write_raw(file, "shorts", H5T_NATIVE_SHORT, {3, 1}, shorts);
  std::vector<short> read_shorts;
  EXPECT_TRUE(h5::load_short_dataset_named(file, "shorts", read_shorts, found));
  EXPECT_EQ(read_shorts, (std::vector<short>{-32768, 0, 32767}));
}

TEST(Datasets, MissingLeavesOutputAndLogs) {
  H5::H5File file = memory_file();
  orvo::log::CaptureSink sink;
  // The outputs start with contents, because a missing dataset must leave them as they were and
  // not empty them.
  std::vector<bool> flags = {true};
  std::vector<short> shorts = {4};
  std::vector<orvo::linalg::Vector3> points = {orvo::linalg::Vector3(1, 2, 3)};
  bool found = true;
  EXPECT_FALSE(h5::load_dataset_named(file, "f", flags, found));
  EXPECT_FALSE(found);
  EXPECT_FALSE(h5::load_short_dataset_named(file, "s", shorts, found));
  EXPECT_FALSE(h5::load_dataset_named(file, "p", points, found));
  EXPECT_EQ(flags, std::vector<bool>{true});
  EXPECT_EQ(shorts, std::vector<short>{4});
  EXPECT_EQ(points.size(), 1u);
  // The whole list is compared, so order, level and the absence of further records count. Flags
  // and shorts report a missing dataset at debug level, 3-vectors as a warning with another text.
  EXPECT_EQ(sink.records(), (std::vector<orvo::log::CaptureSink::Record>{
                                {orvo::log::debug, "DataSet f not found."},
                                {orvo::log::debug, "DataSet s not found."},
                                {orvo::log::warning, "Cannot open DataSet p"}}));
}

TEST(Datasets, MalformedShapesAreRefusedBeforeReading) {
  H5::H5File file = memory_file();
  // Serves as the source for three datasets: 3 x 3 and 3 x 1 doubles, and a single short, which
  // needs only its first bytes.
  const double nine[9] = {};
  write_raw(file, "three_columns", H5T_NATIVE_DOUBLE, {3, 3}, nine);
  write_raw(file, "one_column", H5T_NATIVE_DOUBLE, {3, 1}, nine);
  write_raw(file, "rank3", H5T_NATIVE_SHORT, {1, 1, 1}, nine);
  const hid_t fixed = H5Tcopy(H5T_C_S1);
  H5Tset_size(fixed, 3);
  // Nine characters make three strings of width 3.
  write_raw(file, "texts", fixed, {3, 1}, "abcdefghi");
  H5Tclose(fixed);

  std::vector<bool> flags = {true};
  std::vector<short> shorts = {4};
  std::vector<orvo::linalg::Vector3> points = {orvo::linalg::Vector3(1, 2, 3)};
  std::vector<std::string> texts = {"kept"};
  bool found = false;
  struct Row {
    std::function<void()> read;
    const char* message;
  };
  // Shape is judged before element class: "three_columns" holds doubles and "texts" holds strings,
  // yet both are refused for their shape. "one_column" has the right shape for shorts, so there
  // the class decides. The string loader gets an open dataset instead of a name and therefore
  // reports the full path with its leading slash.
  const Row rows[] = {
      {[&] { h5::load_dataset_named(file, "three_columns", flags, found); },
       "DataSet three_columns has shape 3 x 3, expected n x 1"},
      {[&] { h5::load_short_dataset_named(file, "rank3", shorts, found); },
       "DataSet rank3 has shape 1 x 1 x 1, expected n x 1"},
      {[&] { h5::load_short_dataset_named(file, "one_column", shorts, found); },
       "DataSet one_column has element class float, expected integer"},
      {[&] { h5::load_dataset_named(file, "one_column", points, found); },
       "DataSet one_column has shape 3 x 1, expected n x 3"},
      {[&] { h5::load_dataset_named(file, "texts", points, found); },
       "DataSet texts has shape 3 x 1, expected n x 3"},
      {[&] { h5::load_string_dataset(file.openDataSet("one_column"), texts); },
       "DataSet /one_column has element class float, expected string"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    try {
      row.read();
      ADD_FAILURE() << "no throw";
    } catch (const orvo::runtime_error& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
  // The checks come before the output is touched, so after all six refusals each vector still has
  // its initial contents.
  EXPECT_EQ(flags, std::vector<bool>{true});
  EXPECT_EQ(shorts, std::vector<short>{4});
  EXPECT_EQ(points.size(), 1u);
  EXPECT_EQ(texts, std::vector<std::string>{"kept"});
}

}  // namespace
