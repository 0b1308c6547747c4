// Family membership must equal the class hierarchy: graph code converts a
// wrapper's object to a family without checking, trusting `is`.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>
#include <type_traits>

#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace {

using namespace tamrel::csm;

/// A list of types; unlike std::tuple it never instantiates its members, so
/// abstract families can be listed.
template <typename... T>
struct type_list {
  // The size comes from the parameter pack alone, so it is a compile-time constant that needs no
  // complete or concrete member type.
  static constexpr std::size_t size = sizeof...(T);
};

using Concrete = type_list<
    OrthotropicMaterial, Fabric, Stackup, SubLaminate, ModelingPly, ProductionPly, AnalysisPly,
    InterfaceLayer, ButtJointSequence, Draping, ElementSet, EdgeSet, ModelingGroup,
    OrientedSelectionSet, Rosette, ParallelSelectionRule, CylindricalSelectionRule,
    SphericalSelectionRule, TubeSelectionRule, CutoffSelectionRule, VariableOffsetSelectionRule,
    CADSelectionRule, ReferenceSurface, AnalysisMesh, LookUpTable1D, LookUpTable3D, Sensor,
    SectionCut, SamplingPoint, Solution, EnvelopeSolution, CADGeometry, VirtualGeometry,
    CADCompound, CADSolid, CADShell, CADFace, CADWire, CADEdge, CADVertex, CADReference,
    ThicknessData, AngleData, StrainData, StressData, TemperatureData, FailureData,
    ProgressiveDamageData, DeformationContourData, ScalarFieldData, UserDefinedData, NormalsData,
    RefDirectionsData, FiberDirectionsData, TransverseDirectionsData,
    DrapedTransverseDirectionsData, DrapingData, FailureCriterion<ModelGraph>>;

using Families =
    type_list<SequenceEntity, LookUpTableBase, ElementSelectionRule, CADComponent, PlotData,
               ContourData, VectorData, Element, LayeredElement, LayeredShell,
               LayeredNumIntElement, NumIntElement, NumIntElement3D, InterfaceElement>;

// Compares one concrete class with one family in both directions. A derived class left out of the
// family's ids fails, and so does an id listed without the inheritance. When F and T are the same
// class, std::is_base_of counts it as a base, so a class belongs to its own family.
template <typename T, typename F>
void check_pair() {
  // The macros print their arguments as written, with T and F unresolved, so the numeric id in the
  // trace is what tells which concrete class failed.
  SCOPED_TRACE(std::to_string(T::type()));
  // The extra parentheses are required: without them the preprocessor would split the macro
  // argument at the comma between F and T.
  EXPECT_EQ(F::is(T::type()), (std::is_base_of_v<F, T>));
  // The predicate and the id collection are separate answers to the same question, so both are
  // held to the hierarchy. The unsigned literals match the unsigned result of count().
  EXPECT_EQ(F::types().count(T::type()), (std::is_base_of_v<F, T> ? 1u : 0u));
}

// T is given explicitly, while the families are deduced from the pointer's type. The comma fold
// then runs check_pair once per family, in list order.
template <typename T, typename... F>
void check_concrete(type_list<F...>*) {
  // The family checks say nothing about a class's own predicate, so a concrete class must also
  // accept its own id.
  EXPECT_TRUE(T::is(T::type()));
  (check_pair<T, F>(), ...);
}

// Expands the concrete list and hands the whole family list to each entry, giving the full cross
// product. A new entity class or family is covered once it is added to Concrete or Families.
template <typename... T>
void check_all(type_list<T...>*) {
  (check_concrete<T>(static_cast<Families*>(nullptr)), ...);
}

// The null pointers carry nothing but a type for deduction and are never dereferenced, so no
// entity is built here.
TEST(EntityFamilies, MembershipEqualsClassHierarchy) { check_all(static_cast<Concrete*>(nullptr)); }

// Collects the ids into a set, where classes sharing an id collapse into one element.
template <typename... T>
std::set<int> ids(type_list<T...>*) {
  return {static_cast<int>(T::type())...};
}

// A shared id would make two classes indistinguishable to code that chooses a conversion by id. If
// two listed classes had the same one, the set would be one smaller than the list.
TEST(EntityFamilies, ConcreteIdsAreDistinct) {
  EXPECT_EQ(ids(static_cast<Concrete*>(nullptr)).size(), Concrete::size);
}

