/*
 * Carries look-up tables between the model and HDF5 as one body of columns per table. On save,
 * data_from_object fills a body with the coordinates and then the value columns, append_table_data
 * collects the bodies, and write stores them under "data". On load, read fetches the row ids,
 * read_bodies makes one entry per id, and create_objects applies entry k to table k. That pairing
 * rests on the index alone, so a table without a usable body still needs its place in table_data.
 * Applying a body moves its data columns out, so it can be applied only once.
 */
#pragma once
// Bodies of the look-up-table templates; included by lookup_table.hpp.

#include <exception>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/units.hpp"

namespace tamrel::io::kesth5 {

// Compares name and type code together, so a Float "Location" and a Coords "Location" are told
// apart: the 1-D body asks for the first, the 3-D body for the second. The first match in column
// order wins. The result points into property_accessors and is valid only while that column stays
// there.
template <typename G>
const PropertyAccessor* LookUpTableData<G>::find_column(const std::string& name,
                                                        std::int32_t type) const {
  for (const PropertyAccessor& column : this->property_accessors)
    if (column.name == name && column.type == type) return &column;
  return nullptr;
}

// Copies the values through begin and end, so a range will do if its elements convert to the
// column's value type. The dimension is attached under the same key that read_data fills and
// object_from_data looks up; the three must agree on it.
template <typename G>
template <typename Column, typename Values>
void LookUpTableData<G>::append_column(const std::string& name, const Values& values,
                                       short dimension) {
  // push_back hands the column to property_accessors, which owns it from then on; the local
  // pointer is used only to finish filling it.
  auto* column = new Column(name, boost::any(0), boost::any(0), false);
  this->property_accessors.push_back(column);
  column->values.assign(values.begin(), values.end());
  column->attributes["dimension"] = std::make_unique<ShortPropertyAttribute>("dimension", dimension);
}

// The two lists are parallel: entry i of both describes one column, and the type decides which
// getter is called for it. An unsupported type raises in the middle of the loop, when the columns
// before it are already appended, so the body is then incomplete.
template <typename G>
void LookUpTableData<G>::append_value_columns(const tamrel::csm::LookUpTableBase& table) {
  const auto names = table.column_names();
  const auto types = table.column_types();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const short dimension = static_cast<short>(table.column_dimension(names[i]));
    if (types[i] == tamrel::csm::LookUpTableBase::SCALAR)
      append_column<FloatPropertyAccessor>(names[i], table.scalar_column(names[i]),
                                                          dimension);
    else if (types[i] == tamrel::csm::LookUpTableBase::VECTOR)
      append_column<CoordsPropertyAccessor>(names[i],
                                                           table.vector_column(names[i]), dimension);
    else
      ORVO_RUNTIME_ERROR("LookupTableData.data_from_object: Column not supported.");
  }
}

// A value belongs to the coordinate with the same index, so the counts must be equal. With 10
// points, a column of 9 or 11 rows is refused; the callers then go on with the next column, so one
// bad column does not cost the table its others.
template <typename G>
bool LookUpTableData<G>::fits(const PropertyAccessor& column, std::size_t n_points,
                              const char* table_kind) const {
  if (column.size() == n_points) return true;
  ORVO_LOG(error) << "Column " << column.name << " of " << table_kind << " " << this->type_name
                  << " has " << column.size() << " rows but " << tamrel::names::Location
                  << " has " << n_points << "; the column is skipped.";
  return false;
}

