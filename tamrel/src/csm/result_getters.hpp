#pragma once
/// The getters behind result plots: they read an element's post-processing
/// record, reduce one layer to the asked position and append the values of
/// every visited element, in vertex order, to the query's value vector.
///
/// Records come from solver files, so their sizes are never trusted: an
/// object index past the record vector, a layer past the record's layers or
/// a filter output too short for the asked station all read as "no value",
/// and the element still contributes its missing values so the output stays
/// aligned one for one with the visited elements.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <boost/unordered_map.hpp>
#include <type_traits>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/solution.hpp"
#include "orvo_utils/src/graph/vertex_counting.hpp"
#include "tamrel/src/csm/component_index.hpp"
#include "tamrel/src/csm/graph_index.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/postproc_query.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::detail {

using orvo::graph::detail::VisitReads;
using orvo::graph::detail::walk_vertices_ahead;

// Accessors: which per-layer list of a record a getter reads.
struct LayeredPostProcEntityStrain {
  static const auto& get(const LayeredPostProcEntity& r) { return r.strains; }
};
struct LayeredPostProcEntityStress {
  static const auto& get(const LayeredPostProcEntity& r) { return r.stresses; }
};
struct LayeredPostProcEntityPrincipalStrain {
  static const auto& get(const LayeredPostProcEntity& r) { return r.principal_strains; }
};
struct LayeredPostProcEntityPrincipalStress {
  static const auto& get(const LayeredPostProcEntity& r) { return r.principal_stresses; }
};
struct LayeredPostProcEntityVonMisesStrain {
  static const auto& get(const LayeredPostProcEntity& r) { return r.elastic_von_mises_strains; }
};
/// The tensors the principal values are computed from after averaging.
struct LayeredPostProcEntityPrincipalStainsUsedForInterpolations {
  static const auto& get(const LayeredPostProcEntity& r) { return r.strains; }
};
struct LayeredPostProcEntityPrincipalStressUsedForInterpolations {
  static const auto& get(const LayeredPostProcEntity& r) { return r.stresses; }
};
struct LayeredPostProcEntityMaxFailureCriteriaInLayers {
  static const auto& get(const LayeredPostProcEntity& r) { return r.max_failure_criteria_in_layers; }
};
struct LayeredPostProcEntityMaxFailureCriteriaInElem {
  static const auto& get(const LayeredPostProcEntity& r) { return r.max_failure_criteria_in_elem; }
};
/// An element's damage entry: its layer lists of per-point damage vectors.
struct LayeredElementVecProgressiveDamage {
  template <typename Entry>
  static const Entry& get(const Entry& entry) {
    return entry;
  }
};

/// The list an accessor reads from one entry of the container.
template <typename Accessor, typename Container>
using accessed_list = std::remove_cvref_t<decltype(Accessor::get(
    std::declval<const typename Container::value_type&>()))>;

// Extractors: one output value from one filtered value, and the value an
// element without a result contributes.
template <typename R>
struct GetComponent {
  template <typename V>
  static R get(const V& value, std::size_t component) {
    return value[static_cast<Eigen::Index>(component)];
  }
  static R missing() { return R(0.0); }
};

template <typename R>
struct GetValues {
  template <typename V>
  static R get(const V& value, std::size_t /*component*/) {
    return value;
  }
  static R missing() {
    if constexpr (std::is_arithmetic_v<R>)
      return R(0);
    else
      return R::Zero();
  }
};

/// The length of the components First .. Last - 1, summed from the last
/// one down (the order fixes the rounding of the reported figure).
template <typename R, int First, int Last>
struct GetNorm2 {
  template <typename V>
  static R get(const V& value, std::size_t /*component*/) {
    R sum = 0;
    for (int c = Last - 1; c >= First; --c) sum += value[c] * value[c];
    return std::sqrt(sum);
  }
  static R missing() { return R(0); }
};

template <typename R>
struct GetFirstOfPair {
  template <typename V>
  static R get(const V& value, std::size_t /*component*/) {
    return value.first;
  }
  static R missing() { return R(0); }
};

template <typename R, int I>
struct GetValueFromTuple {
  template <typename V>
  static R get(const V& value, std::size_t /*component*/) {
    return value.template get<I>();
  }
  static R missing() { return R(0); }
};

/// The failure mode of a layer maximum; 0 where there is none.
template <typename R>
struct GetSecondOfPair {
  template <typename V>
  static R get(const V& value, std::size_t /*component*/) {
    return value.second;
  }
  static R missing() { return static_cast<R>(0); }
};

/// Reserve factor from an inverse reserve factor; values below one in a
/// thousand (and NaN stays NaN) are capped at 1000.
template <typename E>
struct EvalReserveFactor {
  template <typename V>
  static double get(const V& value, std::size_t component) {
    const double x = E::get(value, component);
    return x < 0.001 ? 1000.0 : 1.0 / x;
  }
  static double missing() { return 1000.0; }
};

template <typename E>
struct EvalMarginOfSafety {
  template <typename V>
  static double get(const V& value, std::size_t component) {
    const double x = E::get(value, component);
    return x < 0.001 ? 1000.0 : 1.0 / x - 1.0;
  }
  static double missing() { return 1000.0; }
};

