#pragma once
// The named curves of a CAD document read back from a flat-wrap export:
// STEP keeps each name on its compound, IGES on each free curve it holds.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo_occ/cad_document.hpp"

namespace kest::test_support {

struct NamedCurves {
  std::vector<orvo::linalg::Vector3> points;  // the curves' vertices, shared ones repeated
  int curves = 0;                             // wires and edges named
};

inline std::map<std::string, NamedCurves> named_curves(const orvo_occ::CadDocument& doc) {
  orvo_occ::CompoundMap compounds;
  orvo_occ::ShapeMap solids, shells, faces, wires, edges;
  doc.get_subshapes(compounds, solids, shells, faces, wires, edges);
  std::map<std::string, std::vector<orvo_occ::TypeIndex>> named;
  for (const auto& [key, shapes] : compounds) named[key.second].insert(named[key.second].end(), shapes.begin(), shapes.end());
  for (const int type : {orvo_occ::WIRE, orvo_occ::EDGE})
    for (const auto& [index, entry] : type == orvo_occ::WIRE ? wires : edges)
      if (entry.first && !doc.get_label_of_shape(type, index).second.empty())
        named[doc.get_label_of_shape(type, index).second].push_back({type, index});
  std::map<std::string, NamedCurves> out;
  for (const auto& [name, shapes] : named) {
    NamedCurves& curves = out[name];
    const auto add_edge = [&](int e) {
      for (const int v : edges.at(e).second) {
        const auto g = doc.properties(orvo_occ::VERTEX, v, "");
        curves.points.emplace_back(g.cog[0], g.cog[1], g.cog[2]);
      }
    };
    for (const auto& [type, index] : shapes) {
      ++curves.curves;
      if (type == orvo_occ::WIRE)
        for (const int e : wires.at(index).second) add_edge(e);
      if (type == orvo_occ::EDGE) add_edge(index);
    }
  }
  return out;
}

}  // namespace kest::test_support