// Takes its columns from what the group holds, not from a list of expected names. The second
// extent picks the class: 50 x 1 becomes a Float column, 50 x 3 a Coords column, and 50 x 2 is
// skipped. Row counts are not compared here; object_from_data does that through fits. Columns are
// appended, so a second call on the same body would add them again.
template <typename G>
void LookUpTableData<G>::read_data(const H5::Group& data_group) {
  bool found = false;
  const H5::Group group = orvo::io::h5::get_group(data_group, this->type_name, found, false);
  if (!found) {
    ORVO_LOG(error) << "LookUp-Table data not found.";
    return;
  }
  const hsize_t n_members = group.getNumObjs();
  for (hsize_t i = 0; i < n_members; ++i) {
    const std::string name = orvo::io::h5::get_object_name_by_index(group, i);
    // openDataSet throws on a member that is a group, so the kind is tested first.
    if (group.childObjType(name) != H5O_TYPE_DATASET) continue;
    const H5::DataSet dataset = group.openDataSet(name);
    const H5::DataSpace space = dataset.getSpace();
    // Only rank-2 datasets belong to the format; anything else is skipped.
    if (space.getSimpleExtentNdims() != 2) continue;
    // getSimpleExtentDims writes one extent per rank into dims, which has room for two; the rank
    // test above must therefore come first.
    hsize_t dims[2] = {0, 0};
    space.getSimpleExtentDims(dims);
    // Owns the new column until release hands it to property_accessors, so an exception while
    // reading still frees it. The raw pointers below only give typed access to values.
    std::unique_ptr<PropertyAccessor> column;
    if (dims[1] == 1) {
      auto* floats = new FloatPropertyAccessor(name, boost::any(0), boost::any(0), true);
      column.reset(floats);
      bool read = false;
      orvo::io::h5::load_column_dataset(group, name, floats->values, read);
    } else if (dims[1] == 3) {
      auto* coords = new CoordsPropertyAccessor(name, boost::any(0), boost::any(0), true);
      column.reset(coords);
      bool read = false;
      orvo::io::h5::load_vector3_dataset(group, name, coords->values, read);
    } else {
      continue;
    }
    auto dimension = std::make_unique<ShortPropertyAttribute>("dimension", short{0});
    try {
      // The entry is made only if the attribute was read. A column without it has no "dimension"
      // key, and object_from_data then leaves the dimension as add_column set it.
      if (dimension->read(dataset)) column->attributes["dimension"] = std::move(dimension);
    } catch (const std::exception& e) {
      // A "dimension" of another kind cannot be applied; the column is still usable.
      ORVO_LOG(warning) << "Attribute dimension of " << this->type_name << "/" << name
                        << " discarded: " << e.what();
    }
    this->property_accessors.push_back(column.release());
  }
}

namespace detail {
/// Converts a stored dimension; a value that names no dimension is dropped
/// with a warning rather than failing the whole load.
inline bool to_dimension(const std::string& table, const std::string& column, short stored,
                         tamrel::csm::units::dimension_type& dimension) {
  // An unknown value shows itself by an exception from dimension_from_short. The output is
  // assigned only on success, so the callers use it only after true.
  try {
    dimension = tamrel::csm::units::dimension_from_short(stored);
    return true;
  } catch (const std::exception& e) {
    ORVO_LOG(warning) << "Attribute dimension of " << table << "/" << column
                      << " discarded: " << e.what();
    return false;
  }
}

// Both data_from_object methods call this before they append a column, so a refused id leaves the
// body as it was. An id such as "a/b" is refused because HDF5 would read it as group b inside
// group a. The message gives the table's name as well, since an empty id would not tell which
// table is meant.
inline void check_table_id(const std::string& id, const char* table_kind,
                           const std::string& table_name) {
  if (!is_valid_table_id(id))
    ORVO_RUNTIME_ERROR(std::string("LookupTableData.data_from_object: ") + table_kind + " " +
                       table_name + " has the id \"" + id +
                       "\", which cannot name its data group (empty, \".\" or holding \"/\").");
}

}  // namespace detail

// The coordinates go in as an ordinary column under a reserved name. On load they are found by
// name and type, not by place, so the order of the datasets in the file does not matter.
template <typename G>
void LookUpTable1DData<G>::data_from_object(const tamrel::csm::LookUpTable1D& table) {
  detail::check_table_id(this->type_name, "LookUpTable1D", table.name());
  this->template append_column<FloatPropertyAccessor>(
      tamrel::names::Location, table.coordinates(),
      static_cast<short>(table.column_dimension(tamrel::names::Location)));
  this->append_value_columns(table);
}

// Differs from the 1-D form in the class of the coordinates: points are Coords, so "Location" is n
// x 3 and not n x 1, and read_data restores the right class from that width.
template <typename G>
void LookUpTable3DData<G>::data_from_object(const tamrel::csm::LookUpTable3D& table) {
  detail::check_table_id(this->type_name, "LookUpTable3D", table.name());
  this->template append_column<CoordsPropertyAccessor>(
      tamrel::names::Location, table.coordinates(),
      static_cast<short>(table.column_dimension(tamrel::names::Location)));
  this->append_value_columns(table);
}

