// Moving column values onto loaded objects: the application of whole
// columns, the pruning of columns of another length, and the creation or
// reuse of the objects of loaded rows.

#include <gtest/gtest.h>

#include "orvo/log/capture_sink.hpp"
#include "section_helpers.hpp"

namespace {

using namespace kesth5_test;
using orvo::log::CaptureSink;
using Material = csm::OrthotropicMaterial;
using MaterialRows = kesth5::VertexObjectAccessor<G, Material>;

// Compared as a whole string with the logged text, so the leading space, the spelling and the
// exclamation mark all belong to the expectation.
const std::string size_warning =
    " The size of two arrays of an object have not the same size and are therfore ignored!";

// Every element is a separate default-constructed object. The tests lean on its starting state:
// locked() is false and ext_id() is empty, so an untouched object can be told from one that was
// set.
std::vector<boost::shared_ptr<Material>> materials(std::size_t n) {
  std::vector<boost::shared_ptr<Material>> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(boost::make_shared<Material>());
  return out;
}

// Returns the column under its concrete type, because the container hands its elements out as the
// base class, which would need a cast before `values` can be filled. The raw pointer is handed
// over to the container and not deleted here.
template <typename Column>
Column& add(MaterialRows& rows, Column* column) {
  rows.property_accessors.push_back(column);
  return *column;
}

// Getter and setter share one name, so each static_cast picks an overload. The cast also fixes the
// exact type held by the boost::any: any_cast matches types exactly, so a holder with a slightly
// different signature makes the transfer throw.
kesth5::BoolPropertyAccessor* locked_column() {
  return new kesth5::BoolPropertyAccessor(
      "locked", boost::any(static_cast<bool (Material::*)() const>(&Material::locked)),
      boost::any(static_cast<void (Material::*)(bool)>(&Material::locked)), true);
}

// The setter is held with its const reference parameter; casting to a by-value signature would not
// even find an overload of that type.
kesth5::StringPropertyAccessor* ext_id_column() {
  return new kesth5::StringPropertyAccessor(
      "ext_id",
      boost::any(static_cast<std::string (Material::*)() const>(&Material::ext_id)),
      boost::any(static_cast<void (Material::*)(const std::string&)>(&Material::ext_id)), true);
}

TEST(ObjectTransfer, BoolColumnSetsEveryObject) {
  MaterialRows rows("Material");
  add(rows, locked_column()).values = {true, false, true};
  auto objects = materials(3);
  // Starting from true makes the false in the column observable: a transfer that only acted on
  // true values would leave this object locked.
  objects[1]->locked(true);
  kesth5::object_properties_setter(objects, rows);
  EXPECT_TRUE(objects[0]->locked());
  EXPECT_FALSE(objects[1]->locked());
  EXPECT_TRUE(objects[2]->locked());
}

// Two flags for three objects: the transfer must not set the first two and stop, but drop the
// column whole, then carry on with ext_id, whose three values fit.
TEST(ObjectTransfer, ShortColumnIsSkippedWholeAndTheNextApplied) {
  CaptureSink sink;
  MaterialRows rows("Material");
  add(rows, locked_column()).values = {true, true};
  add(rows, ext_id_column()).values = {"a", "b", "c"};
  auto objects = materials(3);
  kesth5::object_properties_setter(objects, rows);
  for (const auto& m : objects) EXPECT_FALSE(m->locked());
  EXPECT_EQ(objects[2]->ext_id(), "c");
  // Counted instead of merely searched for, since the message is due once per skipped column and
  // not once per object.
  int warnings = 0;
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::warning && text == size_warning) ++warnings;
  EXPECT_EQ(warnings, 1);
}

// Code 99 has no matching branch in the transfer. The odd column sits between two valid ones, so
// the test shows both what happens before it and what happens after it.
TEST(ObjectTransfer, UnknownTypeCodeSkippedWhenDisabledRaisedWhenEnabled) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    MaterialRows rows("Material");
    add(rows, locked_column()).values = {true};
    // The holders contain a plain int instead of member function pointers, so the disabled run
    // passes only if the column is skipped before its type or holders are looked at.
    rows.property_accessors.push_back(
        new kesth5::PropertyAccessor("odd", 99, boost::any(0), boost::any(0), enabled));
    add(rows, ext_id_column()).values = {"after"};
    auto objects = materials(1);
    if (enabled) {
      try {
        kesth5::object_properties_setter(objects, rows);
        ADD_FAILURE() << "no error";
      } catch (const orvo::runtime_error& e) {
        EXPECT_STREQ(e.what(), "object_properties_setter: Type not supported.");
      }
      EXPECT_TRUE(objects[0]->locked());  // the column before it was applied
      // Columns are applied in order and nothing is rolled back: the error leaves earlier columns
      // in place and later ones unapplied.
      EXPECT_EQ(objects[0]->ext_id(), "");
    } else {
      kesth5::object_properties_setter(objects, rows);
      EXPECT_TRUE(objects[0]->locked());
      EXPECT_EQ(objects[0]->ext_id(), "after");
    }
  }
}

