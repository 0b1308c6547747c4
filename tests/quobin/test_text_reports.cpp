/*
 * Checks three readers of printed listings against small texts: displacement pages selected by
 * subcase and load factor, nodal field reports, and nodal result listings. Each test writes its
 * text to a temporary folder, lets one reader fill a ResultContainer, and compares labels and
 * values or the exact error. Containers are often given a dummy entry first, so that stale data
 * left by a reader is noticed. Errors are expected to name the file, mostly with the line number,
 * and to leave the container empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/abaqus/deformation_parser.hpp"
#include "quobin/kelvo/nodal_result_parser.hpp"
#include "quobin/nastran/f06_parser.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using kest::test_support::thrown_text;
using quobin::ResultContainer;
using V = std::vector<double>;
using Labels = std::vector<std::uint32_t>;

const std::string f06_page_1 =
    "1    KEST TEST JOB                                  DECEMBER  14, 2026  NASTRAN    PAGE     1\n"
    "0                                                                           SUBCASE 1\n"
    " \n"
    "                                             D I S P L A C E M E N T   V E C T O R\n"
    " \n"
    "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
    "             1      G      1.000000E-03   2.000000E-03   3.000000E-03   0.0            0.0            0.0\n"
    "             7      S      5.000000E-01\n"
    "             2      G     -.250000E+01    0.0            0.0            0.0            0.0            1.0E+00\n";
// Page 2 continues subcase 1 with point 3, so a reader has to join blocks across pages. Subcase 3
// is printed twice, for load factors 0.5 and 1.0, with different values and point counts. The
// stress heading on the last page must not be taken for displacements.
const std::string f06_rest =
    "1    KEST TEST JOB                                  DECEMBER  14, 2026  NASTRAN    PAGE     2\n"
    "0                                                                           SUBCASE 1\n"
    "                                             D I S P L A C E M E N T   V E C T O R\n"
    "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
    "             3      G      3.0            3.1            3.2            3.3            3.4            3.5\n"
    "1    KEST TEST JOB                                                                 PAGE     3\n"
    "0                                                                           SUBCASE 2\n"
    "                                             D I S P L A C E M E N T   V E C T O R\n"
    "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
    "             1      G      21.0           0.0            0.0            0.0            0.0            0.0\n"
    "1    KEST TEST JOB                                                                 PAGE     4\n"
    "      LOAD FACTOR = 5.000000E-01                                            SUBCASE 3\n"
    "                                             D I S P L A C E M E N T   V E C T O R\n"
    "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
    "             1      G      31.0           0.0            0.0            0.0            0.0            0.0\n"
    "1    KEST TEST JOB                                                                 PAGE     5\n"
    "      LOAD FACTOR = 1.000000E+00                                            SUBCASE 3\n"
    "                                             D I S P L A C E M E N T   V E C T O R\n"
    "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
    "             1      G      32.0           0.0            0.0            0.0            0.0            0.0\n"
    "             4      G      32.4           0.0            0.0            0.0            0.0            0.0\n"
    "1    KEST TEST JOB                                                                 PAGE     6\n"
    "0                                                  S T R E S S E S   I N   Q U A D R I L A T E R A L\n";

// One selection and its expected outcome. A subcase or factor counts only when its flag is true;
// the 0 next to a false flag is a filler.
struct F06Row {
  const char* what;
  bool subcase_given;
  unsigned subcase;
  bool factor_given;
  double factor;
  Labels labels;
  // T1 of the first point differs from block to block (0.001, 21, 31, 32), so it tells which one
  // was chosen.
  double first_t1;
};

TEST(F06Parser, SelectsTheBlockBySubcaseAndLoadFactor) {
  kest::test_support::TempDir dir("f06");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the parser opens it.
  std::ofstream(dir / "job.f06") << f06_page_1 << f06_rest;
  // The factor 0.5000001 has to find the printed 5.000000E-01, so factors are matched with a
  // tolerance. Without a factor, subcase 3 gives the block printed last, 32.0 rather than 31.0.
  const F06Row rows[] = {
      {"neither: the first subcase over both pages", false, 0, false, 0.0, {1, 2, 3}, 1e-3},
      {"subcase 2", true, 2, false, 0.0, {1}, 21.0},
      {"subcase 3: the last factor printed", true, 3, false, 0.0, {1, 4}, 32.0},
      {"factor 0.5", false, 0, true, 0.5000001, {1}, 31.0},
      {"subcase 3 and factor 1", true, 3, true, 1.0, {1, 4}, 32.0},
  };
  for (const F06Row& row : rows) {
    SCOPED_TRACE(row.what);
    ResultContainer c;
    // Label 99 occurs nowhere in the listing; if the parser appended instead of replacing, it
    // would show up in the label comparison.
    c.append(99, V{1.0});
    quobin::nastran::F06Parser()(dir / "job.f06", c, row.subcase_given, row.subcase,
                                 row.factor_given, row.factor);
    EXPECT_EQ(c.labels(), row.labels);
    // Stops the test before the next line indexes into an entry that might be too short.
    ASSERT_EQ(c.values(0).size(), 6u);
    EXPECT_DOUBLE_EQ(c.values(0)[0], row.first_t1);
  }
  ResultContainer c;
  quobin::nastran::F06Parser()(dir / "job.f06", c, true, 1, false, 0.0);
  // Index 1 is point 2, as entries follow the listing; index 2 is point 3 from the second page.
  EXPECT_EQ(c.values(1), (V{-2.5, 0, 0, 0, 0, 1.0}));
  EXPECT_EQ(c.values(2), (V{3.0, 3.1, 3.2, 3.3, 3.4, 3.5}));
}

TEST(F06Parser, NothingSelectedOrAMalformedLineIsAnError) {
  kest::test_support::TempDir dir("f06");
  std::ofstream(dir / "job.f06") << f06_page_1 << f06_rest;
  const std::string path = (dir / "job.f06").string();
  ResultContainer c;
  // No factor was asked for, and the message says so with "(any)" instead of printing the unused
  // 0.0.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { quobin::nastran::F06Parser()(path, c, true, 4, false, 0.0); }),
            "No displacement vector in " + path + " for subcase 4 and load factor (any)");
  // Subcase 3 does exist, but with factors 0.5 and 1.0; 0.75 must not fall back to the nearest
  // one.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { quobin::nastran::F06Parser()(path, c, true, 3, true, 0.75); }),
            "No displacement vector in " + path + " for subcase 3 and load factor 0.75");
  EXPECT_TRUE(c.empty());

  // The bad row follows valid ones and has the right number of columns; only "abc" in the T2
  // column cannot be read.
  std::string bad = f06_page_1;
  bad += "             5      G      1.0            abc            0.0            0.0            0.0            0.0\n";
  std::ofstream(dir / "bad.f06") << bad;
  const std::string text = thrown_text<orvo::runtime_error>(
      [&] { quobin::nastran::F06Parser()(dir / "bad.f06", c, false, 0, false, 0.0); });
  EXPECT_NE(text.find("Malformed displacement line 10 in " + (dir / "bad.f06").string()),
            std::string::npos)
      << text;
}

// Two sections with different layouts. The first has three U and three UR columns plus a
// magnitude; the second has U3 before U1 and no U2. The Minimum, Maximum, Total and At Node lines
// below the rows contain numbers too, but are not node rows.
const char* const field_report = R"(********************************************************************************
Field Output Report, written Mon Dec 14 03:00:00 2026

Source 1
---------

   ODB: /tmp/job.odb
   Step: Step-1
   Frame: Increment      1: Step Time =    1.000

Loc 1 : Nodal values from source 1

Output sorted by column "Node Label".

Field Output reported at nodes for part: SHELL-1

            Node           U.U1           U.U2           U.U3         UR.UR1         UR.UR2         UR.UR3    U.Magnitude
           Label          @Loc 1         @Loc 1         @Loc 1         @Loc 1         @Loc 1         @Loc 1         @Loc 1
-------------------------------------------------------------------------------------------------------------------------------
               1     1.00000E-03    2.00000E-03    3.00000E-03    4.00000E-03    5.00000E-03    6.00000E-03    3.74166E-03
               2    -.25000E+01     0.0            0.0            0.0            0.0            1.0            2.5

  Minimum           -2.5            0.0            0.0            0.0            0.0            6.0E-03       3.74E-03

  At Node              2              1              1              1              1              1              1
  Maximum           1.0E-03         2.0E-03        3.0E-03        4.0E-03        5.0E-03        1.0            2.5
  At Node              1              1              1              1              1              2              2
  Total             -2.499          2.0E-03        3.0E-03        4.0E-03        5.0E-03        1.006          2.5037

Field Output reported at nodes for part: SOLID-1

       Node Label       U.U3       U.U1
------------------------------------------
               7       0.7        0.1
              12       1.2        1.0
  Minimum             0.7        0.1
)";

TEST(DeformationParser, ReadsEverySectionInFileOrder) {
  kest::test_support::TempDir dir("rpt");
  std::ofstream(dir / "u.rpt") << field_report;
  ResultContainer c;
  quobin::abaqus::DeformationParser()(dir / "u.rpt", c);
  // The second section's nodes follow those of the first; summary lines such as "At Node 2 1 1"
  // add no label.
  EXPECT_EQ(c.labels(), (Labels{1, 2, 7, 12}));
  // Six values: the seventh column, the magnitude, is dropped.
  EXPECT_EQ(c.values(0), (V{1e-3, 2e-3, 3e-3, 4e-3, 5e-3, 6e-3}));
  EXPECT_EQ(c.values(1), (V{-2.5, 0, 0, 0, 0, 1.0}));
  // Values are placed by column name, not by position: U3 = 0.7 comes first in the text but lands
  // last, and the absent U2 becomes 0. With no UR column the entry has three values instead of
  // six.
  EXPECT_EQ(c.values(2), (V{0.1, 0.0, 0.7}));
  EXPECT_EQ(c.values(3), (V{1.0, 0.0, 1.2}));
}

TEST(DeformationParser, RefusesSectionsWithoutDisplacementsAndReportsWithoutRows) {
  kest::test_support::TempDir dir("rpt");
  struct Row {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {"no U column",
       "Field Output reported at nodes for part: P\n\n Node Label  S.Mises\n-----------\n 1 2.0\n",
       "line 3: the section has no U or UR column"},
      {"no row at all", "Field Output reported at nodes for part: P\n Node Label U.U1\n---------\n\n",
       "holds no node row"},
      {"short row", "Field Output reported at nodes for part: P\n Node Label U.U1 U.U2\n-------\n 1 2.0\n",
       "line 4: expected a node label and 2 values"},
      {"no sections", "Nothing reported\n", "holds no node row"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Opening the stream truncates the file, so nothing of a longer previous text remains.
    std::ofstream(dir / "r.rpt") << row.text;
    ResultContainer c;
    const std::string text = thrown_text<orvo::runtime_error>(
        [&] { quobin::abaqus::DeformationParser()(dir / "r.rpt", c); });
    EXPECT_NE(text.find((dir / "r.rpt").string()), std::string::npos) << text;
    EXPECT_NE(text.find(row.expected), std::string::npos) << text;
    EXPECT_TRUE(c.empty());
  }
}

// Every integer the three listing readers take must fit its 32-bit field:
// "SUBCASE 4294967297" would otherwise select subcase 1, and a node number
// too large would drop its line and leave the node's results at zero.
TEST(ListingIntegers, NumbersBeyondTheirFieldAreRefusedNamingTheLine) {
  kest::test_support::TempDir dir("big");
  // Selects the parser in the switch below, which lets a single table cover three classes with
  // different call signatures.
  enum Reader { f06, field_report_reader, nodal_listing };
  struct Row {
    const char* what;
    Reader reader;
    std::string text;
    std::string expected;
  };
  const std::string header = "Field Output reported at nodes for part: P\n Node Label U.U1\n-------\n";
  // 4294967296 is 2 to the power 32, the first number that does not fit, and would wrap to 0;
  // 4294967297 would wrap to 1. In the last three rows a valid line comes before the bad one, so
  // the error must also discard what was already read.
  const Row rows[] = {
      {"subcase one past 32 bits", f06,
       "1\n0   SUBCASE 4294967297\n0   D I S P L A C E M E N T   V E C T O R\n"
       "0   POINT ID.   TYPE   T1 T2 T3 R1 R2 R3\n     1 G 1.0 0.0 0.0 0.0 0.0 0.0\n",
       "Subcase number 4294967297 on line 2 of"},
      {"subcase written with an equals sign", f06, "1\n0   SUBCASE =99999999999\n",
       "Subcase number 99999999999 on line 2 of"},
      {"point id", f06,
       "1\n0   SUBCASE 1\n0   D I S P L A C E M E N T   V E C T O R\n"
       "0   POINT ID.   TYPE   T1 T2 T3 R1 R2 R3\n     1 G 1.0 0.0 0.0 0.0 0.0 0.0\n"
       "     4294967296 G 1.0 0.0 0.0 0.0 0.0 0.0\n",
       "Point id 4294967296 on line 6 of"},
      {"field report node label", field_report_reader, header + " 1 2.0\n 4294967296 3.0\n",
       "Node label 4294967296 on line 5 of"},
      {"nodal listing node number", nodal_listing, " NODE UX UY\n 1 1.0 2.0\n 4294967297 1.0 2.0\n",
       "Node number 4294967297 on line 3 of"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto file = dir / "listing.txt";
    std::ofstream(file) << row.text;
    ResultContainer c;
    c.append(99, V{1.0});
    const std::string text = thrown_text<orvo::runtime_error>([&] {
      switch (row.reader) {
        // Asks for subcase 1 because that is what 4294967297 would become when cut to 32 bits.
        case f06: quobin::nastran::F06Parser()(file, c, true, 1, false, 0.0); break;
        case field_report_reader: quobin::abaqus::DeformationParser()(file, c); break;
        case nodal_listing: quobin::kelvo::NodalResultParser()(file, c, 6); break;
      }
    });
    // Compared as a whole, since the three readers share the same wording after the line number,
    // including the quotes around the path.
    EXPECT_EQ(text, row.expected + " \"" + file.string() + "\" does not fit an unsigned 32-bit integer");
    EXPECT_TRUE(c.empty());
  }
}

}  // namespace