// Sets the coordinates, then takes each column through the same steps: skip it if its name, type
// or row count rules it out, move its values into the table, and last set its stored dimension.
template <typename G>
void LookUpTable1DData<G>::object_from_data(tamrel::csm::LookUpTable1D& table) {
  const auto* location = dynamic_cast<const FloatPropertyAccessor*>(
      this->find_column(tamrel::names::Location, FloatPropertyAccessor::type_code));
  if (location == nullptr) {
    ORVO_LOG(error) << "Cannot load data of LookUpTable1D " << this->type_name;
    return;
  }
  // location points to const, so the coordinates cannot be moved from and the body keeps them,
  // unlike the data columns below.
  const std::size_t n_points = location->values.size();
  table.set_coordinates(location->values);
  for (PropertyAccessor& column : this->property_accessors) {
    // Skips a column of this name whatever its type, because the name is taken by the coordinates.
    if (column.name == tamrel::names::Location) continue;
    if (column.type != FloatPropertyAccessor::type_code &&
        column.type != CoordsPropertyAccessor::type_code)
      continue;
    // fits asks the column for its size, so it has to run before the values are moved out.
    if (!this->fits(column, n_points, "LookUpTable1D")) continue;
    if (column.type == FloatPropertyAccessor::type_code)
      table.add_column(column.name, std::move(dynamic_cast<FloatPropertyAccessor&>(column).values),
                       tamrel::csm::units::DIMENSIONLESS);
    else
      table.add_column(column.name, std::move(dynamic_cast<CoordsPropertyAccessor&>(column).values));
    // The dimension is set by column name, so the column must have been added first. A scalar
    // starts as DIMENSIONLESS and keeps that if the attribute is missing or was discarded.
    const auto it = column.attributes.find("dimension");
    tamrel::csm::units::dimension_type dimension{};
    if (it != column.attributes.end() &&
        detail::to_dimension(this->type_name, column.name, boost::any_cast<short>(it->second->value),
                             dimension))
      table.column_dimension(column.name, dimension);
  }
}

// Follows the 1-D form with two differences: the coordinates are moved out of the body, and the
// Coords "Location" also runs through the dimension step at the end of the loop.
template <typename G>
void LookUpTable3DData<G>::object_from_data(tamrel::csm::LookUpTable3D& table) {
  auto* location = dynamic_cast<CoordsPropertyAccessor*>(
      this->find_column(tamrel::names::Location, CoordsPropertyAccessor::type_code));
  if (location == nullptr) {
    ORVO_LOG(error) << "Cannot load data of LookUpTable3D " << this->type_name;
    return;
  }
  // Must be taken before the move in the next statement, which hands the points to the table; fits
  // needs the count for the data columns.
  const std::size_t n_points = location->values.size();
  table.set_coordinates(std::move(location->values));
  for (PropertyAccessor& column : this->property_accessors) {
    const bool is_location = column.name == tamrel::names::Location;
    if (column.type == FloatPropertyAccessor::type_code) {
      // A scalar column named like the coordinates cannot be a data column.
      if (is_location || !this->fits(column, n_points, "LookUpTable3D")) continue;
      table.add_column(column.name, std::move(dynamic_cast<FloatPropertyAccessor&>(column).values),
                       tamrel::csm::units::DIMENSIONLESS);
    } else if (column.type == CoordsPropertyAccessor::type_code) {
      auto& values = dynamic_cast<CoordsPropertyAccessor&>(column).values;
      if (is_location) {
        // The points were set above; placing them again would rebuild the
        // table's point grid for nothing.
        if (&column != location) table.set_coordinates(std::move(values));
      } else {
        if (!this->fits(column, n_points, "LookUpTable3D")) continue;
        table.add_column(column.name, std::move(values));
      }
    } else {
      continue;
    }
    // Reached by added data columns and by the Coords "Location"; skipped columns have left
    // through continue.
    const auto it = column.attributes.find("dimension");
    tamrel::csm::units::dimension_type dimension{};
    if (it != column.attributes.end() &&
        detail::to_dimension(this->type_name, column.name, boost::any_cast<short>(it->second->value),
                             dimension))
      table.column_dimension(column.name, dimension);
  }
}

