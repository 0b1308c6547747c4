/*
 * Writes named sets of polylines to a STEP or IGES file, the format picked by the path's
 * extension. Input is checked first and flattened into point lists per name; these become a kernel
 * document of wire compounds, which is then transferred to a STEP or IGES model and printed to a
 * temporary path handed out by the replacing save. The same length unit goes into the document and
 * the writer, so coordinates pass through unscaled. Kernel work runs under the process-wide
 * exchange mutex, because the unit is a global setting of the kernel. Kernel and system failures
 * leave as one runtime error naming the target path.
 */
#include "orvo_occ/geometry_export.hpp"

#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <IGESControl_Controller.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <IGESData_IGESWriter.hxx>
#include <IGESSelect_WorkLibrary.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_StepWriter.hxx>
#include <XSControl_WorkSession.hxx>
#include <TDataStd_Name.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/atomic_file.hpp"
#include "occ.hpp"

namespace orvo_occ {

namespace {

using orvo::linalg::Vector3;
using Curve = std::vector<Vector3>;

// After `collect`, each entry has at least one curve and each curve at least two points. Closed
// curves repeat their first point at the end.
struct NamedCurves {
  std::string name;
  std::vector<Curve> curves;
};

/// A length unit as both writers name it, with its size.
struct LengthUnit {
  // Matched exactly against the caller's unit, so case matters.
  const char* name;
  const char* kernel;  // the writers' setting's name for it
  double metres;
};

// The first entry is also the fallback for unknown units, so its place matters. Only inches have a
// different name in the kernel's setting.
constexpr LengthUnit length_units[] = {{"MM", "MM", 1e-3}, {"IN", "INCH", 0.0254}, {"FT", "FT", 0.3048},
                                       {"M", "M", 1.0},    {"CM", "CM", 1e-2},      {"UM", "UM", 1e-6}};

// The reference points into the static table and stays valid. "mm" in lower case matches nothing:
// it is logged and treated as MM, with the coordinates left as they are.
const LengthUnit& length_unit(const std::string& unit) {
  for (const auto& known : length_units)
    if (unit == known.name) return known;
  ORVO_LOG(warning) << "export_geometries: unknown length unit \"" << unit << "\", written as MM.";
  return length_units[0];
}

/// Printable ASCII only: line breaks in a name must not break a record.
std::string printable(const std::string& text, char replacement) {
  // Works byte by byte and keeps the length, so a character of two bytes in UTF-8 becomes two
  // replacements.
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = replacement;
  return out;
}

// Runs over the whole point list, so a non-finite point fails the export even when no curve uses
// it.
void check_finite(const std::string& name, const ExportPoints& points) {
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1]) || !std::isfinite(points[i][2]))
      ORVO_RUNTIME_ERROR("export_geometries: point " + std::to_string(i) + " of " + name +
                         " has a non-finite coordinate.");
}

// The reference is into `points`; callers here copy it into a curve at once.
const Vector3& point_at(const std::string& name, const ExportPoints& points, std::uint64_t index) {
  if (index >= points.size())
    ORVO_RUNTIME_ERROR("export_geometries: point index " + std::to_string(index) + " of " + name +
                       " is out of range (" + std::to_string(points.size()) + " points).");
  return points[index];
}

