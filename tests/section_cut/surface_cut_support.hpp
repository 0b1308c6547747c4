#pragma once
// Shared by the surface-cut tests: the strips, their cut, and reading the
// section-cut graph back by vertex kind.

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <string>
#include <vector>

#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tests/fixtures/section_cut_builders.hpp"
#include "tests/section_cut/plane_cut_support.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace kest::surface_cut_test {

using namespace kest::section_cut_test;
namespace scf = kest::fixtures::section_cut;
namespace sc = tamrel::csm::section_cut;
namespace scg = tamrel::csm::section_cut_graph;
using tamrel::csm::SCGraphT;
using tamrel::csm::SCVertex;
using Loc = sc::ClassificationEnum;
using Type = sc::TypeEnum;

inline const std::string assertion_prefix(const std::string& expression) {
  return "Assertion '" + expression + "' failed. ";
}

/// The vertices of `type` in index order.
inline std::vector<SCVertex> of_type(const SCGraphT& g, Type type) {
  std::vector<SCVertex> out;
  for (SCVertex v = 0; v < boost::num_vertices(g); ++v)
    if (g[v].type == type) out.push_back(v);
  return out;
}

/// The section-cut graph of the cut `vd`.
inline SCGraphT& graph_of(ModelGraph& g, Vd vd) { return g[vd].get_raw<csm::SectionCut>()->graph(); }

inline boost::shared_ptr<csm::SectionCut> cut_ptr(ModelGraph& g, Vd vd) { return g[vd].get<csm::SectionCut>(); }

/// The stored average element size and a tolerance, as the update leaves them.
inline void set_average_size(ModelGraph& g, double size) {
  orvo::graph::graph_property_traits<ModelGraph>::get(g).average_element_size = size;
}

}  // namespace kest::surface_cut_test