/// Mode and layer of an element maximum; the third entry is reserved.
template <typename Tuple>
struct GetFailureModeAndIndexFromTuple {
  template <typename V>
  static Tuple get(const V& value, std::size_t /*component*/) {
    return Tuple(value.template get<1>(),
                 static_cast<unsigned>(value.template get<2>() & 0xffffffffu), 0u);
  }
  static Tuple missing() {
    return Tuple(static_cast<PostprocTypes::entity_enum>(9999), 0u, 0u);
  }
};

template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};

/// What a filter hands back for one entry of the accessor's list: the
/// entry's own type, except for the filters that turn averaged tensors into
/// principal values.
template <typename Filter, typename In>
struct filter_output {
  using type = In;
};
template <bool Strain>
struct filter_output<IP2CentroidPrincipalFilter<Strain>, orvo::linalg::Vector6> {
  using type = orvo::linalg::Vector3;
};

/// Values per station an element contributes through `Filter`.
template <typename Filter>
std::size_t values_per_station(const Element& elem) {
  if constexpr (std::is_same_v<Filter, IP2IPFilter>)
    return elem.type_name() == in_plane_point_type ? in_plane_points : elem.num_int_points();
  else if constexpr (std::is_same_v<Filter, InPlaneIP2IPFilter>)
    return elem.type_name() == in_plane_point_type ? in_plane_points : elem.num_int_points();
  else if constexpr (std::is_same_v<Filter, IP2NodeFilter>)
    return elem.num_nodes();
  else
    return 1;
}

/// Whether a layered element's own layer reports the station the spot
/// names; the failure filters keep only the bottom station.
template <typename Filter>
inline constexpr bool station_by_spot =
    !std::is_same_v<Filter, InPlaneIP2IPFilter> && !std::is_same_v<Filter, MaxFirstElementFilter>;

/// A spot's name as the layer getters read it, compared once per walk
/// rather than for every element: any other name reads as `other`.
enum class Spot { bot, mid, top, other };
inline Spot spot_of(const std::string& spot) {
  if (spot == "bot") return Spot::bot;
  if (spot == "mid") return Spot::mid;
  if (spot == "top") return Spot::top;
  return Spot::other;
}

/// Station of `s` a layered element reports for `spot`.
inline std::size_t station_for_spot(Spot spot, std::size_t s) {
  if (spot == Spot::top) return s - 1;
  if (spot == Spot::mid) return s / 2;
  return 0;
}

/// The record of an element, or none when the record vector is too short.
template <typename Container>
const typename Container::value_type* record_of(const Container& source, std::uint32_t obj_index) {
  return obj_index < source.size() ? &source[obj_index] : nullptr;
}

/// The position of one analysis ply in an element's stack, compared by
/// object identity. The ply's object is read once per walk, when plies are
/// first compared, and no shared pointer is copied per element. One walk
/// only: the graph must not change while it is used.
template <typename Graph>
class PlyPosition {
public:
  PlyPosition(const Graph& graph, std::uint64_t ply_vertex) : graph_(graph), ply_vertex_(ply_vertex) {}

  /// Position of the ply in `layered`'s stack, or -1.
  long find(std::uint64_t layered) {
    vertices_.clear();
    layered_element::analysis_ply_vertices(graph_, layered, vertices_);
    if (!read_) {
      ply_ = entity_ply();
      read_ = true;
    }
    if (!ply_) return -1;
    for (std::size_t k = 0; k < vertices_.size(); ++k)
      if (graph_[vertices_[k]].template get_raw<AnalysisPly>() == ply_) return static_cast<long>(k);
    return -1;
  }

  /// The same for `layered`, element `i` of the graph's `index`: its stack
  /// from the index, unless only the graph's path can order it.
  long find(const GraphIndex& index, std::size_t i, std::uint64_t layered) {
    if (!index.stack_regular(i)) return find(layered);
    if (!read_) {
      ply_ = entity_ply();
      read_ = true;
    }
    if (!ply_) return -1;
    // Neighbouring elements mostly stack the same plies alike: the place
    // found for the last one holds then.
    if (!placed_ || !same_stacking(index, i, placed_element_)) {
      placed_at_ = indexed_stack_position(index, i, ply_);
      placed_element_ = i;
      placed_ = true;
    }
    return placed_at_;
  }

private:
  /// The entity's ply object; none when the entity is no analysis ply (a
  /// script may name any vertex, and no element stacks anything else). An
  /// empty wrapper still raises the wrapper's own error.
  const AnalysisPly* entity_ply() const {
    if (ply_vertex_ >= num_vertices(graph_)) return nullptr;
    const auto& wrapper = graph_[ply_vertex_];
    if (wrapper.has_object() && !wrapper.template is<AnalysisPly>()) return nullptr;
    return wrapper.template get_raw<AnalysisPly>();
  }

  const Graph& graph_;
  std::uint64_t ply_vertex_;
  const AnalysisPly* ply_ = nullptr;
  bool read_ = false;
  std::vector<std::uint64_t> vertices_;
  /// The last element of the index whose stack was searched, and the place.
  bool placed_ = false;
  std::size_t placed_element_ = 0;
  long placed_at_ = -1;
};

/// One layer of every visited element: the layer of the `Field`'s analysis
/// ply, or the bottom or top layer by spot; the station by spot.
template <typename Graph, typename Container, typename T, typename Filter, typename Accessor,
          typename Extractor>