// ---------------------------------------------------------------------------
// Accessors

template <typename G, typename T, typename DataT>
void LookUpTableAccessor<G, T, DataT>::append_table_data(std::shared_ptr<DataT> data) {
  // The body is checked here because the duplicate test below reads its type_name.
  if (!data)
    ORVO_RUNTIME_ERROR(std::string(class_name) + "Accessor.append_table_data: no table data given.");
  // More entries indexed than held means that table_data was shortened since the last append. Ids
  // of entries that are gone would be reported as duplicates, so the index starts afresh.
  if (n_indexed_ > table_data.size()) {
    held_ids_.clear();
    n_indexed_ = 0;
  }
  // With two entries put in directly and none indexed, the loop indexes both, and the append below
  // brings n_indexed_ to 3. Null entries have no id but are counted, which keeps n_indexed_ equal
  // to a position in table_data.
  for (; n_indexed_ < table_data.size(); ++n_indexed_)
    if (table_data[n_indexed_]) held_ids_.insert(table_data[n_indexed_]->type_name);
  if (held_ids_.count(data->type_name) != 0)
    ORVO_RUNTIME_ERROR(std::string(class_name) + "Accessor.append_table_data: a " + class_name +
                       " with the id \"" + data->type_name +
                       "\" is already held; two tables cannot share one data group.");
  held_ids_.insert(data->type_name);
  table_data.push_back(std::move(data));
  ++n_indexed_;
}

// "data" is created even when there is no body to write. Null entries are skipped without harm to
// the pairing, because a body is found again by its id and not by its place.
template <typename G, typename T, typename DataT>
H5::Group LookUpTableAccessor<G, T, DataT>::write(const H5::Group& parent) {
  H5::Group group = Accessor<G>::write(parent);
  const H5::Group data_group = group.createGroup("data", 0);
  for (const auto& data : table_data)
    if (data) data->write(data_group);
  return group;
}

// Tells a section without tables from a lost "id" dataset by looking at the first column. If that
// has 4 rows and there are 0 ids, the ids are missing and the result is false; if both have 0
// rows, there is nothing to read and the result is true. Whenever a caller passes an empty list
// and gets false, the list is still empty.
template <typename G, typename T, typename DataT>
bool LookUpTableAccessor<G, T, DataT>::row_ids(std::vector<std::string>& ids) const {
  for (const PropertyAccessor& column : this->property_accessors) {
    if (column.name == "id" && column.type == StringPropertyAccessor::type_code) {
      ids = dynamic_cast<const StringPropertyAccessor&>(column).values;
      // A column whose dataset the file lacks is as good as none.
      if (!ids.empty() || this->property_accessors[0].size() == 0) return true;
      break;
    }
  }
  ORVO_LOG(warning) << class_name << "Accessor.read: ID container for LookUpTable not found.";
  return false;
}

// Pushes exactly one entry per id, null included; leaving one out would shift the later bodies to
// the wrong tables. A body whose group is not found still takes its place, without columns, and
// object_from_data then reports it for want of a "Location".
template <typename G, typename T, typename DataT>
void LookUpTableAccessor<G, T, DataT>::read_bodies(const std::vector<std::string>& ids,
                                                   const H5::Group& data_group) {
  for (const std::string& id : ids) {
    if (!is_valid_table_id(id)) {
      ORVO_LOG(error) << class_name << "Accessor.read: the id \"" << id
                      << "\" cannot name a data group; that table gets no data.";
      table_data.push_back(nullptr);
      continue;
    }
    auto data = std::make_shared<DataT>(id);
    data->read_data(data_group);
    table_data.push_back(std::move(data));
  }
}

