#include "orvo_occ/cad_document.hpp"

#include <json/json.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace orvo_occ {

namespace {

const char* const kind_member[6] = {"solids", "shells", "faces", "wires", "edges", "vertices"};
const char* const child_member[6] = {"shells", "faces", "wires", "edges", "vertices", ""};

bool indexed_kind(int type) { return type >= SOLID && type <= VERTEX; }

/// Sums of a measure; the centre of gravity is weighted by size, or the
/// plain mean of the parts when they all have size 0 (points).
struct Accumulator {
  double size = 0.0;
  Point weighted = Point::Zero();
  Point plain = Point::Zero();
  std::size_t parts = 0;
  Point lo = Point::Constant(std::numeric_limits<double>::infinity());
  Point hi = Point::Constant(-std::numeric_limits<double>::infinity());

  void box(const Point& p) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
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

// ---- reading ------------------------------------------------------------

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw document_error(where + ": " + what);
}

std::string at(const std::string& member, Json::ArrayIndex i) { return member + "[" + std::to_string(i) + "]"; }

const Json::Value& member(const Json::Value& object, const std::string& where, const char* name) {
  if (!object.isMember(name)) fail(where, std::string("missing member \"") + name + "\"");
  return object[name];
}

int integer(const Json::Value& value, const std::string& where) {
  if (!value.isInt()) fail(where, "expected an integer");
  return value.asInt();
}

std::string text(const Json::Value& object, const std::string& where, const char* name) {
  if (!object.isMember(name)) return {};
  if (!object[name].isString()) fail(where + "." + name, "expected a string");
  return object[name].asString();
}

bool flag(const Json::Value& object, const std::string& where, const char* name) {
  if (!object.isMember(name)) return false;
  if (!object[name].isBool()) fail(where + "." + name, "expected true or false");
  return object[name].asBool();
}

const Json::Value& array(const Json::Value& value, const std::string& where) {
  if (!value.isArray()) fail(where, "expected an array");
  return value;
}

Point point(const Json::Value& value, const std::string& where) {
  if (!value.isArray() || value.size() != 3) fail(where, "expected three coordinates");
  Point p;
  for (Json::ArrayIndex k = 0; k < 3; ++k) {
    if (!value[k].isNumeric()) fail(at(where, k), "expected a number");
    p[k] = value[k].asDouble();
    if (!std::isfinite(p[k])) fail(at(where, k), "coordinate is not finite");
  }
  return p;
}

}  // namespace

// ---- building -------------------------------------------------------------

std::map<int, Shape>& CadDocument::kind(int type) {
  if (!indexed_kind(type)) throw document_error("CAD document: no indexed shapes of type " + std::to_string(type));
  return kinds_[type - SOLID];
}

const std::map<int, Shape>& CadDocument::shapes(int type) const {
  if (!indexed_kind(type)) throw document_error("CAD document: no indexed shapes of type " + std::to_string(type));
  return kinds_[type - SOLID];
}

const Shape& CadDocument::shape(int type, int index) const {
  const auto& shapes_of = shapes(type);
  const auto it = shapes_of.find(index);
  if (it == shapes_of.end())
    throw document_error("CAD document: no shape of type " + std::to_string(type) + " with index " +
                         std::to_string(index));
  return it->second;
}

namespace {
/// A fresh shape under `index`, replacing any earlier one.
Shape& put(std::map<int, Shape>& shapes, int index, const std::string& label, const std::string& name, bool free) {
  Shape& s = shapes[index];
  s = Shape{};
  s.label = label;
  s.name = name;
  s.free = free;
  return s;
}
}  // namespace

void CadDocument::add_vertex(int index, const Point& point, const std::string& label, const std::string& name,
                             bool free) {
  put(kind(VERTEX), index, label, name, free).point = point;
  changed();
}

void CadDocument::add_shape(int type, int index, const std::set<int>& children, const std::string& label,
                            const std::string& name, bool free) {
  if (type == VERTEX) throw document_error("CAD document: a vertex is added with its point");
  put(kind(type), index, label, name, free).children = children;
  changed();
}

