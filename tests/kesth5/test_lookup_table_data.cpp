// Bodies of look-up tables: their layout in the file, their return to the
// tables, and what a missing or malformed body does.

#include <gtest/gtest.h>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"
#include "section_helpers.hpp"

namespace {

using namespace kesth5_test;
using orvo::linalg::Vector3;
using orvo::log::CaptureSink;
using Table1D = csm::LookUpTable1D;
using Table3D = csm::LookUpTable3D;

/// Saves `tables` as the only objects of a defining section.
template <typename Table>
void save_tables(const H5::Group& file, const std::vector<boost::shared_ptr<Table>>& tables) {
  // Vertices are added in argument order, and the tests rely on it: the table at position 0 after
  // a load is the first one given here.
  G graph;
  for (const auto& t : tables) orvo::graph::add_vertex(graph, t, true);
  save_graph(graph, file);
}

/// Loads the defining section of `file`; returns its tables in order.
template <typename Table>
std::vector<boost::shared_ptr<Table>> load_tables(const H5::Group& file) {
  G graph;
  std::vector<std::uint64_t> descriptors;
  // Loading takes two steps in a fixed order: read() takes in the section, then to_graph() places
  // its vertices and fills descriptors. Swapped, the graph would be built from a container that
  // has read nothing.
  Container definition("", "Definition", true, 0);
  definition.read(file.openGroup("Definition"));
  definition.to_graph(graph, descriptors);
  std::vector<boost::shared_ptr<Table>> out;
  for (const auto vd : descriptors) out.push_back(graph[vd].template get<Table>());
  return out;
}

// Three points and one scalar column with one row per point. The id "t1" and the name "T t1"
// differ on purpose of use: the data group in the file and the log messages are matched by the id,
// so a mix-up of the two shows.
boost::shared_ptr<Table1D> table_1d(const std::string& id) {
  auto t = boost::make_shared<Table1D>("T " + id);
  t->id(id);
  t->set_coordinates({0.0, 1.0, 2.0});
  t->add_column("k", std::vector<double>{1.0, 2.0, 3.0}, csm::units::STRESS);
  return t;
}

// Takes data sets of rank 2 at most, because getSimpleExtentDims writes one number per dimension
// and dims has room for two. A rank 1 set leaves the second number at 0, which no expectation here
// asks for, so a flat column fails the comparison.
std::pair<hsize_t, hsize_t> shape(const H5::DataSet& dataset) {
  hsize_t dims[2] = {0, 0};
  dataset.getSpace().getSimpleExtentDims(dims);
  return {dims[0], dims[1]};
}

TEST(LookUpTableData, OneDimensionalBodyLayout) {
  H5::H5File file = memory_file();
  save_tables<Table1D>(file, {table_1d("t1")});
  const auto body = file.openGroup("Definition/VertexProperties/LookUpTable1D/data/t1");
  // Two objects are Location and k: the coordinates are stored as a data set beside the columns,
  // not in a place of their own.
  ASSERT_EQ(body.getNumObjs(), 2u);
  const struct {
    const char* name;
    short dimension;
  } expected[] = {{"Location", csm::units::LENGTH}, {"k", csm::units::STRESS}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const auto dataset = body.openDataSet(e.name);
    // Scalars are stored as a matrix of one column, so three points give 3 by 1.
    EXPECT_EQ(shape(dataset), (std::pair<hsize_t, hsize_t>{3, 1}));
    bool found = false;
    EXPECT_EQ(orvo::io::h5::get_short_attribute(dataset, "dimension", found, true), e.dimension);
    // The value alone would not show that the attribute is in the file, so found is checked as
    // well.
    EXPECT_TRUE(found);
  }
}

// zeta goes in before alpha, the reverse of the name order, so a load that kept the order of
// insertion would fail. The two columns also differ in kind, one scalar and one of vectors, so
// both ways of storing a column take part in the round trip.
TEST(LookUpTableData, ColumnsComeBackInNameOrder) {
  auto t = boost::make_shared<Table1D>("T");
  t->id("t");
  t->set_coordinates({0.0, 1.0});
  t->add_column("zeta", std::vector<double>{1.0, 2.0});
  t->add_column("alpha", std::vector<Vector3>{Vector3(1, 0, 0), Vector3(0, 1, 0)});
  H5::H5File file = memory_file();
  save_tables<Table1D>(file, {t});
  const auto loaded = load_tables<Table1D>(file).at(0);
  EXPECT_EQ(loaded->column_names(), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(loaded->vector_column("alpha"), t->vector_column("alpha"));
}

// Both tables have the id "empty" without a clash, since each table type has its own data group. A
// table without points still writes Location: it has zero rows but keeps its width, 1 for the
// scalar coordinates of the 1-D table and 3 for the vectors of the 3-D one.
TEST(LookUpTableData, ZeroPointsAndNoColumns) {
  auto t1 = boost::make_shared<Table1D>("T");
  t1->id("empty");
  auto t3 = boost::make_shared<Table3D>("T");
  t3->id("empty");
  H5::H5File file = memory_file();
  G graph;
  orvo::graph::add_vertex(graph, t1, true);
  orvo::graph::add_vertex(graph, t3, true);
  save_graph(graph, file);
  EXPECT_EQ(shape(file.openDataSet(
                "Definition/VertexProperties/LookUpTable1D/data/empty/Location")),
            (std::pair<hsize_t, hsize_t>{0, 1}));
  EXPECT_EQ(shape(file.openDataSet(
                "Definition/VertexProperties/LookUpTable3D/data/empty/Location")),
            (std::pair<hsize_t, hsize_t>{0, 3}));
  G loaded;
  const auto descriptors = load_graph(loaded, file);
  EXPECT_TRUE(loaded[descriptors[0]].get<Table1D>()->coordinates().empty());
  EXPECT_TRUE(loaded[descriptors[1]].get<Table3D>()->coordinates().empty());
  EXPECT_TRUE(loaded[descriptors[1]].get<Table3D>()->column_names().empty());
}

// Both tables are given TIME, which differs from the LENGTH that a 1-D table has without any
// setting. The 1-D table comes back with LENGTH, so its setting is lost in the round trip, while
// the 3-D table keeps TIME. The test looks at the loaded tables, not at the attribute in the file.
TEST(LookUpTableData, LocationDimensionRestoredFor3DOnly) {
  auto t1 = table_1d("t1");
  t1->column_dimension("Location", csm::units::TIME);
  auto t3 = boost::make_shared<Table3D>("T");
  t3->id("t3");
  t3->set_coordinates({Vector3(0, 0, 0)});
  t3->column_dimension("Location", csm::units::TIME);
  H5::H5File file = memory_file();
  G graph;
  orvo::graph::add_vertex(graph, t1, true);
  orvo::graph::add_vertex(graph, t3, true);
  save_graph(graph, file);
  G loaded;
  const auto descriptors = load_graph(loaded, file);
  EXPECT_EQ(loaded[descriptors[0]].get<Table1D>()->column_dimension("Location"),
            csm::units::LENGTH);
  EXPECT_EQ(loaded[descriptors[1]].get<Table3D>()->column_dimension("Location"),
            csm::units::TIME);
}

// The id of a table becomes the name of an HDF5 group. There "/" separates the parts of a path and
// "." stands for the group itself, so such ids, like the empty one, cannot name a child group.
TEST(LookUpTableData, BadOrDuplicateIdsAreRefusedBeforeWriting) {
  for (const std::string id : {"", ".", "a/b", "/"}) {
    SCOPED_TRACE(id);
    auto table = table_1d("x");
    kesth5::LookUpTable1DData<G> data(id);
    // The table itself carries the usable id "x"; the refused one is the id given to the data
    // object. The empty accessor list shows that the check comes before any column is taken over.
    EXPECT_THROW(data.data_from_object(*table), orvo::runtime_error);
    EXPECT_TRUE(data.property_accessors.empty());
  }
  Container definition("", "Definition", true, 0);
  auto& accessor =
      definition.vertex_object_accessor<kesth5::LookUpTable1DAccessor<G>>("LookUpTable1D");
  accessor.append_table_data(std::make_shared<kesth5::LookUpTable1DData<G>>("same"));
  // A try block is used because the message is checked too: it has to quote the id that is already
  // taken.
  try {
    accessor.append_table_data(std::make_shared<kesth5::LookUpTable1DData<G>>("same"));
    ADD_FAILURE() << "no error";
  } catch (const orvo::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"same\""), std::string::npos) << e.what();
  }
  // The refused append leaves the list with the first entry alone.
  EXPECT_EQ(accessor.table_data.size(), 1u);
}

