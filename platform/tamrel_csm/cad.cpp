/*
 * Holds the CAD document of a geometry entity, loads it from a file and passes chosen faces on to
 * an OCC interface. Both ways of replacing the document report a status change. The reading
 * methods rethrow document errors as runtime errors that name the entity.
 */
#include "tamrel/csm/cad.hpp"

#include <algorithm>
#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void CADGeometry::document(orvo_occ::CadDocument v) {
  document_ = std::move(v);
  status_changed(true);
}

void CADGeometry::update() {
  // Without a path this is no error: a document set directly stays as it is, and no status change
  // is reported.
  if (external_file_path_.empty()) return;
  const std::string path = external_file_path_.string();
  // Reading into a local first means that a failed read leaves the old document, length unit and
  // status alone.
  orvo_occ::CadDocument fresh;
  try {
    fresh = orvo_occ::CadDocument::read(path, scale_factor_);
  } catch (const std::exception& e) {
    throw orvo::runtime_error("CAD Geometry " + id() + ": cannot read CAD document " + path + ": " + e.what());
  }
  document_ = std::move(fresh);
  // Read from the member, since `fresh` has been moved from.
  length_unit(document_.length_unit());
  status_changed(true);
}

orvo_occ::GlobalProperties CADGeometry::properties(int type, int index, const std::string& label) const {
  try {
    return document_.properties(type, index, label);
  } catch (const orvo_occ::document_error& e) {
    throw orvo::runtime_error("CAD Geometry " + id() + ": " + e.what());
  }
}

void CADGeometry::build_virtual_occ_shape(bool whole, const orvo_occ::NameSet& names,
                                          const orvo_occ::IndexMap& indices,
                                          orvo_occ::OCCCADInterface& interface) const {
  std::vector<int> faces;
  try {
    if (whole) {
      // Face indices start at 1, so a count of 6 gives 1 to 6.
      for (int index = 1; index <= document_.count(orvo_occ::FACE); ++index) faces.push_back(index);
    } else {
      for (const auto& name : names)
        for (const int f : document_.faces_below_compound(name)) faces.push_back(f);
      for (const auto& [type, list] : indices)
        for (const int index : list)
          for (const int f : document_.faces_below(type, index)) faces.push_back(f);
    }
  } catch (const orvo_occ::document_error& e) {
    throw orvo::runtime_error("CAD Geometry " + id() + ": " + e.what());
  }
  // A face chosen twice (itself and through its shell) is taken once, in face order.
  std::sort(faces.begin(), faces.end());
  // std::unique drops only neighbouring repeats and therefore needs the sort: 4, 2, 4 becomes 2,
  // 4, 4 and then 2, 4. An empty choice still reaches the interface, with no faces.
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  interface.receive(whole, names, indices, document_, faces);
}

namespace cad {
int shape_type(entity_base::id_type id) {
  switch (id) {
    case entity_base::CAD_COMPOUND: return orvo_occ::COMPOUND;
    case entity_base::CAD_SOLID: return orvo_occ::SOLID;
    case entity_base::CAD_SHELL: return orvo_occ::SHELL;
    case entity_base::CAD_FACE: return orvo_occ::FACE;
    case entity_base::CAD_WIRE: return orvo_occ::WIRE;
    case entity_base::CAD_EDGE: return orvo_occ::EDGE;
    case entity_base::CAD_VERTEX: return orvo_occ::VERTEX;
    default: break;
  }
  throw orvo::runtime_error("cad::shape_type: type " + std::to_string(static_cast<int>(id)) +
                            " is not a CAD component.");
}
}  // namespace cad

}  // namespace tamrel::csm
