#include "net.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <Eigen/Dense>
#include <Eigen/Geometry>

namespace tamrel::draping::detail {

namespace {

constexpr double pi = 3.14159265358979323846;

std::uint64_t key(int i, int j) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) | static_cast<std::uint32_t>(j);
}

/// The direction slot of a net step (di, dj), one of them 0.
int slot(int di, int dj) { return di > 0 ? 0 : dj > 0 ? 1 : di < 0 ? 2 : 3; }

Vector3 in_plane(const Vector3& v, const Vector3& n) { return v - v.dot(n) * n; }

bool same_bits(const Vector3& a, const Vector3& b) { return std::memcmp(a.data(), b.data(), sizeof(double) * 3) == 0; }

std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

/// `Eigen::Quaterniond::FromTwoVectors(a, b)` given also `a.normalized()`
/// and `b.normalized()`: the same operations, to the bit, without
/// normalising a vector again for every pair it is in.
Eigen::Quaterniond between(const Vector3& a_unit, const Vector3& b_unit, const Vector3& a, const Vector3& b) {
  const double c = b_unit.dot(a_unit);
  // Nearly opposite: the general routine finds the axis.
  if (c < -1.0 + Eigen::NumTraits<double>::dummy_precision()) return Eigen::Quaterniond::FromTwoVectors(a, b);
  const Vector3 axis = a_unit.cross(b_unit);
  const double s = std::sqrt((1.0 + c) * 2.0);
  const double invs = 1.0 / s;
  Eigen::Quaterniond q;
  q.vec() = axis * invs;
  q.w() = s * 0.5;
  return q;
}

/// The node's tangents along the warp (+i) and the weft (+j): the unit sum
/// of its edges' directions, the edges behind it reversed.
std::pair<Vector3, Vector3> tangents(const NetNode& n) {
  Vector3 warp = Vector3::Zero(), weft = Vector3::Zero();
  if (n.length[0] > 0.0) warp += n.direction[0];
  if (n.length[2] > 0.0) warp -= n.direction[2];
  if (n.length[1] > 0.0) weft += n.direction[1];
  if (n.length[3] > 0.0) weft -= n.direction[3];
  return {warp.norm() > 0.0 ? Vector3(warp.normalized()) : warp, weft.norm() > 0.0 ? Vector3(weft.normalized()) : weft};
}

/// Sorts net indices ascending. They span a range about as wide as the
/// square root of their count: two stable counting passes (by the second
/// index, then by the first) beat a comparison sort, which took a few
/// percent of a whole draping. A sparse spread falls back on the sort.
void sort_pairs(std::vector<std::pair<int, int>>& pairs) {
  if (pairs.size() < 64) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  int low[2] = {pairs.front().first, pairs.front().second}, high[2] = {low[0], low[1]};
  for (const auto& [i, j] : pairs) {
    low[0] = std::min(low[0], i);
    high[0] = std::max(high[0], i);
    low[1] = std::min(low[1], j);
    high[1] = std::max(high[1], j);
  }
  const auto span = [&](int axis) { return static_cast<std::int64_t>(high[axis]) - low[axis] + 1; };
  const auto limit = static_cast<std::int64_t>(4 * pairs.size());
  if (span(0) > limit || span(1) > limit) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  std::vector<std::pair<int, int>> other(pairs.size());
  std::vector<std::size_t> start;
  auto pass = [&](const std::vector<std::pair<int, int>>& from, std::vector<std::pair<int, int>>& to, int axis) {
    auto at = [&](const std::pair<int, int>& x) {
      return static_cast<std::size_t>((axis == 0 ? x.first : x.second) - low[axis]);
    };
    start.assign(static_cast<std::size_t>(span(axis)) + 1, 0);
    for (const auto& x : from) ++start[at(x) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    for (const auto& x : from) to[start[at(x)]++] = x;
  };
  pass(pairs, other, 1);
  pass(other, pairs, 0);
}

/// Where a point lies in a cell: bilinear coordinates (s, t) of the cell
/// (i, j)..(i+1, j+1), and how far outside [0, 1]^2 they are.
struct Place {
  int i = 0, j = 0;
  double s = 0.0, t = 0.0, outside = std::numeric_limits<double>::infinity();
  bool found = false;
};

/// Space cubes (and the node blocks of a sparse net) by a 64-bit key: open
/// addressing in one flat array, so the hot path neither allocates nor
/// chases pointers.
class FlatIndex {
 public:
  static constexpr std::int64_t absent = std::numeric_limits<std::int64_t>::min();

  std::int64_t find(std::uint64_t key) const {
    if (slots_.empty()) return absent;
    for (std::size_t at = home(key);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.value == absent || slot.key == key) return slot.value;
    }
  }
  bool contains(std::uint64_t key) const { return find(key) != absent; }
  /// The value of `key`, which gets `value` if it has none yet.
  std::int64_t find_or_add(std::uint64_t key, std::int64_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    for (std::size_t at = home(key);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.key == key && slot.value != absent) return slot.value;
      if (slot.value == absent) {
        slot = {key, value};
        ++used_;
        return value;
      }
    }
  }
  void set(std::uint64_t key, std::int64_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    for (std::size_t at = home(key);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.value == absent) {
        slot = {key, value};
        ++used_;
        return;
      }
      if (slot.key == key) {
        slot.value = value;
        return;
      }
    }
  }
  void reserve(std::size_t n) {
    // One table of the final size: growing to it step by step would write
    // every smaller table on the way.
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while (2 * n > size) size *= 2;
    if (size > slots_.size()) rehash(size);
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::int64_t value = absent;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0, used_ = 0, shift_ = 64;

  // Keys differing in their low 3 bits only (neighbouring cubes along z,
  // neighbouring node blocks along j) start next to each other, so a
  // look-up of neighbours mostly stays in one cache line. Longer runs of
  // neighbours would fill runs of slots as long, and with linear probing
  // any key whose home fell inside one would walk to its end.
  std::size_t home(std::uint64_t key) const {
    const std::uint64_t spread = ((key >> 3) * 0x9E3779B97F4A7C15ull) >> shift_;
    return static_cast<std::size_t>(spread + (key & 7)) & mask_;
  }
  void grow() { rehash(slots_.empty() ? 64 : 2 * slots_.size()); }
  void rehash(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - static_cast<std::size_t>(std::countr_zero(size));
    used_ = 0;
    for (const Slot& slot : old)
      if (slot.value != absent) set(slot.key, slot.value);
  }
};

/// Net nodes by their indices (i, j): blocks of 8 x 8 indices, so that the
/// corners and neighbours a cell reads mostly share a block (a hashed key
/// per node sent each look-up to its own cache line), found through a
/// directory of blocks: a dense table over the net's index range where that
/// range is compact, a hash of the block's indices where it is not (a long
/// thin part). Values are node indices, `barred` or `absent`.
class NodeIndex {
 public:
  static constexpr std::int32_t absent = std::numeric_limits<std::int32_t>::min();

  /// Indices run within [-reach, reach]; about `expected` of them are set.
  void prepare(int reach, std::size_t expected) {
    low_ = -((reach + 8) / 8);
    side_ = 2 * static_cast<std::uint64_t>(-low_) + 1;
    dense_ = side_ * side_ <= expected + 4096;
    if (dense_) directory_.assign(side_ * side_, -1);
    values_.reserve(64 * (expected / 32 + 64));
  }
  std::int64_t find(int i, int j) const {
    const std::int32_t block = block_of(i >> 3, j >> 3);
    return block < 0 ? absent : values_[64 * static_cast<std::size_t>(block) + 8 * (i & 7) + (j & 7)];
  }
  void set(int i, int j, std::int64_t value) {
    std::int32_t block = block_of(i >> 3, j >> 3);
    if (block < 0) {
      const std::uint64_t a = row(i >> 3), b = row(j >> 3);
      if (a >= side_ || b >= side_) throw std::logic_error("net index out of its range");
      block = static_cast<std::int32_t>(values_.size() / 64);
      values_.resize(values_.size() + 64, absent);
      if (dense_)
        directory_[a * side_ + b] = block;
      else
        blocks_.set(key(i >> 3, j >> 3), block);
    }
    values_[64 * static_cast<std::size_t>(block) + 8 * (i & 7) + (j & 7)] = static_cast<std::int32_t>(value);
  }

