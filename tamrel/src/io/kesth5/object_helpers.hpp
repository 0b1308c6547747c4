#pragma once
/// The accessor frame of the model file's sections: an accessor names the
/// HDF5 group of one entity or edge type and owns its property columns; the
/// vertex and edge accessors turn the rows read from a section into objects
/// on the graph, and collect objects into rows when a section is saved.
///
/// The templates are instantiated once for `tamrel::csm::ModelGraph` in
/// `tamrel_kesth5` (section_instances.hpp announces them).

#include <H5Cpp.h>
#include <boost/any.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "orvo/io/h5/nodes.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/io/kesth5/property_accessor.hpp"

namespace tamrel::io::kesth5 {

// ---------------------------------------------------------------------------
// Column classes and the member-pointer types they hold

template <typename Column>
struct column_traits;

template <>
struct column_traits<BoolPropertyAccessor> {
  using value_type = bool;
  using setter_arg = bool;
};
template <>
struct column_traits<ShortPropertyAccessor> {
  using value_type = short;
  using setter_arg = short;
};
template <>
struct column_traits<IntPropertyAccessor> {
  using value_type = int;
  using setter_arg = int;
};
template <>
struct column_traits<UnsignedPropertyAccessor> {
  using value_type = unsigned;
  using setter_arg = unsigned;
};
template <>
struct column_traits<Unsigned64PropertyAccessor> {
  using value_type = std::uint64_t;
  using setter_arg = std::uint64_t;
};
template <>
struct column_traits<FloatPropertyAccessor> {
  using value_type = double;
  using setter_arg = double;
};
template <>
struct column_traits<StringPropertyAccessor> {
  using value_type = std::string;
  using setter_arg = const std::string&;
};
template <>
struct column_traits<PathPropertyAccessor> {
  using value_type = boost::filesystem::path;
  using setter_arg = const boost::filesystem::path&;
};
template <>
struct column_traits<CoordsPropertyAccessor> {
  using value_type = orvo::linalg::Vector3;
  using setter_arg = const orvo::linalg::Vector3&;
};
template <>
struct column_traits<FloatArray2PropertyAccessor> {
  using value_type = boost::array<double, 2>;
  using setter_arg = const boost::array<double, 2>&;
};
template <>
struct column_traits<UnsignedVecPropertyAccessor> {
  using value_type = std::vector<unsigned>;
  using setter_arg = const std::vector<unsigned>&;
};

/// The getter a column of class `Column` holds for entity class `T`.
template <typename Column, typename T>
using getter_type = typename column_traits<Column>::value_type (T::*)() const;
/// The setter a column of class `Column` holds for entity class `T`.
template <typename Column, typename T>
using setter_type = void (T::*)(typename column_traits<Column>::setter_arg);

// ---------------------------------------------------------------------------
// Accessors

/// Names the HDF5 group of one type (or one look-up table's body) and owns
/// its columns, the index column first.
template <typename G>
struct Accessor {
  explicit Accessor(std::string type_name_) : type_name(std::move(type_name_)) {}
  virtual ~Accessor() = default;
  Accessor(const Accessor&) = delete;
  Accessor& operator=(const Accessor&) = delete;

  /// Creates the group `type_name` in `parent` and writes every column into
  /// it, disabled ones included. Returns the new group.
  virtual H5::Group write(const H5::Group& parent);
  /// Reads every column from the group `type_name` of `parent`; a missing
  /// group reads nothing and returns (default group, false).
  virtual std::pair<H5::Group, bool> read(const H5::Group& parent);
  /// The index column's length. Drops, with an info line, every other
  /// column of another length.
  std::uint64_t num_objects();