/// A file holding one 1-D table "t1" whose body `edit` may change.
H5::H5File file_with_body(const std::function<void(const H5::Group& body)>& edit) {
  H5::H5File file = memory_file();
  save_tables<Table1D>(file, {table_1d("t1")});
  edit(file.openGroup("Definition/VertexProperties/LookUpTable1D/data/t1"));
  return file;
}

TEST(LookUpTableData, MissingPartsLeaveTheTableWithoutBody) {
  struct Row {
    const char* what;
    std::function<void(const H5::H5File&)> edit;
    orvo::log::severity_level level;
    std::string message;
  };
  // The edits below capture this string by reference, so it must outlive the rows.
  const std::string type_group = "Definition/VertexProperties/LookUpTable1D";
  const Row rows[] = {
      {"no Location",
       [&](const H5::H5File& f) { f.openGroup(type_group + "/data/t1").unlink("Location"); },
       orvo::log::error, "Cannot load data of LookUpTable1D t1"},
      {"no body group",
       [&](const H5::H5File& f) { f.openGroup(type_group + "/data").unlink("t1"); },
       orvo::log::error, "LookUp-Table data not found."},
      {"no data group", [&](const H5::H5File& f) { f.openGroup(type_group).unlink("data"); },
       orvo::log::warning,
       "LookUpTable1DAccessor.read: Data container for LookUpTable not found in H5 file."},
      {"no id column", [&](const H5::H5File& f) { f.openGroup(type_group).unlink("id"); },
       orvo::log::warning, "LookUpTable1DAccessor.read: ID container for LookUpTable not found."},
  };
  // Each row damages a file of its own, because an edit removes objects that the next row needs.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    H5::H5File file = memory_file();
    save_tables<Table1D>(file, {table_1d("t1")});
    row.edit(file);
    // Created after the save and the edit, so that the messages found in it come from the load.
    CaptureSink sink;
    // The load does not throw in any of the four cases. The table itself is still there, with its
    // coordinates and columns empty, and the log entry tells which part was absent.
    const auto loaded = load_tables<Table1D>(file).at(0);
    EXPECT_TRUE(loaded->coordinates().empty());
    EXPECT_TRUE(loaded->column_names().empty());
    EXPECT_TRUE(sink.contains(row.level, row.message));
  }
}