/// Every listed name's curves, checked.
std::vector<NamedCurves> collect(const std::vector<std::string>& names, const PolygonMap& polygons,
                                 const LoopMap& loops, const PointPairMap& segments,
                                 const PointPairMap& more_segments) {
  // Results follow the order of `names`. Map entries that are not listed are ignored, and an empty
  // list gives an empty result, which `curve_document` handles separately.
  std::vector<NamedCurves> out;
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (!seen.insert(name).second) ORVO_RUNTIME_ERROR("export_geometries: " + name + " is listed twice.");
    NamedCurves named{name, {}};
    // The lookups are not exclusive: a name found in several maps gathers its curves from all of
    // them, polygons first, then loops, then point pairs.
    if (const auto it = polygons.find(name); it != polygons.end()) {
      check_finite(name, it->second.first);
      for (const auto& polygon : it->second.second) {
        if (polygon.empty()) continue;
        Curve curve;
        for (const auto index : polygon) curve.push_back(point_at(name, it->second.first, index));
        // Polygons are stored open, so the first point is repeated to close them: indices 0, 1, 2
        // give the points 0, 1, 2, 0.
        curve.push_back(curve.front());
        named.curves.push_back(std::move(curve));
      }
    }
    if (const auto it = loops.find(name); it != loops.end()) {
      check_finite(name, it->second.first);
      for (std::size_t l = 0; l < it->second.second.size(); ++l) {
        const auto& loop = it->second.second[l];
        if (loop.empty()) continue;
        // A loop is a list of index pairs: the start of the first pair, then the end of each one.
        // Pairs (0,1), (1,2), (2,0) give 0, 1, 2, 0; without the last pair the curve stays open,
        // as nothing is added to close it.
        Curve curve{point_at(name, it->second.first, loop.front().first)};
        for (std::size_t k = 0; k < loop.size(); ++k) {
          // Continuity is judged by index, not position: two different indices with equal
          // coordinates still break the chain.
          if (k > 0 && loop[k].first != loop[k - 1].second)
            ORVO_RUNTIME_ERROR("export_geometries: loop " + std::to_string(l) + " of " + name +
                               " is not a chain of segments.");
          curve.push_back(point_at(name, it->second.first, loop[k].second));
        }
        named.curves.push_back(std::move(curve));
      }
    }
    for (const auto* map : {&segments, &more_segments})
      if (const auto it = map->find(name); it != map->end())
        for (const auto& [a, b] : it->second) {
          // The index in this error is 0 or 1, the place within the pair.
          check_finite(name, {a, b});
          named.curves.push_back({a, b});
        }
    // Catches a name missing from every map as well as one with only empty polygons or loops.
    if (named.curves.empty()) ORVO_RUNTIME_ERROR("export_geometries: " + name + " has no geometry.");
    out.push_back(std::move(named));
  }
  return out;
}

/// The named curves as the kernel's document: per name one named compound
/// of polyline wires, lengths in the unit as given.
Handle(TDocStd_Document) curve_document(const std::vector<NamedCurves>& named, double metres) {
  Handle(TDocStd_Document) doc = detail::new_xcaf_document();
  // States what one coordinate unit is worth in metres, 0.0254 for IN; the points themselves are
  // added unchanged.
  XCAFDoc_DocumentTool::SetLengthUnit(doc, metres);
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  BRep_Builder builder;
  if (named.empty()) {
    // Both writers then write a file that reads back with no shapes.
    TopoDS_Compound empty;
    // A default compound is a null shape; this makes it a real but empty one.
    builder.MakeCompound(empty);
    shapes->AddShape(empty, false, false);
    return doc;
  }
  for (const NamedCurves& n : named) {
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (const Curve& curve : n.curves) {
      BRepBuilderAPI_MakePolygon polyline;
      for (const Vector3& p : curve) polyline.Add(gp_Pnt(p[0], p[1], p[2]));
      // A curve whose points all coincide has no edge to write.
      if (polyline.IsDone()) builder.Add(compound, polyline.Wire());
    }
    // The first false keeps the compound a single shape instead of an assembly with its wires as
    // components, so the one name stands for all its curves.
    const TDF_Label label = shapes->AddShape(compound, false, false);
    // Printable ASCII only: the IGES writer puts a raw line break into the
    // name's string, and the kernel's own reader crashes on that file.
    TDataStd_Name::Set(label, TCollection_ExtendedString(printable(n.name, ' ').c_str(), true));
  }
  return doc;
}

/// Prints a writer's file to `path`; throws on a failed print or write.
void print_to(const std::string& path, const std::function<bool(std::ostream&)>& print) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  if (!print(stream)) throw std::system_error(EIO, std::generic_category(), "cannot write " + path);
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here; hence the
  // second check of the stream.
  stream.close();
  if (!stream) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
}