  std::string type_name;
  /// Owned; a null column is refused with `boost::bad_pointer`.
  boost::ptr_vector<PropertyAccessor> property_accessors;
};

/// Accessor of an entity type: makes the objects of the loaded vertices.
template <typename G>
struct VertexObjectAccessorBase : Accessor<G> {
  using Accessor<G>::Accessor;
  /// Creates or reuses the objects of the rows' vertices (`vertex_descriptors`
  /// maps stored positions to graph vertices) and applies the columns.
  virtual void create_objects(G& graph, const std::vector<std::uint64_t>& vertex_descriptors) = 0;
  /// Refuses, before the graph is touched, a row whose position is not
  /// placed (`position_type(p)` < 0) or holds another type.
  virtual void check_rows(const std::function<int(std::uint64_t)>& position_type,
                          const std::string& section) = 0;
};

/// Accessor of an edge type: gives the loaded edges their objects.
template <typename G>
struct EdgeObjectAccessorBase : Accessor<G> {
  using Accessor<G>::Accessor;
  using edge_descriptor = typename boost::graph_traits<G>::edge_descriptor;
  virtual void create_edge_objects(G& graph, const std::vector<edge_descriptor>& edges) = 0;
  /// Refuses a row naming no edge of the section or an edge of another type.
  virtual void check_rows(const std::vector<std::uint16_t>& edge_types,
                          const std::string& section) = 0;
};

/// How a new object of class T is made for a loaded row.
template <typename T>
using object_factory = std::function<boost::shared_ptr<T>()>;

template <typename G, typename T>
struct VertexObjectAccessor : VertexObjectAccessorBase<G> {
  using object_type = T;
  /// Registers the disabled index column "vertex_index".
  explicit VertexObjectAccessor(const std::string& name);

  void create_objects(G& graph, const std::vector<std::uint64_t>& vertex_descriptors) override;
  void check_rows(const std::function<int(std::uint64_t)>& position_type,
                  const std::string& section) override;
  /// One object per row, in row order: the vertex's own object when it holds
  /// one (its wrapper unchanged), else a new one stored with the wrapper's
  /// defining flag. Then the columns are applied.
  std::vector<boost::shared_ptr<T>> create_objects_impl(
      G& graph, const std::vector<std::uint64_t>& vertex_descriptors);

  /// Set by the type registry; the default constructor otherwise.
  object_factory<T> make_object;
};

template <typename G, typename T>
struct EdgeObjectAccessor : EdgeObjectAccessorBase<G> {
  using typename EdgeObjectAccessorBase<G>::edge_descriptor;
  using object_type = T;
  /// Registers the disabled index column "edge_index".
  explicit EdgeObjectAccessor(const std::string& name);

  /// Every row gets a new object, replacing what the edge held.
  void create_edge_objects(G& graph, const std::vector<edge_descriptor>& edges) override;
  void create_edge_objects_impl(G& graph, const std::vector<edge_descriptor>& edges);
  void check_rows(const std::vector<std::uint16_t>& edge_types,
                  const std::string& section) override;

