#pragma once
// The kernel side of orvo_occ: the state behind `CadDocument` and
// `OCCCADInterface`, and what the sources share. Only this folder's
// sources include it.

#include <Standard_Handle.hxx>
#include <TDocStd_Application.hxx>
#include <TDocStd_Document.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvo_occ/cad_document.hpp"

namespace orvo_occ::detail {

/// One mutex for every call into the kernel's data exchange and document
/// framework: their settings are process-wide.
std::mutex& exchange_mutex();
/// Replaces the kernel's message printers (which write to stdout) by one
/// feeding the logger; once per process.
void route_kernel_messages();
/// The document application with the binary XCAF format defined (one per
/// process; the reader program's read defines it).
Handle(TDocStd_Application) xcaf_application();
/// A new document of that application.
Handle(TDocStd_Document) new_xcaf_document();
void close_document(const Handle(TDocStd_Document)& doc);
/// Opens a binary XCAF file the reader program saved; null with `reason` set on failure.
Handle(TDocStd_Document) open_binary_xcaf(const std::string& path, std::string& reason);

/// Faces with a bounding-box tree over them, for the line and nearest-point
/// queries. Immutable once made.
struct FaceSet {
  struct Node {
    Point lo, hi;
    std::uint32_t first = 0, count = 0;  // leaf: range in `order`
    std::uint32_t left = 0, right = 0;   // inner node: children (count == 0)
  };
  std::vector<TopoDS_Face> faces;
  std::vector<double> tolerances;  // largest tolerance of each face and its edges
  std::vector<Point> lo, hi;       // boxes
  std::vector<Node> nodes;
  std::vector<std::uint32_t> order;
  TopoDS_Compound all;  // every face, for the whole-shape intersector

  static std::shared_ptr<const FaceSet> make(std::vector<TopoDS_Face> faces);

  std::vector<std::vector<Point>> intersect(const std::vector<orvo::straight3D>& lines, double precision,
                                            Search search) const;
  std::vector<double> thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision,
                                         Search search) const;
  std::vector<NearestPoint> nearest(const std::vector<Point>& points, Search search) const;
  std::vector<bool> coverage(const std::vector<Point>& points, double in_plane, double neg, double pos,
                             const Point& normal) const;
};

/// Holds the kernel's document; closes it when the last holder goes.
struct XcafHolder {
  Handle(TDocStd_Document) doc;
  explicit XcafHolder(Handle(TDocStd_Document) d) : doc(std::move(d)) {}
  ~XcafHolder();
};

struct DocumentData {
  TopoDS_Compound root;
  TopTools_IndexedMapOfShape maps[8];     // kinds 2 … 7 (1-based indices)
  std::vector<LabelName> labels[8];        // per kind, by index - 1
  std::map<TypeIndex, Colour> colours;
  CompoundMap compounds;
  ShapeMap shape_maps[8];                  // kinds 2 … 6
  std::shared_ptr<const FaceSet> faces;    // all faces in index order
  std::string length_unit;
  std::vector<std::string> warnings;

  /// Maps the kernel's document (free shapes in label order), lengths times `scale`.
  static std::shared_ptr<const DocumentData> map(const Handle(TDocStd_Document)& doc, double scale);

  // Access to a document's state (this struct is its friend).
  static CadDocument make(std::shared_ptr<const DocumentData> data, Handle(TDocStd_Document) doc);
  static const DocumentData& of(const CadDocument& document);
  static Handle(TDocStd_Document) xcaf(const CadDocument& document);
};

/// A document over mapped data and the kernel's document.
CadDocument make_document(std::shared_ptr<const DocumentData> data, Handle(TDocStd_Document) doc);
const DocumentData& data_of(const CadDocument& document);
Handle(TDocStd_Document) xcaf_of(const CadDocument& document);

/// The path's extension in lower case, with its dot ("" without one).
std::string lower_extension(const std::string& path);

}  // namespace orvo_occ::detail
