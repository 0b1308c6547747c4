#pragma once
/// The model's mesh query: the graph library's mesh arrays plus what only
/// the model knows (connectivity of interface elements and polyhedra,
/// laminate geometry, ply directions and angles). Unknown names of the
/// graph library's value types go to its query.
///
/// Every getter here appends exactly one value per visited vertex, a
/// missing one as NaN (geometry, angles) or the zero vector (directions),
/// so the values stay aligned with the vertices a view draws. A getter
/// whose query names an entity of a kind it does not serve returns 0 and
/// appends nothing; `check_only` returns that verdict before any map or
/// element set is built. Maps are built once per call, never per element.

#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "orvo_utils/src/graph/mesh_query.hpp"
#include "orvo_utils/src/graph/node_table.hpp"
#include "orvo_utils/src/graph/walk_ahead.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_volume.hpp"
#include "tamrel/src/csm/graph_index.hpp"
#include "tamrel/src/csm/laminate_measures.hpp"
#include "tamrel/src/csm/node_numbering_getters.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_data.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tamrel/src/csm/ply_directions.hpp"
#include "tamrel/src/csm/ply_fiber_data.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::detail {

using VertexSet = boost::unordered_set<std::uint64_t>;

/// The value a visited vertex without one receives.
template <typename T>
T missing_value() {
  if constexpr (std::is_same_v<T, orvo::linalg::Vector3>) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return orvo::linalg::Vector3(nan, nan, nan);
  } else {
    return std::numeric_limits<T>::quiet_NaN();
  }
}

inline bool is_ply_kind(entity_base::id_type type) {
  return type == entity_base::MODELING_PLY || type == entity_base::PRODUCTION_PLY ||
         type == entity_base::ANALYSIS_PLY;
}

/// The elements of a modeling ply or interface layer, or of a production
/// ply's modeling ply (none without one).
template <typename Graph>
VertexSet sequence_elements(const Graph& g, std::uint64_t ply) {
  VertexSet out;
  std::uint64_t entity = ply;
  if (g[ply].type() == entity_base::PRODUCTION_PLY) {
    const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(g, ply);
    if (!found) return out;
    entity = mp;
  }
  oriented_selection_set::elements_attached_to_sequence_entity_uset(g, entity, out);
  return out;
}

/// Where `element::read_node_coordinates` finds a node's coordinates: in
/// the query's node table, or in the node entity when the table lacks one.
template <typename Graph>
auto node_lookup(const Graph& g, const orvo::graph::NodeTable<Node>& table) {
  return [entity = element::entity_coordinates(g), &table,
          complete = table.complete()](std::uint64_t vd) -> const orvo::linalg::Vector3* {
    return complete ? table.coordinates(vd) : entity(vd);
  };
}

/// True when every edge of analysis ply `ply` that carries element-ply
/// data holds its object, so the index's pointers can stand for the
/// graph's reads; otherwise the graph's path raises where it should.
inline bool plain_ply_edges(const GraphIndex& index, std::uint64_t ply) {
  const auto [edges, found] = index.analysis_ply_edges(ply);
  if (!found) return false;
  for (const auto& edge : edges)
    if (edge.type == edge_base::ELEMENT_ANALYSIS_PLY && !edge.property) return false;
  return true;
}

/// Base of the getters whose query may name an entity: the entity's
/// vertex, -1 without one, and the walk that appends one value per visited
/// vertex of kind `Kind`.
template <typename Graph, typename T>
class EntityQueryGetter : public orvo::graph::detail::QueryGetterBase<Graph, T> {
  using Base = orvo::graph::detail::QueryGetterBase<Graph, T>;

public:
  EntityQueryGetter(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : Base(graph, field),
        entity_(field.has_entity__ ? static_cast<std::int64_t>(field.entity()) : std::int64_t{-1}) {}

  std::int64_t entity() const { return entity_; }

  /// Runs the named-set or whole-model walk over vertices of kind `Kind`
  /// and appends `value(v)` for each.
  template <typename Kind, typename Value>
  void walk(Value&& value) {
    this->template choose_walk<Kind>([&](const auto& filter) {
      orvo::graph::detail::walk_vertices(*this->graph_, filter,
                                         [&](std::size_t v) { this->output_->push_back(value(v)); });
    });
  }

protected:
  bool has_entity() const { return entity_ >= 0; }
  std::uint64_t entity_vertex() const { return static_cast<std::uint64_t>(entity_); }
  entity_base::id_type entity_type() const { return (*this->graph_)[entity_vertex()].type(); }

  std::int64_t entity_;
};

/// The unit normal of each layered element.
template <typename Graph, typename T>
class GetElementNormals : public orvo::graph::detail::QueryGetterBase<Graph, T> {
public:
  using orvo::graph::detail::QueryGetterBase<Graph, T>::QueryGetterBase;
  virtual ~GetElementNormals() = default;

  virtual int operator()() {
    if (this->check_only()) return 1;
    this->template choose_walk<LayeredElement>([this](const auto& filter) { impl(filter); });
    return 1;
  }

  template <typename Filter>
  void impl(const Filter& filter) {
    orvo::graph::detail::walk_vertices(*this->graph_, filter, [this](std::size_t el) {
      this->output_->push_back(element::normal(*this->graph_, el));
    });
  }
};

/// Each element's centre by its own class, as the graph library's getter
/// computes it from every node neighbour, but reading the corners in place:
/// a share taken of every node costs several times the arithmetic. Kinds
/// with their own centre, and elements short of corners (for the error),
/// take the library's path.
template <typename Graph, typename T>
class GetElementCentres : public orvo::graph::detail::GetElementCentersCoordinates<Graph, T, Node, Element> {
  using Base = orvo::graph::detail::GetElementCentersCoordinates<Graph, T, Node, Element>;

public:
  using Base::Base;