 private:
  std::int64_t low_ = 0;   // the lowest block index along either axis
  std::uint64_t side_ = 0;  // blocks along either axis
  bool dense_ = false;
  std::vector<std::int32_t> directory_;  // dense: block number by block indices, or -1
  FlatIndex blocks_;                     // otherwise
  std::vector<std::int32_t> values_;     // 64 per block, i major
  // A block index's row of the directory; past its end when out of range
  // (below the lowest one it wraps round to a huge value).
  std::uint64_t row(int b) const { return static_cast<std::uint64_t>(b - low_); }
  std::int32_t block_of(int bi, int bj) const {
    if (dense_) {
      const std::uint64_t a = row(bi), b = row(bj);
      return a < side_ && b < side_ ? directory_[a * side_ + b] : -1;
    }
    const std::int64_t b = blocks_.find(key(bi, bj));
    return b < 0 ? -1 : static_cast<std::int32_t>(b);
  }
};

class Net {
 public:
  Net(const io::DrapingInputData& input, const NetLimits& limits, Surface& surface)
      : input_(input), limits_(limits), surface_(surface), h_(input.mesh_size) {
    double sum = 0.0;
    for (const double k : input.coefficients) sum += k;
    for (std::size_t q = 0; q < 3; ++q) k_[q] = input.coefficients[q] / sum;
    classic_ = input.coefficients[1] == 0.0 && input.coefficients[2] == 0.0;
    sin_limit_ = std::sin(limits.shear_limit_deg * pi / 180.0);
    // Nodes: a cell sheared to the limit covers sin(10 deg) h^2 of the
    // surface and its skirt, and a net wrapping round a closed surface
    // would go on for ever; this bound ends it.
    // The mesh's area, summed in facet order, then the skirt's.
    double area = surface.area;
    for (std::size_t k = surface.mesh_facets; k < surface.facets.size(); ++k) {
      const Facet& f = surface.facets[k];
      area += 0.5 * (surface.points[f.v[1]] - surface.points[f.v[0]]).cross(surface.points[f.v[2]] - surface.points[f.v[0]]).norm();
    }
    budget_ = static_cast<std::size_t>(std::min(6.0 * area / (h_ * h_), 4.0 * limits.max_cells)) + 1024;
    // About one node per h x h of the surface and its skirt.
    const std::size_t expected = std::min(budget_, static_cast<std::size_t>(std::min(1.25 * area / (h_ * h_), 1e8)) + 1024);
    nodes_.reserve(expected);
    start_vertex_.reserve(expected);
    // No net line needs more steps than twice the surface's extent: on a
    // closed surface a generator would otherwise go round and round.
    Vector3 low = surface.points.front(), high = low;
    for (const Vector3& x : surface.points) {
      low = low.cwiseMin(x);
      high = high.cwiseMax(x);
    }
    reach_ = static_cast<int>(std::min(2.0 * (high - low).norm() / h_, 1e6)) + 4;
    index_.prepare(reach_ + 1, expected);
  }

  void seed(std::size_t facet, const Vector3& point, const Vector3& u) {
    NetNode s;
    s.position = point;
    s.facet = facet;
    const Vector3 n = surface_.facets[facet].normal;
    const Vector3 v = n.cross(u);
    const Vector3 chart[4] = {u, v, -u, -v};
    // The four generators leave the seed a quarter of the angle about it apart.
    std::size_t start_facet[4] = {facet, facet, facet, facet};
    Vector3 start[4] = {u, v, -u, -v};
    if (const long vertex = surface_.vertex_at(facet, point); vertex >= 0) {
      const Surface::Fan fan = surface_.fan(static_cast<std::size_t>(vertex), facet);
      if (fan.closed) {
        const double at = surface_.fan_angle(fan, static_cast<std::size_t>(vertex), facet, u);
        for (int q = 0; q < 4; ++q) {
          const auto [f, d] = surface_.fan_direction(fan, static_cast<std::size_t>(vertex), at + 0.25 * q * fan.total);
          start_facet[q] = f;
          start[q] = d;
        }
      }
    }
    for (int q = 0; q < 4; ++q) s.direction[q] = chart[q];
    add(s);
    for (int q = 0; q < 4; ++q) generator(q, start_facet[q], start[q]);
  }

  void grow() {
    const int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (const auto& [si, sj] : signs) {
      int reach = std::max(generator_length_[si > 0 ? 0 : 2], 1);
      for (int b = 0;; ++b) {
        bool any = false;
        for (int a = 0; a <= reach; ++a) {
          const int i = si * a, j = sj * b;
          // The corners found here are handed on, not looked up again.
          const std::int64_t at_o = index_.find(i, j);
          if (at_o < 0) continue;
          std::int64_t at_p = index_.find(i + si, j);
          if (at_p < 0) {
            if (!extend(i, j, si, 0)) continue;
            at_p = index_.find(i + si, j);
          }
          std::int64_t at_q = index_.find(i, j + sj);
          if (at_q < 0) {
            if (!extend(i, j, 0, sj)) continue;
            at_q = index_.find(i, j + sj);
          }
          if (build(i, j, i + si, j + sj, index_.find(i + si, j + sj), at_o, at_p, at_q)) {
            any = true;
            reach = std::max(reach, a + 2);
          }
        }
        if (!any) break;
      }
    }
    complete();
  }

  /// A net line that ends on the mesh before the generators' span does
  /// (the part beyond lies past a generator's end) goes on straight: its
  /// last edge continued by a path of length h, like a generator.
  bool extend(int i, int j, int di, int dj) {
    const int back = slot(-di, -dj), ahead = slot(di, dj);
    if (is_barred(i + di, j + dj) || nodes_.size() >= node_budget() || !within(i + di, j + dj)) return false;
    NetNode& o = node(i, j);
    if (o.length[back] <= 0.0) return false;
    const Vector3 d = -o.direction[back];
    const WalkEnd w = surface_.walk(o.facet, o.position, d, h_, 0.0, nullptr, start_vertex(o));
    if (!w.arrived || !w.point.allFinite()) return false;
    if (w.beyond) {
      set_barred(i + di, j + dj);
      return false;
    }
    NetNode p;
    p.i = i + di;
    p.j = j + dj;
    p.position = w.point;
    p.facet = w.facet;
    p.off = off_of(w);
    p.direction[back] = -w.direction;
    p.length[back] = h_;
    o.direction[ahead] = d;
    o.length[ahead] = h_;
    add(p);
    return true;
  }

  /// Any cell with three known corners gets its fourth (behind holes,
  /// around reentrant corners), until none is left.
  void complete() {
    std::vector<std::size_t> fresh(nodes_.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) fresh[k] = k;
    std::vector<std::pair<int, int>> candidates;  // cells by (j, i)
    while (!fresh.empty()) {
      candidates.clear();
      // The cells about the fresh nodes that lack a corner: a complete
      // cell stays complete, so only these can be built, in the same order.
      for (const std::size_t k : fresh) {
        const NetNode& n = nodes_[k];
        const int i = n.i, j = n.j;
        // A node's edge is only ever made with the node at its other end,
        // so the neighbours along its edges need no look-up.
        bool known[3][3];
        for (int di = -1; di <= 1; ++di)
          for (int dj = -1; dj <= 1; ++dj)
            known[di + 1][dj + 1] = (di == 0 && dj == 0) || ((di == 0 || dj == 0) && n.length[slot(di, dj)] > 0.0) ||
                                    has(i + di, j + dj);
        for (int di = -1; di <= 0; ++di)
          for (int dj = -1; dj <= 0; ++dj)
            if (!(known[di + 1][dj + 1] && known[di + 2][dj + 1] && known[di + 1][dj + 2] && known[di + 2][dj + 2]))
              candidates.push_back({j + dj, i + di});
      }
      sort_pairs(candidates);
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      const std::size_t before = nodes_.size();
      for (const auto& [cj, ci] : candidates) {
        int missing = 0, mi = 0, mj = 0;
        std::int64_t at[2][2];
        for (int di = 0; di <= 1; ++di)
          for (int dj = 0; dj <= 1; ++dj) {
            at[di][dj] = index_.find(ci + di, cj + dj);
            if (at[di][dj] < 0) {
              ++missing;
              mi = ci + di;
              mj = cj + dj;
            }
          }
        if (missing != 1) continue;
        const int oi = 2 * ci + 1 - mi, oj = 2 * cj + 1 - mj;
        build(oi, oj, mi, mj, at[mi - ci][mj - cj], at[oi - ci][oj - cj], at[mi - ci][oj - cj],
              at[oi - ci][mj - cj]);
      }
      fresh.clear();
      for (std::size_t k = before; k < nodes_.size(); ++k) fresh.push_back(k);
    }
  }

  NetResult finish();

