#pragma once
/// The flat wrap of a draping as a DXF drawing for cutting machines.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "orvo/linalg/vector.hpp"

namespace tamrel::io {

/// Writes an ASCII DXF file with an ENTITIES section: one LINE (z 0, layer
/// "FLATWRAP") per element between its two nodes, in element order, and
/// `text` as one TEXT entity (line breaks become blanks, so the text cannot
/// end the entity). Reals carry 17 significant digits. The file is written
/// beside `path` and renamed into place. An element naming an unknown node,
/// a non-finite coordinate or an unwritable path throws
/// `orvo::runtime_error` naming it and leaves neither file nor temporary.
void write_flatwrap_dxf(const std::map<std::uint32_t, orvo::linalg::Vector2>& nodes,
                        const std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>& elements,
                        const std::string& path, const std::string& text);

}  // namespace tamrel::io
