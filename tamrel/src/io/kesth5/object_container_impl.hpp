/*
 * Moves one section between HDF5, arrays in memory and the model graph. For a save, rows are
 * collected through add_vertex_object, add_edge_object and add_edge, path_to_relative can then
 * rewrite the paths, and save writes the result. For a load, read fills the arrays and accessors,
 * and to_graph checks them all before it changes the graph and undoes its work if a later step
 * throws. Positions tie the parts together: edges and vertex rows name a vertex by its position,
 * and vertex_descriptors translates that into a graph vertex, also for sections placed earlier.
 */
#pragma once
// Bodies of H5ObjectContainer; included by object_container.hpp.

#include <limits>

#include "orvo_utils/src/graph/graph_change_guard.hpp"
#include "tamrel/src/io/kesth5/stored_type_ids.hpp"

namespace tamrel::io::kesth5 {

namespace detail {
/// Positions and edge numbers are unsigned 32-bit in the file; the all-ones
/// value is kept free so that no stored number wraps onto it.
inline constexpr std::uint64_t max_position = std::numeric_limits<std::uint32_t>::max() - 1u;

// Shared by the read, validation and rollback errors, so that these load failures begin alike.
inline const char* load_error_prefix() { return "Failed to load KEST model from kesth5 file: "; }

// Each accessor gets the parent group and finds its own type group in it. What read returns is not
// examined here.
template <typename Registry>
void read_registry(Registry& registry, const H5::Group& group) {
  for (auto& [type_name, accessor] : registry) accessor->read(group);
}
}  // namespace detail

template <typename G>
H5ObjectContainer<G>::H5ObjectContainer(boost::filesystem::path directory, std::string name,
                                        bool defining, std::uint32_t index_offset)
    : name_(std::move(name)), defining_(defining), index_offset_(index_offset) {
  for (const TypeRow<G>& row : type_registry<G>()) {
    // A defining container has no accessor for these types, so add_vertex_object and
    // add_edge_object return false for them unless another row registers the same name.
    if (row.sections == Sections::cache_only && defining_) continue;
    std::unique_ptr<Accessor<G>> accessor = row.make_accessor(directory, defining_);
    if (row.kind == ObjectKind::vertex) {
      std::unique_ptr<VertexObjectAccessorBase<G>> vertex(
          &dynamic_cast<VertexObjectAccessorBase<G>&>(*accessor.release()));
      // A name registered twice keeps its first accessor.
      vertex_objects_.emplace(vertex->type_name, std::move(vertex));
    } else {
      std::unique_ptr<EdgeObjectAccessorBase<G>> edge(
          &dynamic_cast<EdgeObjectAccessorBase<G>&>(*accessor.release()));
      edge_objects_.emplace(edge->type_name, std::move(edge));
    }
  }
}

// Only fills this container; nothing is checked against the graph until to_graph. The three edge
// arrays are read one by one, and validate later compares their lengths.
template <typename G>
void H5ObjectContainer<G>::read(const H5::Group& section) {
  bool found = false;
  orvo::io::h5::load_column_dataset(section, "vertices", vertices_, found);
  ORVO_ASSERT_TEXT(found, "found",
                   std::string(detail::load_error_prefix()) + "Node `vertices` not found.");
  ORVO_LOG(debug) << "- Loaded " << vertices_.size() << " vertices.";

  // The column loader returns only the values, so the dataset is opened again for its attribute.
  bool dataset_found = false;
  const H5::DataSet vertices = orvo::io::h5::get_dataset(section, "vertices", dataset_found, true);
  bool offset_found = false;
  const std::uint32_t offset =
      orvo::io::h5::get_uint32_attribute(vertices, "index_offset", offset_found, true);
  // Replaces the offset given to the constructor. save leaves the attribute out when the offset is
  // 0, so a missing attribute means 0.
  index_offset_ = offset_found ? offset : 0;

  orvo::io::h5::load_column_dataset(section, "edge_types", edge_types_, found);
  ORVO_ASSERT_TEXT(found, "found",
                   std::string(detail::load_error_prefix()) + "Node `edge_types` not found.");
  orvo::io::h5::load_column_dataset(section, "edge_sources", edge_sources_, found);
  ORVO_ASSERT_TEXT(found, "found",
                   std::string(detail::load_error_prefix()) + "Node `edge_sources` not found.");
  orvo::io::h5::load_column_dataset(section, "edge_targets", edge_targets_, found);
  ORVO_ASSERT_TEXT(found, "found",
                   std::string(detail::load_error_prefix()) + "Node `edge_targets` not found.");
  ORVO_LOG(debug) << "- Loaded " << edge_types_.size() << " edges.";

  ORVO_LOG(debug) << "- Load vertex objects";
  const H5::Group vertex_group = orvo::io::h5::get_group(section, "VertexProperties", found, true);
  ORVO_ASSERT_TEXT(found, "found",
                   std::string(detail::load_error_prefix()) +
                       "Group node `VertexProperties` not found.");
  detail::read_registry(vertex_objects_, vertex_group);
  warn_unknown_groups(vertex_group, true);

  ORVO_LOG(debug) << "- Load edge objects";
  const H5::Group edge_group = orvo::io::h5::get_group(section, "EdgeProperties", found, true);
  ORVO_ASSERT_TEXT(found, "found",
                   std::string(detail::load_error_prefix()) +
                       "Group node `EdgeProperties` not found.");
  detail::read_registry(edge_objects_, edge_group);
  warn_unknown_groups(edge_group, false);
}

// Loading visits registered names only, so the data in another group would be dropped silently
// without this warning. The load goes on.
template <typename G>
void H5ObjectContainer<G>::warn_unknown_groups(const H5::Group& group, bool vertex) const {
  const hsize_t n_members = group.getNumObjs();
  for (hsize_t i = 0; i < n_members; ++i) {
    const std::string member = orvo::io::h5::get_object_name_by_index(group, i);
    const bool known =
        vertex ? vertex_objects_.count(member) != 0 : edge_objects_.count(member) != 0;
    if (!known) ORVO_LOG(warning) << "- No accessor for type group " << member;
  }
}

// position_type is a vertex type id, or -1 from validate when no vertex will stand at that
// position. The message names the array and the row, so the bad entry can be found in the file.
template <typename G>
void H5ObjectContainer<G>::check_edge_end(int position_type, std::uint32_t position,
                                          const char* array, std::size_t row) const {
  if (position_type < 0)
    ORVO_RUNTIME_ERROR("Invalid " + std::string(array) + " " + std::to_string(position) + " in " +
                       name_ + " (row " + std::to_string(row) + ")");
}

// Runs before the first change to the graph, and to_graph relies on what it proves: ids can be
// cast to the type enumerations, the edge arrays can be read with one index, and each edge end has
// a vertex. An offset equal to the number of placed positions is the normal case: with 100 placed,
// 100 is accepted and 99 refused. An offset of 120 is accepted too and leaves positions 100 to 119
// empty.
template <typename G>
void H5ObjectContainer<G>::validate(const G& graph,
                                    const std::vector<std::uint64_t>& vertex_descriptors) const {
  // Positions below the offset belong to sections placed before; a smaller
  // offset would make both sections claim the same positions.
  if (index_offset_ < vertex_descriptors.size())
    ORVO_RUNTIME_ERROR(std::string(detail::load_error_prefix()) + name_ +
                       " section index_offset " + std::to_string(index_offset_) +
                       " overlaps the " + std::to_string(vertex_descriptors.size()) +
                       " positions already placed.");
  ORVO_ASSERT_TEXT(
      edge_types_.size() == edge_sources_.size() && edge_types_.size() == edge_targets_.size(),
      "edge_types__.size() == edge_sources__.size() && edge_types__.size() == "
      "edge_targets__.size()",
      "Size of Edge arrays do not match.");

  // A stored id outside the enumerations would become a type no code knows.
  const auto check_ids = [&](const auto& ids, const char* dataset, auto known) {
    for (std::size_t row = 0; row < ids.size(); ++row)
      if (!known(ids[row]))
        ORVO_RUNTIME_ERROR(std::string(detail::load_error_prefix()) + name_ + " section: " +
                           dataset + " row " + std::to_string(row) + " holds the type id " +
                           std::to_string(ids[row]) + ", which is not a known type.");
  };
  check_ids(vertices_, "vertices", [](unsigned id) { return is_known_vertex_type(id); });
  check_ids(edge_types_, "edge_types", [](unsigned id) { return is_known_edge_type(id); });

  // The type each position will hold; -1 where nothing is placed.
  const std::uint64_t n_graph = num_vertices(graph);
  // Looks first at the positions of earlier sections, whose types are taken from the graph, then
  // at this section's own range. This lets an edge here end at a vertex placed before. A
  // descriptor that is not below the vertex count, as for an empty position, gives -1.
  const auto position_type = [&](std::uint64_t p) -> int {
    if (p < vertex_descriptors.size()) {
      const std::uint64_t vd = vertex_descriptors[p];
      return vd < n_graph ? static_cast<int>(graph[vd].type()) : -1;
    }
    if (p >= index_offset_ && p - index_offset_ < vertices_.size())
      return vertices_[p - index_offset_];
    return -1;
  };
  // Runs after the length check above, since j indexes all three arrays.
  for (std::size_t j = 0; j < edge_types_.size(); ++j) {
    check_edge_end(position_type(edge_sources_[j]), edge_sources_[j], "edge_sources", j);
    check_edge_end(position_type(edge_targets_[j]), edge_targets_[j], "edge_targets", j);
  }
  // Wraps the lambda once in a type with a fixed signature, so that it can be handed to each
  // accessor.
  const std::function<int(std::uint64_t)> position_type_fn = position_type;
  // Vertex rows are checked against the type at their position, edge rows against edge_types_,
  // because edges are numbered within the section and have no offset.
  for (const auto& [type_name, accessor] : vertex_objects_)
    accessor->check_rows(position_type_fn, name_);
  for (const auto& [type_name, accessor] : edge_objects_) accessor->check_rows(edge_types_, name_);
  const std::string section = std::string(detail::load_error_prefix()) + name_;
  for (const auto& [type_name, accessor] : vertex_objects_) check_enumerations(*accessor, section);
  for (const auto& [type_name, accessor] : edge_objects_) check_enumerations(*accessor, section);
}

// Works in a fixed order: vertices, vertex objects, edges, edge objects. Each step uses what the
// one before has made: objects need their typed vertex, edges need both ends, and edge objects
// need the descriptors in edges.
template <typename G>
void H5ObjectContainer<G>::to_graph(G& graph, std::vector<std::uint64_t>& vertex_descriptors) {
  using vertex_wrapper = typename boost::vertex_bundle_type<G>::type;
  using edge_wrapper = typename boost::edge_bundle_type<G>::type;
  using edge_descriptor = typename boost::graph_traits<G>::edge_descriptor;

  validate(graph, vertex_descriptors);

  // All or nothing: a failure after validation (a type id, an object that
  // refuses its values) leaves vertices, edges, free slots, the graph record
  // and the caller's descriptors as they were.
  orvo::graph::GraphChangeGuard<G> guard(graph);
  // Remembers the caller's length, so that a failure can cut off the positions added below.
  const std::size_t n_descriptors = vertex_descriptors.size();
  const std::size_t m = edge_types_.size();
  // Indexed by the edge's number in the section, which is how the edge rows refer to it.
  std::vector<edge_descriptor> edges(m);
  std::size_t n_edges = 0;
  try {
    const std::size_t n = vertices_.size();
    ORVO_LOG(debug) << "- Create " << n << " vertices";
    // Positions between the old end and the offset get null_vertex and stay that way. The sum is
    // formed in 64 bits, so a large offset cannot wrap.
    vertex_descriptors.resize(std::uint64_t{index_offset_} + n, tamrel::csm::null_vertex);

    auto& free_slots = orvo::graph::graph_property_traits<G>::get(graph).free_vertex_slots;
    std::size_t i = 0;
    auto slot = free_slots.begin();
    // Reuses free slots before the graph grows. With free slots 4, 9 and 12, a graph of 20
    // vertices, offset 0 and five vertices to place, positions 0 to 2 go to 4, 9 and 12, and the
    // next loop puts positions 3 and 4 at 20 and 21.
    for (; slot != free_slots.end() && i < n; ++slot, ++i) {
      graph[*slot].reset_type(static_cast<typename vertex_wrapper::id_type>(vertices_[i]),
                              defining_);
      vertex_descriptors[index_offset_ + i] = *slot;
    }
    // slot stands just behind the last slot used, so only the reused ones are taken off the list.
    free_slots.erase(free_slots.begin(), slot);
    // The vertex list grows once, not by doubling through a section of
    // hundreds of thousands of objects.
    if constexpr (requires { graph.m_vertices.reserve(std::size_t{}); })
      graph.m_vertices.reserve(graph.m_vertices.size() + (n - i));
    // Continues with the i the slot loop stopped at; nothing is added if the free slots were
    // enough.
    for (; i < n; ++i) {
      const auto vd = boost::add_vertex(vertex_wrapper(), graph);
      vertex_descriptors[index_offset_ + i] = vd;
      graph[vd].reset_type(static_cast<typename vertex_wrapper::id_type>(vertices_[i]), defining_);
    }

    ORVO_LOG(debug) << "- Create vertex objects";
    for (auto& [type_name, accessor] : vertex_objects_)
      accessor->create_objects(graph, vertex_descriptors);

    ORVO_LOG(debug) << "- Create " << m << " edges";
    // Likewise each vertex's edge list: grown once by its count of edge ends.
    if constexpr (requires { graph.out_edge_list(std::size_t{}).reserve(std::size_t{}); }) {
      // Counts edge ends per position: edges 0-1 and 0-2 give 2, 1, 1. The indexing stays in range
      // because validate has refused an edge end without a vertex.
      std::vector<std::uint32_t> n_ends(vertex_descriptors.size(), 0);
      for (std::size_t j = 0; j < m; ++j) {
        ++n_ends[edge_sources_[j]];
        ++n_ends[edge_targets_[j]];
      }
      for (std::size_t p = 0; p < n_ends.size(); ++p) {
        // Also keeps empty positions out, whose null_vertex must not be used to index the edge
        // lists.
        if (n_ends[p] == 0) continue;
        auto& out_edges = graph.out_edge_list(vertex_descriptors[p]);
        out_edges.reserve(out_edges.size() + n_ends[p]);
      }
    }
    // n_edges is declared outside the try block and goes up only after an edge was added, so the
    // handler knows exactly how many to remove.
    for (; n_edges < m; ++n_edges) {
      edge_wrapper wrapper;
      wrapper.reset_type(static_cast<typename edge_wrapper::id_type>(edge_types_[n_edges]),
                         defining_);
      edges[n_edges] = boost::add_edge(vertex_descriptors[edge_sources_[n_edges]],
                                       vertex_descriptors[edge_targets_[n_edges]], wrapper, graph)
                           .first;
    }

    ORVO_LOG(debug) << "- Create edge objects";
    for (auto& [type_name, accessor] : edge_objects_) accessor->create_edge_objects(graph, edges);
  } catch (const std::exception& e) {
    // Edges between vertices placed before are not the guard's to remove.
    while (n_edges > 0) boost::remove_edge(edges[--n_edges], graph);
    // Comes after the edges are removed, since their descriptors refer to vertices that the
    // rollback may take away.
    guard.rollback();
    vertex_descriptors.resize(n_descriptors);
    ORVO_RUNTIME_ERROR(std::string(detail::load_error_prefix()) + name_ + " section: " + e.what());
  }
  guard.commit();
}

// Writes what was collected and changes nothing in the container. Both property groups are created
// even if they stay empty, because read refuses a section that lacks one.
template <typename G>
void H5ObjectContainer<G>::save(const H5::Group& section) {
  ORVO_LOG(info) << "- " << name_ << " group: Save " << vertices_.size() << " vertices";
  const H5::DataSet vertices = orvo::io::h5::create_column_dataset(section, "vertices", vertices_);
  if (index_offset_ != 0)
    orvo::io::h5::create_uint32_attribute(vertices, "index_offset", index_offset_);

  ORVO_LOG(info) << "- " << name_ << " group: Save " << edge_types_.size() << " edges";
  orvo::io::h5::create_column_dataset(section, "edge_sources", edge_sources_);
  orvo::io::h5::create_column_dataset(section, "edge_targets", edge_targets_);
  orvo::io::h5::create_column_dataset(section, "edge_types", edge_types_);

  // The first column stands for the row count of the whole accessor. A type without rows gets no
  // group in the file.
  const auto has_rows = [](const Accessor<G>& accessor) {
    return !accessor.property_accessors.empty() && accessor.property_accessors[0].size() > 0;
  };
  const H5::Group vertex_group = section.createGroup("VertexProperties", 0);
  for (auto& [type_name, accessor] : vertex_objects_)
    if (has_rows(*accessor)) accessor->write(vertex_group);
  const H5::Group edge_group = section.createGroup("EdgeProperties", 0);
  for (auto& [type_name, accessor] : edge_objects_)
    if (has_rows(*accessor)) accessor->write(edge_group);
}

// add_vertex_object sees only the base accessor. A caller that must fill more than its columns,
// such as the bodies of the look-up tables, gets the concrete class here.
template <typename G>
template <typename AccessorT>
AccessorT& H5ObjectContainer<G>::vertex_object_accessor(const std::string& type_name) {
  const auto oit = vertex_objects_.find(type_name);
  ORVO_ASSERT_TEXT(oit != vertex_objects_.end(), "oit != vertex_objects__.end()",
                   "Failed to find vertex object of type " + type_name +
                       " in H5ObjectContainer instance.");
  return dynamic_cast<AccessorT&>(*oit->second);
}

namespace detail {
// Changes only the first column that has both the name and the path type, then returns. If there
// is none, the accessor stays as it was.
template <typename G>
void relativise_column(Accessor<G>& accessor, const std::string& column_name,
                       const boost::filesystem::path& directory) {
  for (PropertyAccessor& column : accessor.property_accessors) {
    if (column.name != column_name || column.type != PathPropertyAccessor::type_code) continue;
    for (boost::filesystem::path& value : dynamic_cast<PathPropertyAccessor&>(column).values) {
      boost::filesystem::path relative;
      orvo::as_relative_to(value, directory, relative);
      value = relative;
    }
    return;
  }
}
}  // namespace detail

// Works on the rows collected so far, so it belongs after the last add_vertex_object and before
// save; paths added later would keep their form. All three types listed must be registered in the
// container, even if they have no rows.
template <typename G>
void H5ObjectContainer<G>::path_to_relative(const boost::filesystem::path& directory) {
  const struct {
    const char* type_name;
    std::vector<const char*> columns;
  } path_columns[] = {
      {"ReferenceSurface", {"path"}},
      {"CADGeometry", {"external_file_path", "internal_path"}},
      {"Solution", {"path", "path2"}},
  };
  for (const auto& entry : path_columns) {
    const auto oit = vertex_objects_.find(entry.type_name);
    ORVO_ASSERT_TEXT(oit != vertex_objects_.end(), "oit != this->vertex_objects__.end()",
                     std::string("Cannot find object container `") + entry.type_name + "`");
    for (const char* column : entry.columns)
      detail::relativise_column<G>(*oit->second, column, directory);
  }
}

template <typename G>
template <typename T>
bool H5ObjectContainer<G>::add_vertex_object(const std::string& type_name, std::uint16_t type_id,
                                             const T& object, std::uint32_t& index,
                                             bool register_vertex) {
  // Looked up before anything is appended, so an unknown type leaves no vertex without its row.
  const auto oit = vertex_objects_.find(type_name);
  if (oit == vertex_objects_.end()) {
    ORVO_LOG(debug) << "Failed to add vertex object of type " << type_name << " to " << name_;
    return false;
  }
  if (register_vertex) {
    // With offset 100 and three vertices held, the new one gets position 103. The sum is formed in
    // 64 bits, so it can be compared with the limit before it is narrowed.
    const std::uint64_t position = std::uint64_t{index_offset_} + vertices_.size();
    if (position > detail::max_position)
      ORVO_RUNTIME_ERROR("Failed to add vertex object of type " + type_name + " to " + name_ +
                         ": position " + std::to_string(position) +
                         " does not fit the file's 32-bit positions.");
    vertices_.push_back(type_id);
    index = static_cast<std::uint32_t>(position);
  }
  // Uses the caller's index unchanged when no vertex was registered, so several types can each add
  // a row for the same vertex.
  object_properties_getter<T>(object, *oit->second, index);
  return true;
}

template <typename G>
template <typename T>
bool H5ObjectContainer<G>::add_edge_object(std::uint32_t source, std::uint32_t target,
                                           const std::string& type_name,
                                           std::uint16_t edge_type_id, const T& object) {
  const auto oit = edge_objects_.find(type_name);
  if (oit == edge_objects_.end()) {
    ORVO_LOG(debug) << "Failed to add edge object of type " << type_name << " to " << name_;
    return false;
  }
  // The edge goes in first because the row is stored under its number. The accessor was looked up
  // before, so an unknown type adds no edge.
  const std::uint32_t number = add_edge(source, target, edge_type_id);
  object_properties_getter<T>(object, *oit->second, number);
  return true;
}

// Appends to the three arrays together, which keeps entry j of each describing edge j. Source and
// target are positions, offset included, and are not checked here. Numbers start at 0 in each
// section.
template <typename G>
std::uint32_t H5ObjectContainer<G>::add_edge(std::uint32_t source, std::uint32_t target,
                                             std::uint16_t edge_type_id) {
  // The size before the append is the new edge's number, so this tests the number about to be
  // given out.
  if (edge_types_.size() > detail::max_position)
    ORVO_RUNTIME_ERROR("Failed to add an edge to " + name_ + ": edge number " +
                       std::to_string(edge_types_.size()) +
                       " does not fit the file's 32-bit numbers.");
  edge_sources_.push_back(source);
  edge_targets_.push_back(target);
  edge_types_.push_back(edge_type_id);
  return static_cast<std::uint32_t>(edge_types_.size() - 1);
}

// Positions already handed out contain the old offset, and edges and rows may have stored them; a
// later change would make them name other vertices.
template <typename G>
void H5ObjectContainer<G>::set_index_offset(std::uint32_t index_offset) {
  ORVO_ASSERT(vertices_.empty(), "set_index_offset: " + name_ +
                                     " already holds vertices, whose positions would change.");
  index_offset_ = index_offset;
}

}  // namespace tamrel::io::kesth5
