/*
 * Turns a kernel document into a read-only index and answers queries on it. One pass over the free
 * shapes gathers them in a root compound and records which label owns which shape. The kernel's
 * indexed maps then number solids down to vertices from 1, per type, and names, colours, compounds
 * and child sets are stored against those numbers. Scaling and the face set come last. Queries
 * read this shared data and not the kernel document, which can therefore be dropped earlier. The
 * virtual geometry at the end copies chosen faces out of the data into its own face set.
 */
#include "orvo_occ/cad_document.hpp"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <NCollection_DataMap.hxx>
#include <Quantity_Color.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <limits>

#include "occ.hpp"

namespace orvo_occ {

namespace detail {

namespace {

// The type constants are cast straight to TopAbs_ShapeEnum in this code, so SOLID to VERTEX must
// keep the kernel's values 2 to 7. That is also why the per-type arrays have 8 slots.
bool indexed_kind(int type) { return type >= SOLID && type <= VERTEX; }

// Gives an empty string both for a null label and for one without a name attribute. walk() relies
// on that to fall back from an instance to its part.
std::string name_of(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (label.IsNull() || !label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  return TCollection_AsciiString(name->Get()).ToCString();
}

// The entry is the label's path of tags in the document tree, such as 0:1:1:2, so it is unique
// within one document.
std::string entry_of(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

/// Whose label a shape is: free shape, assembly instance or sub-shape label.
struct Owner {
  TDF_Label label;
  std::string name;
};

class LabelTable {
public:
  explicit LabelTable(const Handle(XCAFDoc_ShapeTool)& tool) : tool_(tool) {}

  /// The first owner of a shape wins: a free label before an instance
  /// before a sub-shape label.
  void own(const TopoDS_Shape& shape, const TDF_Label& label, const std::string& name) {
    // The map compares shapes by geometry and location and ignores orientation, so a face met
    // reversed counts as already owned. Keeping the first owner makes the order of the calls
    // decide the label.
    if (shape.IsNull() || owners_.IsBound(shape)) return;
    owners_.Bind(shape, static_cast<int>(list_.size()));
    list_.push_back({label, name});
  }

  /// The instances and sub-shape labels below `label`, placed by `loc`
  /// (nested assemblies through their instances' placements).
  void walk(const TDF_Label& label, const TopLoc_Location& loc) {
    // Components are read one level at a time, because the recursion below has to carry each
    // level's placement down itself.
    if (XCAFDoc_ShapeTool::IsAssembly(label)) {
      TDF_LabelSequence components;
      XCAFDoc_ShapeTool::GetComponents(label, components, false);
      for (Standard_Integer i = 1; i <= components.Length(); ++i) {
        const TDF_Label& component = components.Value(i);
        // The component's shape already has its own placement, and Moved puts the parent's in
        // front of it. With a parent shifted by 10 in x and a component by 2, the placed shape
        // sits at 12.
        const TopoDS_Shape placed = XCAFDoc_ShapeTool::GetShape(component).Moved(loc);
        TDF_Label part;
        const bool referred = XCAFDoc_ShapeTool::GetReferredShape(component, part);
        std::string name = name_of(component);
        // An instance without a name shows the name of the part it refers to.
        if (name.empty() && referred) name = name_of(part);
        own(placed, component, name);
        // The part is walked with the accumulated placement, so its sub-shape labels match the
        // shapes as they lie in the root. A part used twice at different places gives two sets of
        // owned shapes.
        if (referred) walk(part, placed.Location());
      }
    }
    // Sub-shapes are stored relative to their label's shape and must be moved by the same
    // placement, or find() would not recognise them among the root's shapes.
    TDF_LabelSequence subs;
    XCAFDoc_ShapeTool::GetSubShapes(label, subs);
    for (Standard_Integer i = 1; i <= subs.Length(); ++i)
      own(XCAFDoc_ShapeTool::GetShape(subs.Value(i)).Moved(loc), subs.Value(i), name_of(subs.Value(i)));
  }

  // The pointer goes into a vector that own() appends to, so use it only once all owners are
  // recorded. Null means that no label names this shape.
  const Owner* find(const TopoDS_Shape& shape) const {
    const int* at = owners_.Seek(shape);
    return at == nullptr ? nullptr : &list_[static_cast<std::size_t>(*at)];
  }

private:
  Handle(XCAFDoc_ShapeTool) tool_;
  // Maps a shape to its 0-based position in list_.
  NCollection_DataMap<TopoDS_Shape, int, TopTools_ShapeMapHasher> owners_;
  std::vector<Owner> list_;
};

/// The top-most shapes below a compound that are not compounds themselves.
void topmost(const TopoDS_Shape& shape, std::vector<TopoDS_Shape>& out) {
  // The iterator passes the compound's location and orientation on to its children, so what is
  // collected can be looked up in the root's maps. Nested compounds are opened, which means their
  // contents count as members of the outer compound too.
  for (TopoDS_Iterator it(shape); it.More(); it.Next()) {
    const TopAbs_ShapeEnum kind = it.Value().ShapeType();
    if (kind == TopAbs_COMPOUND || kind == TopAbs_COMPSOLID)
      topmost(it.Value(), out);
    else
      out.push_back(it.Value());
  }
}

// Fills slots SOLID to VERTEX and leaves 0 and 1 untouched. The numbers follow the order in which
// the kernel explores the root, start at 1, and give one number to a shape that several parents
// share, such as the edge between two faces of a box.
void index_kinds(const TopoDS_Shape& root, TopTools_IndexedMapOfShape (&maps)[8]) {
  for (int kind = SOLID; kind <= VERTEX; ++kind) {
    maps[kind].Clear();
    TopExp::MapShapes(root, static_cast<TopAbs_ShapeEnum>(kind), maps[kind]);
  }
}

}  // namespace

// The order of the steps matters: owners are matched while the shapes are still the ones the
// labels hold, so labels, colours and hierarchy are all resolved before scaling replaces the root.
// From then on the stored numbers alone link them to the shapes.
std::shared_ptr<const DocumentData> DocumentData::map(const Handle(TDocStd_Document)& doc, double scale) {
  auto data = std::make_shared<DocumentData>();
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);

  BRep_Builder builder;
  builder.MakeCompound(data->root);
  LabelTable table(shapes);
  std::vector<std::pair<TDF_Label, TopoDS_Shape>> compound_labels;
  for (Standard_Integer i = 1; i <= free.Length(); ++i) {
    const TDF_Label& label = free.Value(i);
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    if (shape.IsNull()) continue;
    builder.Add(data->root, shape);
    // The free label is recorded before walk() so that it wins over any instance or sub-shape
    // label for the same shape.
    table.own(shape, label, name_of(label));
    table.walk(label, TopLoc_Location());
    if (shape.ShapeType() == TopAbs_COMPOUND || shape.ShapeType() == TopAbs_COMPSOLID)
      compound_labels.emplace_back(label, shape);
  }
  index_kinds(data->root, data->maps);

  for (int kind = SOLID; kind <= VERTEX; ++kind) {
    const auto& map = data->maps[kind];
    // Labels are 0-based while shape numbers start at 1, so shape i has its label at i - 1. Shapes
    // without an owner keep a default entry and get no colour.
    data->labels[kind].resize(static_cast<std::size_t>(map.Extent()));
    for (int i = 1; i <= map.Extent(); ++i) {
      const Owner* owner = table.find(map(i));
      if (owner == nullptr) continue;
      data->labels[kind][i - 1] = {entry_of(owner->label), owner->name};
      Quantity_Color c;
      // A surface colour is preferred, then a general one, then a curve colour. Only the owner's
      // label is asked, so a face does not pick up the colour of its solid here.
      if (colours->GetColor(owner->label, XCAFDoc_ColorSurf, c) || colours->GetColor(owner->label, XCAFDoc_ColorGen, c) ||
          colours->GetColor(owner->label, XCAFDoc_ColorCurv, c)) {
        Standard_Real r = 0, g = 0, b = 0;
        c.Values(r, g, b, Quantity_TOC_sRGB);
        data->colours[{kind, i}] = {r, g, b};
      }
    }
  }

  // Compound entries, and which shapes something holds.
  std::vector<std::vector<bool>> held(8);
  // One extra element lets the flags be addressed by the 1-based shape number; element 0 stays
  // unused.
  for (int kind = SOLID; kind <= VERTEX; ++kind) held[kind].assign(data->maps[kind].Extent() + 1, false);
  for (const auto& [label, shape] : compound_labels) {
    std::set<TypeIndex> members;
    std::vector<TopoDS_Shape> below;
    topmost(shape, below);
    for (const TopoDS_Shape& s : below) {
      const int kind = static_cast<int>(s.ShapeType());
      if (!indexed_kind(kind)) continue;
      const int index = data->maps[kind].FindIndex(s);
      if (index == 0) continue;
      members.insert({kind, index});
      held[kind][index] = true;
    }
    // The entry is part of the key, so two compounds with the same name stay apart.
    data->compounds[{entry_of(label), name_of(label)}] = std::move(members);
  }
  // Links each shape to the shapes of the next lower type below it. For a plain box this gives
  // solid 1 the shell 1, that shell six faces, each face one wire and each wire four edges.
  // Vertices have nothing below them and so get no map.
  for (int kind = SOLID; kind < VERTEX; ++kind) {
    const auto& map = data->maps[kind];
    for (int i = 1; i <= map.Extent(); ++i) {
      TopTools_IndexedMapOfShape subs;
      TopExp::MapShapes(map(i), static_cast<TopAbs_ShapeEnum>(kind + 1), subs);
      std::set<int> children;
      for (int k = 1; k <= subs.Extent(); ++k) {
        const int child = data->maps[kind + 1].FindIndex(subs(k));
        if (child == 0) continue;
        children.insert(child);
        held[kind + 1][child] = true;
      }
      data->shape_maps[kind][i] = {false, std::move(children)};
    }
  }
  // The flag is true for a shape that no compound and no shape of the next higher type holds. A
  // free solid gets true, while its shell gets false.
  for (int kind = SOLID; kind < VERTEX; ++kind)
    for (auto& [index, entry] : data->shape_maps[kind]) entry.first = !held[kind][index];

  // Scales about the origin with copied geometry, so a point at (1, 2, 3) and a scale of 1000 ends
  // at (1000, 2000, 3000). A scale of exactly 1 keeps the shapes that the document itself holds.
  if (scale != 1.0) {
    gp_Trsf trsf;
    trsf.SetScale(gp_Pnt(0, 0, 0), scale);
    BRepBuilderAPI_Transform transform(data->root, trsf, true);
    const TopoDS_Shape scaled = transform.Shape();
    TopTools_IndexedMapOfShape scaled_maps[8];
    index_kinds(scaled, scaled_maps);
    // Labels, colours and child sets refer to shapes by number. A differing count means that the
    // numbers no longer correspond, so the import fails instead of attaching them to other shapes.
    for (int kind = SOLID; kind <= VERTEX; ++kind)
      if (scaled_maps[kind].Extent() != data->maps[kind].Extent())
        throw document_error("scaling changed the number of shapes of type " + std::to_string(kind));
    data->root = TopoDS::Compound(scaled);
    index_kinds(data->root, data->maps);
  }

  // The faces are listed in number order, with face f at position f - 1.
  // OCCCADInterface::receive() depends on this. They are taken after scaling, so the queries on
  // them work in scaled coordinates.
  std::vector<TopoDS_Face> faces;
  for (int i = 1; i <= data->maps[FACE].Extent(); ++i) faces.push_back(TopoDS::Face(data->maps[FACE](i)));
  data->faces = FaceSet::make(std::move(faces));
  return data;
}

// A null handle leaves the document without a kernel document. The indexed data does not need one.
CadDocument DocumentData::make(std::shared_ptr<const DocumentData> data, Handle(TDocStd_Document) doc) {
  CadDocument out;
  out.data_ = std::move(data);
  out.xcaf_ = doc.IsNull() ? nullptr : std::make_shared<XcafHolder>(std::move(doc));
  return out;
}

const DocumentData& DocumentData::of(const CadDocument& document) { return *document.data_; }

// Returns a null handle when there is no kernel document, so callers have to test for it, as
// DocumentBuilder::write() does.
Handle(TDocStd_Document) DocumentData::xcaf(const CadDocument& document) {
  return document.xcaf_ ? document.xcaf_->doc : Handle(TDocStd_Document)();
}

CadDocument make_document(std::shared_ptr<const DocumentData> data, Handle(TDocStd_Document) doc) {
  return DocumentData::make(std::move(data), std::move(doc));
}
const DocumentData& data_of(const CadDocument& document) { return DocumentData::of(document); }
Handle(TDocStd_Document) xcaf_of(const CadDocument& document) { return DocumentData::xcaf(document); }

}  // namespace detail

namespace {

using detail::DocumentData;

/// Sums of a measure; the centre of gravity is weighted by size, or the
/// plain mean of the parts when they all have size 0 (points).
struct Accumulator {
  double size = 0.0;
  Point weighted = Point::Zero();
  Point plain = Point::Zero();
  std::size_t parts = 0;
  // The corners start at opposite infinities, so the first point passed to box() replaces both.
  Point lo = Point::Constant(std::numeric_limits<double>::infinity());
  Point hi = Point::Constant(-std::numeric_limits<double>::infinity());