 private:
  const io::DrapingInputData& input_;
  const NetLimits& limits_;
  Surface& surface_;
  double h_;
  double k_[3];
  bool classic_;
  double sin_limit_;
  std::vector<NetNode> nodes_;
  // The classic node's first walks laid flat (a net serves one thread).
  mutable WalkTrace trace_[2];
  // (i, j) -> the node's index in `nodes_`, or `barred` for a node never to
  // be built (beyond locked cells or the skirt).
  NodeIndex index_;
  static constexpr std::int64_t barred = -1;
  std::size_t locked_ = 0;
  int generator_length_[4] = {0, 0, 0, 0};  // nodes along +u, +v, -u, -v past the seed

  bool has(int i, int j) const { return index_.find(i, j) >= 0; }
  bool is_barred(int i, int j) const { return index_.find(i, j) == barred; }
  void set_barred(int i, int j) { index_.set(i, j, barred); }
  NetNode& node(int i, int j) { return nodes_[static_cast<std::size_t>(index_.find(i, j))]; }
  void add(const NetNode& n) {
    index_.set(n.i, n.j, static_cast<std::int64_t>(nodes_.size()));
    nodes_.push_back(n);
    start_vertex_.push_back(Surface::unknown_vertex);
  }
  // The mesh vertex each node lies on (or -1), found when a walk first
  // starts there: most nodes start two walks or more, each of which would
  // look for it again.
  mutable std::vector<std::int32_t> start_vertex_;
  long start_vertex(const NetNode& n) const {
    const std::size_t at = static_cast<std::size_t>(&n - nodes_.data());
    if (at >= start_vertex_.size()) return surface_.vertex_at(n.facet, n.position);
    std::int32_t& v = start_vertex_[at];
    if (v == Surface::unknown_vertex) v = static_cast<std::int32_t>(surface_.vertex_at(n.facet, n.position));
    return v;
  }
  std::size_t budget_ = 0;
  int reach_ = 0;
  bool within(int i, int j) const { return std::abs(i) <= reach_ && std::abs(j) <= reach_; }
  std::size_t node_budget() const { return budget_; }

  void generator(int q, std::size_t facet, Vector3 direction) {
    const int di = q == 0 ? 1 : q == 2 ? -1 : 0, dj = q == 1 ? 1 : q == 3 ? -1 : 0;
    Vector3 point = node(0, 0).position;
    for (int step = 1;; ++step) {
      if (nodes_.size() >= node_budget() || step > reach_) return;
      const WalkEnd w = surface_.walk(facet, point, direction, h_);
      if (!w.arrived || w.beyond || !w.point.allFinite()) return;
      NetNode n;
      n.i = di * step;
      n.j = dj * step;
      n.position = w.point;
      n.facet = w.facet;
      n.off = off_of(w);
      n.direction[slot(-di, -dj)] = -w.direction;
      n.length[slot(-di, -dj)] = h_;
      NetNode& previous = node(n.i - di, n.j - dj);
      if (step > 1) previous.direction[slot(di, dj)] = direction;
      previous.length[slot(di, dj)] = h_;
      add(n);
      generator_length_[q] = step;
      facet = w.facet;
      point = w.point;
      direction = w.direction;
    }
  }

  /// Carries directions at node `o` into the plane of node `p`, along the
  /// net edge between them: the rotation that lays the edge's direction at
  /// o onto its direction at p (reversed) and o's facet onto p's.
  Matrix3 carry(const NetNode& o, int so, const NetNode& p, int sp) const {
    return frame(-p.direction[sp], surface_.facets[p.facet].normal) *
           frame(o.direction[so], surface_.facets[o.facet].normal).transpose();
  }

  /// Builds node x = (xi, xj) of the cell whose corner opposite x is
  /// o = (oi, oj), with p = (xi, oj) and q = (oi, xj) its known neighbours.
  /// Returns whether x exists afterwards.
  /// `at_x`, `at_o`, `at_p` and `at_q` are what the index holds for the
  /// four corners: the callers have looked them up already.
  bool build(int oi, int oj, int xi, int xj, std::int64_t at_x, std::int64_t at_o, std::int64_t at_p,
             std::int64_t at_q) {
    // Nodes are added only at the end, so the indices hold throughout.
    if (at_x >= 0) return true;
    if (at_x == barred) return false;
    if (at_o < 0 || at_p < 0 || at_q < 0) return false;
    if (nodes_.size() >= node_budget() || !within(xi, xj)) return false;
    const NetNode& o = nodes_[static_cast<std::size_t>(at_o)];
    const NetNode& p = nodes_[static_cast<std::size_t>(at_p)];
    const NetNode& q = nodes_[static_cast<std::size_t>(at_q)];
    const int op = slot(xi - oi, 0), oq = slot(0, xj - oj);
    const int po = slot(oi - xi, 0), qo = slot(0, oj - xj);
    if (o.length[op] <= 0.0 || o.length[oq] <= 0.0 || p.length[po] <= 0.0 || q.length[qo] <= 0.0) return false;
    const Vector3 n = surface_.facets[o.facet].normal;
    const Vector3 dp = o.direction[op], dq = o.direction[oq];
    // The cell at o: shear beyond the limit locks it.
    if (std::abs(dp.dot(dq)) >= sin_limit_) return lock(xi, xj);
    // In o's plane: the known neighbours and the circles of radius h about
    // them; their intersection gives the first guess of the paths p->x, q->x.
    const Vector3 P = o.length[op] * dp, Q = o.length[oq] * dq;
    const Vector3 M = 0.5 * (P + Q);
    if (M.norm() <= 1e-12 * h_) return lock(xi, xj);
    const std::optional<Vector3> meeting = circles_meet(P, Q, n, h_, M);
    if (!meeting) return lock(xi, xj);
    const Vector3 X0 = *meeting;
    const Matrix3 to_p = carry(o, op, p, po), to_q = carry(o, oq, q, qo);
    const Vector3 np = surface_.facets[p.facet].normal, nq = surface_.facets[q.facet].normal;
    Vector3 ap = in_plane(to_p * (X0 - P), np).normalized(), aq = in_plane(to_q * (X0 - Q), nq).normalized();
    // The classic node: where the surface circles of radius h about p and q
    // meet, the ends of two paths of length h shot from p and q.
    Shot sp{ap, h_, {}}, sq{aq, h_, {}};
    if (!meet(p, q, sp, sq)) return sp.end.beyond || sq.end.beyond ? bar(xi, xj) : lock(xi, xj);
    if (!classic_ && !settle(p, q, sp, sq, slot(0, oj - xj), slot(oi - xi, 0)))
      return sp.end.beyond || sq.end.beyond ? bar(xi, xj) : lock(xi, xj);
    const WalkEnd& w = sp.end;
    if (w.beyond || sq.end.beyond) return bar(xi, xj);
    NetNode x;
    x.i = xi;
    x.j = xj;
    x.position = w.point;
    x.facet = w.facet;
    x.off = off_of(w);
    const Vector3 nx = surface_.facets[x.facet].normal;
    auto arriving = [&](const WalkEnd& end) {
      // A path ending in x's own facet needs no turn: the rotation between
      // equal normals has a zero axis and leaves the direction as it is,
      // to the bit (up to the sign of a zero).
      if (end.facet == x.facet) return in_plane(-end.direction, nx).normalized();
      return in_plane(Eigen::Quaterniond::FromTwoVectors(surface_.facets[end.facet].normal, nx) * (-end.direction), nx)
          .normalized();
    };
    const Vector3 to_p_at_x = arriving(w), to_q_at_x = arriving(sq.end);
    if (std::abs(to_p_at_x.dot(to_q_at_x)) >= sin_limit_) return lock(xi, xj);
    const int xp = slot(0, oj - xj), xq = slot(oi - xi, 0);
    x.direction[xp] = to_p_at_x;
    x.direction[xq] = to_q_at_x;
    x.length[xp] = classic_ ? h_ : sp.length;
    x.length[xq] = classic_ ? h_ : sq.length;
    NetNode& pm = nodes_[static_cast<std::size_t>(at_p)];
    NetNode& qm = nodes_[static_cast<std::size_t>(at_q)];
    const int px = slot(0, xj - oj), qx = slot(xi - oi, 0);
    pm.direction[px] = sp.direction;
    pm.length[px] = x.length[xp];
    qm.direction[qx] = sq.direction;
    qm.length[qx] = x.length[xq];
    if (!x.direction[xp].allFinite() || !x.direction[xq].allFinite() || !pm.direction[px].allFinite() ||
        !qm.direction[qx].allFinite())
      throw DrapingFailure("a non-finite direction arose in the net near cell (" + std::to_string(xi) + ", " +
                           std::to_string(xj) + ")");
    add(x);
    return true;
  }

