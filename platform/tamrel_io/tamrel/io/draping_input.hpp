#pragma once
/// The draping solver's input text: the draping's settings and the mesh to
/// drape, built for the solver, written to a file, and read back by it.
///
/// Format (the line syntax of the draping result text):
///   Name, "<text>"             also Id, MatName, MatId; quotes and line
///                              ends in the texts are written as blanks
///   DrapingCoefficient, k0, k1, k2
///   SeedPoint, x, y, z         also DrapingDirection, DrapingNormal,
///                              FiberDirection
///   MeshSize, h
///   NodeBlock                  then one line per node: label, x, y, z
///   ElementBlock               then one line per element:
///                              label, node count, node labels...
/// Each block ends with a blank line. The further text follows as lines
/// starting with "# ". Reals carry 17 significant digits, so a written
/// value reads back exactly.

#include <map>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace tamrel::io {

/// Node label -> coordinates; element label -> node labels in node order.
using DrapingNodeMap = std::map<unsigned int, orvo::linalg::Vector3>;
using DrapingElementMap = std::map<unsigned int, std::vector<unsigned int>>;

/// The ten header values of an input text (a draping result echoes them).
struct DrapingHeader {
  std::string name, id, material_name, material_id;
  std::vector<double> coefficients;
  orvo::linalg::Vector3 seed_point, draping_direction, draping_normal, fiber_direction;
  double mesh_size = 0.0;
};

/// Everything an input text carries.
struct DrapingInputData : DrapingHeader {
  DrapingNodeMap nodes;
  DrapingElementMap elements;
  /// The further text, its lines joined by line ends.
  std::string further;
};

/// A real as the texts write it: 17 significant digits, so that it reads
/// back exactly.
std::string draping_real(double value);

/// The header lines, each ended; quotes and line ends in the texts become blanks.
std::string draping_header_text(const DrapingHeader& header);

/// The node block and the element block, each closed by a blank line.
std::string draping_mesh_text(const DrapingNodeMap& nodes, const DrapingElementMap& elements);

/// The input text.
std::string get_draping_input_data(const std::string& name, const std::string& id,
                                   const std::string& material_name, const std::string& material_id,
                                   const std::vector<double>& coefficients,
                                   const orvo::linalg::Vector3& seed_point,
                                   const orvo::linalg::Vector3& draping_direction,
                                   const orvo::linalg::Vector3& draping_normal,
                                   const orvo::linalg::Vector3& fiber_direction, double mesh_size,
                                   const DrapingNodeMap& nodes, const DrapingElementMap& elements,
                                   const std::string& further);

/// Writes the same text to `file_name` through a temporary file beside it,
/// renamed over it when complete. Throws `orvo::runtime_error` naming the
/// path when it cannot be written; no partial file is left.
void write_draping_input_data(const std::string& name, const std::string& id,
                              const std::string& material_name, const std::string& material_id,
                              const std::vector<double>& coefficients,
                              const orvo::linalg::Vector3& seed_point,
                              const orvo::linalg::Vector3& draping_direction,
                              const orvo::linalg::Vector3& draping_normal,
                              const orvo::linalg::Vector3& fiber_direction, double mesh_size,
                              const DrapingNodeMap& nodes, const DrapingElementMap& elements,
                              const std::string& file_name, const std::string& further);

/// Reads an input text. Strict: a missing key, a malformed line, a number
/// that is not finite, a duplicate label or an element naming an unknown
/// node throws `orvo::runtime_error` naming the line (or the missing key).
DrapingInputData read_draping_input_data(const std::string& text);

}  // namespace tamrel::io
