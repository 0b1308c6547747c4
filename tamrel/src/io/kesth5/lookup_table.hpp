#pragma once
/// Bodies of look-up tables in the model file: the coordinates ("Location")
/// and the data columns of each table, each with its physical dimension,
/// stored in "data"/<table id> inside the table type's group.
///
/// The table id is a group name there, so an id that HDF5 would read as a
/// path (empty, ".", or holding "/") or that two tables share cannot be
/// written: saving refuses it before any file exists, loading gives such a
/// table no body.

#include <H5Cpp.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo/io/h5/nodes.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/src/csm/location_name.hpp"
#include "tamrel/src/io/kesth5/object_helpers.hpp"

namespace tamrel::io::kesth5 {

/// True when `id` can name a table's body group: not empty, not ".", no "/".
inline bool is_valid_table_id(const std::string& id) {
  return !id.empty() && id != "." && id.find('/') == std::string::npos;
}

/// One table's body: an accessor named after the table id whose columns are
/// Float or Coords columns carrying a "dimension" attribute. It has no
/// index column.
template <typename G>
struct LookUpTableData : Accessor<G> {
  using Accessor<G>::Accessor;

  /// Reads the body group named after this object from `data_group`, one
  /// column per n x 1 (Float) or n x 3 (Coords) dataset, in the group's
  /// name order. Other datasets are skipped; a missing group logs an error.
  void read_data(const H5::Group& data_group);

protected:
  /// The column `name` of code `type`, or null.
  const PropertyAccessor* find_column(const std::string& name, std::int32_t type) const;
  PropertyAccessor* find_column(const std::string& name, std::int32_t type) {
    return const_cast<PropertyAccessor*>(std::as_const(*this).find_column(name, type));
  }
  /// Appends a save-side column (disabled, placeholder holders) with its dimension.
  template <typename Column, typename Values>
  void append_column(const std::string& name, const Values& values, short dimension);
  /// Appends the value columns of `table` after its "Location": scalar as
  /// Float, vector as Coords; another kind raises `orvo::runtime_error`.
  void append_value_columns(const tamrel::csm::LookUpTableBase& table);
  /// Whether a loaded column has as many rows as the coordinates; logs the skip.
  bool fits(const PropertyAccessor& column, std::size_t n_points, const char* table_kind) const;
};

template <typename G>
struct LookUpTable1DData : LookUpTableData<G> {
  explicit LookUpTable1DData(const std::string& id) : LookUpTableData<G>(id) {}
  /// Fills the body from `table`. Throws `orvo::runtime_error` for an id that
  /// cannot name a group and for a column kind other than scalar or vector.
  void data_from_object(const tamrel::csm::LookUpTable1D& table);
  /// Sets the coordinates and columns of `table`; the dimension stored on
  /// "Location" is not applied. Without a Float "Location" logs an error and
  /// leaves the table as it was. The data columns' values are handed over
  /// to the table (a body is applied once, right after it was read), so they
  /// are empty afterwards; names and attributes stay.
  void object_from_data(tamrel::csm::LookUpTable1D& table);
};

template <typename G>
struct LookUpTable3DData : virtual LookUpTableData<G> {
  explicit LookUpTable3DData(const std::string& id) : LookUpTableData<G>(id) {}
  void data_from_object(const tamrel::csm::LookUpTable3D& table);
  /// As the 1-D form, with a Coords "Location", whose dimension is restored;
  /// its values are handed over too.
  void object_from_data(tamrel::csm::LookUpTable3D& table);
};

/// Shared part of the two table accessors: the bodies in `table_data`, one
/// per table in row order.
template <typename G, typename T, typename DataT>
struct LookUpTableAccessor : VertexObjectAccessor<G, T> {
  using data_type = DataT;
  LookUpTableAccessor(const std::string& name, const char* class_name)
      : VertexObjectAccessor<G, T>(name), class_name(class_name) {}

  /// The saver's way in: appends the body of one table. Refuses a null body
  /// and an id already held with `orvo::runtime_error`.
  void append_table_data(std::shared_ptr<DataT> data);
  /// The type group, then "data" with one group per body.
  H5::Group write(const H5::Group& parent) override;
  /// Creates or reuses the tables, then applies body k to table k. Tables
  /// without a body stay without one; an error line names each.
  void create_objects(G& graph, const std::vector<std::uint64_t>& vertex_descriptors) override;

  /// One entry per row; null for a table whose id cannot name a group.
  std::vector<std::shared_ptr<DataT>> table_data;
  const char* class_name;

private:
  /// The ids of the first `n_indexed_` entries of `table_data`, so that the
  /// duplicate test of a save of many tables is not a scan per table.
  /// Entries appended to `table_data` directly are indexed at the next
  /// append; a shorter `table_data` is indexed again from the start.
  std::unordered_set<std::string> held_ids_;
  std::size_t n_indexed_ = 0;

public:

protected:
  /// The ids of the rows, or none (with the warning) without an "id" column
  /// or when its dataset was missing.
  bool row_ids(std::vector<std::string>& ids) const;
  /// Reads one body per id from `data_group` into `table_data`.
  void read_bodies(const std::vector<std::string>& ids, const H5::Group& data_group);
};

template <typename G, typename T = tamrel::csm::LookUpTable1D>
struct LookUpTable1DAccessor : LookUpTableAccessor<G, T, LookUpTable1DData<G>> {
  LookUpTable1DAccessor();
  /// The type group, then the ids, then "data" (only when there are ids).
  std::pair<H5::Group, bool> read(const H5::Group& parent) override;
};

template <typename G, typename T = tamrel::csm::LookUpTable3D>
struct LookUpTable3DAccessor : LookUpTableAccessor<G, T, LookUpTable3DData<G>> {
  LookUpTable3DAccessor();
  /// The type group, then "data" (whether or not there are ids), then the ids.
  std::pair<H5::Group, bool> read(const H5::Group& parent) override;
};

}  // namespace tamrel::io::kesth5

#include "tamrel/src/io/kesth5/lookup_table_impl.hpp"
