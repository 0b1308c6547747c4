#pragma once
/// Stand-in for the draping solver: a kinematic pin-jointed net (fishnet)
/// laid over the input mesh with the cell size MeshSize. Distances and
/// angles are measured on the surface; the net grows from the seed node
/// along a warp and a weft generator, each new node at the cell size from
/// its two known neighbours; cells that would shear past the locking limit
/// or cannot be built are left out together with everything beyond them.
/// The draping coefficients weigh the length error, the cell shear and the
/// turning of the net lines when a node settles; only their ratios count,
/// and (1, 0, 0) is the classic net. Per element the result holds the
/// fibre and transverse directions (not orthogonal where sheared) and the
/// relative thickness 1/cos(shear) from areal-mass conservation. Elements
/// the net does not reach keep the nearest draped element's directions
/// with relative thickness 1, and one warning says how many there are.
/// The whole method, its limits and the warnings: net.hpp.
///
/// The flat wrap is the mesh's outer boundary loop (the longest one), each
/// node at its fabric coordinates in the net, its nodes numbered 1..m in
/// loop order (counter-clockwise about the seed normal, starting at the
/// boundary node of the lowest label) and its segments (k, k+1) and (m, 1).

#include <string>
#include <utility>

namespace tamrel::draping {

/// Drapes the mesh of an input text (see tamrel/io/draping_input.hpp).
/// Returns (true, result text) or, on bad input, an empty mesh, a
/// degenerate element or seed direction, or elements that cannot be reached
/// from the seed, (false, "") with the reason logged as a warning.
/// Reentrant: calls share no state. `input` is not changed.
std::pair<bool, std::string> drape(std::string& input);

}  // namespace tamrel::draping
