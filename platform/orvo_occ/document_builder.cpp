/*
 * Collects simple shapes, names and colours and turns them into an indexed CAD document, which can
 * also be exported. Each adding call stores an item and returns its number, counted from 1; later
 * calls use that number to name, colour or combine items. Nothing reaches the kernel document
 * before build(), which creates labels in item order and then indexes the result like any other
 * document. Writing picks the format by file extension. Building and writing hold the same lock,
 * because the kernel's exchange code keeps process-wide state.
 */
#include "orvo_occ/document_builder.hpp"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <IGESControl_Controller.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <Eigen/Geometry>

#include <limits>
#include <map>

#include "occ.hpp"

namespace orvo_occ {

namespace {

gp_Pnt pnt(const Point& p) { return gp_Pnt(p[0], p[1], p[2]); }

// The flag makes the kernel read the bytes as UTF-8. An empty name sets no attribute, so a reader
// sees the label as unnamed.
void set_name(const TDF_Label& label, const std::string& name) {
  if (!name.empty()) TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), true));
}

// Uses the same sRGB space in which DocumentData::map() reads colours back, so the values survive
// the round trip.
Quantity_Color quantity(const Colour& c) { return Quantity_Color(c[0], c[1], c[2], Quantity_TOC_sRGB); }

/// A planar face through the polygon, its normal turned to the polygon's
/// own (counter-clockwise seen from where the normal points).
TopoDS_Face polygon_face(const std::vector<Point>& corners) {
  if (corners.size() < 3) throw document_error("DocumentBuilder: a polygon needs three corners");
  BRepBuilderAPI_MakePolygon wire;
  for (const Point& c : corners) wire.Add(pnt(c));
  // Adds the edge from the last corner back to the first, so callers do not repeat the first
  // corner.
  wire.Close();
  if (!wire.IsDone()) throw document_error("DocumentBuilder: the polygon's corners make no wire");
  // The second argument accepts only a planar wire; corners off a common plane fail here instead
  // of giving a curved face.
  BRepBuilderAPI_MakeFace make(wire.Wire(), true);
  if (!make.IsDone()) throw document_error("DocumentBuilder: the polygon is not planar");
  TopoDS_Face face = make.Face();
  // The sum of the cross products of neighbouring corners points along the polygon's normal with
  // twice its area as length. The unit square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2
  // along z; listed the other way round it gives -2.
  Point newell = Point::Zero();
  for (std::size_t i = 0; i < corners.size(); ++i) newell += corners[i].cross(corners[(i + 1) % corners.size()]);
  const Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
  if (!plane.IsNull()) {
    const gp_Dir axis = plane->Axis().Direction();
    double along = newell.dot(Point(axis.X(), axis.Y(), axis.Z()));
    // A reversed face has its normal against the plane's axis, so the sign must be turned before
    // the comparison.
    if (face.Orientation() == TopAbs_REVERSED) along = -along;
    if (along < 0.0) face.Reverse();
  }
  return face;
}

// Finds a sub-shape by its number within this one shape, which can differ from its number in the
// finished document. The reference points into a map kept per thread and is valid only until the
// next call on that thread, so use or copy it at once.
const TopoDS_Shape& sub_shape(const TopoDS_Shape& shape, int type, int index) {
  if (type < SOLID || type > VERTEX) throw document_error("DocumentBuilder: no sub-shapes of type " + std::to_string(type));
  static thread_local TopTools_IndexedMapOfShape map;
  map.Clear();
  TopExp::MapShapes(shape, static_cast<TopAbs_ShapeEnum>(type), map);
  if (index < 1 || index > map.Extent())
    throw document_error("DocumentBuilder: no sub-shape of type " + std::to_string(type) + " with index " +
                         std::to_string(index));
  return map(index);
}

}  // namespace

// Keeps what was described until build() needs it. Items are only appended, so a number once
// handed out stays valid.
struct DocumentBuilder::Impl {
  enum class Kind { part, compound, assembly };
  struct SubName {
    int type, index;
    std::string name;
  };
  struct Item {
    Kind kind = Kind::part;
    TopoDS_Shape shape;
    std::string name;
    std::vector<int> members;
    std::vector<Instance> instances;
    std::vector<SubName> sub_names;
    std::optional<Colour> colour;
    std::map<int, Colour> face_colours;
    // Set when a compound takes the item in. build() then labels it below that compound and not as
    // a free shape of its own.
    bool in_compound = false;
  };
  std::vector<Item> items;