class GetLayerResults : public orvo::graph::detail::QueryGetterBase<Graph, T> {
  using Base = orvo::graph::detail::QueryGetterBase<Graph, T>;

public:
  GetLayerResults(Graph* graph, const Container& source, orvo::graph::Field<T, std::uint64_t>& field)
      : Base(graph, field),
        source_(source),
        has_entity_(field.has_entity__),
        entity_(field.has_entity__ ? field.entity() : 0),
        spot_(spot_of(field.spot)),
        component_(static_cast<std::uint64_t>(component_index(field.quantity, field.component))) {}
  virtual ~GetLayerResults() = default;

  virtual int operator()() {
    if constexpr (has_graph_index<Graph>) {
      indexed();
      return 1;
    }
    this->template choose_walk<Element>([this](const auto& filter) {
      const Graph& g = *this->graph_;
      PlyPosition<std::remove_const_t<Graph>> plies(g, entity_);
      walk_vertices_ahead<VisitReads::object_edges_and_edge_objects>(g, filter, [&](std::size_t v) {
        step(
            v, g[v].template get_raw<Element>(), [&] { return layered_element_of(g, v); },
            [&](std::uint64_t layered) { return plies.find(layered); });
      });
      return 1;
    });
    return 1;
  }

private:
  using List = accessed_list<Accessor, Container>;
  using In = typename List::value_type::value_type;
  using Out = typename filter_output<Filter, In>::type;

  /// The walk above over the graph's index: each element's layered element
  /// and its stack come from there, so a step reads the element and its
  /// record, and the walk asks ahead for the element alone rather than for
  /// every edge of every element.
  void indexed() {
    const Graph& g = *this->graph_;
    const auto index_ptr = GraphIndex::of(g);
    const GraphIndex& index = *index_ptr;
    this->template choose_walk<Element>([&](const auto& filter) {
      PlyPosition<std::remove_const_t<Graph>> plies(g, entity_);
      const bool all = this->selection_set() == "all";
      const auto& elements = index.elements();
      const std::size_t count = elements.size();
      constexpr std::size_t ahead = orvo::graph::prefetch_distance, ring = 2 * ahead;
      bool accepted[ring];
      auto accept = [&](std::size_t i) { return Element::is(index.element_type(i)) && (all || filter(elements[i])); };
      for (std::size_t i = 0; i < count && i < ahead; ++i) accepted[i] = accept(i);
      for (std::size_t i = 0; i < count; ++i) {
        if (const std::size_t a = i + ahead; a < count && (accepted[a & (ring - 1)] = accept(a)))
          if (const Element* elem = index.element_entity(a)) orvo::graph::prefetch(elem);
        if (!accepted[i & (ring - 1)]) continue;
        const std::uint64_t v = elements[i];
        const Element* elem = index.element_entity(i);
        if (!elem) elem = g[v].template get_raw<Element>();  // raises
        auto layered_of = [&]() -> std::pair<std::uint64_t, bool> {
          const std::uint64_t layered = index.layered_element(i);
          if (layered == GraphIndex::ask_graph) return layered_element_of(g, v);  // raises
          return {layered, layered != null_vertex};
        };
        auto find = [&](std::uint64_t layered) {
          const std::int64_t k = layered == v ? static_cast<std::int64_t>(i) : index.element_number(layered);
          return k >= 0 ? plies.find(index, static_cast<std::size_t>(k), layered) : plies.find(layered);
        };
        step(v, elem, layered_of, find);
      }
    });
  }

  /// One element: `layered_of()` gives its layered element as
  /// `layered_element_of` does, `find(layered)` the entity's place in that
  /// element's stack.
  template <typename LayeredOf, typename Find>
  void step(std::uint64_t v, const Element* elem, LayeredOf&& layered_of, Find&& find) {
    const auto* record = record_of(source_, elem->obj_index());
    const std::size_t layers = record ? Accessor::get(*record).size() : 0;
    const std::size_t n = values_per_station<Filter>(*elem);
    const auto [layered, has_layered] = layered_of();
    const bool own = has_layered && layered == v;

    long layer = -1;
    if (has_entity_ && has_layered) {
      const long k = find(layered);
      if (k >= 0) layer = own ? k : 0;
    } else if (spot_ == Spot::bot) {
      layer = 0;
    } else if (spot_ == Spot::top) {
      layer = static_cast<long>(layers) - 1;
    }
    if (layer < 0 || static_cast<std::size_t>(layer) >= layers) return append_missing(n);
    const auto& entry = Accessor::get(*record)[static_cast<std::size_t>(layer)];

    if constexpr (std::is_same_v<Filter, IP2CentroidFilter>) {
      // Stations reduce independently: only the reported one is averaged,
      // after the same check the filter makes of the whole entry.
      const std::size_t points = elem->num_int_points();
      if (points == 0 || entry.size() % points != 0) check_whole_stations(entry.size(), points, "IP2CentroidFilter");
      const std::size_t s = entry.size() / points;
      if (s == 0) return append_missing(n);
      const std::size_t station = own ? station_for_spot(spot_, s) : 0;
      this->output_->push_back(Extractor::get(
          elem->interpolate_to_centroid(std::span<const In>(entry.data() + station * points, points)),
          component_));
      return;
    }
    Filter::filter(elem, entry, filtered_);
    const std::size_t s = n ? filtered_.size() / n : 0;
    if (s == 0) return append_missing(n);
    const std::size_t station = own && station_by_spot<Filter> ? station_for_spot(spot_, s) : 0;
    for (std::size_t i = 0; i < n; ++i)
      this->output_->push_back(Extractor::get(filtered_[station * n + i], component_));
  }