// Default names are not uniform: the modeling ply's ends in ".1" while the cut-off rule's is the
// bare class name. Building from a string also sets the id, as the fabric shows.
TEST(EntityDefaults, ClassesAreBuiltFromANameWithTheirDefaults) {
  EXPECT_EQ(ModelingPly().name(), "ModelingPly.1");
  EXPECT_EQ(CutoffSelectionRule().name(), "CutoffSelectionRule");
  EXPECT_EQ(Fabric("Carbon").id(), "Carbon");
  const OrientedSelectionSet oss("OSS");
  EXPECT_EQ(oss.orientation_direction(), orvo::linalg::Vector3(0, 0, 1));
  EXPECT_EQ(oss.rosette_selection_method(), OrientedSelectionSet::minimum_angle);
  // Filling in the defaults during construction must not count as a change.
  EXPECT_FALSE(oss.status_changed());
}

// The uid identifies the object and must differ after copying, while settings and the name carry
// over unchanged. Code that finds an entity by uid therefore never confuses a copy with its
// source.
TEST(EntityCopies, ACopyIsANewEntityWithTheSameSettings) {
  Fabric a("F");
  a.thickness(0.2);
  const Fabric b(a);
  EXPECT_NE(a.uid(), b.uid());
  EXPECT_EQ(b.thickness(), 0.2);
  EXPECT_EQ(b.name(), "F");
}

// For these classes even an up-to-date flag marks the entity as changed, unlike the flags in the
// next test. Each row builds its own entity, so no mark can leak from one setter to another.
TEST(EntitySetters, SettersAndFlagsMarkTheEntityChanged) {
  struct Row {
    const char* what;
    // Creates the entity, calls the setter named in `what` and returns status_changed().
    std::function<bool()> set_and_read_mark;
  };
  const Row rows[] = {
      {"ModelingPly::modeling_ply_uptodate", [] { ModelingPly p; p.modeling_ply_uptodate(true); return p.status_changed(); }},
      {"SequenceEntity::active", [] { InterfaceLayer l; l.active(false); return l.status_changed(); }},
      {"Draping::rel_angle", [] { Draping d; d.rel_angle(45.0); return d.status_changed(); }},
      {"PlotData::plot_uptodate", [] { StressData s; s.plot_uptodate(false); return s.status_changed(); }},
      {"ElementSelectionRule::rule_uptodate", [] { TubeSelectionRule r; r.rule_uptodate(true); return r.status_changed(); }},
      {"CADComponent::cad_uptodate", [] { CADFace f; f.cad_uptodate(true); return f.status_changed(); }},
      {"Solution::fem_uptodate", [] { Solution s; s.fem_uptodate(true); return s.status_changed(); }},
      {"SectionCut::directions_uptodate", [] { SectionCut c; c.directions_uptodate(true); return c.status_changed(); }},
      {"OrthotropicMaterial::engineering_constants_uptodate", [] { OrthotropicMaterial m; m.engineering_constants_uptodate(true); return m.status_changed(); }},
      {"FailureCriterion::failure_criterion_uptodate", [] { FailureCriterion<ModelGraph> c; c.failure_criterion_uptodate(true); return c.status_changed(); }},
  };
  for (const Row& row : rows) {
    // Without the trace a failure would show the same expression for each row and not say which
    // setter it came from.
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(row.set_and_read_mark());
  }
}

// Counterpart of the test above: on an analysis ply and a sensor these flags are bookkeeping. They
// must store their value yet leave status_changed() false, so bringing derived data up to date
// does not look like an edit.
TEST(EntitySetters, PlainFlagsDoNotMarkTheEntityChanged) {
  AnalysisPly ply;
  ply.analysis_ply_uptodate(true);
  ply.draping_uptodate(true);
  ply.sensors_uptodate(true);
  EXPECT_TRUE(ply.analysis_ply_uptodate() && ply.draping_uptodate() && ply.sensors_uptodate());
  Sensor sensor;
  sensor.sensor_uptodate(true);
  EXPECT_TRUE(sensor.sensor_uptodate());
  EXPECT_FALSE(ply.status_changed());
  EXPECT_FALSE(sensor.status_changed());
}