  object_factory<T> make_object;
};

// ---------------------------------------------------------------------------
// Column registration helpers for the type accessors

/// Appends an enabled column of class `Column` bound to the pair (get, set).
template <typename Column, typename T, typename G>
void add_column(Accessor<G>& accessor, const std::string& name, getter_type<Column, T> get,
                setter_type<Column, T> set) {
  accessor.property_accessors.push_back(
      new Column(name, boost::any(get), boost::any(set), true));
}

/// Appends an enabled column of an enumeration whose values run from `first`
/// to `last`; other stored values refuse the section on load.
template <typename T, typename G>
void add_enum_column(Accessor<G>& accessor, const std::string& name,
                     getter_type<ShortPropertyAccessor, T> get,
                     setter_type<ShortPropertyAccessor, T> set, int first, int last) {
  auto* column = new ShortPropertyAccessor(name, boost::any(get), boost::any(set), true);
  column->enumeration = std::make_pair(static_cast<short>(first), static_cast<short>(last));
  accessor.property_accessors.push_back(column);
}

/// Refuses a stored enumeration value outside its enumeration, naming the
/// section, the group, the dataset, the row and the value.
template <typename G>
void check_enumerations(const Accessor<G>& accessor, const std::string& section) {
  for (const PropertyAccessor& column : accessor.property_accessors) {
    if (!column.enabled || column.type != ShortPropertyAccessor::type_code) continue;
    const auto* typed = dynamic_cast<const ShortPropertyAccessor*>(&column);
    if (typed == nullptr || !typed->enumeration) continue;
    const auto [first, last] = *typed->enumeration;
    for (std::size_t row = 0; row < typed->values.size(); ++row) {
      const short value = typed->values[row];
      if (value < first || value > last)
        ORVO_RUNTIME_ERROR(section + " section: dataset " + accessor.type_name + "/" + column.name +
                           " row " + std::to_string(row) + " holds " + std::to_string(value) +
                           ", which is not one of " + std::to_string(first) + " to " +
                           std::to_string(last) + ".");
    }
  }
}

/// The same for a path column, which resolves relative paths against `directory`.
template <typename T, typename G>
void add_path_column(Accessor<G>& accessor, const std::string& name,
                     getter_type<PathPropertyAccessor, T> get,
                     setter_type<PathPropertyAccessor, T> set,
                     const boost::filesystem::path& directory) {
  accessor.property_accessors.push_back(
      new PathPropertyAccessor(name, boost::any(get), boost::any(set), directory, true));
}

// ---------------------------------------------------------------------------
// Collection (save) and application (load) of column values

// The getters and setters are members of base classes (the name of
// `NamedEntity`), which a polymorphic class places behind its vptr. g++ 12's
// -fsanitize=vptr checks the call after `this` has moved to that base and
// reports a sound call as "member call on address ... which does not point to
// an object of type". clang checks these calls correctly and keeps doing so.
#if defined(__GNUC__) && !defined(__clang__)
#define KESTH5_BASE_MEMBER_CALL __attribute__((no_sanitize("vptr")))
#else
#define KESTH5_BASE_MEMBER_CALL
#endif

/// Appends the getter's value of `object` to `column`.
template <typename T, typename V>
KESTH5_BASE_MEMBER_CALL void column_value_getter(const T& object, PropertyAccessor& column) {
  const auto get = boost::any_cast<V (T::*)() const>(column.getter);
  V value = (object.*get)();
  column.push_back(boost::any(std::move(value)));
}

/// Appends `index` to the index column and one value to every enabled
/// column, in column order. A column of an unknown type code receives
/// nothing. Exceptions pass; values already appended stay.
template <typename T, typename G>
void object_properties_getter(const T& object, Accessor<G>& accessor, std::uint32_t index) {
  accessor.property_accessors.at(0).push_back(boost::any(index));
  for (PropertyAccessor& column : accessor.property_accessors) {
    if (!column.enabled) continue;
    switch (column.type) {
      case BoolPropertyAccessor::type_code: column_value_getter<T, bool>(object, column); break;
      case ShortPropertyAccessor::type_code: column_value_getter<T, short>(object, column); break;
      case IntPropertyAccessor::type_code: column_value_getter<T, int>(object, column); break;
      case UnsignedPropertyAccessor::type_code:
        column_value_getter<T, unsigned>(object, column);
        break;
      case Unsigned64PropertyAccessor::type_code:
        column_value_getter<T, std::uint64_t>(object, column);
        break;
      case FloatPropertyAccessor::type_code: column_value_getter<T, double>(object, column); break;
      case StringPropertyAccessor::type_code:
        column_value_getter<T, std::string>(object, column);
        break;
      case PathPropertyAccessor::type_code:
        column_value_getter<T, boost::filesystem::path>(object, column);
        break;
      case CoordsPropertyAccessor::type_code:
        column_value_getter<T, orvo::linalg::Vector3>(object, column);
        break;
      case FloatArray2PropertyAccessor::type_code:
        column_value_getter<T, boost::array<double, 2>>(object, column);
        break;
      case UnsignedVecPropertyAccessor::type_code:
        column_value_getter<T, std::vector<unsigned>>(object, column);
        break;
      default: break;
    }
  }
}

namespace detail {
/// A setter refused the value of a row; the column and the accessor add
/// the dataset and the group.
struct RowFailure : std::runtime_error {
  RowFailure(std::size_t r, const std::string& what) : std::runtime_error(what), row(r) {}
  std::size_t row;
  std::string dataset;
};

/// Runs `create` and names `group`, the dataset and the row of a setter's
/// failure.
template <typename F>
void naming_the_row(const std::string& group, F&& create) {
  try {
    create();
  } catch (const RowFailure& failure) {
    ORVO_RUNTIME_ERROR("group " + group +
                       (failure.dataset.empty() ? "" : ", dataset " + failure.dataset) +
                       " (row " + std::to_string(failure.row) + "): " + failure.what());
  }
}
}  // namespace detail

/// Calls `setter` on object i with value i, or on none of them (one warning)
/// when the two lengths differ. A setter's exception passes as
/// `detail::RowFailure` with its row; objects before it keep their new
/// values.
template <typename T, typename Values, typename Arg>
KESTH5_BASE_MEMBER_CALL void apply_property_values(std::vector<boost::shared_ptr<T>>& objects, const Values& values,
                           void (T::*setter)(Arg)) {
  if (objects.size() != values.size()) {
    ORVO_LOG(warning)
        << " The size of two arrays of an object have not the same size and are therfore ignored!";
    return;
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    try {
      ((*objects[i]).*setter)(values[i]);
    } catch (const detail::RowFailure&) {
      throw;
    } catch (const std::exception& e) {
      throw detail::RowFailure(i, e.what());
    }
  }
}

/// Takes the setter out of `column` and applies its values.
template <typename T, typename Column>
void column_values_setter(std::vector<boost::shared_ptr<T>>& objects, Column& column,
                          const std::vector<typename column_traits<Column>::value_type>& values) {
  const auto set = boost::any_cast<setter_type<Column, T>>(column.setter);
  apply_property_values(objects, values, set);
}

namespace detail {
template <typename T, typename Column>
bool apply_if_code(std::vector<boost::shared_ptr<T>>& objects, PropertyAccessor& column) {
  if (column.type != Column::type_code) return false;
  // A column whose class does not match its code raises std::bad_cast here.
  Column& typed = dynamic_cast<Column&>(column);
  try {
    column_values_setter<T>(objects, typed, typed.values);
  } catch (RowFailure& failure) {
    failure.dataset = column.name;
    throw;
  }
  return true;
}
}  // namespace detail

/// Applies every enabled column of `accessor` to `objects`, row i to object
/// i, column after column. An enabled column of an unknown type code raises
/// `orvo::runtime_error` "object_properties_setter: Type not supported."
/// after the columns before it were applied.
template <typename T, typename AccessorT>
void object_properties_setter(std::vector<boost::shared_ptr<T>>& objects, AccessorT& accessor) {
  auto& columns = accessor.property_accessors;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    PropertyAccessor& column = columns[i];
    if (!column.enabled) continue;
    // The order in which the codes are tested is part of the format's contract.
    const bool applied = detail::apply_if_code<T, BoolPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, UnsignedPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, Unsigned64PropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, IntPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, ShortPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, FloatPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, StringPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, PathPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, CoordsPropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, FloatArray2PropertyAccessor>(objects, column) ||
                         detail::apply_if_code<T, UnsignedVecPropertyAccessor>(objects, column);
    if (!applied) ORVO_RUNTIME_ERROR("object_properties_setter: Type not supported.");
  }
}

