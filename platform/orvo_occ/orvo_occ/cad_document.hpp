#pragma once
/// An in-memory CAD document: named compounds over an indexed topology of
/// solids, shells, faces, wires, edges and vertices; faces carry triangles,
/// vertices points. Built in code or read from the JSON format described
/// in FORMAT.md beside this library.

#include <boost/functional/hash.hpp>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo_occ/triangle_index.hpp"

namespace orvo_occ {

/// Shape kinds by their numbers; 8 stands for the whole document.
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

/// One indexed shape of kinds solid to vertex.
struct Shape {
  std::string label;
  std::string name;
  bool free = false;
  std::set<int> children;           // shells of a solid … vertices of an edge
  std::vector<Triangle> triangles;  // faces only
  Point point = Point::Zero();      // vertices only
};

struct Compound {
  std::string label;
  std::string name;
  std::set<TypeIndex> shapes;
};

class CadDocument {
public:
  // Building. A shape added again under its index replaces the earlier one.
  void add_vertex(int index, const Point& point, const std::string& label = "", const std::string& name = "",
                  bool free = false);
  /// A shape of kind 2 (solid) to 6 (edge) over its children's indices; a
  /// face takes its triangles with `add_face`.
  void add_shape(int type, int index, const std::set<int>& children, const std::string& label = "",
                 const std::string& name = "", bool free = false);
  void add_face(int index, const std::set<int>& wires, const std::vector<Triangle>& triangles,
                const std::string& label = "", const std::string& name = "", bool free = false);
  /// Compounds are kept in (label, name) order; sub-shape kinds are not
  /// checked here (the reader checks them), so a test can hand the tree
  /// builder a kind it must refuse.
  void add_compound(const std::string& label, const std::string& name, const std::set<TypeIndex>& shapes);

  /// Reads a document from JSON text; throws `document_error` naming the
  /// member at fault. Everything is checked before anything is kept.
  static CadDocument read_json(const std::string& text);
  /// Reads the file; throws `document_error` with the reason.
  static CadDocument read_file(const std::string& path);

  /// Multiplies every coordinate.
  void scale(double factor);
  /// The JSON text the document was read from; empty for a built one.
  const std::string& raw() const { return raw_; }
  void drop_raw() { raw_.clear(); }

  // Queries.
  void get_subshapes(CompoundMap& compounds, ShapeMap& solids, ShapeMap& shells, ShapeMap& faces, ShapeMap& wires,
                     ShapeMap& edges) const;
  /// (label, name) of a shape; ("", "") for an unknown one.
  LabelName get_label_of_shape(int type, int index) const;
  /// Properties of a shape: faces and shells by area (dimension 2), solids by
  /// enclosed volume (3), wires and edges by length (1), vertices (0); a
  /// compound by its label, or by its position (1, 2, …) among the compounds
  /// when the label is empty or unknown, over its sub-shapes of the highest
  /// dimension; type 8 the whole document (its solids, else its faces, else
  /// its edges, else its vertices). Throws `document_error` for an unknown shape.
  GlobalProperties properties(int type, int index, const std::string& label) const;

  /// Indices of the faces below a shape (a face itself; none below a wire).
  std::vector<int> faces_below(int type, int index) const;
  std::vector<int> faces_below_compound(const LabelName& compound) const;
  const std::map<int, Shape>& shapes(int type) const;
  const std::map<LabelName, Compound>& compounds() const { return compounds_; }

  /// Every face's triangles, in face order.
  std::vector<Triangle> all_triangles() const;
  /// The line queries of `TriangleIndex` over all faces; through the tree
  /// once `index()` has run since the last change, else triangle by triangle.
  std::vector<std::vector<Point>> intersect(const std::vector<orvo::straight3D>& lines, double precision) const;
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision) const;
  /// Per point the closest point of all faces with its unit normal, as
  /// `TriangleIndex::nearest` gives it.
  std::vector<NearestPoint> nearest(const std::vector<Point>& points) const;
  /// Builds the bounding-box tree over all faces.
  void index();
  bool indexed() const { return index_.indexed(); }

private:
  std::map<int, Shape>& kind(int type);
  const Shape& shape(int type, int index) const;
  void changed() { index_.triangles({}); }
  TriangleIndex current_index() const;
  GlobalProperties measure(int type, int index) const;
  GlobalProperties measure_compound(const Compound& compound) const;

  std::map<int, Shape> kinds_[6];  // solid (2) … vertex (7)
  std::map<LabelName, Compound> compounds_;
  TriangleIndex index_;
  std::string raw_;
};

/// Receives the shapes a virtual geometry is combined from and answers its
/// line queries over their triangles.
class OCCCADInterface {
public:
  /// Records the choice and takes the chosen triangles.
  void receive(bool whole, const NameSet& names, const IndexMap& indices, std::vector<Triangle> triangles);
  bool whole() const { return whole_; }
  const NameSet& names() const { return names_; }
  const IndexMap& indices() const { return indices_; }
  const std::vector<Triangle>& triangles() const { return index_.triangles(); }
  /// Builds the bounding-box tree over the received triangles.
  void index() { index_.index(); }
  const TriangleIndex& triangle_index() const { return index_; }

private:
  bool whole_ = false;
  NameSet names_;
  IndexMap indices_;
  TriangleIndex index_;
};

}  // namespace orvo_occ
