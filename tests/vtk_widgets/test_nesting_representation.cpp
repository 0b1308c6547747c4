/*
 * Checks the nesting entity representation without a render window: its defaults, the blank and
 * overlap tests, and how it takes over the transform of the prop it places. The shapes are closed
 * polylines in z = 0 with simple coordinates, so the expected answers follow by hand. A counting
 * subclass shows how often the overlap test gets as far as clipping. Refused calls are read from
 * an EventLog observer.
 */
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCellPicker.h>
#include <vtkMatrixToLinearTransform.h>
#include <vtkMorivetNestingEntityRepresentation.h>
#include <vtkPlane.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkTransform.h>
#include <vtkWeakPointer.h>

#include "tests/vtk_widgets/vtk_fixtures.hpp"

#include <cmath>
#include <string>

namespace {

using vtk_fixtures::closed_polyline;
using vtk_fixtures::EventLog;

// Counts the clips the collision test runs.
class CountingRepresentation : public vtkMorivetNestingEntityRepresentation
{
public:
  // vtkSmartPointer calls the static New of its own type, so the subclass needs one that builds
  // the derived class; the inherited New makes the base class.
  static CountingRepresentation* New() { return new CountingRepresentation; }
  int clips = 0;

protected:
  // Counts the call and returns the base result unchanged, so Intersects answers just as it does
  // without the counter.
  int CountClippedPoints(vtkPolyData* loop, vtkPolyData* other) override
  {
    ++clips;
    return vtkMorivetNestingEntityRepresentation::CountClippedPoints(loop, other);
  }
};

// The loop stops at n - 1 because closed_polyline closes the ring by repeating the first id, not
// the point. circle(100, 1.0) thus has exactly 100 points, 3.6 degrees apart.
vtkSmartPointer<vtkPolyData> circle(int n, double radius)
{
  std::vector<std::pair<double, double>> xy;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    xy.emplace_back(radius * std::cos(a), radius * std::sin(a));
  }
  return closed_polyline(xy);
}

// One polyline serves as both outer and inner envelope, and no transform is set here.
vtkSmartPointer<CountingRepresentation> placed_entity(vtkPolyData* envelope)
{
  auto rep = vtkSmartPointer<CountingRepresentation>::New();
  rep->SetOuterEnvelope(envelope);
  rep->SetInnerEnvelope(envelope);
  return rep;
}

}  // namespace

TEST(MorivetNestingEntityRepresentation, Defaults)
{
  vtkNew<vtkMorivetNestingEntityRepresentation> rep;
  EXPECT_EQ(rep->GetBlankRadius(), 47.0);
  EXPECT_EQ(rep->GetBlankHeight(), 0.0);
  EXPECT_EQ(rep->GetCollisionDetectionAccuracy(), 1.0);
  ASSERT_NE(rep->GetBlankPlane(), nullptr);
  EXPECT_EQ(rep->GetPicker()->GetTolerance(), 0.001);
  EXPECT_TRUE(rep->GetPicker()->GetPickFromList());
  double colour[3];
  rep->GetEntityProperty()->GetColor(colour);
  EXPECT_DOUBLE_EQ(colour[0], 0.96);
  EXPECT_DOUBLE_EQ(colour[2], 0.86);
  EXPECT_DOUBLE_EQ(rep->GetEntityProperty()->GetAmbient(), 0.333);
  EXPECT_EQ(rep->GetEntityProperty()->GetInterpolation(), VTK_GOURAUD);
  EXPECT_DOUBLE_EQ(rep->GetEntityHighlightProperty()->GetAmbient(), 0.8);
  rep->GetEntityHighlightProperty()->GetAmbientColor(colour);
  EXPECT_DOUBLE_EQ(colour[2], 0.8);
  EXPECT_EQ(rep->GetOuterEnvelope(), nullptr);
  EXPECT_EQ(rep->IsInsideBlank(), 0) << "without envelopes";
  vtkNew<vtkMorivetNestingEntityRepresentation> other;
  EXPECT_EQ(rep->Intersects(other), 0) << "without envelopes";
}