  /// A path from a net node: its direction there, its length and its end.
  struct Shot {
    Vector3 direction;
    double length;
    WalkEnd end;
  };

  /// How close the ends `a` and `b` of the paths meeting at a classic node
  /// must come: 1e-13 h, or sixteen units of rounding of their coordinates
  /// where that is coarser (a fine net, or a part far from the origin).
  /// Below the rounding, Newton steps only move the ends about in the last
  /// bits until the step bound stops them. A node that settles afterwards
  /// (other coefficients) differentiates its paths' ends by finite
  /// differences, which magnify the last bits of the classic node it starts
  /// from: there the classic node keeps the 1e-13 h of old, and with it the
  /// settled results.
  double tolerance(const Vector3& a, const Vector3& b) const {
    if (!classic_) return 1e-13 * h_;
    const double size = std::max(a.cwiseAbs().maxCoeff(), b.cwiseAbs().maxCoeff());
    return std::max(1e-13 * h_, 16.0 * std::numeric_limits<double>::epsilon() * size);
  }

  WalkEnd fire(const NetNode& from, const Shot& shot) const {
    return surface_.walk(from.facet, from.position, shot.direction, shot.length, 0.0, nullptr, start_vertex(from));
  }

  /// Turns the directions of two shots of fixed length from p and q until
  /// their ends meet (Newton steps; the ends move sideways by the length
  /// times the turn). False when they do not.
  bool meet(const NetNode& p, const NetNode& q, Shot& sp, Shot& sq) const {
    const Vector3 np = surface_.facets[p.facet].normal, nq = surface_.facets[q.facet].normal;
    // The classic node keeps its first walks laid flat: where both end in
    // one facet, the circles meet in its plane exactly.
    WalkTrace* tp = classic_ ? &trace_[0] : nullptr;
    WalkTrace* tq = classic_ ? &trace_[1] : nullptr;
    sp.end = surface_.walk(p.facet, p.position, sp.direction, sp.length, 0.0, tp, start_vertex(p));
    sq.end = surface_.walk(q.facet, q.position, sq.direction, sq.length, 0.0, tq, start_vertex(q));
    for (int iteration = 0;; ++iteration) {
      if (!sp.end.arrived || !sq.end.arrived || !sp.end.point.allFinite() || !sq.end.point.allFinite()) return false;
      if (sp.end.beyond || sq.end.beyond) return false;
      const Vector3 r = sp.end.point - sq.end.point;
      if (r.norm() <= tolerance(sp.end.point, sq.end.point)) return true;
      if (iteration == 0 && classic_ && unfold(p, q, sp, sq)) return true;
      if (iteration == 12) return r.norm() <= 1e-9 * h_;
      Eigen::Matrix<double, 3, 2> J;
      J.col(0) = sp.length * surface_.facets[sp.end.facet].normal.cross(sp.end.direction);
      J.col(1) = -sq.length * surface_.facets[sq.end.facet].normal.cross(sq.end.direction);
      const Eigen::Matrix2d A = J.transpose() * J;
      if (!(std::abs(A.determinant()) > 1e-24 * h_ * h_ * h_ * h_)) return false;
      Eigen::Vector2d turn = -A.ldlt().solve(J.transpose() * r);
      if (!turn.allFinite()) return false;
      const double largest = turn.cwiseAbs().maxCoeff();
      if (largest > 0.5) turn *= 0.5 / largest;
      const Vector3 dp = sp.direction, dq = sq.direction;
      sp.direction = (std::cos(turn(0)) * sp.direction + std::sin(turn(0)) * np.cross(sp.direction)).normalized();
      sq.direction = (std::cos(turn(1)) * sq.direction + std::sin(turn(1)) * nq.cross(sq.direction)).normalized();
      // Near the end one path often keeps its direction to the last bit
      // while rounding moves the other: its walk would end where it did.
      if (!same_bits(sp.direction, dp)) sp.end = fire(p, sp);
      if (!same_bits(sq.direction, dq)) sq.end = fire(q, sq);
    }
  }

  /// The classic node from two walks of length h ending in one facet: laid
  /// flat along their own paths, p and q lie in its plane, where the
  /// circles of radius h about them meet. Taken when the turned paths cross
  /// the same facets as the walks (their traces hold), so that the node is
  /// where walks along them would end, without walking; false otherwise,
  /// leaving the shots as they were.
  bool unfold(const NetNode& p, const NetNode& q, Shot& sp, Shot& sq) const {
    if (!trace_[0].usable || !trace_[1].usable || sp.end.facet != sq.end.facet) return false;
    const Vector3 n = surface_.facets[sp.end.facet].normal;
    const Vector3 P = sp.end.point - sp.length * sp.end.direction, Q = sq.end.point - sq.length * sq.end.direction;
    // Near-coincident centres would leave the meeting point ill defined.
    if (!((Q - P).norm() > 2e-3 * h_)) return false;
    const std::optional<Vector3> meeting = circles_meet(P, Q, n, h_, sp.end.point + sq.end.point - (P + Q));
    if (!meeting) return false;
    const Vector3 X = *meeting;
    const Vector3 up = in_plane(X - P, n).normalized(), uq = in_plane(X - Q, n).normalized();
    // The turns of the paths, the same at their ends as at their starts.
    const double turn_p = std::atan2(sp.end.direction.cross(up).dot(n), sp.end.direction.dot(up));
    const double turn_q = std::atan2(sq.end.direction.cross(uq).dot(n), sq.end.direction.dot(uq));
    if (!std::isfinite(turn_p) || !std::isfinite(turn_q)) return false;
    if (!trace_[0].holds(sp.length * Eigen::Vector2d(std::cos(turn_p), std::sin(turn_p))) ||
        !trace_[1].holds(sq.length * Eigen::Vector2d(std::cos(turn_q), std::sin(turn_q))))
      return false;
    const Vector3 np = surface_.facets[p.facet].normal, nq = surface_.facets[q.facet].normal;
    sp.direction = (std::cos(turn_p) * sp.direction + std::sin(turn_p) * np.cross(sp.direction)).normalized();
    sq.direction = (std::cos(turn_q) * sq.direction + std::sin(turn_q) * nq.cross(sq.direction)).normalized();
    sp.end.point = X;
    sq.end.point = X;
    sp.end.direction = up;
    sq.end.direction = uq;
    return true;
  }

  /// Turns and stretches a shot from p until it ends at `target`.
  bool aim(const NetNode& p, const Vector3& target, Shot& s) const {
    const Vector3 np = surface_.facets[p.facet].normal;
    s.end = fire(p, s);
    for (int iteration = 0;; ++iteration) {
      if (!s.end.arrived || !s.end.point.allFinite()) return false;
      if (s.end.beyond) return false;
      const Vector3 r = s.end.point - target;
      if (r.norm() <= 1e-13 * h_) return true;
      if (iteration == 12) return r.norm() <= 1e-9 * h_;
      Eigen::Matrix<double, 3, 2> J;
      J.col(0) = s.length * surface_.facets[s.end.facet].normal.cross(s.end.direction);
      J.col(1) = s.end.direction;
      const Eigen::Matrix2d A = J.transpose() * J;
      if (!(std::abs(A.determinant()) > 1e-24 * h_ * h_)) return false;
      Eigen::Vector2d step = -A.ldlt().solve(J.transpose() * r);
      if (!step.allFinite()) return false;
      if (std::abs(step(0)) > 0.5) step *= 0.5 / std::abs(step(0));
      s.direction = (std::cos(step(0)) * s.direction + std::sin(step(0)) * np.cross(s.direction)).normalized();
      s.length = std::max(s.length + step(1), 0.05 * h_);
      s.end = fire(p, s);
    }
  }

  /// Beyond the skirt: not built, not locked.
  bool bar(int i, int j) {
    set_barred(i, j);
    return false;
  }

  double off_of(const WalkEnd& w) const { return surface_.facets[w.facet].skirt ? std::max(w.off_length, 1e-300) : 0.0; }

  bool lock(int i, int j) {
    set_barred(i, j);
    ++locked_;
    return false;
  }