  void append_missing(std::size_t n) { this->output_->insert(this->output_->end(), n, Extractor::missing()); }

  const Container& source_;
  bool has_entity_;
  std::uint64_t entity_;
  Spot spot_;
  std::uint64_t component_;
  std::vector<Out> filtered_;
};

/// Every layer of every layered element, bottom layer first: per layer the
/// bottom station, the second station when the station count is a multiple
/// of three, and the top station.
template <typename Graph, typename Container, typename T, typename Filter, typename Accessor,
          typename Extractor>
class GetElementLayerResults : public orvo::graph::detail::QueryGetterBase<Graph, T> {
  using Base = orvo::graph::detail::QueryGetterBase<Graph, T>;

public:
  GetElementLayerResults(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                         const Container& source, std::uint64_t component)
      : Base(graph, selection_set, output, 0), source_(source), component_(component) {}
  GetElementLayerResults(Graph* graph, const Container& source,
                         orvo::graph::Field<T, std::uint64_t>& field)
      : GetElementLayerResults(graph, field.selection_set, field.values, source,
                               static_cast<std::uint64_t>(component_index(field.quantity, field.component))) {}
  virtual ~GetElementLayerResults() = default;

  virtual int operator()() {
    this->template choose_walk<LayeredElement>([this](const auto& filter) {
      walk_vertices_ahead<VisitReads::object>(*this->graph_, filter, [&](std::size_t v) { step(v); });
      return 1;
    });
    return 1;
  }

private:
  using List = accessed_list<Accessor, Container>;
  using In = typename List::value_type::value_type;
  using Out = typename filter_output<Filter, In>::type;

  void step(std::uint64_t v) {
    const Element* elem = (*this->graph_)[v].template get_raw<Element>();
    const auto* record = record_of(source_, elem->obj_index());
    if (!record || Accessor::get(*record).empty())
      ORVO_RUNTIME_ERROR("GetElementLayerResults: No results available.");
    auto& out = *this->output_;
    for (const auto& entry : Accessor::get(*record)) {
      Filter::filter(elem, entry, filtered_);
      const std::size_t s = filtered_.size();
      if (s == 0) {
        // Nothing to read at either end of the layer: its two ends stay missing.
        out.insert(out.end(), 2, Extractor::missing());
        continue;
      }
      out.push_back(Extractor::get(filtered_.front(), component_));
      if (s % 3 == 0) out.push_back(Extractor::get(filtered_[1], component_));
      out.push_back(Extractor::get(filtered_.back(), component_));
    }
  }

  const Container& source_;
  std::uint64_t component_;
  std::vector<Out> filtered_;
};

/// The element as a whole: the per-point element maxima of its own record
/// (a solver element is not redirected to its layered element), at the
/// in-plane points or reduced to the largest one.
template <typename Graph, typename Container, typename T, typename Filter, typename Accessor,
          typename Extractor>
class GetElementResults : public orvo::graph::detail::QueryGetterBase<Graph, T> {
  using Base = orvo::graph::detail::QueryGetterBase<Graph, T>;

public:
  GetElementResults(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                    const Container& source, std::uint64_t component)
      : Base(graph, selection_set, output, 0), source_(source), component_(component) {}
  GetElementResults(Graph* graph, const Container& source, orvo::graph::Field<T, std::uint64_t>& field)
      : GetElementResults(graph, field.selection_set, field.values, source,
                          static_cast<std::uint64_t>(component_index(field.quantity, field.component))) {}
  virtual ~GetElementResults() = default;

  virtual int operator()() {
    this->template choose_walk<Element>([this](const auto& filter) {
      walk_vertices_ahead<VisitReads::object>(*this->graph_, filter, [&](std::size_t v) { step(v); });
      return 1;
    });
    return 1;
  }

private:
  using List = accessed_list<Accessor, Container>;

  void step(std::uint64_t v) {
    const Element* elem = (*this->graph_)[v].template get_raw<Element>();
    const auto* record = record_of(source_, elem->obj_index());
    const std::size_t n = values_per_station<Filter>(*elem);
    auto& out = *this->output_;
    if (!record || Accessor::get(*record).empty()) {
      out.insert(out.end(), n, Extractor::missing());
      return;
    }
    Filter::filter(elem, Accessor::get(*record), filtered_);
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(i < filtered_.size() ? Extractor::get(filtered_[i], component_) : Extractor::missing());
  }

  // The maxima of the element's points, or of all its layer lists.
  using Reduced = std::conditional_t<is_vector<typename List::value_type>::value,
                                     typename List::value_type, List>;

  const Container& source_;
  std::uint64_t component_;
  Reduced filtered_;
};

/// The walk choice of the frame for the getters that own no output vector.
template <typename Graph, typename Walk>
void walk_elements(Graph* graph, const std::string& selection_set, Walk&& walk) {
  struct Frame : orvo::graph::detail::QueryGetterBase<Graph, double> {
    using orvo::graph::detail::QueryGetterBase<Graph, double>::QueryGetterBase;
    void run(Walk& w) const { this->template choose_walk<Element>(w); }
  };
  std::vector<double> unused;
  Frame(graph, selection_set, unused, 0).run(walk);
}