  int operator()() override {
    this->template choose_walk<Element>([this](const auto& filter) { impl(filter); });
    return 1;
  }

private:
  template <typename Filter>
  void impl(const Filter& filter) {
    const Graph& g = *this->graph_;
    if constexpr (has_graph_index<Graph>) {
      const auto index = GraphIndex::of(g);
      // A node without entity raises on the graph's path, for the element that reads it.
      if (index->nodes_complete()) return indexed(*index, filter);
    }
    const orvo::graph::NodeTable<Node> table(g);
    const auto corner = node_lookup(g, table);
    std::vector<NodePointers::value_type> entities;
    orvo::linalg::Vector3 x[element::max_raw_corners];
    using orvo::graph::detail::VisitReads;
    orvo::graph::detail::walk_vertices_ahead<VisitReads::object_and_edges>(g, filter, [&](std::size_t el) {
      const auto* element = g[el].template get_raw<Element>();
      const unsigned corners = element->num_corner_nodes();
      orvo::linalg::Vector3 c;
      if (g[el].type() != entity_base::LAYERED_POLYHEDRON && corners <= element::max_raw_corners &&
          element::read_node_coordinates(g, el, corners, corners, x, corner) == corners) {
        c = corner_mean(x, corners);
      } else {
        c = own_centre(g, el, *element, entities);
      }
      for (int i = 0; i < 3; ++i) this->output_->push_back(static_cast<T>(c[i]));
    });
  }

  /// The same walk over the graph's index: the corners are read by node
  /// number from the index's coordinates, and the kind's corner count
  /// stands for the object's.
  template <typename Filter>
  void indexed(const GraphIndex& index, const Filter& filter) {
    const Graph& g = *this->graph_;
    const auto values = index.values();
    const orvo::linalg::Vector3* coordinates = values->coordinates.data();
    std::vector<NodePointers::value_type> entities;
    orvo::linalg::Vector3 x[element::max_raw_corners];
    const auto centre = [&](std::size_t i) -> orvo::linalg::Vector3 {
      const unsigned corners = index.kind_corners(i);
      const std::uint64_t el = index.elements()[i];
      if (corners == GraphIndex::from_object)  // the polyhedron; no object raises
        return own_centre(g, el, *g[el].template get_raw<Element>(), entities);
      const int* first = index.element_nodes_begin(i);
      if (corners <= element::max_raw_corners && index.element_nodes_end(i) - first >= corners) {
        for (unsigned k = 0; k < corners; ++k) x[k] = coordinates[first[k]];
        return corner_mean(x, corners);
      }
      return own_centre(g, el, *index.element_entity(i), entities);
    };
    if (this->selection_set() != "all") {
      for_each_indexed_element<Element>(index, false, filter, [&](std::size_t i) {
        const auto c = centre(i);
        for (int k = 0; k < 3; ++k) this->output_->push_back(static_cast<T>(c[k]));
      });
      return;
    }
    // Every element: the array is sized once and written in place.
    std::vector<T>& out = *this->output_;
    const std::size_t n = index.num_elements();
    out.resize(3 * n);
    if (index.corners_plain()) {
      for (std::size_t e = 0; e < n; ++e) {
        const unsigned corners = index.kind_corners(e);
        const int* first = index.element_nodes_begin(e);
        orvo::linalg::Vector3 sum = orvo::linalg::Vector3::Zero();
        for (unsigned k = 0; k < corners; ++k) sum += coordinates[first[k]];
        // A power of two divides exactly as its reciprocal multiplies.
        const double d = static_cast<double>(corners);
        const orvo::linalg::Vector3 c = (corners & (corners - 1)) == 0 ? orvo::linalg::Vector3(sum * (1.0 / d))
                                                                        : orvo::linalg::Vector3(sum / d);
        for (int k = 0; k < 3; ++k) out[3 * e + k] = static_cast<T>(c[k]);
      }
      return;
    }
    std::size_t i = 0;
    try {
      for (; i < n; ++i) {
        const auto c = centre(i);
        for (int k = 0; k < 3; ++k) out[3 * i + k] = static_cast<T>(c[k]);
      }
    } catch (...) {
      out.resize(3 * i);  // what was appended before the failure, as on the graph's path
      throw;
    }
  }

  static orvo::linalg::Vector3 corner_mean(const orvo::linalg::Vector3* x, unsigned corners) {
    orvo::linalg::Vector3 sum = orvo::linalg::Vector3::Zero();
    for (unsigned i = 0; i < corners; ++i) sum += x[i];
    return sum / static_cast<double>(corners);
  }