  // Throws for a number that was not handed out, so an item can refer only to earlier ones. The
  // reference does not outlive add(), which may move the vector's storage.
  Item& item(int id) {
    if (id < 1 || static_cast<std::size_t>(id) > items.size())
      throw document_error("DocumentBuilder: no shape " + std::to_string(id));
    return items[static_cast<std::size_t>(id - 1)];
  }
  int add(Item item) {
    items.push_back(std::move(item));
    return static_cast<int>(items.size());
  }

  /// Names and colours of an item's sub-shapes below `label`.
  void label_subs(const Handle(XCAFDoc_ShapeTool)& shapes, const Handle(XCAFDoc_ColorTool)& colours,
                  const TDF_Label& label, const Item& it) const {
    for (const SubName& s : it.sub_names) {
      // The label may belong to a compound that contains the item. The sub-shape is still counted
      // within the item's own shape, and the kernel finds it because members are added without a
      // placement.
      const TDF_Label sub = shapes->AddSubShape(label, sub_shape(it.shape, s.type, s.index));
      if (!sub.IsNull()) set_name(sub, s.name);
    }
    for (const auto& [face, colour] : it.face_colours) {
      const TDF_Label sub = shapes->AddSubShape(label, sub_shape(it.shape, FACE, face));
      if (!sub.IsNull()) colours->SetColor(sub, quantity(colour), XCAFDoc_ColorSurf);
    }
  }
};

DocumentBuilder::DocumentBuilder() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because the unique pointer must be able to delete it.
DocumentBuilder::~DocumentBuilder() = default;

int DocumentBuilder::box(const Point& lo, const Point& hi, const std::string& name) {
  Impl::Item it;
  it.shape = BRepPrimAPI_MakeBox(pnt(lo), pnt(hi)).Solid();
  it.name = name;
  return impl_->add(std::move(it));
}

int DocumentBuilder::cylinder(const Point& base, const Point& axis, double radius, double height,
                              const std::string& name) {
  // Written as a negated comparison so that a NaN axis is rejected along with a zero one. The axis
  // gives only the direction: (0, 0, 5) with height 2 makes a cylinder 2 long.
  if (!(axis.norm() > 0.0)) throw document_error("DocumentBuilder: a cylinder needs an axis");
  Impl::Item it;
  it.shape = BRepPrimAPI_MakeCylinder(gp_Ax2(pnt(base), gp_Dir(axis[0], axis[1], axis[2])), radius, height).Solid();
  it.name = name;
  return impl_->add(std::move(it));
}

int DocumentBuilder::polygon(const std::vector<Point>& corners, const std::string& name) {
  Impl::Item it;
  it.shape = polygon_face(corners);
  it.name = name;
  return impl_->add(std::move(it));
}

// Each polygon gets its own edges, even where two of them touch: two squares side by side give 8
// edges, not 7. The item counts as a part and can be instanced, yet its shape is a compound and is
// indexed as one.
int DocumentBuilder::faces(const std::vector<std::vector<Point>>& polygons, const std::string& name) {
  Impl::Item it;
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const auto& p : polygons) builder.Add(compound, polygon_face(p));
  it.shape = compound;
  it.name = name;
  return impl_->add(std::move(it));
}

void DocumentBuilder::name_sub_shape(int shape, int type, int index, const std::string& name) {
  Impl::Item& it = impl_->item(shape);
  // Called only for its check, so a wrong type or number fails here and not later in build().
  sub_shape(it.shape, type, index);
  it.sub_names.push_back({type, index, name});
}