  void box(const Point& p) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  // Sums the size and the size-weighted centre. A part of size 2 at x = 0 and one of size 6 at x =
  // 4 give 24 / 8 = 3. The unweighted sum is kept alongside for parts that have no size.
  void add(double s, const Point& c) {
    size += s;
    weighted += s * c;
    plain += c;
    ++parts;
  }
  void add(const GlobalProperties& g) {
    add(g.size, Point(g.cog[0], g.cog[1], g.cog[2]));
    box(Point(g.bbmin[0], g.bbmin[1], g.bbmin[2]));
    box(Point(g.bbmax[0], g.bbmax[1], g.bbmax[2]));
  }
  // The centre is divided by the signed sum, so a negative total cancels out, and only the
  // reported size is made positive. Without parts the box is set to zero, as the infinities would
  // otherwise get out.
  GlobalProperties result(int dimension) const {
    GlobalProperties g;
    g.dimension = dimension;
    g.size = std::abs(size);
    Point cog = Point::Zero();
    if (size != 0.0)
      cog = weighted / size;
    else if (parts > 0)
      cog = plain / static_cast<double>(parts);
    for (int k = 0; k < 3; ++k) {
      g.cog[k] = cog[k];
      g.bbmin[k] = parts > 0 ? lo[k] : 0.0;
      g.bbmax[k] = parts > 0 ? hi[k] : 0.0;
    }
    return g;
  }
};

[[noreturn]] void no_shape(int type, int index) {
  throw document_error("CAD document: no shape of type " + std::to_string(type) + " with index " +
                       std::to_string(index));
}

// The type is checked before the index because it selects the array slot. The reference stays
// valid as long as the document data does.
const TopoDS_Shape& shape_at(const DocumentData& d, int type, int index) {
  if (type < SOLID || type > VERTEX) throw document_error("CAD document: no indexed shapes of type " + std::to_string(type));
  if (index < 1 || index > d.maps[type].Extent()) no_shape(type, index);
  return d.maps[type](index);
}

GlobalProperties measure(const DocumentData& d, int type, int index) {
  const TopoDS_Shape& shape = shape_at(d, type, index);
  GlobalProperties g;
  // A point has no extent: its position serves as centre and as both box corners, and size and
  // dimension keep their defaults.
  if (type == VERTEX) {
    const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(shape));
    for (int k = 0; k < 3; ++k) g.cog[k] = g.bbmin[k] = g.bbmax[k] = p.Coord(k + 1);
    return g;
  }
  GProp_GProps props;
  if (type == SOLID) {
    // The flags accept shells that are not closed and count a shared sub-shape once. The surface
    // and length measures below also count shared ones once.
    BRepGProp::VolumeProperties(shape, props, false, true);
    g.dimension = 3;
  } else if (type == FACE || type == SHELL) {
    BRepGProp::SurfaceProperties(shape, props, true);
    g.dimension = 2;
  } else {
    BRepGProp::LinearProperties(shape, props, true);
    g.dimension = 1;
  }
  // The kernel gives a negative volume for a solid whose faces point inwards, hence the absolute
  // value.
  g.size = std::abs(props.Mass());
  const gp_Pnt c = props.CentreOfMass();
  Bnd_Box box;
  // The box is computed from the exact geometry, using neither a triangulation nor the shape's
  // tolerance, which would enlarge it.
  BRepBndLib::AddOptimal(shape, box, false, false);
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (!box.IsVoid()) box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  for (int k = 0; k < 3; ++k) {
    // Without mass the kernel's centre carries no meaning, so the middle of the box stands in.
    g.cog[k] = props.Mass() != 0.0 ? c.Coord(k + 1) : 0.5 * (lo[k] + hi[k]);
    g.bbmin[k] = lo[k];
    g.bbmax[k] = hi[k];
  }
  return g;
}

// Only the members of the highest dimension count, since volumes, areas and lengths cannot be
// summed. In a compound of a solid and a loose edge, the edge affects neither size nor centre nor
// box. Everything is measured first because the highest dimension is known only afterwards. An
// empty compound gives zeros.
GlobalProperties measure_compound(const DocumentData& d, const std::set<TypeIndex>& shapes) {
  std::vector<GlobalProperties> parts;
  int dimension = 0;
  for (const auto& [type, index] : shapes) {
    parts.push_back(measure(d, type, index));
    dimension = std::max(dimension, parts.back().dimension);
  }
  Accumulator acc;
  for (const auto& p : parts)
    if (p.dimension == dimension) acc.add(p);
  return acc.result(dimension);
}

// One empty data object is built on first use and shared by the default-constructed documents, so
// data_ can be read without a null test.
std::shared_ptr<const DocumentData> empty_data() {
  static const std::shared_ptr<const DocumentData> empty = [] {
    auto d = std::make_shared<DocumentData>();
    BRep_Builder().MakeCompound(d->root);
    d->faces = detail::FaceSet::make({});
    return std::shared_ptr<const DocumentData>(d);
  }();
  return empty;
}

}  // namespace

CadDocument::CadDocument() : data_(empty_data()) {}

const std::string& CadDocument::length_unit() const { return data_->length_unit; }
const std::vector<std::string>& CadDocument::warnings() const { return data_->warnings; }
// Gives up this object's hold on the kernel document. The queries go on working from the indexed
// data, but writing STEP or IGES then fails.
void CadDocument::reset_xcaf_doc() { xcaf_.reset(); }

// Adds to the maps passed in and overwrites equal keys, but does not clear them first. Pass empty
// maps to get this document alone.
void CadDocument::get_subshapes(CompoundMap& compounds, ShapeMap& solids, ShapeMap& shells, ShapeMap& faces,
                                ShapeMap& wires, ShapeMap& edges) const {
  for (const auto& [key, shapes] : data_->compounds) compounds[key] = shapes;
  ShapeMap* maps[5] = {&solids, &shells, &faces, &wires, &edges};
  for (int type = SOLID; type < VERTEX; ++type)
    for (const auto& [index, entry] : data_->shape_maps[type]) (*maps[type - SOLID])[index] = entry;
}

// An unknown type or number gives an empty label and no error, unlike properties(), which throws.
LabelName CadDocument::get_label_of_shape(int type, int index) const {
  if (type < SOLID || type > VERTEX) return {};
  const auto& labels = data_->labels[type];
  if (index < 1 || static_cast<std::size_t>(index) > labels.size()) return {};
  return labels[static_cast<std::size_t>(index - 1)];
}

// No value can mean that the shape has no colour of its own or that there is no such shape.
std::optional<Colour> CadDocument::colour_of_shape(int type, int index) const {
  const auto it = data_->colours.find({type, index});
  if (it == data_->colours.end()) return std::nullopt;
  return it->second;
}

int CadDocument::count(int type) const {
  if (type < SOLID || type > VERTEX) return 0;
  return data_->maps[type].Extent();
}

const CompoundMap& CadDocument::compounds() const { return data_->compounds; }

// A compound is looked up by label first and, when that is empty or unknown, by its position in
// key order. The type for the whole document measures the highest kind present.
GlobalProperties CadDocument::properties(int type, int index, const std::string& label) const {
  if (type >= SOLID && type <= VERTEX) return measure(*data_, type, index);
  if (type == COMPOUND) {
    if (!label.empty())
      for (const auto& [key, shapes] : data_->compounds)
        if (key.first == label) return measure_compound(*data_, shapes);
    int position = 1;
    // Positions count from 1, so index 2 picks the second compound in the map's order.
    for (const auto& [key, shapes] : data_->compounds)
      if (position++ == index) return measure_compound(*data_, shapes);
    throw document_error("CAD document: no compound with label \"" + label + "\" or position " +
                         std::to_string(index));
  }
  if (type == SHAPE) {
    // The first kind that has any shapes decides and the rest is ignored: with two solids and a
    // loose face, only the solids are summed. Shells and wires are left out because their faces
    // and edges are counted directly.
    for (int kind : {SOLID, FACE, EDGE, VERTEX}) {
      const int n = data_->maps[kind].Extent();
      if (n == 0) continue;
      Accumulator acc;
      int dimension = 0;
      for (int i = 1; i <= n; ++i) {
        const GlobalProperties g = measure(*data_, kind, i);
        dimension = g.dimension;
        acc.add(g);
      }
      return acc.result(dimension);
    }
    return GlobalProperties{};
  }
  throw document_error("CAD document: no shapes of type " + std::to_string(type));
}

// Throws for an unknown shape, but gives an empty list for a wire, edge or vertex. The returned
// numbers are those of the whole document and not of the solid or shell.
std::vector<int> CadDocument::faces_below(int type, int index) const {
  const TopoDS_Shape& shape = shape_at(*data_, type, index);
  std::vector<int> out;
  if (type == FACE) {
    out.push_back(index);
  } else if (type == SOLID || type == SHELL) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (int k = 1; k <= faces.Extent(); ++k)
      if (const int f = data_->maps[FACE].FindIndex(faces(k)); f != 0) out.push_back(f);
  }
  return out;
}