/// One column per analysis ply with one entry per visited element: the
/// element's value for that ply's layer at the spot, the missing value where
/// the element does not carry the ply. The caller owns the map, which is
/// never emptied here.
template <typename Graph, typename Container, typename T, typename Filter, typename Accessor,
          typename Extractor>
class GetAllPlyResults {
public:
  using Map = boost::unordered_map<std::uint64_t, std::vector<T>>;

  GetAllPlyResults(Graph* graph, const Container& source, const std::string& selection_set,
                   const std::string& spot, std::uint64_t component, Map& output)
      : graph_(graph),
        selection_set_(selection_set),
        output_(&output),
        source_(&source),
        spot_(spot),
        top_(spot == "top"),
        mid_(spot == "mid"),
        component_(component) {}

  void operator()() {
    walk_elements(graph_, selection_set_, [this](const auto& filter) { impl(filter); });
  }

  template <typename Filter_>
  void impl(const Filter_& filter) {
    const std::vector<T> column(orvo::graph::count_vertices(*graph_, filter), Extractor::missing());
    columns_.assign(num_vertices(*graph_), nullptr);
    std::size_t position = 0;
    walk_vertices_ahead<VisitReads::object_edges_and_edge_objects>(
        *graph_, filter, [&](std::size_t v) { step(v, position++, column); });
  }

private:
  using List = accessed_list<Accessor, Container>;
  using In = typename List::value_type::value_type;
  using Out = typename filter_output<Filter, In>::type;

  void step(std::uint64_t v, std::size_t position, const std::vector<T>& column) {
    const Graph& g = *graph_;
    const Element* elem = g[v].template get_raw<Element>();
    const auto* record = record_of(*source_, elem->obj_index());
    if (!record) return;
    const auto& layers = Accessor::get(*record);
    if (layers.empty()) return;
    const auto [layered, has_layered] = layered_element_of(g, v);
    if (!has_layered) return;
    const bool own = layered == v;
    plies_.clear();
    layered_element::analysis_ply_vertices(g, layered, plies_);
    std::size_t t = 0;
    for (const std::uint64_t ply : plies_) {
      // Fewer record layers than plies: this ply and the ones above it have no value.
      if (t >= layers.size()) return;
      Filter::filter(elem, layers[t], filtered_);
      const std::size_t s = filtered_.size();
      if (s > 0) {
        std::size_t station = 0;
        bool write = true;
        if (own && top_) station = s - 1;
        if (own && mid_) {
          write = s % 2 == 1;
          station = s / 2;
        }
        if (write) (*column_of(ply, column))[position] = Extractor::get(filtered_[station], component_);
      }
      if (own) ++t;
    }
  }

  /// The ply's column in the caller's map, looked up there once per walk:
  /// the map keeps its values in place, so the pointer stays valid.
  std::vector<T>* column_of(std::uint64_t ply, const std::vector<T>& column) {
    std::vector<T>*& cached = columns_[ply];
    if (!cached) {
      auto [it, inserted] = output_->try_emplace(ply, column);
      // A column handed in shorter than this walk is padded, never written past.
      if (it->second.size() < column.size()) it->second.resize(column.size(), Extractor::missing());
      cached = &it->second;
    }
    return cached;
  }

  Graph* graph_;
  std::string selection_set_;
  Map* output_;
  const Container* source_;
  std::string spot_;
  bool top_, mid_;  ///< the spot, compared once
  std::uint64_t component_;
  std::vector<std::uint64_t> plies_;
  std::vector<Out> filtered_;
  std::vector<std::vector<T>*> columns_;  ///< by ply vertex, for one walk
};

/// One value per node from the nodal deformations, by the node's result
/// row. A row past the end of the deformations (a result file with fewer
/// nodes than the model) gives the missing value.
template <typename Graph, typename T, typename X>
class GetDeformationResults : public orvo::graph::detail::QueryGetterBase<Graph, T> {
  using Base = orvo::graph::detail::QueryGetterBase<Graph, T>;

public:
  GetDeformationResults(Graph* graph, const std::string& selection_set, std::vector<T>& output,
                        const std::vector<orvo::linalg::Vector6>& source, std::uint64_t component)
      : Base(graph, selection_set, output, 0), source_(&source), component_(component) {}
  GetDeformationResults(Graph* graph, const std::vector<orvo::linalg::Vector6>& source,
                        orvo::graph::Field<T, std::uint64_t>& field)
      : GetDeformationResults(graph, field.selection_set, field.values, source,
                              static_cast<std::uint64_t>(component_index(field.quantity, field.component))) {}
  virtual ~GetDeformationResults() = default;

  virtual int operator()() {
    this->template choose_walk<Node>([this](const auto& filter) {
      orvo::graph::detail::walk_vertices(*this->graph_, filter, [&](std::size_t v) {
        const std::uint32_t row = (*this->graph_)[v].template get_raw<Node>()->global_index();
        this->output_->push_back(row < source_->size() ? X::get((*source_)[row], component_)
                                                       : X::missing());
      });
      return 1;
    });
    return 1;
  }

private:
  const std::vector<orvo::linalg::Vector6>* source_;
  std::uint64_t component_;
};

/// Centroid temperatures of one layer (bottom, middle, top for a layered
/// element) from its nodal temperatures, by the element's own conversion.
struct Node2CentroidFilter {
  template <typename ElementPtr>
  static void filter(const ElementPtr& elem, const std::vector<double>& layer, std::vector<double>& out) {
    elem->temperatures_to_centroid(layer, out);
  }
};

