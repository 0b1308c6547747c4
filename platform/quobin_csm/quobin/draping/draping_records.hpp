#pragma once
/// Records of a draping result text: draped nodes and elements, one result
/// per draped element, and the flat-wrap nodes and elements.

#include <array>
#include <cstdint>
#include <vector>

namespace quobin::draping {

class DrapingNode {
public:
  DrapingNode(std::uint32_t id, double x, double y, double z);
  std::uint32_t id() const { return id_; }
  double x() const { return xyz_[0]; }
  double y() const { return xyz_[1]; }
  double z() const { return xyz_[2]; }

private:
  std::uint32_t id_;
  std::array<double, 3> xyz_;
};

/// A draped element or a flat-wrap element (a segment of the outline).
class DrapingElement {
public:
  DrapingElement(std::uint32_t id, const std::vector<std::uint32_t>& node_ids);
  std::uint32_t id() const { return id_; }
  const std::vector<std::uint32_t>& node_ids() const { return node_ids_; }

private:
  std::uint32_t id_;
  std::vector<std::uint32_t> node_ids_;
};

/// One result line: the element id it names and its seven values (fibre
/// direction, transverse direction, relative thickness).
class DrapingCorrection {
public:
  DrapingCorrection(std::uint32_t id, double v1, double v2, double v3, double v4, double v5, double v6,
                    double v7);
  std::uint32_t id() const { return id_; }
  /// Value `i`, 1 to 7, in line order.
  double value(unsigned i) const { return values_.at(i - 1); }
  const std::array<double, 7>& values() const { return values_; }

private:
  std::uint32_t id_;
  std::array<double, 7> values_;
};

class FlatWrapNode {
public:
  FlatWrapNode(std::uint32_t id, double x, double y);
  std::uint32_t id() const { return id_; }
  double x() const { return xy_[0]; }
  double y() const { return xy_[1]; }

private:
  std::uint32_t id_;
  std::array<double, 2> xy_;
};

}  // namespace quobin::draping
