#pragma once
/// Stand-in for the draping solver: a geometric, shear-free draping.
///
/// The fibre starts at the seed element (the element whose centre lies
/// nearest to the seed point, the lower label on a tie) as the draping
/// direction projected into its plane, with the normal turned to the
/// draping normal's side. It spreads breadth first (neighbours in ascending
/// label order) across shared edges: the rotation about a shared edge that
/// lays the parent's plane onto the child's carries the normal and the
/// fibre, which is then projected into the child's plane. On a developable
/// surface this is exact; elsewhere it is the usual edge-by-edge
/// approximation. Transverse = normal x fibre, relative thickness 1. The
/// draping coefficients and the mesh size are echoed in the result but not
/// used: the draping has no shear.
///
/// The flat wrap is the mesh's outer boundary loop (the longest one)
/// unfolded into the seed element's plane along the same rotations, its
/// nodes numbered 1..m in loop order (counter-clockwise about the seed
/// normal, starting at the boundary node of the lowest label) and its
/// segments (k, k+1) and (m, 1).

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
