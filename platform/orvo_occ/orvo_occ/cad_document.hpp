#pragma once
/// A CAD document read from a STEP, IGES or BREP file (or built by
/// `DocumentBuilder`): its shapes indexed by kind, their labels, names and
/// colours, the compounds of its assemblies, and the measures and line
/// queries the system asks of them. The kernel's types stay behind a shared,
/// immutable state, so this header is cheap to include. MAPPING.md beside
/// this library tells how the kernel's document becomes these maps.

#include <boost/functional/hash.hpp>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_occ/nearest.hpp"

namespace orvo_occ {

using Point = orvo::linalg::Vector3;

/// Shape kinds by their numbers (the kernel's own order); 8 stands for the
/// whole document.
enum ShapeType : int {
  COMPOUND = 0,
  COMPSOLID = 1,
  SOLID = 2,
  SHELL = 3,
  FACE = 4,
  WIRE = 5,
  EDGE = 6,
  VERTEX = 7,
  SHAPE = 8
};

/// A document that cannot be read or a shape that does not exist.
class document_error : public std::runtime_error {
public:
  explicit document_error(const std::string& text) : std::runtime_error(text) {}
};

/// Size (length, area or volume after `dimension`), centre of gravity and
/// bounding box of a shape.
struct GlobalProperties {
  double size = 0.0;
  double cog[3] = {0.0, 0.0, 0.0};
  double bbmin[3] = {0.0, 0.0, 0.0};
  double bbmax[3] = {0.0, 0.0, 0.0};
  int dimension = 0;
};

using LabelName = std::pair<std::string, std::string>;
using TypeIndex = std::pair<int, int>;
using CompoundMap = std::map<LabelName, std::set<TypeIndex>>;
/// Index → (free, indices of the children).
using ShapeMap = std::map<int, std::pair<bool, std::set<int>>>;
using NameSet = std::unordered_set<LabelName, boost::hash<LabelName>>;
using IndexMap = std::unordered_map<int, std::vector<int>>;
using Colour = std::array<double, 3>;

/// Where a line query looks: through the box tree over the faces, or at
/// every face (the kernel's whole-shape intersector; for checks and benches).
enum class Search { tree, all_faces };

class OCCCADInterface;
class DocumentBuilder;

namespace detail {
struct DocumentData;
struct XcafHolder;
struct FaceSet;
}  // namespace detail

class CadDocument {
public:
  /// An empty document: no shapes.
  CadDocument();

  /// The extensions `read` knows, lower case.
  static const std::vector<std::string>& extensions();
  /// Reads a .step/.stp, .iges/.igs or .brep/.brp file (extension in any
  /// case) in the reader program, lengths in the file's own unit times
  /// `scale`. Throws `document_error` with the reason: a missing file, a
  /// folder, an empty file, an unknown extension, an unreadable file, bytes
  /// the reader refuses, a reader that crashed, hung or ran out of memory,
  /// a file without shapes, a scale that is not finite and positive. No
  /// temporary file remains either way.
  static CadDocument read(const std::string& path, double scale = 1.0);

  /// The length unit the file states ("" for BREP and built documents).
  const std::string& length_unit() const;
  /// Warnings of the read (roots that did not transfer).
  const std::vector<std::string>& warnings() const;
  /// Closes the kernel's document (labels, colours, names); the shapes,
  /// maps and label table stay.
  void reset_xcaf_doc();
  bool has_xcaf_doc() const { return xcaf_ != nullptr; }

  // Queries.
  void get_subshapes(CompoundMap& compounds, ShapeMap& solids, ShapeMap& shells, ShapeMap& faces, ShapeMap& wires,
                     ShapeMap& edges) const;
  /// (label, name) of a shape; ("", "") for an unknown or unlabelled one.
  LabelName get_label_of_shape(int type, int index) const;
  /// The colour of a labelled shape (red, green, blue in [0, 1]), if any.
  std::optional<Colour> colour_of_shape(int type, int index) const;
  /// Number of shapes of a kind (2 solid … 7 vertex).
  int count(int type) const;
  /// Properties of a shape: faces and shells by area (dimension 2), solids by
  /// enclosed volume (3), wires and edges by length (1), vertices (0); a
  /// compound entry by its label, or by its position (1, 2, …) among the
  /// entries when the label is empty or unknown, over its shapes of the
  /// highest dimension; type 8 the whole document (its solids, else its
  /// faces, else its edges, else its vertices). Throws `document_error` for
  /// an unknown shape.
  GlobalProperties properties(int type, int index, const std::string& label) const;

  /// Indices of the faces below a shape (a face itself; none below a wire,
  /// an edge or a vertex).
  std::vector<int> faces_below(int type, int index) const;
  /// Faces below a compound entry, found by (label, name), else by label.
  std::vector<int> faces_below_compound(const LabelName& compound) const;
  const CompoundMap& compounds() const;

  /// Per line every point where the infinite line meets a face, ascending
  /// along its direction; points within max(`precision`, tolerance of the
  /// faces hit) of the previous one kept are merged, so a line through an
  /// edge shared by two faces meets it once. A zero or non-finite direction
  /// meets nothing.
  std::vector<std::vector<Point>> intersect(const std::vector<orvo::straight3D>& lines, double precision,
                                            Search search = Search::tree) const;
  /// Per line the distance from its first to its last point, 0 with fewer than two.
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision,
                                         Search search = Search::tree) const;
  /// Per point the nearest point of all faces and the outward normal there.
  std::vector<NearestPoint> nearest(const std::vector<Point>& points, Search search = Search::tree) const;

private:
  friend class OCCCADInterface;
  friend class DocumentBuilder;
  friend struct detail::DocumentData;
  std::shared_ptr<const detail::DocumentData> data_;
  std::shared_ptr<detail::XcafHolder> xcaf_;
};

/// Receives the faces a virtual geometry is combined from and answers its
/// queries over them.
class OCCCADInterface {
public:
  OCCCADInterface();
  /// Records the choice and takes the faces of `document` with the given indices.
  void receive(bool whole, const NameSet& names, const IndexMap& indices, const CadDocument& document,
               const std::vector<int>& faces);
  bool whole() const { return whole_; }
  const NameSet& names() const { return names_; }
  const IndexMap& indices() const { return indices_; }
  int face_count() const;
  /// Turns every received face over (its normal flips), keeping the choice.
  void reverse();

  std::vector<std::vector<Point>> intersect(const std::vector<orvo::straight3D>& lines, double precision) const;
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision) const;
  std::vector<NearestPoint> nearest(const std::vector<Point>& points) const;
  /// One flag per point, in point order: whether the faces cover the point
  /// within the capture tolerances, by the rule `tamrel::csm::VirtualGeometry::evaluate_coverage` states.
  std::vector<bool> evaluate_coverage(const std::vector<Point>& points, double in_plane, double neg, double pos,
                                      const Point& normal) const;

private:
  bool whole_ = false;
  NameSet names_;
  IndexMap indices_;
  std::shared_ptr<const detail::FaceSet> faces_;
};

}  // namespace orvo_occ