  /// The class's own centre from every node neighbour.
  static orvo::linalg::Vector3 own_centre(const Graph& g, std::uint64_t el, const Element& element,
                                          std::vector<NodePointers::value_type>& entities) {
    entities.clear();
    for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
      if (g[*it].type() == entity_base::NODE) entities.push_back(g[*it].template get<Node>());
    return element.center(entities);
  }
};

/// Centre of gravity of each element's laminate (a homogeneous solid: its
/// centre), or of the named ply on each layered element.
template <typename Graph, typename T>
class GetElementCoG : public EntityQueryGetter<Graph, T> {
public:
  GetElementCoG(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : EntityQueryGetter<Graph, T>(graph, field) {}
  virtual ~GetElementCoG() = default;

  virtual int operator()() {
    const Graph& g = *this->graph_;
    if (!this->has_entity()) {
      if (this->check_only()) return 1;
      this->template walk<Element>([&](std::uint64_t el) -> T {
        if (g[el].template is<LayeredElement>()) return layered_element::cog_weight(g, el).first;
        if (g[el].template is<NumIntElement3D>()) return element::center(g, el);
        return missing_value<T>();
      });
      return 1;
    }
    if (!is_ply_kind(this->entity_type())) return 0;
    if (this->check_only()) return 1;
    const std::uint64_t ply = this->entity_vertex();
    this->template walk<Element>([&](std::uint64_t el) -> T {
      if (g[el].template is<LayeredElement>() && !g[el].template is<LayeredPolyhedron>())
        return ply_data::cog(g, el, ply);
      return missing_value<T>();
    });
    return 1;
  }
};

/// Laminate thickness of each element (a solver element: its layered
/// element's), or the named ply's thickness there.
template <typename Graph, typename T>
class GetElementThickness : public EntityQueryGetter<Graph, T> {
public:
  GetElementThickness(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : EntityQueryGetter<Graph, T>(graph, field) {}
  virtual ~GetElementThickness() = default;

  virtual int operator()() {
    const Graph& g = *this->graph_;
    if (!this->has_entity()) {
      if (this->check_only()) return 1;
      this->template walk<Element>([&](std::uint64_t el) -> T {
        const auto [layered, found] = layered_element_of(g, el);
        return found ? static_cast<T>(layered_element::thickness(g, layered)) : missing_value<T>();
      });
      return 1;
    }
    const auto type = this->entity_type();
    if (!is_ply_kind(type)) return 0;
    if (this->check_only()) return 1;
    const std::uint64_t ply = this->entity_vertex();
    if constexpr (has_graph_index<Graph>) {
      if (type == entity_base::ANALYSIS_PLY) {
        const auto index = GraphIndex::of(g);
        if (index->analysis_ply_plain(ply) || plain_ply_edges(*index, ply)) return indexed_analysis_ply(*index, ply);
      }
    }
    // Element -> the ply's thickness there, by vertex: NaN where it has none.
    std::vector<T> map(num_vertices(g), missing_value<T>());
    if (type == entity_base::ANALYSIS_PLY) {
      // The ply's own edge to an element is the one the element's edge list
      // finds, unless there are several between them or it is of another
      // type: then the element's first edge to the ply decides, as always.
      std::vector<unsigned char> seen(num_vertices(g), 0);
      orvo::graph::detail::for_each_out_edge_ahead(g, ply, [&](const auto& edge) {
        const auto el = target(edge, g);
        if (!g[el].template is<LayeredElement>()) return;
        const bool first = seen[el] == 0;
        seen[el] = 1;
        map[el] = first && g[edge].type() == edge_base::ELEMENT_ANALYSIS_PLY ? thickness::ap_thickness(g, edge, 1.0)
                                                                             : thickness::ap_thickness(g, ply, el, 1.0);
      });
    } else {
      for (const auto el : sequence_elements(g, ply)) {
        const auto plies = type == entity_base::PRODUCTION_PLY ? thickness::pp_thicknesses(g, el, 1.0)
                                                               : thickness::mp_thicknesses(g, el, 1.0);
        const auto entry = plies.find(ply);
        map[el] = entry == plies.end() ? 0.0 : entry->second;
      }
    }
    this->template walk<Element>([&](std::uint64_t el) -> T {
      const auto [layered, found] = layered_element_of(g, el);
      return found ? map[layered] : missing_value<T>();
    });
    return 1;
  }

private:
  /// The analysis ply's path above over the graph's index, map by element
  /// number. When the whole model is asked for and every element is its
  /// own layered element or has none, the map is the answer: it is filled
  /// in the output itself.
  int indexed_analysis_ply(const GraphIndex& index, std::uint64_t ply) {
    const Graph& g = *this->graph_;
    const std::size_t n = index.num_elements();
    if (this->selection_set() == "all" && index.layered_elements_own()) {
      try {
        fill_by_element(index, ply, *this->output_);
      } catch (...) {
        this->output_->clear();  // nothing appended, as on the map's path
        throw;
      }
      return 1;
    }
    std::vector<T> map;
    fill_by_element(index, ply, map);
    const auto value = [&](std::size_t i) {
      const std::uint64_t layered = index.layered_element(i);
      if (layered == GraphIndex::ask_graph) layered_element_of(g, index.elements()[i]);  // raises
      if (layered == null_vertex || layered == GraphIndex::ask_graph) return missing_value<T>();
      // Most elements are layered themselves: their number is their own.
      const std::int64_t k = layered == index.elements()[i] ? static_cast<std::int64_t>(i) : index.element_number(layered);
      return k >= 0 ? map[static_cast<std::size_t>(k)] : missing_value<T>();
    };
    this->template choose_walk<Element>([&](const auto& filter) {
      if (this->selection_set() != "all") {
        for_each_indexed_element<Element>(index, false, filter,
                                          [&](std::size_t i) { this->output_->push_back(value(i)); });
        return;
      }
      std::vector<T>& out = *this->output_;
      out.resize(n);
      std::size_t i = 0;
      try {
        for (; i < out.size(); ++i) out[i] = value(i);
      } catch (...) {
        out.resize(i);
        throw;
      }
    });
    return 1;
  }

  /// The ply's thickness on each layered element it covers, by element
  /// number, NaN elsewhere.
  void fill_by_element(const GraphIndex& index, std::uint64_t ply, std::vector<T>& map) {
    const Graph& g = *this->graph_;
    const std::size_t n = index.num_elements();
    map.assign(n, missing_value<T>());
    const auto values = index.values();
    const auto edges = index.analysis_ply_edges(ply).first;
    const double* thickness = values->ply_thickness.data() + index.ply_edge_position(edges.begin());
    if (index.analysis_ply_plain(ply)) {
      // Every edge to an element is the first and only one of a layered
      // element to the ply, and of the ply's own type.
      const std::size_t count = static_cast<std::size_t>(edges.end() - edges.begin());
      const std::int32_t* element = index.ply_edge_elements() + index.ply_edge_position(edges.begin());
      int core = -1;
      for (std::size_t k = 0; k < count; ++k) {
        if (element[k] < 0) continue;
        if (core < 0) core = g[ply].template get_raw<AnalysisPly>()->is_core() ? 1 : 0;
        map[static_cast<std::size_t>(element[k])] = core ? thickness[k] * 1.0 : thickness[k];
      }
      return;
    }
    std::vector<unsigned char> seen(n, 0);
    int core = -1;  // the ply's flag, read at the first edge that needs it
    for (const auto& edge : edges) {
      const double* t = thickness++;
      if (edge.element < 0 || !LayeredElement::is(index.element_type(static_cast<std::size_t>(edge.element))))
        continue;
      const auto i = static_cast<std::size_t>(edge.element);
      const bool first = seen[i] == 0;
      seen[i] = 1;
      if (first && edge.type == edge_base::ELEMENT_ANALYSIS_PLY) {
        // `thickness::ap_thickness` of the edge, whose ply end is `ply`.
        if (core < 0) core = g[ply].template get_raw<AnalysisPly>()->is_core() ? 1 : 0;
        map[i] = core ? *t * 1.0 : *t;
      } else {
        map[i] = thickness::ap_thickness(g, ply, edge.target, 1.0);
      }
    }
  }
};

/// Area, or price, of each layered element's laminate, or on the named
/// ply's elements the element area, or the ply's price there.
template <typename Graph, typename T>
class GetElementAreaPrice : public EntityQueryGetter<Graph, T> {
public:
  GetElementAreaPrice(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field, bool price)
      : EntityQueryGetter<Graph, T>(graph, field), price_(price) {}
  virtual ~GetElementAreaPrice() = default;