TEST(MorivetNestingEntityRepresentation, InteractionStateIsClamped)
{
  vtkNew<vtkMorivetNestingEntityRepresentation> rep;
  // 7 lies above the highest state and is stored as 4, -2 lies below the lowest and is stored as
  // 0, and 3 is in range and stays.
  for (const auto& [given, stored] : {std::pair{7, 4}, {-2, 0}, {3, 3}}) {
    rep->SetInteractionState(given);
    EXPECT_EQ(rep->GetInteractionState(), stored) << given;
  }
}

TEST(MorivetNestingEntityRepresentation, AccuracyDecidesWhenTheEnvelopeIsDecimatedAgain)
{
  auto envelope = circle(100, 1.0);
  vtkNew<vtkMorivetNestingEntityRepresentation> rep;
  rep->SetOuterEnvelope(envelope);
  EXPECT_EQ(rep->GetOuterEnvelope()->GetNumberOfPoints(), 100) << "accuracy 1 keeps every point";

  struct AccuracyCase {
    double accuracy;
    bool rerun;
  };
  // The rows share one representation, so their order matters. The steps from 1 to 0.995 and from
  // 0.9 to 0.905 are small enough to keep the envelope, while going down to 0.9 renews it.
  for (const AccuracyCase c : {AccuracyCase{0.995, false}, AccuracyCase{0.9, true}, AccuracyCase{0.905, false}}) {
    SCOPED_TRACE(c.accuracy);
    // The modification time shows a rebuild even when the new envelope happens to have as many
    // points as the old one.
    const vtkMTimeType before = rep->GetOuterEnvelope()->GetMTime();
    rep->SetCollisionDetectionAccuracy(c.accuracy);
    // The result is dropped; the call makes the representation use its envelope, so that a
    // decimation put off until then is done before the times are compared.
    rep->IsInsideBlank();
    EXPECT_EQ(rep->GetOuterEnvelope()->GetMTime() != before, c.rerun);
  }
  EXPECT_LT(rep->GetOuterEnvelope()->GetNumberOfPoints(), 100);
  // The last rerun was at accuracy 0.9, and a tenth less than 100 points would be 90. Counts from
  // 85 to 99 pass, so the decimator's exact result is not pinned.
  EXPECT_GE(rep->GetOuterEnvelope()->GetNumberOfPoints(), 85);
}

TEST(MorivetNestingEntityRepresentation, InsideTheBlankByThreeDimensionalDistance)
{
  // Points at distance exactly 3 in the envelope's plane; a lift of 4 along
  // the blank normal puts them at distance exactly 5 from its centre.
  auto diamond = closed_polyline({{3, 0}, {0, 3}, {-3, 0}, {0, -3}});
  struct BlankCase {
    const char* name;
    double lift;
    double radius;
    int inside;
  };
  // Radius 4 tells the two ways of measuring apart: the in-plane distance 3 would fit, the true
  // distance 5 does not. Coordinates and distances are whole numbers that doubles hold exactly, so
  // the rows where distance equals radius pin the comparison as inclusive.
  const BlankCase cases[] = {
    {"on the radius is inside", 0.0, 3.0, 1},
    {"beyond the radius is outside", 0.0, 2.999, 0},
    {"lifted onto a sphere of the radius", 4.0, 5.0, 1},
    {"lifted: the in-plane distance does not count", 4.0, 4.0, 0},
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(c.name);
    vtkNew<vtkMorivetNestingEntityRepresentation> rep;
    rep->SetOuterEnvelope(diamond);
    rep->SetBlankRadius(c.radius);
    vtkNew<vtkTransform> t;
    t->Translate(0.0, 0.0, c.lift);
    rep->SetTransform(t);
    EXPECT_EQ(rep->IsInsideBlank(), c.inside);
  }
}