/// Which centroid temperature of a layer a spot names, on a layered element.
inline std::size_t temperature_spot_index(const std::string& spot, bool own) {
  if (!own) return 0;
  if (spot == "mid") return 1;
  if (spot == "top") return 2;
  return 0;
}

/// One temperature per element: the layer of the `Field`'s analysis ply, or
/// the bottom or top layer by spot, at the spot's centroid position.
template <typename Graph, typename T, typename Filter>
class GetTemperatureLayerResults : public orvo::graph::detail::QueryGetterBase<Graph, T> {
  using Base = orvo::graph::detail::QueryGetterBase<Graph, T>;

public:
  GetTemperatureLayerResults(Graph* graph, const ElementTemperatures& source,
                             orvo::graph::Field<T, std::uint64_t>& field)
      : Base(graph, field.selection_set, field.values, 0),
        source_(&source),
        has_entity_(field.has_entity__),
        entity_(field.has_entity__ ? field.entity() : 0),
        spot_(field.spot) {}
  virtual ~GetTemperatureLayerResults() = default;

  virtual int operator()() {
    this->template choose_walk<Element>([this](const auto& filter) {
      PlyPosition<std::remove_const_t<Graph>> plies(*this->graph_, entity_);
      orvo::graph::detail::walk_vertices(*this->graph_, filter, [&](std::size_t v) {
        this->output_->push_back(value(v, plies));
      });
      return 1;
    });
    return 1;
  }

private:
  template <typename Plies>
  T value(std::uint64_t v, Plies& plies) {
    const Graph& g = *this->graph_;
    const Element* elem = g[v].template get_raw<Element>();
    const auto* layers = record_of(*source_, elem->obj_index());
    if (!layers) return T(0);
    const auto [layered, has_layered] = layered_element_of(g, v);
    if (!has_layered) return T(0);
    const std::uint32_t n = orvo::graph::count_adjacent_vertices(
        g, layered, [&g](std::uint64_t a) { return g[a].type() == entity_base::ANALYSIS_PLY; });
    if (n == 0) return T(0);
    long t = -1;
    if (has_entity_)
      t = plies.find(layered);
    else if (spot_ == "bot")
      t = 0;
    else if (spot_ == "top")
      t = static_cast<long>(n) - 1;
    if (t < 0) return T(0);
    const bool own = layered == v;
    if (!own) t = 0;
    if (static_cast<std::size_t>(t) >= layers->size() || (*layers)[static_cast<std::size_t>(t)].empty())
      return T(0);
    Filter::filter(elem, (*layers)[static_cast<std::size_t>(t)], centroid_);
    const std::size_t at = temperature_spot_index(spot_, own);
    return at < centroid_.size() ? centroid_[at] : T(0);
  }

  const ElementTemperatures* source_;
  bool has_entity_;
  std::uint64_t entity_;
  std::string spot_;
  std::vector<double> centroid_;
};

/// One column of centroid temperatures per analysis ply, one entry per
/// visited element; the map is never emptied.
template <typename Graph, typename T, typename Filter>
class GetAllPlyTemperatureResults {
public:
  using Map = boost::unordered_map<std::uint64_t, std::vector<T>>;

  GetAllPlyTemperatureResults(Graph* graph, const std::string& selection_set, Map& output,
                              const ElementTemperatures& source, const std::string& spot)
      : graph_(graph), selection_set_(selection_set), output_(&output), source_(&source), spot_(spot) {}

  void operator()() {
    walk_elements(graph_, selection_set_, [this](const auto& filter) { impl(filter); });
  }

  template <typename Filter_>
  void impl(const Filter_& filter) {
    const std::vector<T> column(orvo::graph::count_vertices(*graph_, filter), T(0));
    std::size_t position = 0;
    orvo::graph::detail::walk_vertices(*graph_, filter,
                                       [&](std::size_t v) { step(v, position++, column); });
  }

private:
  void step(std::uint64_t v, std::size_t position, const std::vector<T>& column) {
    const Graph& g = *graph_;
    const Element* elem = g[v].template get_raw<Element>();
    const auto* layers = record_of(*source_, elem->obj_index());
    if (!layers || layers->empty()) return;
    const auto [layered, has_layered] = layered_element_of(g, v);
    if (!has_layered) return;
    const bool own = layered == v;
    plies_.clear();
    layered_element::analysis_ply_vertices(g, layered, plies_);
    // Only an element that reads its layers by ply position needs one per
    // ply; a solver element reads its layer 0 for every ply of its parent.
    ORVO_ASSERT_TEXT(!own || layers->size() >= plies_.size(), "num_layers >= analysis_ply_vds.size()",
                     "GetAllPlyTemperatureResults: Number of Analysis Plies and data size mismatch.");
    const std::size_t at = temperature_spot_index(spot_, own);
    for (std::size_t q = 0; q < plies_.size(); ++q) {
      auto [it, inserted] = output_->try_emplace(plies_[q], column);
      if (it->second.size() < column.size()) it->second.resize(column.size(), T(0));
      const auto& layer = (*layers)[own ? q : 0];
      if (layer.empty()) continue;
      Filter::filter(elem, layer, centroid_);
      // A conversion too short for the spot leaves the entry as it is.
      if (at < centroid_.size()) it->second[position] = centroid_[at];
    }
  }