  virtual int operator()() {
    const Graph& g = *this->graph_;
    const auto has_area = [&g](std::uint64_t el) {
      return g[el].template is<LayeredElement>() && !g[el].template is<LayeredPolyhedron>();
    };
    if (!this->has_entity()) {
      if (this->check_only()) return 1;
      this->template walk<Element>([&](std::uint64_t el) -> T {
        if (!has_area(el)) return missing_value<T>();
        return price_ ? layered_element::area_price(g, el) : layered_element::area(g, el);
      });
      return 1;
    }
    const auto type = this->entity_type();
    if (!is_ply_kind(type)) return 0;
    if (this->check_only()) return 1;
    const std::uint64_t ply = this->entity_vertex();
    VertexSet elements;
    if (type == entity_base::ANALYSIS_PLY) {
      for (auto [it, end] = adjacent_vertices(ply, g); it != end; ++it)
        if (g[*it].template is<Element>()) elements.insert(*it);
    } else {
      elements = sequence_elements(g, ply);
    }
    this->template walk<Element>([&](std::uint64_t el) -> T {
      if (!has_area(el) || elements.count(el) == 0) return missing_value<T>();
      return price_ ? ply_data::price(g, el, ply) : layered_element::area(g, el);
    });
    return 1;
  }

  bool price() const { return price_; }

private:
  bool price_;
};

/// Weight, volume or offset of each element's laminate, or of the named
/// ply on each layered element.
template <typename Graph, typename T>
class GetElementPlyData : public EntityQueryGetter<Graph, T> {
public:
  GetElementPlyData(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field, const std::string& quantity)
      : EntityQueryGetter<Graph, T>(graph, field),
        quantity_(quantity),
        kind_(quantity == "weight"   ? Kind::weight
              : quantity == "volume" ? Kind::volume
              : quantity == "offset" ? Kind::offset
                                     : Kind::unknown) {}
  virtual ~GetElementPlyData() = default;

  virtual int operator()() {
    const Graph& g = *this->graph_;
    if (!this->has_entity()) {
      if (this->check_only()) return 1;
      this->template walk<Element>([&](std::uint64_t el) -> T { return laminate_value(g, el); });
      return 1;
    }
    if (!is_ply_kind(this->entity_type())) return 0;
    if (this->check_only()) return 1;
    const std::uint64_t ply = this->entity_vertex();
    this->template walk<Element>([&](std::uint64_t el) -> T {
      if (!g[el].template is<LayeredElement>() || g[el].template is<LayeredPolyhedron>())
        return missing_value<T>();
      switch (known_kind()) {
        case Kind::weight:
          return ply_data::weight(g, el, ply);
        case Kind::volume:
          return ply_data::volume(g, el, ply);
        default:
          return ply_data::offset(g, el, ply);
      }
    });
    return 1;
  }

  const std::string& quantity() const { return quantity_; }

private:
  enum class Kind { weight, volume, offset, unknown };

  /// The kind, raising on an unknown name only where a value depends on it.
  Kind known_kind() const {
    if (kind_ == Kind::unknown) ORVO_RUNTIME_ERROR("GetElementPlyData: Unknown quantity " + quantity_);
    return kind_;
  }