void CadDocument::add_face(int index, const std::set<int>& wires, const std::vector<Triangle>& triangles,
                           const std::string& label, const std::string& name, bool free) {
  add_shape(FACE, index, wires, label, name, free);
  kind(FACE)[index].triangles = triangles;
}

void CadDocument::add_compound(const std::string& label, const std::string& name, const std::set<TypeIndex>& shapes) {
  compounds_[{label, name}] = Compound{label, name, shapes};
  changed();
}

void CadDocument::scale(double factor) {
  for (auto& [index, s] : kind(VERTEX)) s.point *= factor;
  for (auto& [index, s] : kind(FACE))
    for (auto& tri : s.triangles)
      for (auto& c : tri) c *= factor;
  changed();
}

// ---- reading ----------------------------------------------------------------

CadDocument CadDocument::read_json(const std::string& json) {
  Json::Value root;
  {
    Json::CharReaderBuilder builder;
    builder["rejectDupKeys"] = true;
    // Read so that the coordinate check, not the parser, names the member.
    builder["allowSpecialFloats"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors))
      throw document_error("not JSON: " + errors);
  }
  if (!root.isObject()) throw document_error("document: expected a JSON object");

  CadDocument doc;
  for (int type = SOLID; type <= VERTEX; ++type) {
    const char* name = kind_member[type - SOLID];
    if (!root.isMember(name)) continue;
    const Json::Value& list = array(root[name], name);
    auto& target = doc.kind(type);
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const std::string where = at(name, i);
      const Json::Value& entry = list[i];
      if (!entry.isObject()) fail(where, "expected an object");
      const int index = integer(member(entry, where, "index"), where + ".index");
      if (target.count(index) != 0) fail(where + ".index", "index " + std::to_string(index) + " used twice");
      Shape s;
      s.label = text(entry, where, "label");
      s.name = text(entry, where, "name");
      s.free = flag(entry, where, "free");
      if (type == VERTEX) {
        s.point = point(member(entry, where, "point"), where + ".point");
      } else {
        const char* children = child_member[type - SOLID];
        const Json::Value& ids = array(member(entry, where, children), where + "." + children);
        for (Json::ArrayIndex k = 0; k < ids.size(); ++k)
          s.children.insert(integer(ids[k], at(where + "." + children, k)));
      }
      if (type == FACE) {
        const Json::Value& tris = array(member(entry, where, "triangles"), where + ".triangles");
        for (Json::ArrayIndex k = 0; k < tris.size(); ++k) {
          const std::string tw = at(where + ".triangles", k);
          if (!tris[k].isArray() || tris[k].size() != 3) fail(tw, "a triangle needs three points");
          s.triangles.push_back({point(tris[k][0], at(tw, 0)), point(tris[k][1], at(tw, 1)), point(tris[k][2], at(tw, 2))});
        }
      }
      target[index] = std::move(s);
    }
  }
  // Children name shapes of the next kind down.
  for (int type = SOLID; type < VERTEX; ++type) {
    const auto& below = doc.kind(type + 1);
    for (const auto& [index, s] : doc.kind(type))
      for (const int child : s.children)
        if (below.count(child) == 0)
          fail(std::string(kind_member[type - SOLID]) + " index " + std::to_string(index) + "." +
                   child_member[type - SOLID],
               "no " + std::string(kind_member[type + 1 - SOLID]) + " entry with index " + std::to_string(child));
  }
  if (root.isMember("compounds")) {
    const Json::Value& list = array(root["compounds"], "compounds");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const std::string where = at("compounds", i);
      const Json::Value& entry = list[i];
      if (!entry.isObject()) fail(where, "expected an object");
      if (!member(entry, where, "label").isString()) fail(where + ".label", "expected a string");
      if (!member(entry, where, "name").isString()) fail(where + ".name", "expected a string");
      Compound c{entry["label"].asString(), entry["name"].asString(), {}};
      const Json::Value& shapes = array(member(entry, where, "shapes"), where + ".shapes");
      for (Json::ArrayIndex k = 0; k < shapes.size(); ++k) {
        const std::string sw = at(where + ".shapes", k);
        if (!shapes[k].isArray() || shapes[k].size() != 2) fail(sw, "expected [shape type, index]");
        const int type = integer(shapes[k][0], at(sw, 0));
        const int index = integer(shapes[k][1], at(sw, 1));
        if (!indexed_kind(type)) fail(at(sw, 0), "shape type " + std::to_string(type) + " is not within 2 to 7");
        if (doc.kind(type).count(index) == 0)
          fail(at(sw, 1), "no " + std::string(kind_member[type - SOLID]) + " entry with index " + std::to_string(index));
        c.shapes.insert({type, index});
      }
      const LabelName key{c.label, c.name};
      if (doc.compounds_.count(key) != 0)
        fail(where, "a second compound with label \"" + c.label + "\" and name \"" + c.name + "\"");
      doc.compounds_[key] = std::move(c);
    }
  }
  doc.raw_ = json;
  return doc;
}