  /// Moves the classic node to the minimum of the coefficients' energy by a
  /// few damped least-squares steps over the path from p (its turn and
  /// length), the path from q aimed at its end. Every term is measured on
  /// the surface: lengths along the paths, the shear at the node between
  /// the paths' ends, the turns at p and q between the line arriving there
  /// and the path leaving. False when a path does not arrive.
  bool settle(const NetNode& p, const NetNode& q, Shot& sp, Shot& sq, int p_back, int q_back) const {
    const Vector3 np = surface_.facets[p.facet].normal, nq = surface_.facets[q.facet].normal;
    const bool has_p_back = p.length[p_back] > 0.0, has_q_back = q.length[q_back] > 0.0;
    const Vector3 p_in = -p.direction[p_back], q_in = -q.direction[q_back];
    const double w0 = std::sqrt(k_[0]), w1 = std::sqrt(k_[1]), w2 = std::sqrt(k_[2]);
    using Residuals = Eigen::Matrix<double, 5, 1>;
    const Vector3 base = sp.direction;
    // (turn of the path from p off its classic direction, its length).
    auto evaluate = [&](const Eigen::Vector2d& v, Shot& a, Shot& b, Residuals& r) {
      a.direction = (std::cos(v(0)) * base + std::sin(v(0)) * np.cross(base)).normalized();
      a.length = v(1);
      a.end = fire(p, a);
      if (!a.end.arrived || !a.end.point.allFinite()) return false;
      if (!aim(q, a.end.point, b)) return false;
      const Vector3 nx = surface_.facets[a.end.facet].normal;
      const Vector3 back_q = Eigen::Quaterniond::FromTwoVectors(surface_.facets[b.end.facet].normal, nx) * b.end.direction;
      r(0) = w0 * (a.length - h_) / h_;
      r(1) = w0 * (b.length - h_) / h_;
      r(2) = w1 * a.end.direction.dot(back_q);
      r(3) = has_p_back ? w2 * p_in.cross(a.direction).dot(np) : 0.0;
      r(4) = has_q_back ? w2 * q_in.cross(b.direction).dot(nq) : 0.0;
      return r.allFinite();
    };
    Eigen::Vector2d v(0.0, sp.length);
    Residuals r;
    {
      Shot a = sp, b = sq;
      if (!evaluate(v, a, b, r)) return false;
    }
    // Where the classic node already is the minimum (a developable
    // surface), it stays exactly.
    if (r.cwiseAbs().maxCoeff() <= 1e-13) return true;
    double mu = 1e-3;
    const double dv[2] = {1e-7, 1e-7 * h_};
    for (int iteration = 0; iteration < 8; ++iteration) {
      Eigen::Matrix<double, 5, 2> J;
      for (int c = 0; c < 2; ++c) {
        Eigen::Vector2d moved = v;
        moved(c) += dv[c];
        Shot a = sp, b = sq;
        Residuals rc;
        if (!evaluate(moved, a, b, rc)) return iteration > 0;
        J.col(c) = (rc - r) / dv[c];
      }
      const Eigen::Matrix2d A = J.transpose() * J;
      const double scale = std::max({A(0, 0), A(1, 1), 1e-300});
      const Eigen::Vector2d g = J.transpose() * r;
      bool improved = false;
      for (int attempt = 0; attempt < 6 && !improved; ++attempt) {
        const Eigen::Matrix2d damped = A + mu * scale * Eigen::Matrix2d::Identity();
        Eigen::Vector2d next = v - damped.ldlt().solve(g);
        // Stay near the classic node.
        next(0) = std::clamp(next(0), -0.1, 0.1);
        next(1) = std::clamp(next(1), 0.9 * h_, 1.1 * h_);
        Shot a = sp, b = sq;
        Residuals rn;
        if (next.allFinite() && evaluate(next, a, b, rn) && rn.squaredNorm() < r.squaredNorm()) {
          v = next;
          r = rn;
          sp = a;
          sq = b;
          mu = std::max(mu * 0.1, 1e-9);
          improved = true;
        } else {
          mu *= 10.0;
        }
      }
      if (!improved) break;
    }
    return true;
  }

  void nearby(const Vector3& point, int reach, std::vector<std::size_t>& out) const;
  Place locate(const Vector3& point, int reach) const;
  /// The bilinear coordinates (s, t) of `point` in the cell of `corners`,
  /// laid flat in the cell's mean plane; false where they cannot be had.
  /// `bend`, when given, receives how far the corners' facets turn off
  /// that plane (1 less the least cosine).
  bool invert(const std::array<const NetNode*, 4>& corners, const Vector3& point, double& s, double& t,
              double* bend = nullptr) const;
  void place_in(const std::array<const NetNode*, 4>& corners, const Vector3& point, Place& place, int ci,
                int cj) const;
  /// Walks the net's cells from (ci, cj) towards `point`, each step by the
  /// bilinear coordinates found in the cell left; true, with `place` and
  /// the cell's `corners` set, when it reaches a cell holding the point well
  /// inside its edges.
  bool walk_to(const Vector3& point, int ci, int cj, Place& place, std::array<const NetNode*, 4>& corners) const;

 public:
  Vector3 seed_centre = Vector3::Zero();  // the flat wrap's origin
  // Scratch of `locate`, kept to spare an allocation per element: a net
  // serves one thread.
  mutable std::vector<std::size_t> candidates_;
  mutable std::vector<std::pair<int, int>> seen_;
  // Nodes by cubes of side h: (cube, node), each cube's nodes together and
  // ascending, and each cube's first entry. The cubes themselves come in no
  // particular order: every search reads one cube's run at a time.
  std::vector<std::pair<std::uint64_t, std::size_t>> cube_nodes_;
  // Each node's facet normal, by node index (made when the net is finished).
  std::vector<Vector3> node_normals_;
  const Vector3& normal_of(const NetNode* n) const { return node_normals_[static_cast<std::size_t>(n - nodes_.data())]; }
  bool folded_ = false;  // the net laps over itself somewhere
  // Each cube's group (in the order first met), and each group's first
  // entry in `cube_nodes_`: one probe of the table per node.
  FlatIndex cube_group_;
  std::vector<std::size_t> group_first_;
  /// The first entry of `cube` in `cube_nodes_`, or -1 for an empty cube.
  std::int64_t cube_first(std::uint64_t cube) const {
    const std::int64_t g = cube_group_.find(cube);
    return g < 0 ? -1 : static_cast<std::int64_t>(group_first_[static_cast<std::size_t>(g)]);
  }
  void index_space() {
    // Grouped by counting, not sorted: a sort of every node by its cube
    // cost more than the rest of the index.
    const std::size_t n = nodes_.size();
    std::vector<std::uint64_t> cube(n);
    std::vector<std::uint32_t> group_of(n);
    std::vector<std::size_t> group_start;
    // The nodes' net indices side by side, for the check of each cube's
    // nodes below.
    std::vector<std::pair<int, int>> indices(n);
    cube_group_.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const Vector3& x = nodes_[k].position;
      indices[k] = {nodes_[k].i, nodes_[k].j};
      cube[k] = bucket(std::floor(x.x() / h_), std::floor(x.y() / h_), std::floor(x.z() / h_));
      const std::int64_t g = cube_group_.find_or_add(cube[k], static_cast<std::int64_t>(group_start.size()));
      if (static_cast<std::size_t>(g) == group_start.size()) group_start.push_back(0);
      group_of[k] = static_cast<std::uint32_t>(g);
      ++group_start[static_cast<std::size_t>(g)];
    }
    std::size_t next = 0;
    for (std::size_t& start : group_start) {
      const std::size_t count = start;
      start = next;
      next += count;
    }
    group_first_ = group_start;
    cube_nodes_.resize(n);
    for (std::size_t k = 0; k < n; ++k) cube_nodes_[group_start[group_of[k]]++] = {cube[k], k};
    // Nodes of one cube lie within a few cells of each other in the net
    // (sixteen even at the shear limit) unless the net laps over itself,
    // round a closed surface or where its fronts meet out of step: then
    // a point may lie in two cells far apart, and only the search by
    // nearest node decides between them.
    for (std::size_t first = 0; first < cube_nodes_.size() && !folded_;) {
      std::size_t last = first + 1;
      while (last < cube_nodes_.size() && cube_nodes_[last].first == cube_nodes_[first].first) ++last;
      for (std::size_t a = first; a < last; ++a)
        for (std::size_t b = a + 1; b < last; ++b) {
          const auto [xi, xj] = indices[cube_nodes_[a].second];
          const auto [yi, yj] = indices[cube_nodes_[b].second];
          if (std::abs(xi - yi) > 16 || std::abs(xj - yj) > 16) folded_ = true;
        }
      first = last;
    }
  }
  static std::uint64_t bucket(double a, double b, double c) {
    auto part = [](double v) {
      v = std::clamp(v, -1e15, 1e15);
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) & 0x1fffff); };
    return (part(a) << 42) | (part(b) << 21) | part(c);
  }
  const std::vector<NetNode>& nodes() const { return nodes_; }
  std::size_t locked() const { return locked_; }
  double h() const { return h_; }
  const NetNode* find(int i, int j) const {
    const std::int64_t at = index_.find(i, j);
    return at >= 0 ? &nodes_[static_cast<std::size_t>(at)] : nullptr;
  }
  Place where(const Vector3& point, bool extrapolate) const;
  /// The net node on the mesh nearest to `point` (the first made on a tie), or none.
  const NetNode* nearest_on_mesh(const Vector3& point) const {
    std::vector<std::size_t>& candidates = candidates_;
    for (int reach = 1; reach <= 4; reach *= 2) {
      const NetNode* best = nullptr;
      double distance = std::numeric_limits<double>::infinity();
      nearby(point, reach, candidates);
      for (const std::size_t k : candidates) {
        const NetNode& n = nodes_[k];
        const double d = (n.position - point).squaredNorm();
        if (n.off == 0.0 && d < distance) {
          distance = d;
          best = &n;
        }
      }
      if (best) return best;
    }
    const NetNode* best = nullptr;
    double distance = std::numeric_limits<double>::infinity();
    for (const NetNode& n : nodes_) {
      const double d = (n.position - point).squaredNorm();
      if (n.off == 0.0 && d < distance) {
        distance = d;
        best = &n;
      }
    }
    return best;
  }
  std::array<const NetNode*, 4> corners(int i, int j) const {
    return {find(i, j), find(i + 1, j), find(i, j + 1), find(i + 1, j + 1)};
  }
};