// Relies on create_objects_impl returning the tables in row order, the order of table_data. An
// exception from one body is turned into a RowFailure with row k and dataset "data", so that the
// failure points at the table concerned.
template <typename G, typename T, typename DataT>
void LookUpTableAccessor<G, T, DataT>::create_objects(
    G& graph, const std::vector<std::uint64_t>& vertex_descriptors) {
  detail::naming_the_row(this->type_name, [&] {
    const auto tables = this->create_objects_impl(graph, vertex_descriptors);
    for (std::size_t k = 0; k < tables.size(); ++k) {
      // Happens for all tables when no ids could be read, since table_data is then empty.
      if (k >= table_data.size()) {
        ORVO_LOG(error) << "No data for " << class_name << " " << tables[k]->id()
                        << "; the table stays without data.";
        continue;
      }
      // A null entry was reported when it was read.
      if (!table_data[k]) continue;
      try {
        table_data[k]->object_from_data(*tables[k]);
      } catch (const std::exception& e) {
        detail::RowFailure failure(k, e.what());
        failure.dataset = "data";
        throw failure;
      }
    }
  });
}

// row_ids looks for a String column called exactly "id"; renaming it or changing its class here
// would leave the tables without bodies on load.
template <typename G, typename T>
LookUpTable1DAccessor<G, T>::LookUpTable1DAccessor()
    : LookUpTableAccessor<G, T, LookUpTable1DData<G>>("LookUpTable1D", "LookUpTable1D") {
  add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
  add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
  add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
  add_column<CoordsPropertyAccessor, T>(*this, "origin", &T::origin, &T::origin);
  add_column<CoordsPropertyAccessor, T>(*this, "direction", &T::direction, &T::direction);
}

template <typename G, typename T>
std::pair<H5::Group, bool> LookUpTable1DAccessor<G, T>::read(const H5::Group& parent) {
  auto result = Accessor<G>::read(parent);
  if (!result.second) return result;
  // read_bodies only appends, so entries of an earlier read have to go first or they would be
  // paired with the new rows.
  this->table_data.clear();
  std::vector<std::string> ids;
  // The result can be ignored: ids stays empty when it is false, and the test below then skips the
  // bodies.
  this->row_ids(ids);
  if (!ids.empty()) {
    bool found = false;
    const H5::Group data_group = orvo::io::h5::get_group(result.first, "data", found, false);
    if (!found)
      ORVO_LOG(warning)
          << "LookUpTable1DAccessor.read: Data container for LookUpTable not found in H5 file.";
    this->read_bodies(ids, data_group);
  }
  return result;
}

// The "id" column is under the same constraint as in the 1-D accessor. The search settings are
// plain columns of the table object and not part of its body.
template <typename G, typename T>
LookUpTable3DAccessor<G, T>::LookUpTable3DAccessor()
    : LookUpTableAccessor<G, T, LookUpTable3DData<G>>("LookUpTable3D", "LookUpTable3D") {
  add_column<StringPropertyAccessor, T>(*this, "name", &T::name, &T::name);
  add_column<StringPropertyAccessor, T>(*this, "id", &T::id, &T::id);
  add_column<BoolPropertyAccessor, T>(*this, "active", &T::active, &T::active);
  add_column<BoolPropertyAccessor, T>(*this, "use_default_search_radius",
                                      &T::use_default_search_radius,
                                      &T::use_default_search_radius);
  add_column<FloatPropertyAccessor, T>(*this, "search_radius", &T::search_radius,
                                       &T::search_radius);
  add_column<UnsignedPropertyAccessor, T>(*this, "num_min_neighbors", &T::num_min_neighbors,
                                          &T::num_min_neighbors);
}

// Looks for "data" before it knows the ids, so a type group with no rows and no "data" group logs
// the warning here, while the 1-D form stays silent. With no ids, read_bodies adds nothing.
template <typename G, typename T>
std::pair<H5::Group, bool> LookUpTable3DAccessor<G, T>::read(const H5::Group& parent) {
  auto result = Accessor<G>::read(parent);
  if (!result.second) return result;
  this->table_data.clear();
  bool found = false;
  const H5::Group data_group = orvo::io::h5::get_group(result.first, "data", found, false);
  if (!found)
    ORVO_LOG(warning)
        << "LookUpTable3DAccessor.read: Data container for LookUpTable not found in H5 file.";
  std::vector<std::string> ids;
  this->row_ids(ids);
  this->read_bodies(ids, data_group);
  return result;
}

}  // namespace tamrel::io::kesth5