TEST(ObjectTransfer, WrongHolderOrColumnClassRaises) {
  MaterialRows rows("Material");
  auto& column = add(rows, locked_column());
  column.values = {true};
  // The type code still says bool, so the transfer asks the holder for a setter taking bool, finds
  // one taking a string and fails in the any_cast.
  column.setter = boost::any(static_cast<void (Material::*)(const std::string&)>(&Material::ext_id));
  auto objects = materials(1);
  EXPECT_THROW(kesth5::object_properties_setter(objects, rows), boost::bad_any_cast);

  // A column claiming a code that its class does not have.
  MaterialRows mislabelled("Material");
  // Here the code selects the bool branch while the object is a string column; the reference cast
  // to the claimed class fails before any value is moved.
  add(mislabelled, ext_id_column()).type = kesth5::BoolPropertyAccessor::type_code;
  EXPECT_THROW(kesth5::object_properties_setter(objects, mislabelled), std::bad_cast);
}

// Calls the lower-level function directly, without a column object: three values for two objects
// must leave even the first object untouched.
TEST(ObjectTransfer, ApplyPropertyValuesAllOrNothing) {
  CaptureSink sink;
  auto objects = materials(2);
  const std::vector<std::string> three = {"x", "y", "z"};
  kesth5::apply_property_values(objects, three, static_cast<void (Material::*)(const std::string&)>(
                                                    &Material::ext_id));
  EXPECT_EQ(objects[0]->ext_id(), "");
  EXPECT_TRUE(sink.contains(orvo::log::warning, size_warning));

  // Flags packed in words: objects 31 and 32 receive bits 31 and 32.
  auto many = materials(40);
  // Setting 31 and 33 but leaving 32 clear puts a true, false, true pattern across the 32-bit
  // boundary, so a value read one place off shows up at a definite index.
  std::vector<bool> flags(40, false);
  flags[31] = true;
  flags[33] = true;
  kesth5::apply_property_values(many, flags, static_cast<void (Material::*)(bool)>(&Material::locked));
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(many[i]->locked(), flags[i]) << i;
}

// The first column, the index column created by the constructor, sets the row count. With three
// indices, the columns of 2 and 4 values go and "name" with 3 stays. The two misfits are
// neighbours, so removing one must not make the loop step over the next.
TEST(ObjectTransfer, NumObjectsDropsEveryColumnOfAnotherLength) {
  CaptureSink sink;
  MaterialRows rows("Material");
  dynamic_cast<kesth5::UnsignedPropertyAccessor&>(rows.property_accessors[0]).values = {0, 1, 2};
  add(rows, locked_column()).values = {true, false};
  add(rows, ext_id_column()).values = {"a", "b", "c", "d"};
  // num_objects() compares lengths only, so the holders can be dummies.
  auto* name = new kesth5::StringPropertyAccessor("name", boost::any(0), boost::any(0), true);
  name->values = {"p", "q", "r"};
  rows.property_accessors.push_back(name);
  EXPECT_EQ(rows.num_objects(), 3u);
  // The call changes the container: columns that do not fit are removed, so a reference obtained
  // from add() must not be used for them afterwards.
  ASSERT_EQ(rows.property_accessors.size(), 2u);
  EXPECT_EQ(rows.property_accessors[1].name, "name");
  EXPECT_TRUE(sink.contains(orvo::log::info,
                            "- Ignoring data for Material.locked because number of objects (3) "
                            "and number of property values ( 2) do not match."));
  EXPECT_TRUE(sink.contains(orvo::log::info,
                            "- Ignoring data for Material.ext_id because number of objects (3) "
                            "and number of property values ( 4) do not match."));
}

TEST(AccessorGroups, AbsentGroupOrColumnLoadsNothing) {
  H5::H5File file = memory_file();
  {
    CaptureSink sink;
    kesth5::MaterialAccessor<G> rows;
    const auto [group, found] = rows.read(file);
    EXPECT_FALSE(found);
    // Without the group there are no indices, hence zero rows, and all columns are equally empty,
    // so nothing is reported as mismatched.
    EXPECT_EQ(rows.num_objects(), 0u);
    EXPECT_TRUE(sink.messages().empty());
  }
  // A group holding the index column and "name" only.
  const auto material = file.createGroup("Material");
  // Two indices make two rows. Columns without a dataset stay empty, which read() reports at debug
  // level and num_objects() later prunes as 0 against 2.
  orvo::io::h5::create_column_dataset(material, "vertex_index", std::vector<std::uint32_t>{0, 1});
  orvo::io::h5::create_vl_string_dataset(material, "name", {"a", "b"});
  CaptureSink sink;
  kesth5::MaterialAccessor<G> rows;
  EXPECT_TRUE(rows.read(file).second);
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  - Load Material objects"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "- No data for `Material.ext_id` properties available."));
  EXPECT_EQ(rows.num_objects(), 2u);
  EXPECT_TRUE(sink.contains(orvo::log::info,
                            "- Ignoring data for Material.locked because number of objects (2) "
                            "and number of property values ( 0) do not match."));
  ASSERT_EQ(rows.property_accessors.size(), 2u);
  EXPECT_EQ(rows.property_accessors[1].name, "name");
}