void write_document(const Handle(TDocStd_Document)& doc, bool step, const LengthUnit& unit,
                    const std::string& path) {
  if (step) {
    // Init registers the writer's settings, so it must come before the unit is set, and the unit
    // before the transfer that reads it.
    STEPCAFControl_Controller::Init();
    Interface_Static::SetCVal("write.step.unit", unit.kernel);
    STEPCAFControl_Writer writer;
    writer.SetNameMode(true);
    // The file's unit is the given one, and the document's too: no conversion.
    const Handle(StepData_StepModel) model = writer.ChangeWriter().Model();
    // The model takes its unit in millimetres: IN gives 0.0254 * 1000 = 25.4.
    if (!model.IsNull()) model->SetWriteLengthUnit(unit.metres * 1000.0);
    if (!writer.Transfer(doc, STEPControl_AsIs))
      throw std::system_error(EIO, std::generic_category(), "the STEP writer failed on " + path);
    // Written here rather than by the writer, whose reals keep 13 digits:
    // 17 bring every coordinate back exactly.
    const Handle(StepData_StepModel) written = writer.ChangeWriter().Model();
    const Handle(StepData_Protocol) protocol =
        Handle(StepData_Protocol)::DownCast(writer.ChangeWriter().WS()->Protocol());
    if (written.IsNull() || protocol.IsNull())
      throw std::system_error(EIO, std::generic_category(), "the STEP writer made no model for " + path);
    // `SendModel` turns the entities into text and `Print` only puts that text out, so the real
    // format must be set between this line and `SendModel`.
    StepData_StepWriter out(written);
    // Seventeen significant digits and always a decimal point, as both formats want of a real.
    out.FloatWriter().SetFormat("%#.17G");
    out.FloatWriter().SetZeroSuppress(false);
    out.SendModel(protocol);
    print_to(path, [&](std::ostream& stream) { return out.Print(stream); });
  } else {
    IGESControl_Controller::Init();
    Interface_Static::SetCVal("write.iges.unit", unit.kernel);
    IGESCAFControl_Writer writer;
    writer.SetNameMode(true);
    if (!writer.Transfer(doc))
      throw std::system_error(EIO, std::generic_category(), "the IGES writer failed on " + path);
    // As for STEP: the writer's reals keep 9 digits.
    writer.ComputeModel();
    // The model must be completed by `ComputeModel` before this writer is built on it. As with
    // STEP, the format has to be set before `SendModel`.
    IGESData_IGESWriter out(writer.Model());
    // Seventeen significant digits and always a decimal point, as both formats want of a real.
    out.FloatWriter().SetFormat("%#.17G");
    out.FloatWriter().SetZeroSuppress(false);
    out.SendModel(IGESSelect_WorkLibrary::DefineProtocol());
    print_to(path, [&](std::ostream& stream) { return out.Print(stream); });
  }
}

}  // namespace

void export_geometries(const std::string& path, const std::vector<std::string>& names, const PolygonMap& polygons,
                       const LoopMap& loops, const PointPairMap& segments, const PointPairMap& more_segments,
                       const ValueMap& values, const std::string& unit, int setting) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Taking unsigned char matters: `tolower` is undefined for negative values, which plain char can
  // give for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool step = ext == ".stp" || ext == ".step";
  if (!step && ext != ".igs" && ext != ".iges")
    ORVO_RUNTIME_ERROR("export_geometries: \"" + ext + "\" is not a STEP or IGES extension.");
  if (setting != 1) ORVO_RUNTIME_ERROR("export_geometries: setting " + std::to_string(setting) + " is unknown.");
  if (!values.empty()) ORVO_RUNTIME_ERROR("export_geometries: values cannot be written to STEP or IGES.");
  // All input checks run before the lock and before any file is opened, so bad input leaves an
  // existing target untouched.
  const auto named = collect(names, polygons, loops, segments, more_segments);
  const LengthUnit& length = length_unit(unit);

  // Declared before `doc` and `closer`, so it is released last and the document is closed while
  // the mutex is still held.
  const std::lock_guard<std::mutex> lock(detail::exchange_mutex());
  detail::route_kernel_messages();
  Handle(TDocStd_Document) doc;
  // Holds a reference because `doc` is still null here and is assigned inside the try block. The
  // destructor closes the document on return and on a throw alike.
  struct Closer {
    Handle(TDocStd_Document)& doc;
    ~Closer() { detail::close_document(doc); }
  } closer{doc};
  try {
    doc = curve_document(named, length.metres);
    // The writer sees only the temporary path, so its own messages name that file; the handlers
    // below add the real target.
    orvo::io::save_replacing(path, [&](const boost::filesystem::path& temporary) {
      write_document(doc, step, length, temporary.string());
    });
  } catch (const std::system_error& e) {
    ORVO_RUNTIME_ERROR("export_geometries: cannot write " + path + ": " + e.what());
  } catch (const Standard_Failure& e) {
    ORVO_RUNTIME_ERROR("export_geometries: cannot write " + path + ": " + e.GetMessageString());
  }
}

}  // namespace orvo_occ