std::vector<int> CadDocument::faces_below_compound(const LabelName& key) const {
  auto it = data_->compounds.find(key);
  // A tree may have renamed the compound to keep names unique; its label still finds it.
  if (it == data_->compounds.end() && !key.first.empty())
    it = std::find_if(data_->compounds.begin(), data_->compounds.end(),
                      [&](const auto& c) { return c.first.first == key.first; });
  if (it == data_->compounds.end())
    throw document_error("CAD document: no compound with label \"" + key.first + "\" and name \"" + key.second + "\"");
  // The lists of the members are joined as they are, so a face shared by two members appears
  // twice.
  std::vector<int> out;
  for (const auto& [type, index] : it->second)
    for (const int face : faces_below(type, index)) out.push_back(face);
  return out;
}

std::vector<std::vector<Point>> CadDocument::intersect(const std::vector<orvo::straight3D>& lines, double precision,
                                                       Search search) const {
  return data_->faces->intersect(lines, precision, search);
}

std::vector<double> CadDocument::thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision,
                                                    Search search) const {
  return data_->faces->thickness_sampling(lines, precision, search);
}

std::vector<NearestPoint> CadDocument::nearest(const std::vector<Point>& points, Search search) const {
  return data_->faces->nearest(points, search);
}

// ---- virtual geometries ----------------------------------------------------