void Net::nearby(const Vector3& point, int reach, std::vector<std::size_t>& out) const {
  out.clear();
  const double a = std::floor(point.x() / h_), b = std::floor(point.y() / h_), c = std::floor(point.z() / h_);
  for (int da = -reach; da <= reach; ++da)
    for (int db = -reach; db <= reach; ++db)
      for (int dc = -reach; dc <= reach; ++dc) {
        const std::uint64_t cube = bucket(a + da, b + db, c + dc);
        const std::int64_t first = cube_first(cube);
        if (first < 0) continue;
        for (std::size_t k = static_cast<std::size_t>(first); k < cube_nodes_.size() && cube_nodes_[k].first == cube; ++k)
          out.push_back(cube_nodes_[k].second);
      }
  std::sort(out.begin(), out.end());
}

bool Net::invert(const std::array<const NetNode*, 4>& c, const Vector3& point, double& s, double& t,
                 double* bend) const {
  // In the plane of the cell: the unit sum of its corners' facet normals.
  Vector3 n = Vector3::Zero();
  for (const NetNode* k : c) n += normal_of(k);
  if (n.norm() <= 0.0) return false;
  n.normalize();
  if (bend) {
    double lowest = 1.0;
    for (const NetNode* k : c) lowest = std::min(lowest, n.dot(normal_of(k)));
    *bend = 1.0 - lowest;
  }
  const Vector3 origin = c[0]->position;
  Vector3 e1 = in_plane(c[1]->position - origin, n);
  if (e1.norm() <= 0.0) return false;
  e1.normalize();
  const Vector3 e2 = n.cross(e1);
  auto flat = [&](const Vector3& x) { return Eigen::Vector2d((x - origin).dot(e1), (x - origin).dot(e2)); };
  const Eigen::Vector2d p00 = flat(c[0]->position), p10 = flat(c[1]->position), p01 = flat(c[2]->position),
                        p11 = flat(c[3]->position), x = flat(point);
  s = 0.5;
  t = 0.5;
  for (int iteration = 0; iteration < 16; ++iteration) {
    const Eigen::Vector2d f =
        (1 - s) * (1 - t) * p00 + s * (1 - t) * p10 + (1 - s) * t * p01 + s * t * p11 - x;
    Eigen::Matrix2d J;
    J.col(0) = (1 - t) * (p10 - p00) + t * (p11 - p01);
    J.col(1) = (1 - s) * (p01 - p00) + s * (p11 - p10);
    const double det = J.determinant();
    if (!(std::abs(det) > 0.0)) return false;
    const Eigen::Vector2d d = J.inverse() * f;
    s -= d(0);
    t -= d(1);
    if (!std::isfinite(s) || !std::isfinite(t) || std::abs(s) > 1e6 || std::abs(t) > 1e6) return false;
    if (d.norm() < 1e-14) break;
  }
  return true;
}

void Net::place_in(const std::array<const NetNode*, 4>& c, const Vector3& point, Place& place, int ci, int cj) const {
  double s = 0.0, t = 0.0;
  if (!invert(c, point, s, t)) return;
  const double outside = std::max({0.0, -s, s - 1.0, -t, t - 1.0});
  if (outside < place.outside || (outside == place.outside && std::make_pair(cj, ci) < std::make_pair(place.j, place.i))) {
    place.i = ci;
    place.j = cj;
    place.s = s;
    place.t = t;
    place.outside = outside;
    place.found = true;
  }
}

bool Net::walk_to(const Vector3& point, int ci, int cj, Place& place, std::array<const NetNode*, 4>& c) const {
  if (folded_) return false;
  constexpr int max_steps = 8;
  auto complete = [](const std::array<const NetNode*, 4>& x) { return x[0] && x[1] && x[2] && x[3]; };
  auto hop = [](double x) { return x < 0.0 || x >= 1.0 ? static_cast<int>(std::clamp(std::floor(x), -3.0, 3.0)) : 0; };
  c = corners(ci, cj);
  // The first hop from the cell's parallelogram at its first corner: a
  // fraction of the cost of an inversion, and mostly the right cell.
  if (complete(c)) {
    const Vector3 e1 = c[1]->position - c[0]->position, e2 = c[2]->position - c[0]->position;
    const Vector3 r = point - c[0]->position;
    const double g11 = e1.dot(e1), g12 = e1.dot(e2), g22 = e2.dot(e2), r1 = r.dot(e1), r2 = r.dot(e2);
    const double det = g11 * g22 - g12 * g12;
    const double a = (g22 * r1 - g12 * r2) / det, b = (g11 * r2 - g12 * r1) / det;
    if (std::isfinite(a) && std::isfinite(b) && (hop(a) || hop(b))) {
      ci += hop(a);
      cj += hop(b);
      c = corners(ci, cj);
    }
  }
  for (int step = 0; step < max_steps; ++step) {
    if (!complete(c)) return false;
    double s = 0.0, t = 0.0, bend = 0.0;
    if (!invert(c, point, s, t, &bend)) return false;
    const int di = hop(s), dj = hop(t);
    if (di == 0 && dj == 0) {
      // This far inside, the point lies in no other cell: a neighbour is
      // inverted in its own plane, which turns from this one's by about
      // the turn of the surface over a cell, and disagrees with this one
      // only near their shared edge, by less than the bend of the cell's
      // corners off its plane. Elsewhere this cell is the one the search
      // by nearest node finds.
      const double margin = 1e-2 + 8.0 * bend;
      if (!(s >= margin && s <= 1.0 - margin && t >= margin && t <= 1.0 - margin)) return false;
      place.i = ci;
      place.j = cj;
      place.s = s;
      place.t = t;
      place.outside = 0.0;
      place.found = true;
      return true;
    }
    ci += di;
    cj += dj;
    c = corners(ci, cj);
  }
  return false;
}

