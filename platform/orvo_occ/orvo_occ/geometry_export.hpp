#pragma once
/// Named curve geometry written as a STEP (ISO 10303-21) or IGES file, for
/// cutting tables and CAD systems that read outlines rather than meshes.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace orvo_occ {

using ExportPoints = std::vector<orvo::linalg::Vector3>;
/// Name -> (points, polygons as lists of point indices; each closed).
using PolygonMap = std::map<std::string, std::pair<ExportPoints, std::vector<std::vector<std::uint64_t>>>>;
/// Name -> (points, loops, each a chain of segments as point-index pairs).
using LoopMap =
    std::map<std::string, std::pair<ExportPoints, std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>>>>;
/// Name -> straight segments, each a pair of points.
using PointPairMap =
    std::map<std::string, std::vector<std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3>>>;
using ValueMap = std::map<std::string, double>;

/// Writes every listed name's geometry as polylines: a polygon closed by its
/// first point, a loop through its segments' points, a segment of either
/// point-pair map as a two-point polyline. The lower-cased extension of
/// `path` chooses the format:
/// - ".stp", ".step": one POLYLINE of CARTESIAN_POINTs per curve, one
///   GEOMETRIC_CURVE_SET per name (carrying the name) in a wireframe shape
///   representation, the length unit in the representation context;
/// - ".igs", ".iges": 80-column S, G, D, P and T sections, one copious data
///   entity (106, form 12) per curve carrying a name property (406, form 15),
///   the unit flag in the global section (MM 2, IN 1, FT 4, M 6, CM 10,
///   UM 9).
/// `unit` is one of those names; any other is written as MM with a warning.
/// `setting` 1 (the only one) writes the curves as they are. Names without
/// geometry, a name listed twice, an index out of range, a loop whose
/// segments do not chain, a non-finite coordinate, values (which neither
/// format carries) and any other extension throw `orvo::runtime_error`
/// naming the fault before anything is opened. Map entries whose name is
/// not listed are not written. The file is written beside `path` and
/// renamed into place; an unwritable path leaves neither file nor
/// temporary.
void export_geometries(const std::string& path, const std::vector<std::string>& names, const PolygonMap& polygons,
                       const LoopMap& loops, const PointPairMap& segments, const PointPairMap& more_segments,
                       const ValueMap& values, const std::string& unit, int setting);

}  // namespace orvo_occ