OCCCADInterface::OCCCADInterface() : faces_(detail::FaceSet::make({})) {}

// Takes over the faces with the given document numbers. The new set is complete before any member
// changes, so a bad number throws and leaves the previous state in place.
void OCCCADInterface::receive(bool whole, const NameSet& names, const IndexMap& indices, const CadDocument& document,
                              const std::vector<int>& faces) {
  std::vector<TopoDS_Face> chosen;
  chosen.reserve(faces.size());
  const auto& all = document.data_->faces->faces;
  for (const int f : faces) {
    if (f < 1 || static_cast<std::size_t>(f) > all.size()) no_shape(FACE, f);
    chosen.push_back(all[static_cast<std::size_t>(f - 1)]);
  }
  auto made = detail::FaceSet::make(std::move(chosen));
  whole_ = whole;
  names_ = names;
  indices_ = indices;
  faces_ = std::move(made);
}

int OCCCADInterface::face_count() const { return static_cast<int>(faces_->faces.size()); }

// Builds a new set of turned faces and does not alter the old one in place. The order stays the
// same, and a second call restores the first orientation.
void OCCCADInterface::reverse() {
  std::vector<TopoDS_Face> turned;
  turned.reserve(faces_->faces.size());
  for (const auto& f : faces_->faces) turned.push_back(TopoDS::Face(f.Reversed()));
  faces_ = detail::FaceSet::make(std::move(turned));
}

// The queries here use the tree search; CadDocument lets its caller choose.
std::vector<std::vector<Point>> OCCCADInterface::intersect(const std::vector<orvo::straight3D>& lines,
                                                           double precision) const {
  return faces_->intersect(lines, precision, Search::tree);
}

std::vector<double> OCCCADInterface::thickness_sampling(const std::vector<orvo::straight3D>& lines,
                                                        double precision) const {
  return faces_->thickness_sampling(lines, precision, Search::tree);
}

std::vector<NearestPoint> OCCCADInterface::nearest(const std::vector<Point>& points) const {
  return faces_->nearest(points, Search::tree);
}

std::vector<bool> OCCCADInterface::evaluate_coverage(const std::vector<Point>& points, double in_plane, double neg,
                                                     double pos, const Point& normal) const {
  return faces_->coverage(points, in_plane, neg, pos, normal);
}

}  // namespace orvo_occ
