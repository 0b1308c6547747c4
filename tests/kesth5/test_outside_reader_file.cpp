// Writes one column of each kind into a file for the h5py check
// (test_columns_h5py.py), which CTest runs after this test. The path comes
// from KESTH5_COLUMNS_FILE; run by hand, the file goes to the temp directory.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>

#include "orvo/io/h5/library.hpp"
#include "tamrel/src/io/kesth5/property_accessor.hpp"

namespace {

namespace kesth5 = tamrel::io::kesth5;
using orvo::linalg::Vector3;

// The fold over the comma operator pushes the values in argument order, so the first argument
// becomes row 0. The float and path columns are built by hand below, since one carries an
// attribute and the other takes a base directory.
template <typename Column, typename... Values>
void write_column(const H5::Group& group, const std::string& name, const Values&... values) {
  Column column(name, 0, 0, true);
  (column.push_back(values), ...);
  column.write(group);
}

TEST(OutsideReaderFile, OneColumnOfEachKind) {
  const char* configured = std::getenv("KESTH5_COLUMNS_FILE");
  // getenv returns null for an unset variable, and a std::string must not be built from null, so
  // the pointer is tested first.
  const std::string path =
      configured != nullptr
          ? configured
          : (boost::filesystem::temp_directory_path() / "columns_for_h5py.h5").string();
  orvo::io::h5::prepare_library();
  // Truncating lets a repeated run at the same path start empty; an older "Columns" group would
  // make createGroup fail.
  H5::H5File file(path, H5F_ACC_TRUNC);
  const H5::Group group = file.createGroup("Columns");

  write_column<kesth5::BoolPropertyAccessor>(group, "bool", true, false, true);
  // push_back takes the exact element type, so the values are spelled as short; a plain -2 would
  // arrive as an int.
  write_column<kesth5::ShortPropertyAccessor>(group, "short", short{-2}, short{0}, short{7});
  write_column<kesth5::IntPropertyAccessor>(group, "int", -5, 0, 2147483647);
  write_column<kesth5::UnsignedPropertyAccessor>(group, "unsigned", 0u, 7u, 4294967295u);
  write_column<kesth5::Unsigned64PropertyAccessor>(group, "unsigned64", std::uint64_t{0},
                                                   std::uint64_t{1} << 40, ~std::uint64_t{0});
  kesth5::FloatPropertyAccessor floats("float", 0, 0, true);
  for (const double v : {0.5, -1.25, 1e300}) floats.push_back(v);
  floats.attributes.emplace("dimension",
                            std::make_unique<kesth5::ShortPropertyAttribute>("dimension", 3));
  floats.write(group);
  // The last literal is split because a hex escape takes as many hex digits as follow, and "be"
  // would be read into it.
  write_column<kesth5::StringPropertyAccessor>(group, "string", std::string("alpha"),
                                               std::string(), std::string("\xC3\x9C" "ber"));
  kesth5::PathPropertyAccessor paths("path", 0, 0, "", true);
  paths.push_back(boost::filesystem::path("models/a.step"));
  paths.push_back(boost::filesystem::path("/abs/b.h5"));
  paths.write(group);
  write_column<kesth5::CoordsPropertyAccessor>(group, "coords", Vector3(1, 2, 3),
                                               Vector3(4, 5, 6));
  write_column<kesth5::FloatArray2PropertyAccessor>(group, "float_array2",
                                                    boost::array<double, 2>{{1, 2}},
                                                    boost::array<double, 2>{{3, 4}});
  write_column<kesth5::UnsignedVecPropertyAccessor>(
      group, "unsigned_vec", std::vector<unsigned>{}, std::vector<unsigned>{1, 2, 3},
      std::vector<unsigned>{2147483647u});
  // Closed before the test ends, so that the next process finds a complete file.
  file.close();
  EXPECT_TRUE(boost::filesystem::exists(path));
}

}  // namespace