  T laminate_value(const Graph& g, std::uint64_t el) const {
    if (g[el].template is<LayeredElement>()) {
      switch (known_kind()) {
        case Kind::weight:
          return layered_element::weight(g, el);
        case Kind::volume:
          return layered_element::volume(g, el);
        default:
          if (!g[el].template is<LayeredShell>()) return 0.0;
          // The stack's middle: half of thickness plus the shell's own
          // offset value, whatever its offset type.
          return (layered_element::thickness(g, el) + g[el].template get_raw<LayeredShell>()->offset().second) *
                 0.5;
      }
    }
    if (g[el].template is<NumIntElement3D>()) {
      switch (known_kind()) {
        case Kind::weight:
          return element::weight(g, el);
        case Kind::volume:
          return element::volume(g, el);
        default:
          return missing_value<T>();
      }
    }
    return missing_value<T>();
  }

  std::string quantity_;
  Kind kind_;
};

/// The point P + d N on each layered element of the named ply: P the
/// element's centre, N its unit normal, d the ply's offset distance there.
template <typename Graph, typename T>
class GetElementPlyOffsets : public EntityQueryGetter<Graph, T> {
public:
  GetElementPlyOffsets(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : EntityQueryGetter<Graph, T>(graph, field) {}
  virtual ~GetElementPlyOffsets() = default;

  virtual int operator()() {
    if (!this->has_entity()) return 0;
    const auto type = this->entity_type();
    if (!is_ply_kind(type)) return 0;
    if (this->check_only()) return 1;
    Graph& g = *this->graph_;
    const std::uint64_t ply = this->entity_vertex();
    VertexSet elements;
    entity_base::ply_evaluation_type evaluation = entity_base::ANALYSIS_PLIES;
    if (type == entity_base::ANALYSIS_PLY) {
      graph::adjacent_layered_shells(g, ply, elements);
    } else {
      elements = sequence_elements(g, ply);
      evaluation = type == entity_base::MODELING_PLY ? entity_base::MODELING_PLIES : entity_base::PRODUCTION_PLIES;
    }
    const auto offsets =
        ply_geometries::ply_element_offset_map(g, elements, evaluation, 1.0, entity_base::MIDDLE_OFFSET, false);
    this->template walk<LayeredElement>([&](std::uint64_t el) -> T {
      const auto entry = offsets.find(el);
      if (entry == offsets.end()) return missing_value<T>();
      return element::center(g, el) + entry->second.at(ply) * element::normal(g, el);
    });
    return 1;
  }
};

/// The named ply's (or interface layer's) offset vector at each node.
template <typename Graph, typename T>
class GetNodalPlyOffsets : public EntityQueryGetter<Graph, T> {
public:
  GetNodalPlyOffsets(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : EntityQueryGetter<Graph, T>(graph, field) {}
  virtual ~GetNodalPlyOffsets() = default;

  virtual int operator()() {
    if (!this->has_entity()) return 0;
    const auto type = this->entity_type();
    if (!is_ply_kind(type) && type != entity_base::INTERFACE_LAYER) return 0;
    if (this->check_only()) return 1;
    const auto offsets =
        ply_geometries::node_offset_map(*this->graph_, this->entity_vertex(), entity_base::MIDDLE_OFFSET);
    this->template walk<Node>([&](std::uint64_t node) -> T {
      const auto entry = offsets.find(node);
      return entry == offsets.end() ? missing_value<T>() : entry->second;
    });
    return 1;
  }
};

/// Appends, for each layered element, the map's vector or the zero vector.
template <typename Getter, typename Map>
void append_from_map(Getter& getter, const Map& map) {
  getter.template walk<LayeredElement>([&](std::uint64_t el) -> orvo::linalg::Vector3 {
    const auto entry = map.find(el);
    return entry == map.end() ? orvo::linalg::Vector3::Zero() : orvo::linalg::Vector3(entry->second);
  });
}

/// A per-element direction of a ply or oriented selection set, read from
/// one map of the laminate (`MapKind` picks which).
template <typename Graph, typename T, int MapKind>
class GetEntityDirections : public EntityQueryGetter<Graph, T> {
public:
  GetEntityDirections(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : EntityQueryGetter<Graph, T>(graph, field) {}
  virtual ~GetEntityDirections() = default;

  virtual int operator()() {
    if (!this->has_entity()) return 0;
    const auto type = this->entity_type();
    if (!is_ply_kind(type) && type != entity_base::ORIENTED_SELECTION_SET) return 0;
    if (this->check_only()) return 1;
    const Graph& g = *this->graph_;
    if constexpr (MapKind == 0)
      append_from_map(*this, ply::element_orientation_map(g, this->entity_vertex()));
    else
      append_from_map(*this, ply::element_reference_direction_map(g, this->entity_vertex()));
    return 1;
  }
};

/// The orientation (stacking direction) of the entity on each layered element.
template <typename Graph, typename T>
class GetOrientations : public GetEntityDirections<Graph, T, 0> {
public:
  using GetEntityDirections<Graph, T, 0>::GetEntityDirections;
};

/// The reference direction of the entity on each layered element.
template <typename Graph, typename T>
class GetReferenceDirections : public GetEntityDirections<Graph, T, 1> {
public:
  using GetEntityDirections<Graph, T, 1>::GetEntityDirections;
};

/// Fibre or transverse directions of a ply on each layered element,
/// undraped or draped, as the query's quantity asks.
template <typename Graph, typename T>
class GetFiberDirections : public EntityQueryGetter<Graph, T> {
public:
  GetFiberDirections(Graph* graph, orvo::graph::Field<T, std::uint64_t>& field)
      : EntityQueryGetter<Graph, T>(graph, field), quantity_(field.quantity) {}
  virtual ~GetFiberDirections() = default;