// Finds the sub-shape of the given type nearest to a point and returns its number in the form that
// name_sub_shape() and colour() take.
int DocumentBuilder::sub_shape_at(int shape, int type, const Point& p) const {
  const Impl::Item& it = impl_->item(shape);
  if (type < SOLID || type > VERTEX) throw document_error("DocumentBuilder: no sub-shapes of type " + std::to_string(type));
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(it.shape, static_cast<TopAbs_ShapeEnum>(type), map);
  int best = 0;
  double distance = std::numeric_limits<double>::infinity();
  const TopoDS_Vertex v = BRepBuilderAPI_MakeVertex(pnt(p)).Vertex();
  for (int i = 1; i <= map.Extent(); ++i) {
    BRepExtrema_DistShapeShape dss(v, map(i));
    // The small margin keeps the lowest number on a tie. At a corner of a box, three faces have
    // distance 0 and the first of them is returned.
    if (dss.IsDone() && dss.Value() < distance - 1e-12) {
      distance = dss.Value();
      best = i;
    }
  }
  if (best == 0) throw document_error("DocumentBuilder: no sub-shape of type " + std::to_string(type));
  return best;
}

int DocumentBuilder::outer_wire(int shape, int face) const {
  const Impl::Item& it = impl_->item(shape);
  const TopoDS_Wire wire = BRepTools::OuterWire(TopoDS::Face(sub_shape(it.shape, FACE, face)));
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(it.shape, TopAbs_WIRE, map);
  // The lookup ignores orientation, so the wire is found whichever way round the face uses it.
  const int index = map.FindIndex(wire);
  if (index == 0) throw document_error("DocumentBuilder: the face has no wire");
  return index;
}

// Face 0 stands for the whole item. A second colour for the same face replaces the first.
void DocumentBuilder::colour(int shape, const Colour& colour, int face) {
  Impl::Item& it = impl_->item(shape);
  if (face == 0) {
    it.colour = colour;
    return;
  }
  sub_shape(it.shape, FACE, face);
  it.face_colours[face] = colour;
}

int DocumentBuilder::compound(const std::string& name, const std::vector<int>& shapes) {
  Impl::Item it;
  it.kind = Impl::Kind::compound;
  it.name = name;
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const int s : shapes) {
    Impl::Item& member = impl_->item(s);
    // An assembly has no shape of its own here, only instances, so there would be nothing to add.
    if (member.kind == Impl::Kind::assembly) throw document_error("DocumentBuilder: an assembly in a compound");
    // Without this mark build() would add the member a second time, as a free shape beside the
    // compound.
    member.in_compound = true;
    builder.Add(compound, member.shape);
  }
  it.shape = compound;
  it.members = shapes;
  return impl_->add(std::move(it));
}

int DocumentBuilder::assembly(const std::string& name, const std::vector<Instance>& instances) {
  Impl::Item it;
  it.kind = Impl::Kind::assembly;
  it.name = name;
  // The instances are checked before the item is stored, so a bad one leaves no half-made assembly
  // behind.
  for (const Instance& i : instances) {
    const Impl::Item& part = impl_->item(i.part);
    if (part.kind != Impl::Kind::part) throw document_error("DocumentBuilder: an instance of a compound or assembly");
  }
  it.instances = instances;
  return impl_->add(std::move(it));
}