// These settings are inputs of a draping run, so changing one must clear draping_uptodate. Leaving
// it set would let old results pass as matching the new settings.
TEST(EntitySetters, DrapingSettingsMakeTheDrapingStale) {
  using Vector3 = orvo::linalg::Vector3;
  const std::function<void(Draping&)> setters[] = {
      [](Draping& d) { d.seed_point(Vector3(1, 0, 0)); },
      [](Draping& d) { d.draping_direction(Vector3(0, 1, 0)); },
      [](Draping& d) { d.draping_normal(Vector3(0, 0, -1)); },
      [](Draping& d) { d.fiber_direction(Vector3(0, 1, 0)); },
      [](Draping& d) { d.mesh_size(2.0); },
      [](Draping& d) { d.rel_angle(30.0); }};
  for (const auto& set : setters) {
    Draping d;
    // The flag is raised on a fresh object before each setter, so a false value afterwards can
    // only come from that setter.
    d.draping_uptodate(true);
    set(d);
    EXPECT_FALSE(d.draping_uptodate());
  }
  Draping d;
  d.draping_uptodate(true);
  // The exception to the rule above: storing coefficients leaves the flag raised.
  d.draping_coefficients({0.1, 0.2, 0.3});
  EXPECT_TRUE(d.draping_uptodate()) << "coefficients are not a run setting";
}

// The enum and integer accessors must read and write the same stored value, whichever one set it.
// The number 2 stands for out_of_plane as an offset type and along_edge as a distance type, so an
// integer has meaning only together with its accessor.
TEST(EntityEnumerations, EnumPairAndIntPairAgree) {
  CutoffSelectionRule rule;
  rule.offset_type(CutoffSelectionRule::out_of_plane);
  EXPECT_EQ(rule.offset_type_int(), 2);
  rule.distance_type_int(2);
  EXPECT_EQ(rule.distance_type(), CutoffSelectionRule::along_edge);
  OrientedSelectionSet oss;
  oss.rosette_selection_method(OrientedSelectionSet::tabular_values);
  EXPECT_EQ(oss.rosette_selection_method_int(), 7);
  rule.offset(2.5);  // the cut-off rule's offset is a distance
  EXPECT_EQ(rule.offset(), 2.5);
}

// The arguments are point, in-plane reference direction and plane direction, in that order. The
// first pair shows that a default cut lies at the origin with reference x and direction z.
TEST(SectionCut, ThreeVectorConstructionMatchesTheDefaults) {
  using orvo::linalg::Vector3;
  const SectionCut plain;
  const SectionCut built(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1));
  EXPECT_EQ(built.plane_point(), plain.plane_point());
  EXPECT_EQ(built.in_plane_reference_direction1(), plain.in_plane_reference_direction1());
  EXPECT_EQ(built.plane_direction(), plain.plane_direction());
  // Three different vectors, none at its default, expose arguments that are swapped or dropped.
  const SectionCut tilted(Vector3(1, 2, 3), Vector3(0, 1, 0), Vector3(1, 0, 0));
  EXPECT_EQ(tilted.plane_point(), Vector3(1, 2, 3));
  EXPECT_EQ(tilted.in_plane_reference_direction1(), Vector3(0, 1, 0));
  EXPECT_EQ(tilted.plane_direction(), Vector3(1, 0, 0));
}

// A new sensor starts out of date and without measures. Setting the kind clears the flag only if
// the kind really differs.
TEST(Sensor, NamedConstructionAndAChangedKindClearsUpToDate) {
  Sensor sensor("Probe", Sensor::by_plies);
  EXPECT_EQ(sensor.id(), "Probe");
  EXPECT_EQ(sensor.sensor_type(), Sensor::by_plies);
  EXPECT_TRUE(sensor.measures().empty());
  EXPECT_FALSE(sensor.sensor_uptodate());
  EXPECT_FALSE(sensor.measures_changed());
  sensor.sensor_uptodate(true);
  // by_plies has the integer value 2, so this call writes the value already held and must keep the
  // flag.
  sensor.sensor_type_int(2);  // unchanged kind
  EXPECT_TRUE(sensor.sensor_uptodate());
  sensor.sensor_type_int(3);
  EXPECT_FALSE(sensor.sensor_uptodate());
  sensor.measures({{"area", 2.5}});
  EXPECT_EQ(sensor.measures().at("area"), 2.5);
}

