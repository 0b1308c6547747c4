#pragma once
/// Orientation signs of the elements of an oriented selection set, the
/// agreement of two sets on their shared nodes, and the averaged orientation
/// per node of a ply.
///
/// Walks keep their marks in local colour maps and visited sets, never in the
/// vertices' state words: the model update orients several sets at once.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_neighbors.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/element_value_map.hpp"
#include "tamrel/src/csm/hash_set_order.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"

namespace tamrel::csm::oriented_selection_set {

/// Element to colour: 1 unreached, 2 reached, 3 done.
using ColorMap = boost::unordered_map<std::uint64_t, int>;
/// Element to +1 (normal along the orientation direction) or -1.
using SignMap = boost::unordered_map<std::uint64_t, int>;
/// The same by vertex index, 0 for an element not signed: the form of the
/// set update, which looks every sign up once.
using SignVector = std::vector<std::int8_t>;

/// Element to colour for the set update, which colours every element of a
/// set: the keys a `ColorMap` filled by `operator[]` would hold, iterated in
/// that map's order (`HashSetOrder`), with a colour per element rather than
/// a node per element. Colours fit a signed byte. The colours sit in a table
/// by vertex where the set is a sizeable share of the model
/// (`table_by_key`), else beside the keys in insertion order: a model of
/// many small sets must not pay for a table of its size per set. The set
/// update keeps its link states in one too.
class ColorTable {
public:
  /// Every element must be below `bound`; a colour per vertex.
  explicit ColorTable(std::size_t bound) : order_(bound), colors_(bound, absent) {}

  /// Room for about `entries` elements below `bound`, kept by vertex or
  /// beside the keys as `table_by_key` says.
  ColorTable(std::size_t bound, std::size_t entries) : order_(bound, entries) {
    if (order_.by_key()) colors_.assign(bound, absent);
  }

  void reserve(std::size_t n) {
    order_.reserve(n);
    if (!order_.by_key()) colors_.reserve(n);
  }
  std::size_t size() const { return order_.size(); }

  /// The element's colour, added with colour 0 when absent (the map's
  /// `operator[]`). The reference lasts until the next element is added.
  std::int8_t& operator[](std::uint64_t el) {
    if (!order_.by_key()) {
      const std::uint32_t k = order_.index_of(el);
      if (k != HashSetOrder::npos) return colors_[k];
      order_.insert_absent(el);
      return colors_.emplace_back(0);
    }
    std::int8_t& color = colors_[el];
    if (color == absent) {
      order_.insert_absent(el);
      color = 0;
    }
    return color;
  }

  /// Adds `elements`, each absent and none twice, with colour `color`, as
  /// `(*this)[el] = color` for each in turn would.
  void add_absent(const std::vector<std::uint64_t>& elements, std::int8_t color) {
    if (order_.by_key())
      for (const auto el : elements) colors_[el] = color;
    else
      colors_.insert(colors_.end(), elements.size(), color);
    order_.insert_absent(elements.data(), elements.size());
  }

  /// The element's colour, null when absent.
  std::int8_t* slot(std::uint64_t el) {
    if (!order_.by_key()) {
      const std::uint32_t k = order_.index_of(el);
      return k == HashSetOrder::npos ? nullptr : &colors_[k];
    }
    std::int8_t& color = colors_[el];
    return color == absent ? nullptr : &color;
  }

  /// (element, colour) pairs in the map's order.
  class const_iterator {
  public:
    std::pair<std::uint64_t, int> operator*() const {
      const std::uint64_t el = *at_;
      return {el, table_->colors_[table_->order_.by_key() ? el : at_.index()]};
    }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

  private:
    friend class ColorTable;
    const_iterator(const ColorTable* table, HashSetOrder::const_iterator at) : table_(table), at_(at) {}
    const ColorTable* table_;
    HashSetOrder::const_iterator at_;
  };
  const_iterator begin() const { return {this, order_.begin()}; }
  const_iterator end() const { return {this, order_.end()}; }

  /// Whether the colours sit in a table by vertex.
  bool by_vertex() const { return order_.by_key(); }

private:
  static constexpr std::int8_t absent = INT8_MIN;
  HashSetOrder order_;
  // By vertex, or by the key's place in insertion order.
  std::vector<std::int8_t> colors_;
};

/// The sign form of a set update whose colours are not by vertex: signs
/// sized by the set, looked up once each as the table by vertex is.
using SignTable = ElementValueMap<std::int8_t>;

namespace detail {

/// A 32-bit index per vertex, `none` until set: a table by vertex where the
/// vertices indexed are a sizeable share of the model (`table_by_key`),
/// else hashed, so that the work of a small set follows the set.
class VertexIndex {
public:
  static constexpr std::uint32_t none = UINT32_MAX;

  VertexIndex(std::size_t bound, std::size_t entries) {
    if (table_by_key(entries, bound))
      by_vertex_.assign(bound, none);
    else
      hashed_.reserve(entries);
  }

  /// The vertex's index, added as `none` when absent.
  std::uint32_t& operator[](std::uint64_t v) { return by_vertex_.empty() ? hashed_[v].index : by_vertex_[v]; }