// ---------------------------------------------------------------------------
// Bodies

template <typename G>
H5::Group Accessor<G>::write(const H5::Group& parent) {
  H5::Group group = parent.createGroup(type_name, 0);
  for (PropertyAccessor& column : property_accessors) column.write(group);
  return group;
}

template <typename G>
std::pair<H5::Group, bool> Accessor<G>::read(const H5::Group& parent) {
  bool found = false;
  H5::Group group = orvo::io::h5::get_group(parent, type_name, found, false);
  if (!found) return {H5::Group(), false};
  ORVO_LOG(debug) << "  - Load " << type_name << " objects";
  for (PropertyAccessor& column : property_accessors) {
    if (!column.read(group))
      ORVO_LOG(debug) << "- No data for `" << type_name << "." << column.name
                      << "` properties available.";
  }
  return {group, true};
}

template <typename G>
std::uint64_t Accessor<G>::num_objects() {
  ORVO_ASSERT(!property_accessors.empty(),
              "List of properties is empty and therefore no object size can be defined.");
  const std::uint64_t n = property_accessors[0].size();
  for (auto it = property_accessors.begin() + 1; it != property_accessors.end();) {
    if (it->size() == n) {
      ++it;
      continue;
    }
    ORVO_LOG(info) << "- Ignoring data for " << type_name << "." << it->name
                   << " because number of objects (" << n << ") and number of property values ( "
                   << it->size() << ") do not match.";
    it = property_accessors.erase(it);
  }
  return n;
}

namespace detail {
/// The index column's values; empty when the first column is not an index column.
inline const std::vector<unsigned>& index_values(const PropertyAccessor& column) {
  return dynamic_cast<const UnsignedPropertyAccessor&>(column).values;
}
}  // namespace detail

template <typename G, typename T>
VertexObjectAccessor<G, T>::VertexObjectAccessor(const std::string& name)
    : VertexObjectAccessorBase<G>(name), make_object([] { return boost::shared_ptr<T>(new T()); }) {
  this->property_accessors.push_back(
      new UnsignedPropertyAccessor("vertex_index", boost::any(0), boost::any(0), false));
}

template <typename G, typename T>
void VertexObjectAccessor<G, T>::create_objects(
    G& graph, const std::vector<std::uint64_t>& vertex_descriptors) {
  detail::naming_the_row(this->type_name, [&] { create_objects_impl(graph, vertex_descriptors); });
}