// Both constructors must store their arguments and leave the point active, unlocked, out of date
// and without a change mark.
TEST(SamplingPoint, ConstructorStoresEveryFieldAndStartsOutOfDate) {
  using Vector3 = orvo::linalg::Vector3;
  struct Case {
    const char* what;
    SamplingPoint point;
    Vector3 place, direction;
    SamplingPoint::csys_type csys;
    bool use_default, middle, coupling;
  };
  // The rows are the axes of a frame turned a quarter about z, so the first row, (0, 1, 0), cannot
  // be mistaken for the x axis.
  const SamplingPoint::csys_type turned{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  // Rows with all flags equal cannot show a flag stored in another's place. The mixed row, true,
  // false, true, tells the middle flag from its neighbours.
  const Case cases[] = {
      {"from a name", SamplingPoint("P"), Vector3::Zero(), Vector3::UnitZ(), {}, true, true, true},
      {"every field",
       SamplingPoint("Q", Vector3(1, 2, 3), Vector3(0, 0, -1), turned, false, false, false),
       Vector3(1, 2, 3), Vector3(0, 0, -1), turned, false, false, false},
      {"flags mixed", SamplingPoint("R", Vector3(4, 5, 6), Vector3(1, 0, 0), turned, true, false, true),
       Vector3(4, 5, 6), Vector3(1, 0, 0), turned, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.point.id(), c.point.name());
    EXPECT_EQ(c.point.sampling_point(), c.place);
    EXPECT_EQ(c.point.sampling_direction(), c.direction);
    EXPECT_EQ(c.point.ref_csys(), c.csys);
    // The reference direction is no separate input: it must be the first row of the stored frame.
    EXPECT_EQ(c.point.reference_direction(), Vector3(c.csys[0][0], c.csys[0][1], c.csys[0][2]));
    EXPECT_EQ(c.point.use_default_reference_direction(), c.use_default);
    EXPECT_EQ(c.point.offset_is_middle(), c.middle);
    EXPECT_EQ(c.point.consider_coupling_effect(), c.coupling);
    EXPECT_FALSE(c.point.sampling_point_uptodate());
    EXPECT_FALSE(c.point.locked());
    EXPECT_TRUE(c.point.active());
    EXPECT_FALSE(c.point.status_changed());
  }
}

// Moving or turning the point makes its results stale, while the lock, offset and coupling flags
// are stored without touching the change mark or the up-to-date flag.
TEST(SamplingPoint, PlaceSettersInvalidateAndFlagSettersOnlyStore) {
  SamplingPoint point;
  EXPECT_FALSE(point.status_changed());
  EXPECT_FALSE(point.locked());
  point.sampling_point_uptodate(true);
  // Clears the mark after raising the flag, so the checks below measure only the setters that
  // follow.
  point.status_changed(false);
  point.active(true);  // unchanged
  point.offset_is_middle(false);
  point.consider_coupling_effect(false);
  point.locked(true);
  EXPECT_FALSE(point.status_changed());
  EXPECT_TRUE(point.sampling_point_uptodate());
  point.sampling_direction(orvo::linalg::Vector3(1, 0, 0));
  EXPECT_TRUE(point.status_changed());
  EXPECT_FALSE(point.sampling_point_uptodate());
  // A sampling direction along x has no z component, so this entry of the frame must be zero after
  // the change.
  EXPECT_EQ(point.ref_csys()[2][2], 0.0);
}

// The reference direction need not lie in the plane or have unit length. Removing the part of (1,
// 0, 1) along the normal (0, 0, 1) leaves (1, 0, 0), and normal cross x gives y = (0, 1, 0).
TEST(SectionCut, DirectionsAreAnOrthonormalInPlanePair) {
  SectionCut cut("C");
  cut.plane_direction(orvo::linalg::Vector3(0, 0, 2));
  cut.in_plane_reference_direction1(orvo::linalg::Vector3(1, 0, 1));
  cut.update_directions();
  EXPECT_TRUE(cut.directions_uptodate());
  EXPECT_TRUE(cut.x_direction().isApprox(orvo::linalg::Vector3(1, 0, 0)));
  EXPECT_TRUE(cut.y_direction().isApprox(orvo::linalg::Vector3(0, 1, 0)));
  cut.section_cut_uptodate(true);
  cut.measures_uptodate(true);
  // A reset drops the section and its measures but keeps the directions, which depend on the plane
  // settings alone.
  cut.reset();
  EXPECT_FALSE(cut.section_cut_uptodate());
  EXPECT_FALSE(cut.measures_uptodate());
  EXPECT_TRUE(cut.directions_uptodate());
  EXPECT_TRUE(cut.x_direction().isApprox(orvo::linalg::Vector3(1, 0, 0)));
  // A reference parallel to the normal projects to zero in the plane, so no x direction exists and
  // the update must throw rather than normalize a zero vector.
  cut.in_plane_reference_direction1(orvo::linalg::Vector3(0, 0, 1));
  EXPECT_THROW(cut.update_directions(), orvo::runtime_error);
}

}  // namespace
