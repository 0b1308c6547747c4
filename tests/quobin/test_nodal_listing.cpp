/*
 * Checks how numbers are read from listing text and how a nodal listing becomes entries of a
 * ResultContainer. The parser tests write a text into a temporary directory, run the parser on its
 * path and then read labels and values back from the container. They start from a container that
 * already holds an entry, which shows what happens to old content on success and on failure. Error
 * texts are compared whole, path included.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/kelvo/nodal_result_parser.hpp"
#include "quobin/text_listing.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using kest::test_support::TempDir;
using kest::test_support::thrown_text;
using quobin::ResultContainer;
using V = std::vector<double>;

// A nodal listing over two pages with a title, page headers, Fortran
// number forms, a short line and the summary of the maximum values.
const char* const listing = R"( PRINT U    NODAL SOLUTION PER NODE

  ***** NODAL DEGREE OF FREEDOM LISTING *****

  LOAD STEP=     1  SUBSTEP=     1
   TIME=    1.0000      LOAD CASE=   0

  THE FOLLOWING DEGREE OF FREEDOM RESULTS ARE IN THE GLOBAL COORDINATE SYSTEM

    NODE       UX           UY           UZ           ROTX         ROTY         ROTZ
       1   0.10000E-02 -.25000E+01  0.0000       1.5E-03     2.0000      -3.0000
       2   1.0000       2.0000       3.0000       4.0000       5.0000       6.0000

 PRINT U    NODAL SOLUTION PER NODE

    NODE       UX           UY           UZ           ROTX         ROTY         ROTZ
      17   0.0000      -1.0000      0.50000
 4000000000  7.0 8.0 9.0 10.0 11.0 12.0

 MAXIMUM ABSOLUTE VALUES
 NODE          2            1            2            2            2            2
 VALUE    1.0000      -2.5000       3.0000       4.0000       5.0000       6.0000
)";

TEST(NumberForms, PlainAndFortranFormsAndNothingElse) {
  struct Row {
    const char* text;
    bool ok;
    double value;
  };
  // The Fortran forms may lack the leading zero or use D for the exponent: -.25E+01 is -0.25 times
  // 10, so -2.5. Refused are nan, inf and hexadecimal, which strtod would take, and 1e999, which
  // overflows a double.
  for (const Row r : {Row{"12", true, 12.0}, Row{"-3.5", true, -3.5}, Row{"1.5E-03", true, 1.5e-3},
                      Row{"-.25E+01", true, -2.5}, Row{"+2.0D+00", true, 2.0}, Row{"nan", false, 0},
                      Row{"inf", false, 0}, Row{"1e999", false, 0}, Row{"0x10", false, 0},
                      Row{"1.0.0", false, 0}, Row{"", false, 0}, Row{"NODE", false, 0}}) {
    SCOPED_TRACE(r.text);
    const auto v = quobin::text::parse_number(r.text);
    // ASSERT ends the test on a mismatch, so the dereference below never meets an empty optional.
    ASSERT_EQ(v.has_value(), r.ok);
    if (r.ok) {
      EXPECT_DOUBLE_EQ(*v, r.value);
    }
  }
}

TEST(NodalResultParser, ReadsDataLinesAcrossPagesAndSkipsTheRest) {
  TempDir dir("lst");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // parser opens the file.
  std::ofstream(dir / "u.lis") << listing;
  ResultContainer c;
  // Label 99 is not in the listing; its absence below shows that parsing replaces the old content.
  c.append(99, V{1.0});
  quobin::kelvo::NodalResultParser()(dir / "u.lis", c, 6);
  // 4000000000 exceeds the signed 32-bit maximum of 2147483647 but fits an unsigned label. The
  // NODE and VALUE lines of the summary add no entry.
  EXPECT_EQ(c.labels(), (std::vector<std::uint32_t>{1, 2, 17, 4000000000u}));
  EXPECT_EQ(c.values(0), (V{1e-3, -2.5, 0.0, 1.5e-3, 2.0, -3.0}));
  // Node 17 has three numbers on its line and keeps just those, without padding to six.
  EXPECT_EQ(c.values(2), (V{0.0, -1.0, 0.5}));
  EXPECT_EQ(c.values(3), (V{7, 8, 9, 10, 11, 12}));

  // The last argument caps the values taken per line, so columns four to six are dropped. The size
  // stays 4, not 8, as the second run starts afresh.
  quobin::kelvo::NodalResultParser()(dir / "u.lis", c, 3);
  EXPECT_EQ(c.size(), 4u);
  EXPECT_EQ(c.values(1), (V{1.0, 2.0, 3.0}));
  EXPECT_EQ(c.values(2), (V{0.0, -1.0, 0.5}));
}

TEST(NodalResultParser, NoDataOrNoFileIsAnErrorNamingTheFile) {
  TempDir dir("lst");
  // The last line starts with a number, but abc in the second field keeps it from counting as
  // data.
  std::ofstream(dir / "empty.lis") << " PRINT U    NODAL SOLUTION PER NODE\n NODE UX\n 12 abc 1.0\n";
  ResultContainer c;
  c.append(99, V{1.0});
  const std::string empty = (dir / "empty.lis").string();
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { quobin::kelvo::NodalResultParser()(empty, c, 6); }),
            "Nodal result listing " + empty + " holds no node data");
  // The old entry is gone although the call threw.
  EXPECT_TRUE(c.empty());
  const std::string missing = (dir / "missing.lis").string();
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { quobin::kelvo::NodalResultParser()(missing, c, 6); }),
            "Cannot read result listing " + missing);
}

}  // namespace