CadDocument CadDocument::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw document_error("cannot open the file");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw document_error("cannot read the file");
  return read_json(content.str());
}

// ---- queries ------------------------------------------------------------------

void CadDocument::get_subshapes(CompoundMap& compounds, ShapeMap& solids, ShapeMap& shells, ShapeMap& faces,
                                ShapeMap& wires, ShapeMap& edges) const {
  for (const auto& [key, c] : compounds_) compounds[key] = c.shapes;
  ShapeMap* maps[5] = {&solids, &shells, &faces, &wires, &edges};
  for (int type = SOLID; type < VERTEX; ++type)
    for (const auto& [index, s] : kinds_[type - SOLID]) (*maps[type - SOLID])[index] = {s.free, s.children};
}

LabelName CadDocument::get_label_of_shape(int type, int index) const {
  if (!indexed_kind(type)) return {};
  const auto& shapes_of = kinds_[type - SOLID];
  const auto it = shapes_of.find(index);
  if (it == shapes_of.end()) return {};
  return {it->second.label, it->second.name};
}

std::vector<int> CadDocument::faces_below(int type, int index) const {
  std::vector<int> out;
  if (type == FACE) {
    shape(FACE, index);
    out.push_back(index);
  } else if (type == SOLID || type == SHELL) {
    for (const int child : shape(type, index).children)
      for (const int face : faces_below(type + 1, child)) out.push_back(face);
  } else {
    shape(type, index);
  }
  return out;
}

std::vector<int> CadDocument::faces_below_compound(const LabelName& key) const {
  auto it = compounds_.find(key);
  // A tree may have renamed the compound to keep names unique; its label still finds it.
  if (it == compounds_.end() && !key.first.empty())
    it = std::find_if(compounds_.begin(), compounds_.end(), [&](const auto& c) { return c.second.label == key.first; });
  if (it == compounds_.end())
    throw document_error("CAD document: no compound with label \"" + key.first + "\" and name \"" + key.second + "\"");
  std::vector<int> out;
  for (const auto& [type, index] : it->second.shapes)
    if (indexed_kind(type))
      for (const int face : faces_below(type, index)) out.push_back(face);
  return out;
}