  virtual int operator()() {
    if (!this->has_entity()) return 0;
    if (quantity_ == "draped_fiber_directions") return draped(0);
    if (quantity_ == "transverse_directions") return transverse();
    if (quantity_ == "draped_transverse_directions") return draped(1);
    if (!is_ply_kind(this->entity_type())) return 0;
    if (this->check_only()) return 1;
    if (this->entity_type() == entity_base::ANALYSIS_PLY) return analysis_ply_fibres();
    append_from_map(*this, ply::element_fiber_direction_map(*this->graph_, this->entity_vertex()));
    return 1;
  }

  const std::string& quantity() const { return quantity_; }

private:
  /// The fibre map of an analysis ply held by vertex, not hashed: every
  /// element is stored and read once, so a dense array beats the map.
  /// The frames read their corners from one node table and the ply's edges
  /// are walked asking ahead for each element's blocks: the values of the
  /// ply's direction map, one element at a time.
  int analysis_ply_fibres() {
    const Graph& g = *this->graph_;
    if constexpr (has_graph_index<Graph>) {
      const auto index = GraphIndex::of(g);
      if (index->nodes_complete() &&
          (index->analysis_ply_plain(this->entity_vertex()) || plain_ply_edges(*index, this->entity_vertex())))
        return indexed_analysis_ply_fibres(*index);
    }
    const std::size_t n = num_vertices(g);
    const orvo::graph::NodeTable<Node> table(g);
    const auto corner = node_lookup(g, table);
    element::FrameBuffers buffers;
    std::vector<orvo::linalg::Vector3> directions(n, orvo::linalg::Vector3::Zero());
    using orvo::graph::detail::VisitReads;
    orvo::graph::detail::for_each_out_edge_ahead<VisitReads::object_and_edges>(
        g, this->entity_vertex(), [&](const auto& edge) {
          if (g[edge].type() != edge_base::ELEMENT_ANALYSIS_PLY) return;
          const auto el = target(edge, g);
          const auto frame = element::in_plane_frame(g, el, buffers, corner);
          // + 0.0 as the direction maps add their extra angle: a -0 angle turns to +0.
          directions[el] =
              element::frame_direction(frame, g[edge].template get_raw<ElemWisePlyProperty>()->angle() + 0.0);
        });
    this->template walk<LayeredElement>([&](std::uint64_t el) -> T { return directions[el]; });
    return 1;
  }

  /// The same over the graph's index, directions by element number. A
  /// layered shell's frame is the index's, worked out from its corners as
  /// `element::read_frame_input` takes them; other classes go its way.
  int indexed_analysis_ply_fibres(const GraphIndex& index) {
    const Graph& g = *this->graph_;
    element::FrameBuffers buffers;
    std::vector<orvo::linalg::Vector3> directions(index.num_elements(), orvo::linalg::Vector3::Zero());
    const auto values = index.values();
    const auto frames = index.frames();
    const auto edges = index.analysis_ply_edges(this->entity_vertex()).first;
    const double* angle = values->ply_angle.data() + index.ply_edge_position(edges.begin());
    for (const auto& edge : edges) {
      const double* a = angle++;
      if (edge.type != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const auto i = static_cast<std::size_t>(edge.element);
      // Not an element, no object or not a layered element: the graph's path raises.
      const element::InPlaneFrame frame = edge.element >= 0 && frames->in_place[i]
                                              ? frames->frame[i]
                                              : element::in_plane_frame(g, edge.target, buffers);
      // + 0.0 as the direction maps add their extra angle: a -0 angle turns to +0.
      directions[i] = element::frame_direction(frame, *a + 0.0);
    }
    this->template choose_walk<LayeredElement>([&](const auto& filter) {
      for_each_indexed_element<LayeredElement>(index, this->selection_set() == "all", filter,
                                               [&](std::size_t i) { this->output_->push_back(directions[i]); });
    });
    return 1;
  }

  /// Entry 0 (fibre) or 1 (transverse) of the draped fibre data.
  int draped(int entry) {
    const Graph& g = *this->graph_;
    const std::uint64_t ply = this->entity_vertex();
    const auto type = this->entity_type();
    ElementFiberDataMap map;
    if (type == entity_base::ANALYSIS_PLY) {
      if (this->check_only()) return 1;
      map = entry == 0 ? ply::element_fiber_data_map(g, ply) : ply::draped_element_fiber_data_map(g, ply);
    } else {
      std::uint64_t source = ply;
      if (type == entity_base::MODELING_PLY) {
        const auto plies = modeling_ply::production_plies(g, ply);
        if (plies.size() != 1) return 0;
        source = plies.front();
      } else if (type != entity_base::PRODUCTION_PLY) {
        return 0;
      }
      const auto draping = g[source].template get_raw<ProductionPly>()->draping();
      if (draping != entity_base::DRAPED && draping != entity_base::TABULAR_DRAPING) return 0;
      if (this->check_only()) return 1;
      map = draping == entity_base::DRAPED ? ply::draped_element_fiber_data_map(g, ply)
                                           : ply::tabular_element_fiber_data_map(g, ply);
    }
    this->template walk<LayeredElement>([&](std::uint64_t el) -> T {
      const auto found = map.find(el);
      return found == map.end() ? orvo::linalg::Vector3::Zero() : orvo::linalg::Vector3(found->second[entry].first);
    });
    return 1;
  }

  /// The ply's angle + 90 turned from the reference direction of the first
  /// of its modeling ply's sets the element lies in; an analysis ply's own
  /// transverse direction.
  int transverse() {
    const Graph& g = *this->graph_;
    const std::uint64_t ply = this->entity_vertex();
    const auto type = this->entity_type();
    if (!is_ply_kind(type)) return 0;
    if (this->check_only()) return 1;
    if (type == entity_base::ANALYSIS_PLY) {
      this->template walk<LayeredElement>(
          [&](std::uint64_t el) -> T { return layered_element::ply_direction(g, el, ply); });
      return 1;
    }
    std::uint64_t reference = ply;
    double angle = 0.0;
    if (type == entity_base::MODELING_PLY) {
      angle = g[ply].template get_raw<ModelingPly>()->ply_angle();
    } else {
      const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(g, ply);
      if (!found) return 0;
      reference = mp;
      angle = g[ply].template get_raw<ProductionPly>()->angle();
    }
    angle += 90.0;
    VertexSet elements;
    oriented_selection_set::elements_attached_to_sequence_entity_uset(g, reference, elements);
    VertexSet sets;
    for (auto [it, end] = adjacent_vertices(reference, g); it != end; ++it)
      if (g[*it].type() == entity_base::ORIENTED_SELECTION_SET) sets.insert(*it);
    this->template walk<LayeredElement>([&](std::uint64_t el) -> T {
      if (elements.count(el) == 0) return orvo::linalg::Vector3::Zero();
      for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
        if (sets.count(*it) != 0) return oriented_selection_set::element_fiber_direction(g, *it, el, angle);
      return orvo::linalg::Vector3::Zero();
    });
    return 1;
  }

  std::string quantity_;
};

/// Base of the two angle getters: the query's four base members, then
/// what each adds; no virtual operations.
template <typename Graph, typename T>
class AngleGetterBase : public orvo::graph::detail::QueryGetterBase<Graph, T> {
public:
  using orvo::graph::detail::QueryGetterBase<Graph, T>::QueryGetterBase;

protected:
  entity_base::id_type type_of(std::uint64_t v) const { return (*this->graph_)[v].type(); }