Place Net::locate(const Vector3& point, int reach) const {
  // The cells about the nearest net node first: they hold the point but
  // where the net is sheared hard, so the rest are tried only then.
  Place place;
  // The nearest node of the cubes about the point (the lowest index on a
  // tie): a cube farther than the nearest node so far cannot hold a nearer
  // one, nor a tie.
  const double a = std::floor(point.x() / h_), b = std::floor(point.y() / h_), c = std::floor(point.z() / h_);
  const double inside[3] = {point.x() / h_ - a, point.y() / h_ - b, point.z() / h_ - c};
  std::size_t nearest = nodes_.size();
  double best = std::numeric_limits<double>::infinity();
  // Cube indices come from rounded quotients: their faces are known to
  // some units of rounding of the indices.
  const double slack = 1e-9 + 8.0 * std::numeric_limits<double>::epsilon() * (std::abs(a) + std::abs(b) + std::abs(c));
  auto visit = [&](int da, int db, int dc) {
    const int offset[3] = {da, db, dc};
    double gap = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      const int o = offset[axis];
      const double cubes = o < 0 ? inside[axis] - (o + 1) : o > 0 ? o - inside[axis] : 0.0;
      const double g = std::max(0.0, cubes - slack) * h_;
      gap += g * g;
    }
    if (gap > best) return;
    const std::uint64_t cube = bucket(a + da, b + db, c + dc);
    const std::int64_t first = cube_first(cube);
    if (first < 0) return;
    for (std::size_t k = static_cast<std::size_t>(first); k < cube_nodes_.size() && cube_nodes_[k].first == cube; ++k) {
      const std::size_t n = cube_nodes_[k].second;
      const double d = (nodes_[n].position - point).squaredNorm();
      if (d < best || (d == best && n < nearest)) {
        best = d;
        nearest = n;
      }
    }
  };
  visit(0, 0, 0);
  for (int da = -reach; da <= reach; ++da)
    for (int db = -reach; db <= reach; ++db)
      for (int dc = -reach; dc <= reach; ++dc)
        if (da || db || dc) visit(da, db, dc);
  if (nearest == nodes_.size()) return place;
  std::vector<std::pair<int, int>>& seen = seen_;
  seen.clear();
  auto try_cells_of = [&](const NetNode& n) {
    for (int di = -1; di <= 0; ++di)
      for (int dj = -1; dj <= 0; ++dj) {
        const int ci = n.i + di, cj = n.j + dj;
        if (std::find(seen.begin(), seen.end(), std::make_pair(ci, cj)) != seen.end()) continue;
        seen.push_back({ci, cj});
        const auto c = corners(ci, cj);
        if (c[0] && c[1] && c[2] && c[3]) place_in(c, point, place, ci, cj);
      }
  };
  // The nearest node's cells by (j, i): the first holding the point inside
  // is the one a tie would choose, so the others need no look.
  const NetNode& near = nodes_[nearest];
  for (int dj = -1; dj <= 0; ++dj)
    for (int di = -1; di <= 0; ++di) {
      const int ci = near.i + di, cj = near.j + dj;
      seen.push_back({ci, cj});
      const auto c = corners(ci, cj);
      if (c[0] && c[1] && c[2] && c[3]) place_in(c, point, place, ci, cj);
      if (place.found && place.outside == 0.0) return place;
    }
  if (place.found && place.outside <= 1e-9) return place;
  std::vector<std::size_t>& candidates = candidates_;
  nearby(point, reach, candidates);
  for (const std::size_t k : candidates) try_cells_of(nodes_[k]);
  return place;
}

Place Net::where(const Vector3& point, bool extrapolate) const {
  Place place = locate(point, 1);
  if (!extrapolate || (place.found && place.outside <= 1e-9)) return place;
  // Beyond the net: the cell of the nearest net node.
  std::size_t nearest = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < nodes_.size(); ++k) {
    const double d = (nodes_[k].position - point).squaredNorm();
    if (d < best) {
      best = d;
      nearest = k;
    }
  }
  Place out;
  const NetNode& n = nodes_[nearest];
  for (int dj = -1; dj <= 0; ++dj)
    for (int di = -1; di <= 0; ++di) {
      const auto c = corners(n.i + di, n.j + dj);
      if (c[0] && c[1] && c[2] && c[3]) place_in(c, point, out, n.i + di, n.j + dj);
    }
  if (out.found && (!place.found || out.outside < place.outside)) return out;
  return place;
}

/// The boundary loop of greatest length, as node labels, from its lowest label.
std::vector<unsigned int> outer_loop(const Surface& surface) {
  // Each boundary node's boundary neighbours, in the order of the edges.
  const std::size_t n_points = surface.points.size();
  std::vector<std::uint32_t> start(n_points + 2, 0), next;
  for (const auto& [a, b] : surface.boundary_edges) {
    ++start[a + 2];
    ++start[b + 2];
  }
  for (std::size_t p = 2; p < start.size(); ++p) start[p] += start[p - 1];
  next.resize(start.back());
  for (const auto& [a, b] : surface.boundary_edges) {
    next[start[a + 1]++] = b;
    next[start[b + 1]++] = a;
  }
  std::vector<char> done(n_points, 0);
  std::vector<unsigned int> best, loop;
  double best_length = -1.0;
  for (std::uint32_t first = 0; first < n_points; ++first) {
    if (start[first] == start[first + 1] || done[first]) continue;
    loop.assign(1, first);
    done[first] = 1;
    std::uint32_t previous = first, current = next[start[first]];
    while (current != first && !done[current]) {
      loop.push_back(current);
      done[current] = 1;
      const std::uint32_t front = next[start[current]], back = next[start[current + 1] - 1];
      const std::uint32_t following = front != previous ? front : back;
      previous = current;
      current = following;
    }
    double length = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k)
      length += (surface.points[loop[(k + 1) % loop.size()]] - surface.points[loop[k]]).norm();
    if (length > best_length) {
      best_length = length;
      best = loop;
    }
  }
  for (unsigned int& point : best) point = surface.point_labels[point];
  return best;
}