// Creates the labels in item order, then indexes the document. The items are only read, so build()
// can be called again after more have been added. The mutex is not recursive: nothing called below
// may lock it again.
CadDocument DocumentBuilder::build() const {
  const std::lock_guard<std::mutex> lock(detail::exchange_mutex());
  detail::route_kernel_messages();
  Handle(TDocStd_Document) doc = detail::new_xcaf_document();
  try {
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
    std::vector<TDF_Label> labels(impl_->items.size());
    // Parts have lower numbers than the assembly that uses them, so the loop reaches them first
    // and labels[part - 1] can be looked up.
    for (std::size_t k = 0; k < impl_->items.size(); ++k) {
      const Impl::Item& it = impl_->items[k];
      if (it.in_compound) continue;
      TDF_Label label;
      if (it.kind == Impl::Kind::assembly) {
        // Starts as an empty label and becomes an assembly through the components added to it.
        label = shapes->NewShape();
        for (const Instance& i : it.instances) {
          gp_Trsf move;
          move.SetTranslation(gp_Vec(i.offset[0], i.offset[1], i.offset[2]));
          const TDF_Label component =
              shapes->AddComponent(label, labels[static_cast<std::size_t>(i.part - 1)], TopLoc_Location(move));
          // An unnamed instance takes its part's name (the STEP writer would
          // otherwise name it after its label).
          set_name(component, i.name.empty() ? impl_->items[static_cast<std::size_t>(i.part - 1)].name : i.name);
        }
      } else {
        // The first flag keeps a compound as one shape. Otherwise the kernel would split it into
        // an assembly of its members, and their names and colours could not be set as sub-shapes.
        label = shapes->AddShape(it.shape, false, false);
        impl_->label_subs(shapes, colours, label, it);
        // A compound's members: their names, colours and sub-shapes below its label.
        for (const int m : it.members) {
          const Impl::Item& member = impl_->items[static_cast<std::size_t>(m - 1)];
          const TDF_Label sub = shapes->AddSubShape(label, member.shape);
          if (sub.IsNull()) continue;
          set_name(sub, member.name);
          if (member.colour) colours->SetColor(sub, quantity(*member.colour), XCAFDoc_ColorSurf);
          impl_->label_subs(shapes, colours, label, member);
        }
      }
      set_name(label, it.name);
      if (it.colour) colours->SetColor(label, quantity(*it.colour), XCAFDoc_ColorSurf);
      labels[k] = label;
    }
    // Rebuilds the assemblies' shapes from their components. The indexing reads those shapes from
    // the labels, so this has to come before it.
    shapes->UpdateAssemblies();
    // The scale of 1 leaves the coordinates as they were given.
    auto data = detail::DocumentData::map(doc, 1.0);
    return detail::make_document(std::move(data), doc);
  } catch (const Standard_Failure& e) {
    detail::close_document(doc);
    throw document_error(std::string("DocumentBuilder: ") + e.GetMessageString());
  } catch (...) {
    detail::close_document(doc);
    throw;
  }
}

// Chooses the writer by extension, dot included. BREP needs only the root shape and so also works
// once the kernel document is dropped; it carries no names or colours. STEP and IGES need the
// kernel document.
void DocumentBuilder::write(const CadDocument& document, const std::string& path) {
  const std::lock_guard<std::mutex> lock(detail::exchange_mutex());
  detail::route_kernel_messages();
  const std::string ext = detail::lower_extension(path);
  try {
    if (ext == ".brep" || ext == ".brp") {
      if (!BRepTools::Write(detail::data_of(document).root, path.c_str()))
        throw document_error("DocumentBuilder: cannot write " + path);
      return;
    }
    Handle(TDocStd_Document) doc = detail::xcaf_of(document);
    if (doc.IsNull()) throw document_error("DocumentBuilder: the document's kernel document is closed");
    if (ext == ".step" || ext == ".stp") {
      // Initialising comes first because it registers the parameters, and a parameter that does
      // not exist yet cannot be set. The value is process-wide and makes the writer include the
      // names of sub-shapes.
      STEPCAFControl_Controller::Init();
      Interface_Static::SetIVal("write.stepcaf.subshapes.name", 1);
      STEPCAFControl_Writer writer;
      writer.SetNameMode(true);
      writer.SetColorMode(true);
      // The file is written only if the transfer succeeded. The STEP writer reports a status to
      // compare, whereas the IGES writer below returns a plain bool.
      if (!writer.Transfer(doc, STEPControl_AsIs) || writer.Write(path.c_str()) != IFSelect_RetDone)
        throw document_error("DocumentBuilder: cannot write " + path);
    } else if (ext == ".iges" || ext == ".igs") {
      IGESControl_Controller::Init();
      IGESCAFControl_Writer writer;
      writer.SetNameMode(true);
      writer.SetColorMode(true);
      if (!writer.Transfer(doc) || !writer.Write(path.c_str()))
        throw document_error("DocumentBuilder: cannot write " + path);
    } else {
      throw document_error("DocumentBuilder: unknown extension \"" + ext + "\"");
    }
  } catch (const Standard_Failure& e) {
    throw document_error(std::string("DocumentBuilder: ") + e.GetMessageString());
  }
}

}  // namespace orvo_occ