  Graph* graph_;
  std::string selection_set_;
  Map* output_;
  const ElementTemperatures* source_;
  std::string spot_;
  std::vector<std::uint64_t> plies_;
  std::vector<double> centroid_;
};

}  // namespace tamrel::csm::detail

namespace tamrel::csm {

/// Answers a result query `Field` over the result containers of one
/// solution: picks the getter for the quantity, component and position,
/// runs it once and leaves the values in the Field. Refused positions throw
/// before any getter is built, so the Field keeps what it held.
template <typename G, typename Deform, typename LP, typename Temp, typename Damage>
class PostprocQuery {
public:
  PostprocQuery(G* graph, const Deform* nodal_solution, const LP* layered_results,
                const Temp* temperatures, const Damage* progressive_damage)
      : graph_(graph),
        nodal_solution_(nodal_solution),
        layered_results_(layered_results),
        temperatures_(temperatures),
        progressive_damage_(progressive_damage) {}

  /// Principal values at the centroid from the averaged tensor (true) or
  /// the average of the principal values (false).
  bool use_averaged_components_for_principals = true;

  int query(orvo::graph::Field<double, std::uint64_t>& f) {
    using namespace detail;
    const std::string& q = f.quantity;
    const std::string& c = f.component;
    if (q == "deformation")
      return c == "usum" ? get_deformations<GetNorm2<double, 0, 3>>(f) : get_deformations<GetComponent<double>>(f);
    if (q == "strain") {
      if (c == "von_mises") return get_layered<LayeredPostProcEntityVonMisesStrain, GetValues<double>>(f);
      if (c == "eI" || c == "eII" || c == "eIII")
        return get_principals<true>(f);
      return get_layered<LayeredPostProcEntityStrain, GetComponent<double>>(f);
    }
    if (q == "stress") {
      if (c == "sI" || c == "sII" || c == "sIII") return get_principals<false>(f);
      return get_layered<LayeredPostProcEntityStress, GetComponent<double>>(f);
    }
    if (q == "failure_criteria") {
      const bool per_layer = f.has_entity__ || f.position == "element_results";
      if (c == "irf")
        return per_layer ? get_failure_criteria_from_layer<GetFirstOfPair<double>>(f)
                         : get_failure_criteria_from_elem<GetValueFromTuple<double, 0>>(f);
      if (c == "rf")
        return per_layer ? get_failure_criteria_from_layer<EvalReserveFactor<GetFirstOfPair<double>>>(f)
                         : get_failure_criteria_from_elem<EvalReserveFactor<GetValueFromTuple<double, 0>>>(f);
      if (c == "mos")
        return per_layer ? get_failure_criteria_from_layer<EvalMarginOfSafety<GetFirstOfPair<double>>>(f)
                         : get_failure_criteria_from_elem<EvalMarginOfSafety<GetValueFromTuple<double, 0>>>(f);
      return 0;
    }
    if (q == "temperature") return get_temperatures(f);
    if (q == "progressive_damage")
      return f.has_entity__ || f.position == "element_results" ? get_progressive_damage_from_layer(f)
                                                               : get_progressive_damage_from_elem(f);
    return 0;
  }

  int query(orvo::graph::Field<orvo::linalg::Vector6, std::uint64_t>& f) {
    using X = detail::GetValues<orvo::linalg::Vector6>;
    if (f.component != "all") return 0;
    if (f.quantity == "strain") return get_layered<detail::LayeredPostProcEntityStrain, X>(f);
    if (f.quantity == "stress") return get_layered<detail::LayeredPostProcEntityStress, X>(f);
    if (f.quantity == "deformation") return get_deformations<X>(f);
    return 0;
  }

  using ModeIndex = boost::tuple<PostprocTypes::entity_enum, unsigned, unsigned>;
  int query(orvo::graph::Field<ModeIndex, std::uint64_t>& f) {
    if (f.quantity == "failure_criteria" && f.component == "fm_li" && !f.has_entity__ &&
        f.position == "centroid")
      return get_failure_criteria_from_elem<detail::GetFailureModeAndIndexFromTuple<ModeIndex>>(f);
    return 0;
  }

  template <typename X, typename T>
  int get_deformations(orvo::graph::Field<T, std::uint64_t>& f) {
    if (f.position != "nodal")
      ORVO_RUNTIME_ERROR("Deformation queries for other positions than nodal are not implemented.");
    detail::GetDeformationResults<G, T, X>(graph_, *nodal_solution_, f)();
    return 1;
  }

  int get_temperatures(orvo::graph::Field<double, std::uint64_t>& f) {
    if (f.position != "centroid") return 1;
    detail::GetTemperatureLayerResults<G, double, detail::Node2CentroidFilter>(graph_, *temperatures_, f)();
    return 1;
  }

  template <typename X>
  int get_failure_criteria_from_layer(orvo::graph::Field<double, std::uint64_t>& f) {
    using namespace detail;
    using A = LayeredPostProcEntityMaxFailureCriteriaInLayers;
    const std::string& p = f.position;
    if (p == "element_nodal")
      ORVO_RUNTIME_ERROR("Element nodal queries of failure criteria results are not implemented.");
    if (p == "integration_point") GetLayerResults<G, LP, double, InPlaneIP2IPFilter, A, X>(graph_, *layered_results_, f)();
    if (p == "centroid") GetLayerResults<G, LP, double, MaxFirstElementFilter, A, X>(graph_, *layered_results_, f)();
    if (p == "element_results")
      GetElementLayerResults<G, LP, double, MaxFirstElementFilter, A, X>(graph_, *layered_results_, f)();
    return 1;
  }