NetResult Net::finish() {
  // The nodes' facet normals side by side: placing the elements reads each
  // node's several times, and the facets lie scattered over a large array.
  node_normals_.reserve(nodes_.size());
  for (const NetNode& n : nodes_) node_normals_.push_back(surface_.facets[n.facet].normal);
  index_space();
  NetResult result;
  result.locked_cells = locked_;
  result.cells.reserve(nodes_.size());
  for (const NetNode& n : nodes_)
    // A node's edge always has a node at its other end: no look-up there.
    if ((n.length[0] > 0.0 || has(n.i + 1, n.j)) && (n.length[1] > 0.0 || has(n.i, n.j + 1)) && has(n.i + 1, n.j + 1))
      result.cells.push_back({n.i, n.j});
  sort_pairs(result.cells);

  // Per element: the nodes' tangents carried into its plane, interpolated
  // bilinearly at its centre within its cell.
  const std::size_t n_elements = surface_.elements.size();
  // Each element is made where it is filled: one pass over the memory.
  result.elements.reserve(n_elements);
  std::vector<std::size_t> reached;
  reached.reserve(n_elements);
  // Each node's tangents, made once for the four cells about it.
  std::vector<std::pair<Vector3, Vector3>> node_tangents;
  node_tangents.reserve(nodes_.size());
  for (const NetNode& n : nodes_) node_tangents.push_back(tangents(n));
  // And its facet's unit normal, normalised as the turn into an element's
  // plane would each time.
  std::vector<Vector3> node_units;
  node_units.reserve(nodes_.size());
  for (const Vector3& n : node_normals_) node_units.push_back(n.normalized());
  // The cell each element's centre was found in: a neighbouring element's
  // centre lies a step or two of the net away, so the search walks the
  // net's cells from there.
  std::vector<std::pair<int, int>> cell_of(n_elements);
  std::vector<char> located(n_elements, 0);
  const std::pair<int, int>* last_cell = nullptr;
  for (std::size_t e = 0; e < n_elements; ++e) {
    const SurfaceElement& element = surface_.elements[e];
    ElementDrape& out = result.elements.emplace_back();
    out.label = element.label;
    out.normal = element.normal;
    const std::pair<int, int>* start = last_cell;
    for (const std::uint32_t other : surface_.neighbours(e))
      if (other < e && located[other]) {
        start = &cell_of[other];
        break;
      }
    // Along a row of elements the cells mostly step alike: the cell one
    // such step past the previous element's is where the search starts
    // (the cell it stops in does not depend on where it starts).
    std::pair<int, int> ahead;
    auto adjacent = [&](std::size_t a, std::size_t b) {
      const auto list = surface_.neighbours(a);
      return std::find(list.begin(), list.end(), static_cast<std::uint32_t>(b)) != list.end();
    };
    if (e >= 2 && located[e - 1] && located[e - 2]) {
      if (adjacent(e, e - 1) && adjacent(e - 1, e - 2)) {
        ahead = {2 * cell_of[e - 1].first - cell_of[e - 2].first, 2 * cell_of[e - 1].second - cell_of[e - 2].second};
        start = &ahead;
      }
    }
    Place place;
    std::array<const NetNode*, 4> c{};
    const bool walked = start && walk_to(element.centre, start->first, start->second, place, c);
    if (!walked) place = where(element.centre, false);
    // A centre on a net line of a curved mesh may fall a hair outside both
    // cells along it (each is inverted in its own mean plane): within 1 %
    // of a cell it counts as inside.
    if (!place.found || place.outside > 1e-2) continue;
    cell_of[e] = {place.i, place.j};
    located[e] = 1;
    last_cell = &cell_of[e];
    if (!walked) c = corners(place.i, place.j);
    const double s = place.s, t = place.t;
    double w[4] = {(1 - s) * (1 - t), s * (1 - t), (1 - s) * t, s * t};

    Vector3 f = Vector3::Zero(), g = Vector3::Zero();
    const Vector3 element_unit = element.normal.normalized();
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = static_cast<std::size_t>(c[k] - nodes_.data());
      const auto& [warp, weft] = node_tangents[at];
      const Eigen::Quaterniond turn =
          between(node_units[at], element_unit, node_normals_[at], element.normal);
      f += w[k] * (turn * warp);
      g += w[k] * (turn * weft);
    }
    f = in_plane(f, element.normal);
    g = in_plane(g, element.normal);
    if (!(f.norm() > 1e-12) || !(g.norm() > 1e-12)) continue;
    f.normalize();
    g.normalize();
    if (g.dot(element.normal.cross(f)) < 0.0) g = -g;
    out.fibre = f;
    out.transverse = g;
    const double sine = std::clamp(f.dot(g), -1.0, 1.0);
    out.shear = std::asin(sine);
    // Areal mass is conserved: the sheared, stretched cell holds the fabric
    // of an h x h square.
    double stretch = 1.0;
    if (!classic_) {
      const double l_warp = c[0]->length[0] + t * (c[2]->length[0] - c[0]->length[0]);
      const double l_weft = c[0]->length[1] + s * (c[1]->length[1] - c[0]->length[1]);
      if (l_warp > 0.0 && l_weft > 0.0) stretch = (h_ / l_warp) * (h_ / l_weft);
    }
    out.rel_thickness = stretch / std::sqrt(1.0 - sine * sine);
    out.reached = true;
    reached.push_back(e);
  }
  if (reached.empty()) throw DrapingFailure("no element centre lies inside the draping net");
  for (std::size_t e = 0; e < n_elements; ++e) {
    ElementDrape& out = result.elements[e];
    if (out.reached) continue;
    ++result.unreached;
    std::size_t nearest = reached.front();
    double best = std::numeric_limits<double>::infinity();
    for (const std::size_t r : reached) {
      // Equal distances up to rounding are a tie: the lower label wins.
      const double d = (surface_.elements[r].centre - surface_.elements[e].centre).squaredNorm();
      if (d < best * (1.0 - 1e-12)) {
        best = d;
        nearest = r;
      }
    }
    const ElementDrape& from = result.elements[nearest];
    Vector3 f = in_plane(from.fibre, out.normal), g = in_plane(from.transverse, out.normal);
    if (!(f.norm() > 1e-12)) f = in_plane(from.transverse.cross(out.normal), out.normal);
    f.normalize();
    if (!(g.norm() > 1e-12)) g = out.normal.cross(f);
    g.normalize();
    if (g.dot(out.normal.cross(f)) < 0.0) g = -g;
    out.fibre = f;
    out.transverse = g;
    out.shear = std::asin(std::clamp(f.dot(g), -1.0, 1.0));
    out.rel_thickness = 1.0;
  }
  if (result.unreached) {
    std::ostringstream warning;
    warning << "Draping " << input_.name << ": " << result.unreached << " of " << n_elements
            << " elements lie outside the draping net (boundary or locked cells); they keep the nearest draped "
               "element's directions and relative thickness 1.";
    result.warnings.push_back(warning.str());
  }

  // The flat wrap: fabric coordinates of the boundary loop, from the seed element's centre.
  const std::vector<unsigned int> loop = outer_loop(surface_);
  if (!loop.empty()) {
    // A point's fabric coordinates: from the nearest net node on the mesh,
    // the surface path to the point resolved along the node's warp and
    // weft (exact where the surface is developable); failing that, the
    // bilinear map of the cell holding it or nearest to it.
    auto fabric = [&](const Vector3& x) {
      const NetNode* n = nearest_on_mesh(x);
      if (n) {
        const auto [warp, weft] = tangents(*n);
        const Vector3 normal = surface_.facets[n->facet].normal;
        Shot shot{in_plane(x - n->position, normal), (x - n->position).norm(), {}};
        if (shot.length <= 1e-14 * h_) return Eigen::Vector2d(n->i * h_, n->j * h_);
        if (shot.direction.norm() > 0.0 && warp.norm() > 0.0 && weft.norm() > 0.0) {
          shot.direction.normalize();
          if (aim(*n, x, shot)) {
            Eigen::Matrix2d g;
            g << warp.dot(warp), warp.dot(weft), weft.dot(warp), weft.dot(weft);
            const Eigen::Vector2d ab = g.ldlt().solve(Eigen::Vector2d(shot.direction.dot(warp), shot.direction.dot(weft)));
            if (ab.allFinite()) return Eigen::Vector2d(n->i * h_ + shot.length * ab(0), n->j * h_ + shot.length * ab(1));
          }
        }
      }
      const Place p = where(x, true);
      if (!p.found) return Eigen::Vector2d(0.0, 0.0);
      return Eigen::Vector2d((p.i + p.s) * h_, (p.j + p.t) * h_);
    };
    const Eigen::Vector2d origin = fabric(seed_centre);
    std::vector<FlatWrapNode> wrap;
    for (const unsigned int label : loop) {
      const Eigen::Vector2d uv = fabric(input_.nodes.at(label)) - origin;
      wrap.push_back({label, uv(0), uv(1)});
    }
    double area = 0.0;
    for (std::size_t k = 0; k < wrap.size(); ++k) {
      const auto& a = wrap[k];
      const auto& b = wrap[(k + 1) % wrap.size()];
      area += a.u * b.v - b.u * a.v;
    }
    if (area < 0.0) std::reverse(wrap.begin() + 1, wrap.end());
    result.flat_wrap = std::move(wrap);
  }
  result.nodes = std::move(nodes_);
  return result;
}

}  // namespace

std::string coefficient_problem(const std::vector<double>& k) {
  bool valid = k.size() == 3;
  double sum = 0.0;
  for (const double value : k) {
    if (!(value >= 0.0) || !std::isfinite(value)) valid = false;
    sum += value;
  }
  if (valid && sum > 0.0 && std::isfinite(sum)) return "";
  std::ostringstream out;
  out << "the draping coefficients (";
  for (std::size_t q = 0; q < k.size(); ++q) out << (q ? ", " : "") << k[q];
  out << ") are not valid";
  return out.str();
}

NetResult drape_net(const io::DrapingInputData& input, const NetLimits& limits) {
  if (input.elements.empty()) throw DrapingFailure("the input holds no element");
  Surface surface(input);
  if (const std::string problem = coefficient_problem(input.coefficients); !problem.empty())
    throw DrapingFailure(problem);
  const double h = input.mesh_size;
  if (!(h > 0.0)) throw DrapingFailure("the mesh size " + number(h) + " is not positive");
  const double cells = surface.area / (h * h);
  if (!(cells <= limits.max_cells)) {
    std::ostringstream reason;
    reason << "the mesh size " << h << " needs about " << std::llround(std::min(cells, 1e18)) << " cells, more than "
           << limits.max_cells;
    throw DrapingFailure(reason.str());
  }
  const auto [seed_facet, seed_point] = surface.closest_point(input.seed_point);
  const double distance = (seed_point - input.seed_point).norm();
  if (distance > std::max(h, surface.average_edge)) {
    std::ostringstream reason;
    reason << "the seed point [" << input.seed_point.x() << ", " << input.seed_point.y() << ", "
           << input.seed_point.z() << "] lies " << distance << " from the draped surface";
    throw DrapingFailure(reason.str());
  }
  surface.orient(seed_facet, input.draping_normal);
  surface.add_skirt(limits.skirt_cells * h);
  const Vector3 n = surface.facets[seed_facet].normal;
  const Vector3 g = input.draping_direction;
  const Vector3 projected = g - g.dot(n) * n;
  if (!projected.allFinite() || projected.norm() < 1e-12 * std::max(1.0, g.norm()))
    throw DrapingFailure("the draping direction has no component in the seed element's plane");
  Net net(input, limits, surface);
  net.seed_centre = surface.elements[surface.facets[seed_facet].element].centre;
  net.seed(seed_facet, seed_point, projected.normalized());
  net.grow();
  NetResult result = net.finish();
  result.walks = surface.n_walks;
  result.walk_steps = surface.n_walk_steps;
  for (const ElementDrape& e : result.elements)
    if (!e.fibre.allFinite() || !e.transverse.allFinite() || !std::isfinite(e.shear) ||
        !std::isfinite(e.rel_thickness) || !(e.rel_thickness > 0.0))
      throw DrapingFailure("a non-finite value arose on element " + std::to_string(e.label));
  for (const FlatWrapNode& w : result.flat_wrap)
    if (!std::isfinite(w.u) || !std::isfinite(w.v))
      throw DrapingFailure("a non-finite flat-wrap coordinate arose at node " + std::to_string(w.node));
  return result;
}

}  // namespace tamrel::draping::detail