TEST(LookUpTableData, TablesBeyondTheBodiesAreNamed) {
  // Without ids no body is read; each table reports that it has none.
  H5::H5File file = memory_file();
  save_tables<Table1D>(file, {table_1d("t1"), table_1d("t2")});
  file.openGroup("Definition/VertexProperties/LookUpTable1D").unlink("id");
  CaptureSink sink;
  const auto tables = load_tables<Table1D>(file);
  ASSERT_EQ(tables.size(), 2u);
  for (const auto& t : tables) {
    EXPECT_TRUE(t->coordinates().empty());
    // The text is built from the id that the loaded table ended up with, not from "t1" or "t2",
    // because the column that held those ids is gone.
    EXPECT_TRUE(sink.contains(orvo::log::error,
                              "No data for LookUpTable1D " + t->id() +
                                  "; the table stays without data."));
  }
}

TEST(LookUpTableData, StoredIdThatCannotNameAGroupGetsNoBody) {
  H5::H5File file = memory_file();
  save_tables<Table1D>(file, {table_1d("t1")});
  const auto group = file.openGroup("Definition/VertexProperties/LookUpTable1D");
  // A save refuses such an id, so the file is written with "t1" and its id column replaced
  // afterwards. The old column has to go first, as HDF5 does not create a second object under a
  // name in use.
  group.unlink("id");
  orvo::io::h5::create_vl_string_dataset(group, "id", {"a/b"});
  CaptureSink sink;
  const auto loaded = load_tables<Table1D>(file).at(0);
  // The id comes back as stored; the table loses its body, not its identity.
  EXPECT_EQ(loaded->id(), "a/b");
  EXPECT_TRUE(loaded->coordinates().empty());
  EXPECT_TRUE(sink.contains(orvo::log::error,
                            "LookUpTable1DAccessor.read: the id \"a/b\" cannot name a data group; "
                            "that table gets no data."));
}

TEST(LookUpTableData, MalformedColumnsAreSkippedTheRestLoads) {
  H5::H5File file = file_with_body([](const H5::Group& body) {
    // Two rows where "Location" has three.
    orvo::io::h5::create_column_dataset(body, "short", std::vector<double>{1.0, 2.0});
    // A dimension that is text.
    const auto text_dim =
        orvo::io::h5::create_column_dataset(body, "text_dim", std::vector<double>{1, 2, 3});
    orvo::io::h5::create_vl_str_attribute(text_dim, "dimension", "length");
    // Rank 3, outside the format.
    const hsize_t dims[3] = {3, 1, 1};
    body.createDataSet("cube", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(3, dims));
    // Two columns per row, neither scalar nor vector.
    orvo::io::h5::create_2d_dataset(body, "pairs", std::vector<double>(6, 0.0), 3, 2);
  });
  CaptureSink sink;
  const auto loaded = load_tables<Table1D>(file).at(0);
  EXPECT_EQ(loaded->coordinates(), (std::vector<double>{0.0, 1.0, 2.0}));
  // Of the four added data sets only text_dim loads: an unreadable dimension costs a column its
  // unit and it becomes DIMENSIONLESS, whereas a wrong shape or row count costs the whole column.
  // The valid column k is not affected by its neighbours.
  EXPECT_EQ(loaded->column_names(), (std::vector<std::string>{"k", "text_dim"}));
  EXPECT_EQ(loaded->column_dimension("k"), csm::units::STRESS);
  EXPECT_EQ(loaded->column_dimension("text_dim"), csm::units::DIMENSIONLESS);
  EXPECT_TRUE(sink.contains(orvo::log::error,
                            "Column short of LookUpTable1D t1 has 2 rows but Location has 3; the "
                            "column is skipped."));
  bool warned = false;
  // With position 0, rfind matches at the start of the text alone, so the wording after
  // "discarded" is left open.
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::warning && text.rfind("Attribute dimension of t1/text_dim discarded", 0) == 0)
      warned = true;
  EXPECT_TRUE(warned);
}

}  // namespace