  template <typename X, typename T>
  int get_failure_criteria_from_elem(orvo::graph::Field<T, std::uint64_t>& f) {
    using namespace detail;
    using A = LayeredPostProcEntityMaxFailureCriteriaInElem;
    const std::string& p = f.position;
    if (p == "element_nodal")
      ORVO_RUNTIME_ERROR("Element nodal queries of failure criteria results are not implemented.");
    if (p == "integration_point") GetElementResults<G, LP, T, InPlaneIP2IPFilter, A, X>(graph_, *layered_results_, f)();
    if (p == "centroid") GetElementResults<G, LP, T, MaxFirstElementFilter, A, X>(graph_, *layered_results_, f)();
    return 1;
  }

  int get_progressive_damage_from_layer(orvo::graph::Field<double, std::uint64_t>& f) {
    refuse_damage(f.position, true);
    if (f.position == "centroid")
      detail::GetLayerResults<G, Damage, double, detail::MaxElementFilterPerItem,
                              detail::LayeredElementVecProgressiveDamage,
                              detail::GetComponent<double>>(graph_, *progressive_damage_, f)();
    return 1;
  }

  int get_progressive_damage_from_elem(orvo::graph::Field<double, std::uint64_t>& f) {
    refuse_damage(f.position, false);
    if (f.position == "centroid")
      detail::GetElementResults<G, Damage, double, detail::MaxElementFilterPerItem,
                                detail::LayeredElementVecProgressiveDamage,
                                detail::GetComponent<double>>(graph_, *progressive_damage_, f)();
    return 1;
  }

private:
  static void refuse_damage(const std::string& p, bool per_layer) {
    if (p == "integration_point")
      ORVO_RUNTIME_ERROR("Integration point queries of progressive damage results are not implemented.");
    if (p == "element_nodal")
      ORVO_RUNTIME_ERROR("Element nodal queries of progressive damage results are not implemented.");
    if (per_layer && p == "element_results")
      ORVO_RUNTIME_ERROR("Element results queries of progressive damage results are not implemented.");
  }

  /// Strain, stress and von Mises getters by position.
  template <typename A, typename X, typename T>
  int get_layered(orvo::graph::Field<T, std::uint64_t>& f) {
    using namespace detail;
    const std::string& p = f.position;
    if (p == "integration_point") GetLayerResults<G, LP, T, IP2IPFilter, A, X>(graph_, *layered_results_, f)();
    if (p == "element_nodal") GetLayerResults<G, LP, T, IP2NodeFilter, A, X>(graph_, *layered_results_, f)();
    if (p == "centroid") GetLayerResults<G, LP, T, IP2CentroidFilter, A, X>(graph_, *layered_results_, f)();
    if (p == "element_results")
      GetElementLayerResults<G, LP, T, IP2CentroidFilter, A, X>(graph_, *layered_results_, f)();
    return 1;
  }

  /// Principal strains (true) or stresses: averaged principal values, or
  /// principal values of the averaged tensor when the flag is set.
  template <bool Strain>
  int get_principals(orvo::graph::Field<double, std::uint64_t>& f) {
    using namespace detail;
    using X = GetComponent<double>;
    using Plain = std::conditional_t<Strain, LayeredPostProcEntityPrincipalStrain, LayeredPostProcEntityPrincipalStress>;
    using Tensor = std::conditional_t<Strain, LayeredPostProcEntityPrincipalStainsUsedForInterpolations,
                                      LayeredPostProcEntityPrincipalStressUsedForInterpolations>;
    using Averaged = IP2CentroidPrincipalFilter<Strain>;
    const bool averaged = use_averaged_components_for_principals;
    const std::string& p = f.position;
    if (p == "element_nodal" && averaged)
      ORVO_RUNTIME_ERROR(Strain ? "Element nodal queries of principal strains based on averaged components are not implemented."
                                : "Element nodal queries of principal stresses based on averaged components are not implemented.");
    if (p == "integration_point") GetLayerResults<G, LP, double, IP2IPFilter, Plain, X>(graph_, *layered_results_, f)();
    if (p == "element_nodal") GetLayerResults<G, LP, double, IP2NodeFilter, Plain, X>(graph_, *layered_results_, f)();
    if (p == "centroid") {
      if (averaged)
        GetLayerResults<G, LP, double, Averaged, Tensor, X>(graph_, *layered_results_, f)();
      else
        GetLayerResults<G, LP, double, IP2CentroidFilter, Plain, X>(graph_, *layered_results_, f)();
    }
    if (p == "element_results") {
      if (averaged)
        GetElementLayerResults<G, LP, double, Averaged, Tensor, X>(graph_, *layered_results_, f)();
      else
        GetElementLayerResults<G, LP, double, IP2CentroidFilter, Plain, X>(graph_, *layered_results_, f)();
    }
    return 1;
  }

  G* graph_;
  const Deform* nodal_solution_;
  const LP* layered_results_;
  const Temp* temperatures_;
  const Damage* progressive_damage_;
};

}  // namespace tamrel::csm
