/*
 * Loads a STEP, IGES or BREP file into a new XCAF document and, if asked, saves it in binary form.
 * Both entry points go through `read_into`, which creates the document, picks the reader by
 * extension, turns kernel exceptions into reasons and rejects a result without shapes. `read_into`
 * leaves the document open even when the read fails, so the entry points close it. Units travel
 * beside the shapes as metres per unit, with 0 for unknown.
 */
#include "orvo_occ/reader_core.hpp"

#include "occ.hpp"

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BinXCAFDrivers.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Application.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace orvo_occ {

namespace detail {

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast matters because std::tolower is undefined for negative values, which bytes of
  // non-ASCII names can be where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

Handle(TDocStd_Application) xcaf_application() {
  // One application serves the whole process, and the "BinXCAF" format is registered before anyone
  // can use it; without its drivers such documents could be neither saved nor opened.
  static const Handle(TDocStd_Application) app = [] {
    Handle(TDocStd_Application) a = new TDocStd_Application();
    BinXCAFDrivers::DefineFormat(a);
    return a;
  }();
  return app;
}

}  // namespace detail

namespace {

using detail::lower_extension;
Handle(TDocStd_Application) application() { return detail::xcaf_application(); }

/// Metres per unit of the names STEP files give their length unit; 0 for
/// a name not known here (the kernel then converts to millimetres).
double step_unit_metres(const std::string& name) {
  struct Unit {
    const char* name;
    double metres;
  };
  static const Unit units[] = {{"MILLIMETRE", 1e-3}, {"METRE", 1.0},        {"CENTIMETRE", 1e-2},
                               {"MICROMETRE", 1e-6}, {"KILOMETRE", 1e3},    {"DECIMETRE", 1e-1},
                               {"INCH", 0.0254},     {"FOOT", 0.3048},      {"MILE", 1609.344},
                               {"MIL", 2.54e-5},     {"MICROINCH", 2.54e-8}, {"NANOMETRE", 1e-9}};
  std::string upper = name;
  // Upper case makes "inch" and "INCH" both give 0.0254. The whole name must match, so a spelling
  // outside the table gives 0.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Unit& u : units)
    if (upper == u.name) return u.metres;
  return 0.0;
}

/// Metres per unit of an IGES unit flag; 0 for another flag (3: a unit
/// known by name only).
double iges_unit_metres(int flag) {
  // The flag is the index: 2 gives 1e-3 and 10 gives 1e-2. Flags 0 and 3 hold 0, and the range
  // test below keeps others from reading past the table.
  static const double metres[] = {0.0,  0.0254, 1e-3, 0.0,  0.3048, 1609.344,
                                  1.0,  1e3,    2.54e-5, 1e-6, 1e-2,   2.54e-8};
  return flag >= 0 && flag < 12 ? metres[flag] : 0.0;
}

int free_shape_count(const Handle(TDocStd_Document)& doc) {
  TDF_LabelSequence free;
  // Free shapes are the top-level ones that no assembly refers to, so a count of 0 means that
  // nothing arrived in the document.
  XCAFDoc_DocumentTool::ShapeTool(doc->Main())->GetFreeShapes(free);
  return free.Length();
}

ReadOutcome read_step(const std::string& path, Handle(TDocStd_Document) doc) {
  ReadOutcome out;
  // The controller first: before it the sub-shape name setting is unknown
  // and setting it fails silently, and the face names are lost.
  STEPCAFControl_Controller::Init();
  Interface_Static::SetIVal("read.stepcaf.subshapes.name", 1);
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  reader.SetLayerMode(false);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    out.reason = "the STEP reader refused the file";
    return out;
  }
  TColStd_SequenceOfAsciiString lengths, angles, solid_angles;
  reader.ChangeReader().FileUnits(lengths, angles, solid_angles);
  // Kernel sequences count from 1. If the file states several length units, the first one is
  // taken.
  if (lengths.Length() > 0) out.length_unit = lengths.Value(1).ToCString();
  out.file_metres = step_unit_metres(out.length_unit);
  out.roots = reader.NbRootsForTransfer();
  if (out.roots == 0) {
    out.reason = "the file holds no shapes";
    return out;
  }
  reader.Transfer(doc);
  // Capped at the number of roots, so the count cannot exceed the total it is compared with.
  out.transferred = std::min(out.roots, reader.ChangeReader().NbShapes());
  // Set even if some roots failed: the caller warns when `transferred` is below `roots`, and
  // `read_into` rejects a document that stayed empty.
  out.ok = true;
  return out;
}

ReadOutcome read_iges(const std::string& path, Handle(TDocStd_Document) doc) {
  ReadOutcome out;
  IGESControl_Controller::Init();
  IGESCAFControl_Reader reader;
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  reader.SetLayerMode(false);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    out.reason = "the IGES reader refused the file";
    return out;
  }
  const Handle(IGESData_IGESModel) model = reader.IGESModel();
  if (!model.IsNull()) {
    const Handle(TCollection_HAsciiString) name = model->GlobalSection().UnitName();
    if (!name.IsNull()) out.length_unit = name->ToCString();
    // The size comes from the flag, not from the name, which serves only as the text reported to
    // the caller.
    out.file_metres = iges_unit_metres(model->GlobalSection().UnitFlag());
  }
  out.roots = reader.NbRootsForTransfer();
  if (out.roots == 0) {
    out.reason = "the file holds no shapes";
    return out;
  }
  reader.Transfer(doc);
  out.transferred = std::min(out.roots, reader.NbShapes());
  out.ok = true;
  return out;
}