template <typename G, typename T>
void VertexObjectAccessor<G, T>::check_rows(
    const std::function<int(std::uint64_t)>& position_type, const std::string& section) {
  if (this->num_objects() == 0) return;
  const auto& rows = detail::index_values(this->property_accessors[0]);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const unsigned position = rows[i];
    const int type = position_type(position);
    if (type < 0)
      ORVO_RUNTIME_ERROR("Invalid vertex_index " + std::to_string(position) + " in group " +
                         this->type_name + " of " + section + " (row " + std::to_string(i) + ")");
    ORVO_ASSERT_TEXT(type == static_cast<int>(T::type()),
                     "graph_[vd].template is<EntityT>()",
                     "Type mismatch when loading vertices from kesth5");
  }
}

template <typename G, typename T>
std::vector<boost::shared_ptr<T>> VertexObjectAccessor<G, T>::create_objects_impl(
    G& graph, const std::vector<std::uint64_t>& vertex_descriptors) {
  const std::uint64_t n = this->num_objects();
  if (n == 0) return {};
  ORVO_LOG(debug) << "  - Create " << n << " " << this->type_name << " vertex object(s)";
  std::vector<boost::shared_ptr<T>> objects(n);
  const auto& rows = detail::index_values(this->property_accessors[0]);
  for (std::size_t i = 0; i < n; ++i) {
    const auto vd = vertex_descriptors.at(rows[i]);
    auto& wrapper = graph[vd];
    const bool defining = wrapper.defining;
    ORVO_ASSERT_TEXT(wrapper.template is<T>(), "graph_[vd].template is<EntityT>()",
                     "Type mismatch when loading vertices from kesth5");
    if (wrapper.has_object()) {
      objects[i] = wrapper.template get<T>();
    } else {
      objects[i] = make_object();
      wrapper.reset(objects[i], defining);
    }
  }
  object_properties_setter(objects, *this);
  return objects;
}

template <typename G, typename T>
EdgeObjectAccessor<G, T>::EdgeObjectAccessor(const std::string& name)
    : EdgeObjectAccessorBase<G>(name), make_object([] { return boost::shared_ptr<T>(new T()); }) {
  this->property_accessors.push_back(
      new UnsignedPropertyAccessor("edge_index", boost::any(0), boost::any(0), false));
}

template <typename G, typename T>
void EdgeObjectAccessor<G, T>::check_rows(const std::vector<std::uint16_t>& edge_types,
                                          const std::string& section) {
  if (this->num_objects() == 0) return;
  const auto& rows = detail::index_values(this->property_accessors[0]);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const unsigned number = rows[i];
    if (number >= edge_types.size())
      ORVO_RUNTIME_ERROR("Invalid edge_index " + std::to_string(number) + " in group " +
                         this->type_name + " of " + section + " (row " + std::to_string(i) + ")");
    ORVO_ASSERT_TEXT(edge_types[number] == static_cast<std::uint16_t>(T::type()),
                     "graph_[ed].template is<EntityT>()",
                     "Type mismatch when loading edges from kesth5");
  }
}

template <typename G, typename T>
void EdgeObjectAccessor<G, T>::create_edge_objects(G& graph,
                                                   const std::vector<edge_descriptor>& edges) {
  detail::naming_the_row(this->type_name, [&] { create_edge_objects_impl(graph, edges); });
}

template <typename G, typename T>
void EdgeObjectAccessor<G, T>::create_edge_objects_impl(G& graph,
                                                        const std::vector<edge_descriptor>& edges) {
  const std::uint64_t n = this->num_objects();
  if (n == 0) return;
  ORVO_LOG(debug) << "  - Create " << n << " " << this->type_name << " edge object(s)";
  std::vector<boost::shared_ptr<T>> objects(n);
  const auto& rows = detail::index_values(this->property_accessors[0]);
  for (std::size_t i = 0; i < n; ++i) {
    auto& wrapper = graph[edges.at(rows[i])];
    const bool defining = wrapper.defining;
    ORVO_ASSERT_TEXT(wrapper.template is<T>(), "graph_[ed].template is<EntityT>()",
                     "Type mismatch when loading edges from kesth5");
    objects[i] = make_object();
    wrapper.reset(objects[i], defining);
  }
  object_properties_setter(objects, *this);
}

}  // namespace tamrel::io::kesth5