  /// The table by vertex, null when hashed: for loops over many vertices,
  /// which read it in place.
  std::uint32_t* table() { return by_vertex_.empty() ? nullptr : by_vertex_.data(); }

  /// The vertex's index, `none` when absent.
  std::uint32_t find(std::uint64_t v) const {
    if (!by_vertex_.empty()) return v < by_vertex_.size() ? by_vertex_[v] : none;
    return hashed_.count(v) == 0 ? none : hashed_.at(v).index;
  }

private:
  struct Index {
    std::uint32_t index = none;
  };
  std::vector<std::uint32_t> by_vertex_;
  ElementValueMap<Index> hashed_;
};

/// Element centres as `element::center_raw` computes them, when asked; the
/// set update passes the centres of its links computed once instead.
struct RawCentres {
  template <typename Graph>
  orvo::linalg::Vector3 operator()(const Graph& graph, std::uint64_t el) const {
    return element::center_raw(graph, el);
  }
};

/// The colour of `el` in a colour map or table, writable; null when absent.
template <typename Colors>
auto* color_slot(Colors& colors, std::uint64_t el) {
  const auto it = colors.find(el);
  return it == colors.end() ? nullptr : &it->second;
}
inline std::int8_t* color_slot(ColorTable& colors, std::uint64_t el) { return colors.slot(el); }

/// Signs the seed's region breadth-first, in the order the neighbour
/// searches meet its shells: each shell reached takes the sign of the one it
/// was reached from, flipped across a numbering reversal. Marks the region
/// done in `colors`. `signs` is a `SignMap` or a `SignVector`; `colors`
/// a `ColorMap` or the same map over another allocator, as in the functions
/// below.
template <typename Graph, typename Colors, typename Signs>
void walk_region(const Graph& graph_, Colors& colors, Signs& signs, std::uint64_t seed, int seed_sign,
                 const entity_type_set& types) {
  thread_local std::vector<std::uint64_t> frontier, next, neighbours;
  signs[seed] = seed_sign;
  colors[seed] = 2;
  frontier.assign(1, seed);
  while (!frontier.empty()) {
    next.clear();
    for (const auto q : frontier) {
      neighbours.clear();
      element::detail::append_node_neighbors(graph_, q, neighbours, types);
      const int sign = signs[q];
      for (const auto n : neighbours) {
        auto* color = color_slot(colors, n);
        if (color == nullptr || *color != 1) continue;
        signs[n] = element::is_neighbor_equal_oriented(graph_, q, n) ? sign : -sign;
        *color = 2;
        next.push_back(n);
      }
      colors[q] = 3;
    }
    frontier.swap(next);
  }
}

/// Seeds one region after the other, as `calculate_orientations` describes,
/// and has `sign_region(seed, seed_sign)` sign each and mark it done.
/// `centres(graph_, el)` gives an element's centre.
template <typename Graph, typename Colors, typename Centres, typename SignRegion>
int seed_regions(const Graph& graph_, Colors& colors, const orvo::linalg::Vector3& point,
                 const orvo::linalg::Vector3& direction, const Centres& centres, SignRegion&& sign_region) {
  int seeds = 0;
  std::vector<std::uint64_t> candidates;
  candidates.reserve(colors.size());
  for (const auto& [el, color] : colors) candidates.push_back(el);
  while (!candidates.empty()) {
    const std::uint64_t seed = mesh_utils::nearest_element(graph_, candidates, point,
                                                           [&](std::uint64_t el) { return centres(graph_, el); });
    // Without a shell among them no seed can be found and the loop would
    // never end.
    if (seed == null_vertex)
      ORVO_RUNTIME_ERROR("Element orientation: none of the remaining " + std::to_string(candidates.size()) +
                         " candidate element(s) is a layered shell.");
    sign_region(seed, element::normal(graph_, seed).dot(direction) > 0.0 ? 1 : -1);
    ++seeds;
    candidates.clear();
    for (const auto& [el, color] : colors)
      if (color == 1) candidates.push_back(el);
  }
  return seeds;
}

/// Every region walked into `signs`; returns the number of seeds.
/// `direction` is not checked here.
template <typename Graph, typename Colors, typename Signs, typename Centres = RawCentres>
int sign_by_walk(const Graph& graph_, Colors& colors, const orvo::linalg::Vector3& point,
                 const orvo::linalg::Vector3& direction, Signs& signs, const Centres& centres = {}) {
  const auto types = LayeredShell::types();
  return seed_regions(graph_, colors, point, direction, centres, [&](std::uint64_t seed, int sign) {
    walk_region(graph_, colors, signs, seed, sign, types);
  });
}

template <typename Graph>
std::pair<SignMap, int> orientations_by_walk(const Graph& graph_, ColorMap& colors,
                                             const orvo::linalg::Vector3& point,
                                             const orvo::linalg::Vector3& direction) {
  SignMap signs;
  const int seeds = sign_by_walk(graph_, colors, point, direction, signs);
  return {std::move(signs), seeds};
}

/// Whether `nodes` lists a node twice; `sorted` is scratch for long lists.
inline bool holds_a_node_twice(const std::vector<std::uint64_t>& nodes, std::vector<std::uint64_t>& sorted) {
  // A shell has a handful of nodes: comparing each pair beats sorting a copy.
  if (nodes.size() <= 16) {
    for (std::size_t i = 1; i < nodes.size(); ++i)
      for (std::size_t k = 0; k < i; ++k)
        if (nodes[i] == nodes[k]) return true;
    return false;
  }
  sorted.assign(nodes.begin(), nodes.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

/// Two neighbouring shells of `sign_by_regions`: shell `j` after shell `i`,
/// sharing two nodes or more, with whether the two scans of their cycles
/// decided alike and whether they found the shells' numbering reversed.
struct NeighbourPair {
  std::uint32_t i, j;
  std::uint8_t decided, reversed;
};

/// The neighbouring pairs of the `n` shells whose boundary cycles are
/// `cycle_node` (shell i's from `cycle_begin[i]`, each entry a node's
/// index; the shells at node v are `at_node[at_node_begin[v]..
/// at_node_begin[v + 1])` in shell order, each once), in blocks of shells in
/// order: shell by shell, and for each shell its later neighbours in the
/// order they are first met along its cycle, node by node. The blocks are
/// found as tasks on the team the caller is in; they read only their
/// arguments.
inline std::vector<std::vector<NeighbourPair>> neighbour_pairs(const std::vector<std::uint32_t>& cycle_begin,
                                                               const std::vector<std::uint32_t>& cycle_node,
                                                               const std::vector<std::uint32_t>& at_node_begin,
                                                               const std::vector<std::uint32_t>& at_node,
                                                               std::uint32_t n) {
  constexpr std::uint32_t block = 4096;
  const std::uint32_t blocks = (n + block - 1) / block;
  std::vector<std::vector<NeighbourPair>> found(blocks);
  // The first failure by block (only memory can run out here), raised below.
  std::uint32_t failed = blocks;
  std::exception_ptr failure;
  const long count = static_cast<long>(blocks);
#ifdef _OPENMP
#pragma omp taskloop default(shared) grainsize(1)
#endif
  for (long b = 0; b < count; ++b) {
    const auto at = static_cast<std::uint32_t>(b);
    try {
      auto& out = found[at];
      // The later shells met, in the order first met, with their common
      // nodes and where the first two sit on shell i's cycle: looked up in
      // the list while it is short, as it is on a regular mesh, and by a
      // hashed index past that (a fan of shells).
      constexpr std::size_t listed_least = 32;
      struct Met {
        std::uint32_t j, common, first, second;
      };
      std::vector<Met> met;
      boost::unordered_map<std::uint32_t, std::uint32_t> met_index;
      const std::uint32_t last = std::min(n, (at + 1) * block);
      // About two later neighbours a shell on a mesh of quadrilaterals (each
      // common edge counted once), fewer on one of triangles; a little over
      // that, so that the block's pairs are written once, not copied as they
      // outgrow their room.
      const std::size_t shells_here = last - at * block;
      out.reserve(2 * shells_here + shells_here / 4);
      for (std::uint32_t i = at * block; i < last; ++i) {
        met.clear();
        if (!met_index.empty()) met_index.clear();
        for (std::uint32_t c = cycle_begin[i]; c < cycle_begin[i + 1]; ++c) {
          const std::uint32_t node = cycle_node[c];
          const std::uint32_t* k = at_node.data() + at_node_begin[node];
          const std::uint32_t* end = at_node.data() + at_node_begin[node + 1];
          // A node holds a few shells: stepping over the earlier ones beats
          // a binary search but at a fan.
          if (end - k > 16)
            k = std::upper_bound(k, end, i);
          else
            while (k != end && *k <= i) ++k;
          for (; k != end; ++k) {
            const std::uint32_t j = *k;
            std::size_t q = 0;
            if (met.size() <= listed_least) {
              while (q < met.size() && met[q].j != j) ++q;
            } else {
              const auto hit = met_index.find(j);
              q = hit == met_index.end() ? met.size() : hit->second;
            }
            if (q < met.size()) {
              if (++met[q].common == 2) met[q].second = c;
              continue;
            }
            met.push_back({j, 1, c, 0});
            if (met.size() == listed_least + 1)
              for (std::size_t r = 0; r < met.size(); ++r) met_index.emplace(met[r].j, static_cast<std::uint32_t>(r));
            else if (met.size() > listed_least + 1)
              met_index.emplace(j, static_cast<std::uint32_t>(met.size() - 1));
          }
        }
        const std::uint32_t* a = cycle_node.data() + cycle_begin[i];
        const std::size_t na = cycle_begin[i + 1] - cycle_begin[i];
        for (const auto& [j, common, first, second] : met) {
          if (common < 2) continue;
          const std::uint32_t* bj = cycle_node.data() + cycle_begin[j];
          const std::size_t nb = cycle_begin[j + 1] - cycle_begin[j];
          int ab, ba;
          if (common == 2 && na >= 3 && nb >= 3 && !element::detail::mixed_orders(na, nb)) {
            // Two common nodes on cycles scanned with step 1, nearly every
            // pair: where the two sit on each cycle answers both scans.
            const std::size_t xp = first - cycle_begin[i], yp = second - cycle_begin[i];
            const std::uint32_t x = a[xp], y = a[yp];
            std::size_t xq = 0, yq = 0;
            for (std::size_t r = 0; r < nb; ++r) {
              if (bj[r] == x) xq = r;
              if (bj[r] == y) yq = r;
            }
            ab = element::detail::two_common_direction(xp, yp, na, xq, yq, nb);
            ba = xq < yq ? element::detail::two_common_direction(xq, yq, nb, xp, yp, na)
                         : element::detail::two_common_direction(yq, xq, nb, yp, xp, na);
          } else {
            std::size_t matches = 0;
            ab = element::detail::boundary_direction(a, na, bj, nb, matches);
            ba = element::detail::boundary_direction(bj, nb, a, na, matches);
          }
          out.push_back({i, j, static_cast<std::uint8_t>(ab >= 0 && ab == ba), static_cast<std::uint8_t>(ab == 1 ? 0 : 1)});
        }
      }
    } catch (...) {
#ifdef _OPENMP
#pragma omp critical(neighbour_pairs)
#endif
      {
        if (at < failed) {
          failed = at;
          failure = std::current_exception();
        }
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  return found;
}

/// The shells among some elements with their boundary cycles as node
/// vertices, for one block of the elements: see `shell_cycles`.
struct ShellCycles {
  std::vector<std::uint64_t> shells;
  std::vector<std::uint32_t> cycle_size;
  std::vector<std::uint64_t> cycle_node;
  // Set where the block's first element off the regular path of
  // `sign_by_regions` was met, or the failure raised before it; the block
  // ends there.
  bool off_path = false;
  std::exception_ptr failure;
};

/// For blocks of `elements` in order, each layered shell with its boundary
/// cycle (nodes in cycle order, a quadratic shell's corner and midside nodes
/// interleaved), as `sign_by_regions` takes them. Reading a shell's
/// adjacency is a few cache misses per shell, most of that pass on a large
/// set: the blocks are read as tasks on the team the caller is in. They read
/// only the graph.
template <typename Graph>
std::vector<ShellCycles> shell_cycles(const Graph& graph_, const std::vector<std::uint64_t>& elements) {
  constexpr std::size_t block = 4096;
  const std::size_t n = elements.size();
  std::vector<ShellCycles> found((n + block - 1) / block);
  const long count = static_cast<long>(found.size());
#ifdef _OPENMP
#pragma omp taskloop default(shared) grainsize(1)
#endif
  for (long b = 0; b < count; ++b) {
    auto& out = found[static_cast<std::size_t>(b)];
    // Nothing may leave a task; the caller raises the failure of the first block.
    try {
      const std::size_t first = static_cast<std::size_t>(b) * block, last = std::min(n, first + block);
      out.shells.reserve(last - first);
      out.cycle_size.reserve(last - first);
      out.cycle_node.reserve(4 * (last - first));
      std::vector<std::uint64_t> nodes, sorted;
      for (std::size_t k = first; k < last; ++k) {
        const std::uint64_t el = elements[k];
        const auto& vertex = graph_[el];
        // The type set is the one `LayeredShell::is` collects.
        const bool shell = LayeredShell::is(vertex.type());
        if (shell != vertex.template is<LayeredShell>()) {
          out.off_path = true;
          break;
        }
        if (!shell) continue;
        const auto* element = vertex.template get_raw<Element>();
        nodes.clear();
        element::adjacent_nodes(graph_, el, nodes);
        const bool midside = element->has_midside_nodes();
        if (nodes.size() != element->num_nodes() || holds_a_node_twice(nodes, sorted) ||
            (midside && nodes.size() % 2 != 0)) {
          out.off_path = true;
          break;
        }
        out.shells.push_back(el);
        out.cycle_size.push_back(static_cast<std::uint32_t>(nodes.size()));
        if (midside) {
          const std::size_t h = nodes.size() / 2;
          for (std::size_t i = 0; i < h; ++i) {
            out.cycle_node.push_back(nodes[i]);
            out.cycle_node.push_back(nodes[h + i]);
          }
        } else {
          out.cycle_node.insert(out.cycle_node.end(), nodes.begin(), nodes.end());
        }
      }
    } catch (...) {
      out.failure = std::current_exception();
    }
  }
  return found;
}

/// The signs of the walk, each region signed without walking it where the
/// order of the walk cannot matter there, and walked where it may; nothing
/// (and `colors` untouched) for a mesh off the regular path. `walked`, when
/// given, receives the number of regions walked.
///
/// Why the order cannot matter in such a region: call r(a, b) = +1 when
/// `is_neighbor_equal_oriented(a, b)` and -1 otherwise, for the pairs of
/// neighbouring shells of `colors` (sharing two or more nodes). The walk
/// gives a seed its own sign and every other shell n it reaches the sign
/// r(q, n) times that of the shell q it was reached from. If r is symmetric
/// on the region's pairs and some signing x of the region satisfies
/// x(n) = r(m, n) x(m) on every one of them, then x scaled to the seed's
/// sign satisfies it too, in particular along each step the walk takes; by
/// induction along the walk, the walk's signs are exactly that x, whichever
/// order it takes. The region the walk reaches from a seed is the seed's
/// connected part among the shells of `colors` in either case, and a walk
/// never leaves it, so regions are independent of each other.
///
/// So the pass joins the shells of each region with a union-find that
/// carries each shell's sign relative to its region's root, checking every
/// neighbouring pair both ways, and leaves a region to the walk when one of
/// its pairs is not symmetric, closes a loop with a sign flip (a band
/// twisted once, three shells on one edge), or is not decided by the
/// boundary scan (the walk would try the stored node order or raise an
/// error there). Seeds are chosen as the walk chooses them, from the same
/// candidates in the same order. It gives up on the whole mesh at a colour
/// other than 1, a shell whose node neighbours are not exactly its nodes
/// once each, a quadratic shell of odd node count, or a disagreement
/// between the shell test of the seed search and the neighbour search's
/// type set. Only the order in which the signs enter their map differs from
/// the walk's.
///
/// This form writes the signs into `signs` (a `SignMap` or a `SignVector`
/// sized to the graph) and returns the number of seeds; off the regular
/// path it returns nothing and has written nothing.
template <typename Graph, typename Colors, typename Signs, typename Centres = RawCentres>
std::optional<int> sign_by_regions(const Graph& graph_, Colors& colors, const orvo::linalg::Vector3& point,
                                   const orvo::linalg::Vector3& direction, Signs& signs,
                                   std::size_t* walked = nullptr, const Centres& centres = {}) {
  const auto types = LayeredShell::types();
  constexpr std::uint32_t none = VertexIndex::none;
  // Shell index or node index per vertex, about as many nodes as shells.
  // Made for each call and not kept per thread: a model of many sets must
  // not keep a copy per thread.
  VertexIndex slots(num_vertices(graph_), 2 * colors.size());
  std::uint32_t* const by_vertex = slots.table();

  // The shells of `colors` with their boundary cycles, flat, each node by
  // its index among the cycles' nodes (in the order first met): the scans
  // only compare nodes, and the indices take half the room of vertices.
  // The shells at each node are counted on the way.
  std::vector<std::uint64_t> shells;
  std::vector<std::uint32_t> cycle_begin;
  std::vector<std::uint32_t> cycle_node;
  std::vector<std::uint32_t> at_node_begin{0, 0};
  // About a node per shell in a mesh of linear quadrilaterals, a little over.
  at_node_begin.reserve(colors.size() + colors.size() / 4 + 2);
  const auto node_index = [&](std::uint64_t v) {
    std::uint32_t& slot = by_vertex != nullptr ? by_vertex[v] : slots[v];
    if (slot == none) {
      slot = static_cast<std::uint32_t>(at_node_begin.size() - 1);
      at_node_begin.push_back(0);
    }
    ++at_node_begin[slot + 1];
    return slot;
  };
  // The shells and their nodes are read on the team (`shell_cycles`); the
  // nodes are numbered here, in the order a single pass meets them. An
  // element of another colour ends the pass where it stands.
  std::vector<ShellCycles> blocks;
  bool coloured = false;
  {
    // Written in place: a call per element to append costs more here.
    std::vector<std::uint64_t> listed(colors.size());
    std::size_t count = 0;
    for (const auto& [el, color] : colors) {
      if (color != 1) {
        coloured = true;
        break;
      }
      listed[count++] = el;
    }
    listed.resize(count);
    blocks = shell_cycles(graph_, listed);
  }
  // The first block that stopped early stops the pass as a single pass would.
  for (const auto& block : blocks) {
    if (block.failure) std::rethrow_exception(block.failure);
    if (block.off_path) return std::nullopt;
  }
  if (coloured) return std::nullopt;
  // The lists are sized from the blocks and written in place: their room
  // is asked for once, whatever the shells' node counts.
  {
    std::size_t shell_count = 0, node_count = 0;
    for (const auto& block : blocks) {
      shell_count += block.shells.size();
      node_count += block.cycle_node.size();
    }
    shells.resize(shell_count);
    cycle_begin.resize(shell_count + 1);
    cycle_node.resize(node_count);
  }
  {
    std::uint32_t i = 0, at = 0;
    cycle_begin[0] = 0;
    for (auto& block : blocks) {
      std::size_t c = 0;
      for (std::size_t k = 0; k < block.shells.size(); ++k, ++i) {
        const std::uint64_t el = block.shells[k];
        (by_vertex != nullptr ? by_vertex[el] : slots[el]) = i;
        shells[i] = el;
        for (const std::size_t end = c + block.cycle_size[k]; c < end; ++c)
          cycle_node[at++] = node_index(block.cycle_node[c]);
        cycle_begin[i + 1] = at;
      }
      // Each block's room goes once numbered.
      block = ShellCycles{};
    }
  }
  const auto n = static_cast<std::uint32_t>(shells.size());

  // The shells at each node, in shell order: placed by blocks of shells on
  // the team, then each node's few shells put in order (a shell is at a
  // node once, so the order is the single pass's).
  for (std::size_t k = 1; k < at_node_begin.size(); ++k) at_node_begin[k] += at_node_begin[k - 1];
  std::vector<std::uint32_t> at_node(cycle_node.size());
  {
    constexpr std::uint32_t block = 4096;
    std::vector<std::uint32_t> fill(at_node_begin.begin(), at_node_begin.end() - 1);
    const long shell_blocks = static_cast<long>((n + block - 1) / block);
#ifdef _OPENMP
#pragma omp taskloop default(shared) grainsize(1)
#endif
    for (long b = 0; b < shell_blocks; ++b) {
      const auto first = static_cast<std::uint32_t>(b) * block, last = std::min(n, first + block);
      for (std::uint32_t i = first; i < last; ++i)
        for (std::uint32_t c = cycle_begin[i]; c < cycle_begin[i + 1]; ++c)
          at_node[std::atomic_ref<std::uint32_t>(fill[cycle_node[c]]).fetch_add(1, std::memory_order_relaxed)] = i;
    }
    const std::size_t node_count = at_node_begin.size() - 1;
    const long node_blocks = static_cast<long>((node_count + block - 1) / block);
#ifdef _OPENMP
#pragma omp taskloop default(shared) grainsize(1)
#endif
    for (long b = 0; b < node_blocks; ++b) {
      const std::size_t first = static_cast<std::size_t>(b) * block, last = std::min(node_count, first + block);
      for (std::size_t v = first; v < last; ++v)
        std::sort(at_node.begin() + at_node_begin[v], at_node.begin() + at_node_begin[v + 1]);
    }
  }

  // The neighbouring pairs and their scans are found for blocks of shells
  // on the team, and joined below in shell order and, for each shell, in
  // the order its later neighbours are first met along its cycle: the order
  // a single pass meets them, so the union-find ends the same.
  std::vector<std::vector<NeighbourPair>> pairs = neighbour_pairs(cycle_begin, cycle_node, at_node_begin, at_node, n);
  // The node lists are done with: their memory goes before the signs' comes.
  std::vector<std::uint32_t>().swap(cycle_begin);
  std::vector<std::uint32_t>().swap(at_node);
  std::vector<std::uint32_t>().swap(cycle_node);
  std::vector<std::uint32_t>().swap(at_node_begin);

  // Each shell's parent and whether its sign is opposite to the parent's;
  // a root is its own parent and has no flip.
  std::vector<std::uint32_t> parent(n);
  std::vector<std::uint8_t> flip(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](std::uint32_t i) {
    std::uint32_t root = i;
    std::uint8_t f = 0;
    while (parent[root] != root) {
      f ^= flip[root];
      root = parent[root];
    }
    // Each shell on the way now hangs from the root with its flip to it.
    while (parent[i] != root) {
      const std::uint32_t up = parent[i];
      const std::uint8_t rest = f ^ flip[i];
      parent[i] = root;
      flip[i] = f;
      f = rest;
      i = up;
    }
    return root;
  };
  std::vector<std::uint32_t> to_walk;  // a shell of each region left to the walk

  for (const auto& block : pairs)
    for (const auto& [i, j, decided, reversed] : block) {
      const std::uint32_t ri = find(i), rj = find(j);
      const std::uint8_t fi = flip[i], fj = flip[j];
      if (ri != rj) {
        parent[rj] = ri;
        flip[rj] = fi ^ fj ^ reversed;
      }
      if (!decided || (ri == rj && (fi ^ fj) != reversed)) to_walk.push_back(i);
    }
  std::vector<std::vector<NeighbourPair>>().swap(pairs);

  std::vector<std::uint32_t> root(n), region_begin(n + 1, 0), region(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    root[i] = find(i);
    ++region_begin[root[i] + 1];
  }
  for (std::uint32_t k = 1; k <= n; ++k) region_begin[k] += region_begin[k - 1];
  {
    std::vector<std::uint32_t> fill(region_begin.begin(), region_begin.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) region[fill[root[i]]++] = i;
  }
  std::vector<std::uint8_t> walk(n, 0);  // by root
  for (const auto i : to_walk) walk[root[i]] = 1;

  if constexpr (std::is_same_v<Signs, SignMap>) signs.reserve(n);
  std::size_t walks = 0;
  const int seeds = seed_regions(graph_, colors, point, direction, centres, [&](std::uint64_t seed, int sign) {
    const std::uint32_t s = slots.find(seed);
    const std::uint32_t r = root[s];
    if (walk[r] != 0) {
      ++walks;
      walk_region(graph_, colors, signs, seed, sign, types);
      return;
    }
    const int sign_at_root = flip[s] == 0 ? sign : -sign;
    for (std::uint32_t k = region_begin[r]; k < region_begin[r + 1]; ++k) {
      const std::uint32_t i = region[k];
      signs[shells[i]] = flip[i] == 0 ? sign_at_root : -sign_at_root;
      *color_slot(colors, shells[i]) = 3;
    }
  });
  if (walked != nullptr) *walked = walks;
  return seeds;
}

/// `sign_by_regions` into a new map.
template <typename Graph>
std::optional<std::pair<SignMap, int>> orientations_by_regions(const Graph& graph_, ColorMap& colors,
                                                               const orvo::linalg::Vector3& point,
                                                               const orvo::linalg::Vector3& direction,
                                                               std::size_t* walked = nullptr) {
  SignMap signs;
  const auto seeds = sign_by_regions(graph_, colors, point, direction, signs, walked);
  if (!seeds) return std::nullopt;
  return std::pair<SignMap, int>{std::move(signs), *seeds};
}

inline void check_orientation_direction(const orvo::linalg::Vector3& direction) {
  if (direction[0] == 0.0 && direction[1] == 0.0 && direction[2] == 0.0)
    ORVO_RUNTIME_ERROR("Orientation direction has to be different from (0.0, 0.0, 0.0)!");
}

/// `calculate_orientations` into a `SignVector` of the graph's size, all
/// 0 on entry, or an empty `SignTable`; returns the number of seeds.
/// `centres` as for `seed_regions`.
template <typename Graph, typename Colors, typename Signs, typename Centres = RawCentres>
int sign_elements(const Graph& graph_, Colors& colors, const orvo::linalg::Vector3& point,
                  const orvo::linalg::Vector3& direction, Signs& signs, const Centres& centres = {}) {
  check_orientation_direction(direction);
  if (const auto seeds = sign_by_regions(graph_, colors, point, direction, signs, nullptr, centres)) return *seeds;
  return sign_by_walk(graph_, colors, point, direction, signs, centres);
}

}  // namespace detail

/// Signs every element of `colors` (all colour 1 on entry) from seeds: the
/// layered shell of the unreached ones nearest to `point` takes +1 when its
/// normal has a positive component along `direction`, and the sign spreads
/// breadth-first to the shells sharing two nodes with a signed one, flipped
/// across numbering reversals. Returns the signs and the number of seeds
/// (one per separately reached region). Where the order of the spreading
/// cannot change a sign, the signs are found without it.
template <typename Graph>
std::pair<SignMap, int> calculate_orientations(const Graph& graph_, ColorMap& colors,
                                               const orvo::linalg::Vector3& point,
                                               const orvo::linalg::Vector3& direction) {
  detail::check_orientation_direction(direction);
  if (auto signed_by_regions = detail::orientations_by_regions(graph_, colors, point, direction))
    return std::move(*signed_by_regions);
  return detail::orientations_by_walk(graph_, colors, point, direction);
}

/// Walks the elements breadth-first over their shared edges, from the first
/// remaining element of each region, and compares each newly reached element
/// with the one it was reached from: alike oriented neighbours must carry
/// equal flags, reversed ones different flags. Only these tree edges are
/// compared. A flag missing from `not_reversed` raises `std::out_of_range`.
template <typename Graph>
bool analyze_orientations(const Graph& graph_, boost::unordered_set<std::uint64_t> elements,
                          const boost::unordered_map<std::uint64_t, bool>& not_reversed) {
  ORVO_LOG(debug) << "   - Analyze_orientations of " << elements.size() << " elements.";
  if (elements.size() < 2) return true;
  const std::vector<std::uint64_t> range(elements.begin(), elements.end());
  mesh_utils::ElementConnectivityGraph connectivity;
  mesh_utils::VertexMap local;
  mesh_utils::collect_element_connectivity(graph_, range, connectivity, local);

  std::vector<std::uint64_t> frontier, next;
  while (!elements.empty()) {
    const std::uint64_t start = *elements.begin();
    elements.erase(elements.begin());
    frontier.assign(1, start);
    while (!frontier.empty()) {
      next.clear();
      for (const auto e : frontier) {
        for (auto [it, end] = adjacent_vertices(local.at(e), connectivity); it != end; ++it) {
          const std::uint64_t f = connectivity[*it];
          if (elements.count(f) == 0) continue;
          const bool alike = element::is_neighbor_equal_oriented(graph_, e, f);
          if ((not_reversed.at(e) == not_reversed.at(f)) != alike) return false;
          elements.erase(f);
          next.push_back(f);
        }
      }
      frontier.swap(next);
    }
  }
  return true;
}

namespace detail {

/// The orientation digit of a set-element link: the tens digit of its state
/// word (1 along the normal, 2 reversed, otherwise not set).
inline unsigned orientation_digit(std::uint64_t state_word) { return state_word / 10 % 10; }

/// The state word of the set's first link to `el` (0 without one).
template <typename Graph>
std::uint64_t first_link_state(const Graph& graph_, std::uint64_t set_vd, std::uint64_t el) {
  const auto [edge, found] = element_edge(graph_, set_vd, el);
  return found ? graph_[edge].state_word : 0;
}

template <typename Graph>
std::set<std::uint64_t> nodes_of(const Graph& graph_, const boost::unordered_set<std::uint64_t>& elements) {
  std::set<std::uint64_t> nodes;
  std::vector<std::uint64_t> element_nodes;
  for (const auto el : elements) {
    element::all_nodes(graph_, el, element_nodes);
    nodes.insert(element_nodes.begin(), element_nodes.end());
  }
  return nodes;
}

}  // namespace detail

/// True when the two sets orient the shells around their common nodes alike.
template <typename Graph>
bool check_orientations(const Graph& graph_, std::uint64_t oss_1_vd_, std::uint64_t oss_2_vd_) {
  ORVO_ASSERT_TEXT(graph_[oss_1_vd_].template is<OrientedSelectionSet>(),
                   "graph_[oss_1_vd_].template is<OrientedSelectionSet>()",
                   "check_orientation: Provided vertex is not an Oriented Selection Set!");
  ORVO_ASSERT_TEXT(graph_[oss_2_vd_].template is<OrientedSelectionSet>(),
                   "graph_[oss_2_vd_].template is<OrientedSelectionSet>()",
                   "check_orientation: Provided vertex is not an Oriented Selection Set!");
  ORVO_LOG(debug) << "  Check orientations between "
                  << graph_[oss_1_vd_].template get_raw<OrientedSelectionSet>()->id() << " and "
                  << graph_[oss_2_vd_].template get_raw<OrientedSelectionSet>()->id();
  if (oss_1_vd_ == oss_2_vd_) return true;

  boost::unordered_set<std::uint64_t> in_a, in_b;
  graph::adjacent_layered_elements(graph_, oss_1_vd_, std::inserter(in_a, in_a.end()));
  graph::adjacent_layered_elements(graph_, oss_2_vd_, std::inserter(in_b, in_b.end()));
  const auto nodes_a = detail::nodes_of(graph_, in_a);
  const auto nodes_b = detail::nodes_of(graph_, in_b);
  std::vector<std::uint64_t> common;
  std::set_intersection(nodes_a.begin(), nodes_a.end(), nodes_b.begin(), nodes_b.end(),
                        std::back_inserter(common));
  ORVO_LOG(debug) << "  - Found " << common.size() << " common nodes.";

  boost::unordered_set<std::uint64_t> analysed;
  boost::unordered_map<std::uint64_t, bool> not_reversed;
  for (const auto node : common)
    for (const auto el : mesh_utils::elements_from_node(graph_, node)) {
      std::uint64_t set_vd = null_vertex;
      if (in_a.count(el) != 0)
        set_vd = oss_1_vd_;
      else if (in_b.count(el) != 0)
        set_vd = oss_2_vd_;
      else
        continue;
      not_reversed[el] = detail::orientation_digit(detail::first_link_state(graph_, set_vd, el)) != 2;
      analysed.insert(el);
    }
  return analyze_orientations(graph_, std::move(analysed), not_reversed);
}

/// Per listed node the mean orientation of the listed elements around it,
/// combined by `offset::calculate_offset_vector` and scaled by its factor.
/// Orientations come from the type-22 links of `sets`, a later set taking
/// over an element. A listed element without one raises `std::out_of_range`;
/// a node whose value is not finite raises the runtime error naming the
/// first such node met.
template <typename Graph>
boost::unordered_map<std::size_t, orvo::linalg::Vector3> nodal_orientation_map(
    const Graph& graph_, std::vector<std::size_t> sets, const std::vector<std::size_t>& nodes,
    const std::vector<std::size_t>& elements) {
  using orvo::linalg::Vector3;
  ORVO_LOG(debug) << "nodal_orientation_map: #nodes = " << nodes.size();
  boost::unordered_map<std::size_t, Vector3> orientations;
  for (const auto oss : sets)
    for (auto [e, end] = out_edges(oss, graph_); e != end; ++e)
      if (graph_[*e].type() == edge_base::OSS_ELEMENT)
        orientations[target(*e, graph_)] =
            graph_[*e].template get_raw<ElemWiseOssInformation>()->element_orientation();
  std::vector<std::size_t>().swap(sets);

  struct Contributions {
    std::vector<Vector3> directions;
    std::vector<double> weights;
  };
  // Both maps hold every listed node before the loop, whose iterations only
  // read them and overwrite their own node's value: nothing is inserted there.
  boost::unordered_map<std::size_t, Vector3> result;
  boost::unordered_map<std::size_t, Contributions> contributions;
  result.reserve(nodes.size());
  contributions.reserve(nodes.size());
  for (const auto node : nodes) {
    result.emplace(node, Vector3::Zero());
    contributions.emplace(node, Contributions{});
  }
  std::vector<std::uint64_t> element_nodes;
  for (const auto el : elements) {
    const Vector3& orientation = orientations.at(el);
    element::all_nodes(graph_, el, element_nodes);
    for (const auto node : element_nodes) {
      auto& list = contributions[node];
      list.directions.push_back(orientation);
      list.weights.push_back(1.0);
    }
  }

  std::string error;
  const long n_nodes = static_cast<long>(nodes.size());
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
  for (long i = 0; i < n_nodes; ++i) {
    const std::size_t node = nodes[static_cast<std::size_t>(i)];
    std::string failure;
    try {
      const Contributions& list = contributions.find(node)->second;
      const auto [v, length] = offset::calculate_offset_vector(list.directions, list.weights);
      Vector3& value = result.find(node)->second;
      value = v / v.norm() * length;
      if (!std::isfinite(value.sum()))
        failure = "Nodal orientation is not defined at " +
                  orvo::linalg::format_vector(graph_[node].template get_raw<Node>()->coordinates()) + ".";
    } catch (const std::exception& e) {
      // Nothing may leave a parallel region; the first text is raised after it.
      failure = e.what();
    }
    if (!failure.empty()) {
#ifdef _OPENMP
#pragma omp critical
#endif
      {
        if (error.empty()) error = failure;
      }
    }
  }
  if (!error.empty()) ORVO_RUNTIME_ERROR(error);
  return result;
}

}  // namespace tamrel::csm::oriented_selection_set