ReadOutcome read_brep(const std::string& path, const Handle(TDocStd_Document)& doc) {
  ReadOutcome out;
  TopoDS_Shape shape;
  BRep_Builder builder;
  if (!BRepTools::Read(shape, path.c_str(), builder)) {
    out.reason = "the BREP reader refused the file";
    return out;
  }
  // The whole BREP shape counts as one root. No unit is set, so `file_metres` stays 0 and the
  // caller applies its scale alone.
  out.roots = 1;
  if (shape.IsNull()) {
    out.reason = "the file holds no shapes";
    return out;
  }
  // `false` keeps a compound as one shape instead of expanding it into an assembly of its parts.
  XCAFDoc_DocumentTool::ShapeTool(doc->Main())->AddShape(shape, false);
  out.transferred = 1;
  out.ok = true;
  return out;
}

ReadOutcome read_into(const std::string& path, Handle(TDocStd_Document)& doc) {
  const std::string ext = lower_extension(path);
  application()->NewDocument("BinXCAF", doc);
  ReadOutcome out;
  try {
    if (ext == ".step" || ext == ".stp")
      out = read_step(path, doc);
    else if (ext == ".iges" || ext == ".igs")
      out = read_iges(path, doc);
    else if (ext == ".brep" || ext == ".brp")
      out = read_brep(path, doc);
    else
      out.reason = "unknown extension \"" + ext + "\"";
  } catch (const Standard_Failure& e) {
    out = ReadOutcome{};
    out.reason = std::string("the reader failed: ") + e.DynamicType()->Name() + ": " + e.GetMessageString();
  }
  // The readers convert lengths to the document's unit; the caller turns
  // them back into the file's.
  if (out.ok && !XCAFDoc_DocumentTool::GetLengthUnit(doc, out.document_metres)) out.document_metres = 0.0;
  // A reader can finish without an error and still deliver nothing, so the document itself is
  // checked.
  if (out.ok && free_shape_count(doc) == 0) {
    out.ok = false;
    out.reason = "the file holds no shapes";
  }
  return out;
}

}  // namespace

ReadOutcome read_to_binary_xcaf(const std::string& path, const std::string& target) {
  Handle(TDocStd_Document) doc;
  ReadOutcome out = read_into(path, doc);
  if (out.ok) {
    // The format given at creation decides how the document is stored; `true` again reads the path
    // as UTF-8.
    const PCDM_StoreStatus status = application()->SaveAs(doc, TCollection_ExtendedString(target.c_str(), true));
    if (status != PCDM_SS_OK) {
      out.ok = false;
      out.reason = "the document cannot be saved (status " + std::to_string(static_cast<int>(status)) + ")";
    }
  }
  // Reached after a failed read or save too, since the application keeps track of a document until
  // it is closed.
  if (!doc.IsNull() && doc->IsOpened()) application()->Close(doc);
  return out;
}

ReadOutcome read_only(const std::string& path) {
  Handle(TDocStd_Document) doc;
  ReadOutcome out = read_into(path, doc);
  // Closing here keeps documents from piling up when one process makes many reads.
  if (!doc.IsNull() && doc->IsOpened()) application()->Close(doc);
  return out;
}

}  // namespace orvo_occ