  template <typename Value>
  void walk_elements(Value&& value) {
    this->template choose_walk<Element>([&](const auto& filter) {
      orvo::graph::detail::walk_vertices(*this->graph_, filter,
                                         [&](std::size_t v) { this->output_->push_back(value(v)); });
    });
  }

  /// A for each element whose layered element lies in `elements`, NaN
  /// for the others.
  template <typename Value>
  void walk_covered(const VertexSet& elements, Value&& value) {
    const Graph& g = *this->graph_;
    walk_elements([&](std::uint64_t el) -> T {
      const auto [layered, found] = layered_element_of(g, el);
      if (!found || elements.count(layered) == 0) return missing_value<T>();
      return value();
    });
  }
};

/// The angle the named ply (or interface layer, 0) is designed with, on
/// the elements it covers.
template <typename Graph, typename T>
class GetPlyDesignAngles : public AngleGetterBase<Graph, T> {
public:
  GetPlyDesignAngles(Graph* graph, const std::string& selection_set, std::vector<T>& output, bool check_only,
                     std::uint64_t entity)
      : AngleGetterBase<Graph, T>(graph, selection_set, output, check_only ? 1 : 0), entity_(entity) {}

  int operator()() {
    const Graph& g = *this->graph_;
    const auto type = this->type_of(entity_);
    if (!is_ply_kind(type) && type != entity_base::INTERFACE_LAYER) return 0;
    if (this->check_only()) return 1;
    VertexSet elements;
    T angle = 0.0;
    switch (type) {
      case entity_base::ANALYSIS_PLY:
        graph::adjacent_layered_elements(g, entity_, elements);
        angle = g[entity_].template get_raw<AnalysisPly>()->angle();
        break;
      case entity_base::PRODUCTION_PLY:
        elements = sequence_elements(g, entity_);
        angle = g[entity_].template get_raw<ProductionPly>()->angle();
        break;
      case entity_base::MODELING_PLY:
        elements = sequence_elements(g, entity_);
        angle = g[entity_].template get_raw<ModelingPly>()->ply_angle();
        break;
      default:
        elements = sequence_elements(g, entity_);
    }
    this->walk_covered(elements, [angle] { return angle; });
    return 1;
  }

  std::uint64_t entity() const { return entity_; }

private:
  std::uint64_t entity_;
};

/// Draped fibre and transverse angles of the named ply and their shear
/// (deviation from a right angle), as the query's component asks.
template <typename Graph, typename T, typename FieldT>
class GetCorrectionAngles : public AngleGetterBase<Graph, T> {
public:
  GetCorrectionAngles(Graph* graph, const std::string& selection_set, std::vector<T>& output, bool check_only,
                      const FieldT& field, std::uint64_t entity)
      : AngleGetterBase<Graph, T>(graph, selection_set, output, check_only ? 1 : 0), field_(field), entity_(entity) {}

  int operator()() {
    const Graph& g = *this->graph_;
    const auto type = this->type_of(entity_);
    if (type == entity_base::ANALYSIS_PLY) {
      if (this->check_only()) return 1;
      const auto map = ply::element_fiber_data_map(g, entity_);
      const bool production_ply_found = sequence_entity::get_production_ply_from_analysis_ply(g, entity_).second;
      ORVO_ASSERT(production_ply_found, "csm_mesh_query: analysis ply not attached to production ply.");
      walk_map(map, g[entity_].template get_raw<AnalysisPly>()->angle());
      return 1;
    }
    std::uint64_t source = entity_;
    double angle = 0.0;
    if (type == entity_base::MODELING_PLY) {
      const auto plies = modeling_ply::production_plies(g, entity_);
      if (plies.size() != 1) return 0;
      source = plies.front();
      angle = g[entity_].template get_raw<ModelingPly>()->ply_angle();
    } else if (type == entity_base::PRODUCTION_PLY) {
      angle = g[entity_].template get_raw<ProductionPly>()->angle();
    } else {
      return 0;
    }
    const auto draping = g[source].template get_raw<ProductionPly>()->draping();
    if (draping == entity_base::NO_DRAPING) {
      if (this->check_only()) return 1;
      const T value = undraped_value(angle);
      this->walk_covered(sequence_elements(g, entity_), [value] { return value; });
      return 1;
    }
    if (draping != entity_base::DRAPED && draping != entity_base::TABULAR_DRAPING) return 0;
    if (this->check_only()) return 1;
    walk_map(draping == entity_base::DRAPED ? ply::draped_element_fiber_data_map(g, entity_)
                                            : ply::tabular_element_fiber_data_map(g, entity_),
             angle);
    return 1;
  }