GlobalProperties CadDocument::measure(int type, int index) const {
  const Shape& s = shape(type, index);
  Accumulator acc;
  switch (type) {
    case VERTEX:
      acc.add(0.0, s.point);
      acc.box(s.point);
      return acc.result(0);
    case EDGE: {
      // A polyline through the vertices in index order.
      const Point* previous = nullptr;
      for (const int v : s.children) {
        const Point& p = shape(VERTEX, v).point;
        acc.box(p);
        if (previous != nullptr) acc.add((p - *previous).norm(), 0.5 * (p + *previous));
        previous = &p;
      }
      if (acc.parts == 0 && previous != nullptr) acc.add(0.0, *previous);
      return acc.result(1);
    }
    case WIRE:
      for (const int e : s.children) acc.add(measure(EDGE, e));
      return acc.result(1);
    case FACE:
      for (const auto& tri : s.triangles) {
        acc.add(0.5 * (tri[1] - tri[0]).cross(tri[2] - tri[0]).norm(), (tri[0] + tri[1] + tri[2]) / 3.0);
        for (const auto& c : tri) acc.box(c);
      }
      return acc.result(2);
    case SHELL:
      for (const int f : s.children) acc.add(measure(FACE, f));
      return acc.result(2);
    case SOLID: {
      // Signed tetrahedra from the origin; the sign of the sum only tells
      // the orientation of the triangles, so the volume is its magnitude.
      for (const int shell : s.children)
        for (const int f : shape(SHELL, shell).children)
          for (const auto& tri : shape(FACE, f).triangles) {
            acc.add(tri[0].dot(tri[1].cross(tri[2])) / 6.0, (tri[0] + tri[1] + tri[2]) / 4.0);
            for (const auto& c : tri) acc.box(c);
          }
      return acc.result(3);
    }
    default:
      break;
  }
  throw document_error("CAD document: no shape of type " + std::to_string(type) + " with index " +
                       std::to_string(index));
}

GlobalProperties CadDocument::measure_compound(const Compound& compound) const {
  std::vector<GlobalProperties> parts;
  int dimension = 0;
  for (const auto& [type, index] : compound.shapes) {
    parts.push_back(measure(type, index));
    dimension = std::max(dimension, parts.back().dimension);
  }
  Accumulator acc;
  for (const auto& p : parts)
    if (p.dimension == dimension) acc.add(p);
  return acc.result(dimension);
}

GlobalProperties CadDocument::properties(int type, int index, const std::string& label) const {
  if (indexed_kind(type)) return measure(type, index);
  if (type == COMPOUND) {
    if (!label.empty())
      for (const auto& [key, c] : compounds_)
        if (c.label == label) return measure_compound(c);
    int position = 1;
    for (const auto& [key, c] : compounds_)
      if (position++ == index) return measure_compound(c);
    throw document_error("CAD document: no compound with label \"" + label + "\" or position " +
                         std::to_string(index));
  }
  if (type == SHAPE) {
    for (int kind_type : {SOLID, FACE, EDGE, VERTEX}) {
      const auto& shapes_of = kinds_[kind_type - SOLID];
      if (shapes_of.empty()) continue;
      Accumulator acc;
      for (const auto& [i, s] : shapes_of) acc.add(measure(kind_type, i));
      return acc.result(measure(kind_type, shapes_of.begin()->first).dimension);
    }
    return GlobalProperties{};
  }
  throw document_error("CAD document: no shapes of type " + std::to_string(type));
}

std::vector<Triangle> CadDocument::all_triangles() const {
  std::vector<Triangle> out;
  for (const auto& [index, s] : kinds_[FACE - SOLID]) out.insert(out.end(), s.triangles.begin(), s.triangles.end());
  return out;
}

void CadDocument::index() {
  if (index_.indexed()) return;
  index_.triangles(all_triangles());
  index_.index();
}

TriangleIndex CadDocument::current_index() const {
  if (index_.indexed()) return index_;
  return TriangleIndex(all_triangles());
}

std::vector<std::vector<Point>> CadDocument::intersect(const std::vector<orvo::straight3D>& lines,
                                                       double precision) const {
  if (index_.indexed()) return index_.intersect(lines, precision);
  return current_index().intersect(lines, precision);
}

std::vector<double> CadDocument::thickness_sampling(const std::vector<orvo::straight3D>& lines,
                                                    double precision) const {
  if (index_.indexed()) return index_.thickness_sampling(lines, precision);
  return current_index().thickness_sampling(lines, precision);
}

std::vector<NearestPoint> CadDocument::nearest(const std::vector<Point>& points) const {
  if (index_.indexed()) return index_.nearest(points);
  return current_index().nearest(points);
}

void OCCCADInterface::receive(bool whole, const NameSet& names, const IndexMap& indices,
                              std::vector<Triangle> triangles) {
  whole_ = whole;
  names_ = names;
  indices_ = indices;
  index_.triangles(std::move(triangles));
}

}  // namespace orvo_occ
