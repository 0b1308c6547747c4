/*
 * Constructors of the draping records, which store ids, coordinates and node lists as given.
 */
#include "quobin/draping/draping_records.hpp"

namespace quobin::draping {

DrapingNode::DrapingNode(std::uint32_t id, double x, double y, double z) : id_(id), xyz_{x, y, z} {}

DrapingElement::DrapingElement(std::uint32_t id, const std::vector<std::uint32_t>& node_ids)
    : id_(id), node_ids_(node_ids) {}

// The first value lands at index 0, which is why value(i) reads at i - 1: value(7) returns v7.
DrapingCorrection::DrapingCorrection(std::uint32_t id, double v1, double v2, double v3, double v4, double v5,
                                     double v6, double v7)
    : id_(id), values_{v1, v2, v3, v4, v5, v6, v7} {}

FlatWrapNode::FlatWrapNode(std::uint32_t id, double x, double y) : id_(id), xy_{x, y} {}

}  // namespace quobin::draping