TEST(ObjectTransfer, NullColumnsAreRefused) {
  MaterialRows rows("Material");
  EXPECT_THROW(rows.property_accessors.push_back(nullptr), boost::bad_pointer);
  // The one remaining element is the index column that the constructor put there.
  EXPECT_EQ(rows.property_accessors.size(), 1u);
}

TEST(ObjectCreation, ReusedObjectKeepsItsWrapperAndLaterRowsWin) {
  G graph;
  auto held = boost::make_shared<Material>("held");
  const auto reused = orvo::graph::add_vertex(graph, held, false);
  // An arbitrary mark on the vertex wrapper. It would be lost if the wrapper were replaced instead
  // of having its existing object updated.
  graph[reused].state_word = 12345;
  // This vertex knows its type but holds no object yet, which is the case in which a new one must
  // be built.
  const auto fresh = boost::add_vertex(csm::ModelVertexWrapper(), graph);
  graph[fresh].reset_type(Material::type(), false);
  const std::vector<std::uint64_t> descriptors = {reused, fresh};

  CaptureSink sink;
  MaterialRows rows("Material");
  // Indices are positions in `descriptors`: rows 0 and 2 both lead to `reused`, row 1 to `fresh`.
  // Values are applied in row order, so "second" overwrites "first" on the shared object.
  dynamic_cast<kesth5::UnsignedPropertyAccessor&>(rows.property_accessors[0]).values = {0, 1, 0};
  add(rows, ext_id_column()).values = {"first", "new", "second"};
  const auto objects = rows.create_objects_impl(graph, descriptors);

  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0], held);
  EXPECT_EQ(objects[2], held);
  EXPECT_EQ(held->ext_id(), "second");
  EXPECT_EQ(graph[reused].state_word, 12345u);
  EXPECT_FALSE(graph[reused].defining);
  // The new object was built by the accessor's factory and keeps the flag.
  EXPECT_EQ(graph[fresh].get<Material>(), objects[1]);
  EXPECT_EQ(objects[1]->ext_id(), "new");
  EXPECT_FALSE(graph[fresh].defining);
  EXPECT_EQ(graph[fresh].state_word, 0u);
  // The message counts rows, 3, although only two distinct objects are involved.
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  - Create 3 Material vertex object(s)"));
}

TEST(ObjectCreation, NoRowsCreateNothingAndLogNothing) {
  G graph;
  CaptureSink sink;
  MaterialRows rows("Material");
  EXPECT_TRUE(rows.create_objects_impl(graph, {}).empty());
  EXPECT_TRUE(sink.messages().empty());
}

TEST(ObjectCreation, EdgesAlwaysGetNewObjects) {
  G graph;
  const auto a = orvo::graph::add_vertex(graph, boost::make_shared<Material>(), true);
  const auto b = orvo::graph::add_vertex(graph, boost::make_shared<Material>(), true);
  // Kept only to compare addresses after the edge has been given its new object; it is not
  // dereferenced again.
  auto* old_field = new csm::MaterialFieldProperty("old", "old");
  const auto e = orvo::graph::add_edge(graph, a, b, old_field, false, false);
  // Set by hand after add_edge was given false, so the final check proves that the edge's own flag
  // survives the replacement of its object.
  graph[e].defining = true;

  kesth5::MaterialFieldPropertyAccessor<G> rows;
  // This accessor brings its columns ready made, in the order index, column name, field name; the
  // casts by position depend on that order.
  dynamic_cast<kesth5::UnsignedPropertyAccessor&>(rows.property_accessors[0]).values = {0};
  dynamic_cast<kesth5::StringPropertyAccessor&>(rows.property_accessors[1]).values = {"E2"};
  dynamic_cast<kesth5::StringPropertyAccessor&>(rows.property_accessors[2]).values = {"moisture"};
  rows.create_edge_objects(graph, std::vector<csm::EdgeDesc>{e});
  const auto field = graph[e].template get<csm::MaterialFieldProperty>();
  EXPECT_NE(field.get(), old_field);
  EXPECT_EQ(field->column_name(), "E2");
  EXPECT_EQ(field->field_name(), "moisture");
  EXPECT_TRUE(graph[e].defining);
}

}  // namespace