  const FieldT& field() const { return field_; }
  std::uint64_t entity() const { return entity_; }

private:
  /// Looks each element itself up: a solver element has no draped data.
  void walk_map(const ElementFiberDataMap& map, double angle) {
    this->walk_elements([&](std::uint64_t el) -> T {
      const auto entry = map.find(el);
      if (entry == map.end()) return missing_value<T>();
      return value(angle, entry->second[0].second, entry->second[1].second);
    });
  }

  T value(double angle, double a0, double a1) const {
    const std::string& k = field_.component;
    if (k == "shear") return std::abs(a1 - a0 - 90.0);
    if (k == "draped_fiber_angle") return angle + a0;
    if (k == "draped_transverse_angle") return angle + a1;
    return missing_value<T>();
  }

  T undraped_value(double angle) const { return field_.component == "shear" ? 0.0 : value(angle, 0.0, 90.0); }

  FieldT field_;
  std::uint64_t entity_;
};

}  // namespace tamrel::csm::detail

namespace tamrel::csm {

/// The mesh query of the model: laminate quantities and the model's own
/// connectivity layouts, every other name of a `double` or `int` record
/// handed to the graph library's query. A quantity whose row needs an
/// entity does not match a record without one; a matched quantity at a
/// wrong position returns 0 without trying further.
template <typename Graph>
class mesh_query : public orvo::graph::MeshQuery<Graph, Node, Element> {
  using Base = orvo::graph::MeshQuery<Graph, Node, Element>;
  using Vector3 = orvo::linalg::Vector3;

public:
  using Base::Base;

  int query(orvo::graph::Field<Vector3, std::uint64_t>& field) override {
    const std::string& q = field.quantity;
    const bool centroid = field.position == "centroid";
    if (q == "normals") return centroid ? run<detail::GetElementNormals<Graph, Vector3>>(field) : 0;
    if (field.has_entity__) {
      if (q == "orientations") return centroid ? run<detail::GetOrientations<Graph, Vector3>>(field) : 0;
      if (q == "ply_offsets") {
        if (field.position == "nodal") return run<detail::GetNodalPlyOffsets<Graph, Vector3>>(field);
        return centroid ? run<detail::GetElementPlyOffsets<Graph, Vector3>>(field) : 0;
      }
      if (q == "ref_directions") return centroid ? run<detail::GetReferenceDirections<Graph, Vector3>>(field) : 0;
      if (q == "fiber_directions" || q == "draped_fiber_directions" || q == "transverse_directions" ||
          q == "draped_transverse_directions")
        return centroid ? run<detail::GetFiberDirections<Graph, Vector3>>(field) : 0;
    }
    if (q == "cog") return centroid ? run<detail::GetElementCoG<Graph, Vector3>>(field) : 0;
    return 0;
  }

  int query(orvo::graph::Field<double, std::uint64_t>& field) override {
    const std::string& q = field.quantity;
    const bool centroid = field.position == "centroid";
    if (q == "thickness") return centroid ? run<detail::GetElementThickness<Graph, double>>(field) : 0;
    if (q == "angles" && field.has_entity__) {
      if (!centroid) return 0;
      if (field.component == "design_angle") {
        detail::GetPlyDesignAngles<Graph, double> getter(this->graph_, field.selection_set, field.values,
                                                         field.getter_flag, field.entity());
        return getter();
      }
      detail::GetCorrectionAngles<Graph, double, orvo::graph::Field<double, std::uint64_t>> getter(
          this->graph_, field.selection_set, field.values, field.getter_flag, field, field.entity());
      return getter();
    }
    if (q == "area" || q == "price") {
      if (!centroid) return 0;
      detail::GetElementAreaPrice<Graph, double> getter(this->graph_, field, q == "price");
      return getter();
    }
    if (q == "volume" || q == "weight" || q == "offset") {
      if (!centroid) return 0;
      detail::GetElementPlyData<Graph, double> getter(this->graph_, field, q);
      return getter();
    }
    if (q == "coordinates" && centroid) {
      detail::GetElementCentres<Graph, double> getter(this->graph_, field.selection_set, field.values);
      return getter();
    }
    return Base::query(field);
  }

  int query(orvo::graph::Field<unsigned char, std::uint64_t>& field) override {
    return Base::query(field);
  }

  int query(orvo::graph::Field<int, std::uint64_t>& field) override {
    if (field.quantity == "indices") {
      if (field.position == "element_nodal")
        return Base::template run<detail::GetElementNodeIndices<Graph, int, Node, Element>>(field);
      if (field.position == "vtk_element_data")
        return Base::template run<detail::GetVTKElementData<Graph, int, Node, Element>>(field);
    }
    return Base::query(field);
  }

private:
  /// Builds a getter from the graph and the whole record, runs it once.
  template <typename Getter, typename T>
  int run(orvo::graph::Field<T, std::uint64_t>& field) {
    Getter getter(this->graph_, field);
    return getter();
  }
};

}  // namespace tamrel::csm