TEST(MorivetNestingEntityRepresentation, IntersectsOnlyOverlappingShapes)
{
  // The clips field is the number of clips expected from a, so a row fixes how far the test had to
  // go as well as its answer.
  struct OverlapCase {
    const char* name;
    vtkSmartPointer<vtkPolyData> a, b;
    bool overlap;
    int clips;
  };
  // The first boxes are 4 apart in x, so no clip is needed. The boxes of the L shapes, [0, 3] and
  // [1.4, 4.4] on both axes, do overlap, but the arms of the first end at 3 and the bars of the
  // second begin at 3.4. Only the clip can tell that these two miss each other.
  const OverlapCase cases[] = {
    {"boxes apart", closed_polyline({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
     closed_polyline({{5, 0}, {6, 0}, {6, 1}, {5, 1}}), false, 0},
    {"overlapping squares", closed_polyline({{0, 0}, {2, 0}, {2, 2}, {0, 2}}),
     closed_polyline({{1, 1}, {3, 1}, {3, 3}, {1, 3}}), true, 1},
    {"interlocking L shapes", closed_polyline({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}),
     closed_polyline({{4.4, 4.4}, {1.4, 4.4}, {1.4, 3.4}, {3.4, 3.4}, {3.4, 1.4}, {4.4, 1.4}}), false, 1},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = placed_entity(c.a);
    auto b = placed_entity(c.b);
    EXPECT_EQ(a->Intersects(b) > 0, c.overlap);
    EXPECT_EQ(a->clips, c.clips);
  }
}

TEST(MorivetNestingEntityRepresentation, PlacementFollowsTheEntityTransform)
{
  vtkNew<vtkMorivetNestingEntityRepresentation> rep;
  // A raw pointer instead of vtkNew, since the test must drop its own reference while the
  // representation still holds one.
  auto* actor = vtkActor::New();
  vtkNew<vtkTransform> start;
  start->Translate(1.0, 2.0, 0.0);
  // With VTK's default order the rotation acts before the translation, so the position stays (1,
  // 2, 0).
  start->RotateZ(30.0);
  actor->SetUserTransform(start);
  rep->SetEntity(actor);
  actor->Delete();  // the representation keeps the entity alive
  // A weak pointer adds no reference and turns null when the actor is destroyed, which is how the
  // last check sees the release.
  vtkWeakPointer<vtkActor> weak = actor;
  ASSERT_EQ(rep->GetEntity(), actor);
  EXPECT_EQ(weak.GetPointer(), actor);
  vtkNew<vtkTransform> placed;
  rep->GetTransform(placed);
  double p[3], o[3];
  placed->GetPosition(p);
  placed->GetOrientation(o);
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 2.0, 1e-12);
  EXPECT_NEAR(o[2], 30.0, 1e-9);

  rep->SetEntity(nullptr);
  EXPECT_EQ(rep->GetEntity(), nullptr);
  // A pick list holds a reference to its props, so an entity left in it would stay alive.
  EXPECT_EQ(rep->GetPicker()->GetPickList()->GetNumberOfItems(), 0);
  EXPECT_EQ(weak.GetPointer(), nullptr) << "released once cleared";
}

TEST(MorivetNestingEntityRepresentation, RefusedTransforms)
{
  vtkNew<vtkMorivetNestingEntityRepresentation> rep;
  vtkNew<EventLog> log;
  // With an observer for ErrorEvent VTK hands it the message instead of printing it. The log lives
  // through the whole test, so the counts below add up: 1, still 1, then 2.
  rep->AddObserver(vtkCommand::ErrorEvent, log);

  rep->SetTransform(nullptr);
  ASSERT_EQ(log->errors.size(), 1u);
  EXPECT_NE(log->errors[0].find("vtkTransform t must be non-NULL"), std::string::npos);

  vtkNew<vtkActor> bare;
  rep->SetEntity(bare);
  EXPECT_NE(vtkTransform::SafeDownCast(bare->GetUserTransform()), nullptr) << "gets an identity transform";
  EXPECT_EQ(log->errors.size(), 1u);

  vtkNew<vtkActor> odd;
  // This is a linear transform, so the actor takes it, but it is no vtkTransform, and SetEntity
  // refuses the prop for that.
  vtkNew<vtkMatrixToLinearTransform> other_kind;
  odd->SetUserTransform(other_kind);
  rep->SetEntity(odd);
  EXPECT_EQ(log->errors.size(), 2u);
  EXPECT_EQ(rep->GetEntity(), bare.GetPointer()) << "the refused prop does not replace the entity";
}
