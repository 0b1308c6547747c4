#pragma once
/// Builds CAD documents in code, for tests, fixtures and benches: boxes,
/// cylinders and planar polygon faces, names of shapes and of their
/// sub-shapes, colours, named compounds and assemblies with instances; the
/// result as a `CadDocument` or as a STEP, IGES or BREP file.

#include <memory>
#include <string>
#include <vector>

#include "orvo_occ/cad_document.hpp"

namespace orvo_occ {

class DocumentBuilder {
public:
  DocumentBuilder();
  ~DocumentBuilder();
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  // Shapes are numbered 1, 2, … in the order they are added; each is a free
  // shape of the document unless a compound or an assembly takes it.
  /// The solid box [lo, hi].
  int box(const Point& lo, const Point& hi, const std::string& name = "");
  /// The solid cylinder of `radius` from `base` along `axis` for `height`.
  int cylinder(const Point& base, const Point& axis, double radius, double height, const std::string& name = "");
  /// A planar face bounded by the closed polygon through `corners`.
  int polygon(const std::vector<Point>& corners, const std::string& name = "");
  /// Planar polygon faces as one compound (not sewn: each face keeps its edges).
  int faces(const std::vector<std::vector<Point>>& polygons, const std::string& name = "");

  /// Names the sub-shape of kind `type` with `index` (1-based, in the
  /// kernel's order of that kind within the shape).
  void name_sub_shape(int shape, int type, int index, const std::string& name);
  /// The index of the sub-shape of kind `type` nearest to `p` (the first on
  /// equal distance), for naming sub-shapes by where they are.
  int sub_shape_at(int shape, int type, const Point& p) const;
  /// The index of the outer wire of the shape's face `face` (kernel order).
  int outer_wire(int shape, int face) const;
  /// Colours a shape, or one of its faces (`face` 1-based; 0 the shape).
  void colour(int shape, const Colour& colour, int face = 0);

  /// A named compound of earlier shapes.
  int compound(const std::string& name, const std::vector<int>& shapes);
  struct Instance {
    int part = 0;
    Point offset = Point::Zero();
    std::string name;  // empty: the part's name
  };
  /// A named assembly of instances of earlier shapes, each moved by its offset.
  int assembly(const std::string& name, const std::vector<Instance>& instances);

  /// The document: free shapes in the order added.
  CadDocument build() const;
  /// Writes a document that still holds its kernel document as STEP
  /// (.step, .stp), IGES (.iges, .igs) or BREP (.brep, .brp).
  static void write(const CadDocument& document, const std::string& path);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvo_occ
