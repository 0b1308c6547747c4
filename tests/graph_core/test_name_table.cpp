/*
 * Pins the exact text of the string constants in tamrel::names. The first test walks a table that
 * pairs each constant's address with a literal, compares the two by content, and collects the
 * texts in a set to check how many differ. The second picks out names that are easy to confuse:
 * some differ in a single character, some have a text unlike their identifier, and some share a
 * text across two groups. Neither test changes the constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "tamrel/src/csm/location_name.hpp"
#include "tamrel/src/csm/name_table.hpp"

namespace {

struct Row {
  // Address of the constant, not a copy, so the check reads the object that other code uses; it
  // also makes the table compile only for std::string constants.
  const std::string* constant;
  // Written out by hand and not derived from the identifier, because the two can differ: KEST_
  // holds _KEST_, and material_specific holds material-specific, as an identifier cannot contain a
  // hyphen.
  const char* text;
  // Scope the constant is taken from; it tells apart the two thickness rows and the two draping
  // rows, whose texts are the same.
  const char* group;
};

// Every constant against its text, in table order; the table is written out
// in full so a changed or reordered text is caught.
TEST(NameTable, EveryConstantHoldsItsText) {
  // Removing or renaming a constant breaks the build here, while a changed text fails at run time.
  // If e1 and e2 swapped texts, both rows would fail, because each is checked by name. A new
  // constant is covered once a row is added for it.
  const Row rows[] = {
      {&tamrel::names::result_type_names::thickness, "thickness", "result_type_names"},
      {&tamrel::names::result_type_names::angles, "angles", "result_type_names"},
      {&tamrel::names::result_type_names::strain, "strain", "result_type_names"},
      {&tamrel::names::result_type_names::stress, "stress", "result_type_names"},
      {&tamrel::names::result_type_names::temperature, "temperature", "result_type_names"},
      {&tamrel::names::result_type_names::normals, "normals", "result_type_names"},
      {&tamrel::names::result_type_names::orientations, "orientations", "result_type_names"},
      {&tamrel::names::result_type_names::ref_directions, "ref_directions", "result_type_names"},
      {&tamrel::names::result_type_names::fiber_directions, "fiber_directions", "result_type_names"},
      {&tamrel::names::result_type_names::transverse_directions, "transverse_directions", "result_type_names"},
      {&tamrel::names::result_type_names::draped_fiber_directions, "draped_fiber_directions", "result_type_names"},
      {&tamrel::names::result_type_names::draped_transverse_directions, "draped_transverse_directions", "result_type_names"},
      {&tamrel::names::result_type_names::draping, "draping", "result_type_names"},
      {&tamrel::names::result_type_names::ply_offsets, "ply_offsets", "result_type_names"},
      {&tamrel::names::result_type_names::deformation, "deformation", "result_type_names"},
      {&tamrel::names::result_type_names::failure_criteria, "failure_criteria", "result_type_names"},
      {&tamrel::names::result_type_names::progressive_damage, "progressive_damage", "result_type_names"},
      {&tamrel::names::result_type_names::scalar_field, "scalar_field", "result_type_names"},
      {&tamrel::names::result_type_names::user_defined, "user_defined", "result_type_names"},
      {&tamrel::names::quantity_names::thickness, "thickness", "quantity_names"},
      {&tamrel::names::quantity_names::design_angle, "design_angle", "quantity_names"},
      {&tamrel::names::quantity_names::shear, "shear", "quantity_names"},
      {&tamrel::names::quantity_names::draped_fiber_angle, "draped_fiber_angle", "quantity_names"},
      {&tamrel::names::quantity_names::draped_transverse_angle, "draped_transverse_angle", "quantity_names"},
      {&tamrel::names::quantity_names::scalar, "scalar", "quantity_names"},
      {&tamrel::names::quantity_names::user, "user", "quantity_names"},
      {&tamrel::names::quantity_names::vector, "vector", "quantity_names"},
      {&tamrel::names::quantity_names::all, "all", "quantity_names"},
      {&tamrel::names::quantity_names::translations, "translations", "quantity_names"},
      {&tamrel::names::quantity_names::rotations, "rotations", "quantity_names"},
      {&tamrel::names::quantity_names::draping, "draping", "quantity_names"},
      {&tamrel::names::component_names::e1, "e1", "component_names"},
      {&tamrel::names::component_names::e2, "e2", "component_names"},
      {&tamrel::names::component_names::e3, "e3", "component_names"},
      {&tamrel::names::component_names::e12, "e12", "component_names"},
      {&tamrel::names::component_names::e23, "e23", "component_names"},
      {&tamrel::names::component_names::e13, "e13", "component_names"},
      {&tamrel::names::component_names::eI, "eI", "component_names"},
      {&tamrel::names::component_names::eII, "eII", "component_names"},
      {&tamrel::names::component_names::eIII, "eIII", "component_names"},
      {&tamrel::names::component_names::s1, "s1", "component_names"},
      {&tamrel::names::component_names::s2, "s2", "component_names"},
      {&tamrel::names::component_names::s3, "s3", "component_names"},
      {&tamrel::names::component_names::s12, "s12", "component_names"},
      {&tamrel::names::component_names::s23, "s23", "component_names"},
      {&tamrel::names::component_names::s13, "s13", "component_names"},
      {&tamrel::names::component_names::sI, "sI", "component_names"},
      {&tamrel::names::component_names::sII, "sII", "component_names"},
      {&tamrel::names::component_names::sIII, "sIII", "component_names"},
      {&tamrel::names::component_names::x, "x", "component_names"},
      {&tamrel::names::component_names::y, "y", "component_names"},
      {&tamrel::names::component_names::z, "z", "component_names"},
      {&tamrel::names::component_names::usum, "usum", "component_names"},
      {&tamrel::names::component_names::rotx, "rotx", "component_names"},
      {&tamrel::names::component_names::roty, "roty", "component_names"},
      {&tamrel::names::component_names::rotz, "rotz", "component_names"},
      {&tamrel::names::component_names::irf, "irf", "component_names"},
      {&tamrel::names::component_names::mos, "mos", "component_names"},
      {&tamrel::names::component_names::rf, "rf", "component_names"},
      {&tamrel::names::component_names::fm, "fm", "component_names"},
      {&tamrel::names::component_names::status, "status", "component_names"},
      {&tamrel::names::component_names::ft, "ft", "component_names"},
      {&tamrel::names::component_names::fc, "fc", "component_names"},
      {&tamrel::names::component_names::mt, "mt", "component_names"},
      {&tamrel::names::component_names::mc, "mc", "component_names"},
      {&tamrel::names::component_names::s, "s", "component_names"},
      {&tamrel::names::component_names::sed, "sed", "component_names"},
      {&tamrel::names::component_names::sedv, "sedv", "component_names"},
      {&tamrel::names::position_names::centroid, "centroid", "position_names"},
      {&tamrel::names::position_names::nodal, "nodal", "position_names"},
      {&tamrel::names::spot_names::bot, "bot", "spot_names"},
      {&tamrel::names::spot_names::mid, "mid", "spot_names"},
      {&tamrel::names::spot_names::top, "top", "spot_names"},
      {&tamrel::names::general_names::NONE, "NONE", "general_names"},
      {&tamrel::names::general_names::KEST_, "_KEST_", "general_names"},
      {&tamrel::names::puck_classification_names::PuckMaterialClassification, "PuckMaterialClassification", "puck_classification_names"},
      {&tamrel::names::puck_classification_names::ignored, "ignored", "puck_classification_names"},
      {&tamrel::names::puck_classification_names::material_specific, "material-specific", "puck_classification_names"},
      {&tamrel::names::puck_classification_names::glass, "glass", "puck_classification_names"},
      {&tamrel::names::puck_classification_names::carbon, "carbon", "puck_classification_names"},
  };
  // Holds each different text once: the 80 rows give 78 entries, as two texts occur twice. A row
  // pasted in twice would match its own literal, yet make 81 rows against 78 entries and fail the
  // count below.
  std::set<std::string> distinct;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // Compares characters, as std::string against a C string does, and carries on after a mismatch
    // so that one run reports every wrong row.
    EXPECT_EQ(*r.constant, r.text);
    // Takes the constant's own text, so two constants that come to share a text also lower the
    // count. A text that is meant to repeat in another group needs the 2 below raised.
    distinct.insert(*r.constant);
  }
  // "thickness" and "draping" live in two groups each.
  EXPECT_EQ(distinct.size() + 2, std::size(rows));
  // Sits directly in tamrel::names, outside the groups, so it is checked apart and stays out of
  // the row count.
  EXPECT_EQ(tamrel::names::Location, "Location");
}

TEST(NameTable, NamesAreCaseSensitive) {
  using namespace tamrel::names;
  EXPECT_NE(component_names::eI, component_names::e1);
  EXPECT_NE(component_names::sI, component_names::s1);
  EXPECT_NE(component_names::s, "S");
  EXPECT_EQ(puck_classification_names::material_specific, "material-specific");
  EXPECT_EQ(general_names::KEST_, "_KEST_");
  // Equal text in two groups is allowed, so the text alone does not tell which group a name came
  // from.
  EXPECT_EQ(result_type_names::thickness, quantity_names::thickness);
  // Compares addresses, not text: both hold draping, yet they must remain two objects. Making one
  // an alias of the other would fail here.
  EXPECT_NE(&result_type_names::draping, &quantity_names::draping);
}

}  // namespace
