/*
 * Lets a prop be dragged and turned on a disc-shaped blank and tests whether its outline fits
 * there and stays clear of a neighbour. SetEntity takes the pose from the prop's user transform
 * into PlacementActor; Translate and Rotate change that actor, and PlaceEntity writes its matrix
 * back into the prop's transform. StartWidgetInteraction picks and stores the pointer position,
 * the caller then chooses the state, and each WidgetInteraction turns the pointer's step into a
 * motion. The tests read the pose from PlacementActor too, so they also see one given by
 * SetTransform that the prop has not yet taken on.
 */
#include "vtkMorivetNestingEntityRepresentation.h"
#include "vtkMorivetPrint.h"

#include "vtkActor.h"
#include "vtkBoundingBox.h"
#include "vtkBox.h"
#include "vtkCamera.h"
#include "vtkCellArray.h"
#include "vtkCellPicker.h"
#include "vtkClipPolyData.h"
#include "vtkDecimatePolylineFilter.h"
#include "vtkInteractorObserver.h"
#include "vtkMath.h"
#include "vtkNew.h"
#include "vtkObjectFactory.h"
#include "vtkPlane.h"
#include "vtkPoints.h"
#include "vtkPolyData.h"
#include "vtkProp3D.h"
#include "vtkPrism.h"
#include "vtkPropCollection.h"
#include "vtkProperty.h"
#include "vtkRenderWindow.h"
#include "vtkRenderer.h"
#include "vtkTransform.h"
#include "vtkTransformPolyDataFilter.h"

#include <cmath>

vtkStandardNewMacro(vtkMorivetNestingEntityRepresentation);
vtkCxxSetObjectMacro(vtkMorivetNestingEntityRepresentation, BlankPlane, vtkPlane);

// An envelope polyline and its own decimation; the filter's input connection
// keeps the polyline alive.
struct vtkMorivetNestingEntityRepresentation::Envelope
{
  vtkPolyData* Polyline = nullptr;
  vtkSmartPointer<vtkDecimatePolylineFilter> Decimation;
};

namespace
{
// Differences of the target reduction up to this keep the decimated envelope.
constexpr double refresh_tolerance = 0.01;

// The smart pointer returned takes its reference before the filter is destroyed, so the moved copy
// outlives it; the envelope itself is not changed.
vtkSmartPointer<vtkPolyData> placed(vtkPolyData* envelope, vtkTransform* t)
{
  vtkNew<vtkTransformPolyDataFilter> filter;
  filter->SetInputData(envelope);
  filter->SetTransform(t);
  filter->Update();
  return filter->GetOutput();
}
}

vtkMorivetNestingEntityRepresentation::vtkMorivetNestingEntityRepresentation()
  : BlankPlane(vtkPlane::New())
  , BlankRadius(47.0)
  , BlankHeight(0.0)
  , CollisionDetectionAccuracy(1.0)
  , EntityProperty(vtkProperty::New())
  , EntityHighlightProperty(vtkProperty::New())
  , Picker(vtkCellPicker::New())
  , PlacementActor(vtkActor::New())
  , BoundsBox(vtkBox::New())
  , LastEventPosition{ 0.0, 0.0, 0.0 }
{
  this->EntityProperty->SetColor(0.96, 0.96, 0.86);
  this->EntityProperty->SetInterpolationToGouraud();
  this->EntityProperty->SetAmbient(0.333);
  this->EntityHighlightProperty->SetAmbient(0.8);
  this->EntityHighlightProperty->SetAmbientColor(1.0, 1.0, 0.8);
  this->EntityHighlightProperty->SetInterpolationToGouraud();
  this->Picker->SetTolerance(0.001);
  // Restricts picking to the list SetEntity maintains, so other props in the scene never count as
  // a hit, and without an entity nothing does.
  this->Picker->PickFromListOn();
  this->InteractionState = 0;
}

vtkMorivetNestingEntityRepresentation::~vtkMorivetNestingEntityRepresentation()
{
  this->SetBlankPlane(nullptr);
  this->EntityProperty->Delete();
  this->EntityHighlightProperty->Delete();
  this->Picker->Delete();
  this->PlacementActor->Delete();
  this->BoundsBox->Delete();
}

vtkProp3D* vtkMorivetNestingEntityRepresentation::GetEntity()
{
  return this->Entity;
}

void vtkMorivetNestingEntityRepresentation::SetEntity(vtkProp3D* prop)
{
  if (prop == this->Entity)
  {
    return;
  }
  if (prop)
  {
    // PlaceEntity writes into this transform, so the prop must have one. Both checks come before
    // the representation changes: a refused prop leaves the former entity in place.
    if (!prop->GetUserTransform())
    {
      vtkNew<vtkTransform> identity;
      prop->SetUserTransform(identity);
    }
    if (!vtkTransform::SafeDownCast(prop->GetUserTransform()))
    {
      vtkErrorMacro("The entity's user transform is a "
        << prop->GetUserTransform()->GetClassName() << ", not a vtkTransform; entity refused.");
      return;
    }
  }
  // The old prop has to leave the pick list while Entity still points to it; otherwise it would
  // stay pickable.
  if (this->Entity)
  {
    this->Picker->DeletePickList(this->Entity);
  }
  this->Entity = prop;
  if (prop)
  {
    this->Picker->AddPickList(prop);
    auto* t = vtkTransform::SafeDownCast(prop->GetUserTransform());
    // Starts the placement from where the prop stands, so the first move continues from there
    // instead of jumping to the actor's former pose.
    this->PlacementActor->SetPosition(t->GetPosition());
    this->PlacementActor->SetOrientation(t->GetOrientation());
  }
  this->Modified();
}

void vtkMorivetNestingEntityRepresentation::SetTransform(vtkTransform* t)
{
  if (!t)
  {
    vtkErrorMacro("vtkTransform t must be non-NULL");
    return;
  }
  this->PlacementActor->SetPosition(t->GetPosition());
  this->PlacementActor->SetOrientation(t->GetOrientation());
}

void vtkMorivetNestingEntityRepresentation::GetTransform(vtkTransform* t)
{
  if (!t)
  {
    vtkErrorMacro("vtkTransform t must be non-NULL");
    return;
  }
  t->Identity();
  t->Concatenate(this->PlacementActor->GetMatrix());
}

void vtkMorivetNestingEntityRepresentation::PlaceEntity()
{
  if (!this->Entity)
  {
    return;
  }
  auto* t = vtkTransform::SafeDownCast(this->Entity->GetUserTransform());
  if (t)
  {
    this->GetTransform(t);
  }
}

// Moves the entity by p2 - p1 within the blank's plane. With normal (0, 0, 2) a motion (3, 4, 5)
// has 5 along the unit normal and becomes (3, 4, 0). A zero normal defines no plane, and nothing
// moves.
void vtkMorivetNestingEntityRepresentation::Translate(const double* p1, const double* p2)
{
  double n[3];
  this->BlankPlane->GetNormal(n);
  // The normal is taken as a direction: an unnormalised one must not scale
  // the component removed from the motion.
  if (vtkMath::Normalize(n) == 0.0)
  {
    return;
  }
  double v[3] = { p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2] };
  const double along = vtkMath::Dot(v, n);
  for (int k = 0; k < 3; ++k)
  {
    v[k] -= along * n[k];
  }
  this->PlacementActor->AddPosition(v);
  this->PlaceEntity();
}

void vtkMorivetNestingEntityRepresentation::Rotate(int X, int Y, const double* p1, const double* p2)
{
  if (!this->Entity || !this->Renderer)
  {
    return;
  }
  double axis[3];
  this->BlankPlane->GetNormal(axis);
  if (vtkMath::Normalize(axis) == 0.0)
  {
    return;
  }
  double m[3];
  vtkTransform::SafeDownCast(this->Entity->GetUserTransform())->GetPosition(m);
  double arm[3] = { p1[0] - m[0], p1[1] - m[1], p1[2] - m[2] };
  double s[3];
  // s is the way a positive turn would carry the grabbed point. About the z axis with arm (1, 0,
  // 0) it is (0, 1, 0), so a drag towards +y turns positively and one towards -y negatively.
  vtkMath::Cross(axis, arm, s);
  const double drag[3] = { p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2] };
  const double sign = vtkMath::Dot(s, drag) < 0.0 ? -1.0 : 1.0;
  const int* size = this->Renderer->GetSize();
  const double diagonal2 =
    static_cast<double>(size[0]) * size[0] + static_cast<double>(size[1]) * size[1];
  if (diagonal2 <= 0.0)
  {
    return;
  }
  const double dx = X - this->LastEventPosition[0];
  const double dy = Y - this->LastEventPosition[1];
  // The travel of the pointer is measured against the viewport diagonal: in an 800 x 600 viewport,
  // 50 pixels are 0.05 of 1000 and turn by 18 degrees.
  const double angle = sign * 360.0 * std::sqrt((dy * dy + dx * dx) / diagonal2);
  this->PlacementActor->RotateWXYZ(angle, axis[0], axis[1], axis[2]);
  this->PlaceEntity();
}

std::unique_ptr<vtkMorivetNestingEntityRepresentation::Envelope>
vtkMorivetNestingEntityRepresentation::MakeEnvelope(vtkPolyData* polyline, double accuracy)
{
  if (!polyline)
  {
    return nullptr;
  }
  auto envelope = std::make_unique<Envelope>();
  envelope->Polyline = polyline;
  envelope->Decimation = vtkSmartPointer<vtkDecimatePolylineFilter>::New();
  envelope->Decimation->SetTargetReduction(1.0 - accuracy);
  envelope->Decimation->SetInputData(polyline);
  envelope->Decimation->Update();
  return envelope;
}

void vtkMorivetNestingEntityRepresentation::SetOuterEnvelope(vtkPolyData* polyline)
{
  this->OuterEnvelope = MakeEnvelope(polyline, this->CollisionDetectionAccuracy);
  this->Modified();
}

void vtkMorivetNestingEntityRepresentation::SetInnerEnvelope(vtkPolyData* polyline)
{
  this->InnerEnvelope = MakeEnvelope(polyline, this->CollisionDetectionAccuracy);
  this->Modified();
}

// The data is in the entity's own coordinates, without the placement. A changed accuracy shows
// here only after IsInsideBlank or Intersects has refreshed the envelope.
vtkPolyData* vtkMorivetNestingEntityRepresentation::GetOuterEnvelope()
{
  return this->OuterEnvelope ? this->OuterEnvelope->Decimation->GetOutput() : nullptr;
}

vtkPolyData* vtkMorivetNestingEntityRepresentation::GetInnerEnvelope()
{
  return this->InnerEnvelope ? this->InnerEnvelope->Decimation->GetOutput() : nullptr;
}

// Compares with the reduction last applied, not last asked for, so small changes add up: from
// accuracy 1.0, 0.995 keeps the result and 0.98 re-runs it. Points edited in place in the polyline
// do not trigger a run.
void vtkMorivetNestingEntityRepresentation::Refresh(Envelope& envelope, double accuracy)
{
  const double target = 1.0 - accuracy;
  if (std::fabs(envelope.Decimation->GetTargetReduction() - target) > refresh_tolerance)
  {
    envelope.Decimation->SetTargetReduction(target);
    envelope.Decimation->Update();
  }
}

int vtkMorivetNestingEntityRepresentation::IsInsideBlank()
{
  if (!this->OuterEnvelope)
  {
    return 0;
  }
  vtkNew<vtkTransform> t;
  this->GetTransform(t);
  double origin[3];
  this->BlankPlane->GetOrigin(origin);
  Refresh(*this->OuterEnvelope, this->CollisionDetectionAccuracy);
  vtkPoints* points = this->OuterEnvelope->Decimation->GetOutput()->GetPoints();
  const double radius2 = this->BlankRadius * this->BlankRadius;
  // Checking points is enough for the segments between them, because a ball is convex; points
  // dropped by the decimation are not seen. With radius 47, a point (47, 0, 0) from the centre
  // gives 2209 and passes, (47, 1, 0) gives 2210 and fails. An envelope without points counts as
  // inside.
  for (vtkIdType i = 0; points && i < points->GetNumberOfPoints(); ++i)
  {
    double p[3];
    t->TransformPoint(points->GetPoint(i), p);
    if (vtkMath::Distance2BetweenPoints(p, origin) > radius2)
    {
      return 0;
    }
  }
  return 1;
}

// Not symmetric: this inner envelope is tested against the other's outer one, so swapping the two
// can change the answer. Both are decimated to this object's accuracy, which may re-run the
// other's filter.
int vtkMorivetNestingEntityRepresentation::Intersects(vtkMorivetNestingEntityRepresentation* other)
{
  if (!other || !this->OuterEnvelope || !this->InnerEnvelope || !other->OuterEnvelope)
  {
    return 0;
  }
  vtkNew<vtkTransform> ta;
  vtkNew<vtkTransform> tb;
  this->GetTransform(ta);
  other->GetTransform(tb);
  Refresh(*this->InnerEnvelope, this->CollisionDetectionAccuracy);
  Refresh(*other->OuterEnvelope, this->CollisionDetectionAccuracy);
  vtkSmartPointer<vtkPolyData> a = placed(this->InnerEnvelope->Decimation->GetOutput(), ta);
  vtkSmartPointer<vtkPolyData> b = placed(other->OuterEnvelope->Decimation->GetOutput(), tb);
  if (a->GetNumberOfPoints() == 0 || b->GetNumberOfPoints() == 0)
  {
    return 0;
  }
  vtkBoundingBox boxA(a->GetBounds());
  vtkBoundingBox boxB(b->GetBounds());
  if (!boxA.Intersects(boxB))
  {
    return 0;
  }
  return this->CountClippedPoints(a, b);
}

int vtkMorivetNestingEntityRepresentation::CountClippedPoints(vtkPolyData* loop, vtkPolyData* other)
{
  // The prism's polygon follows the polyline's connectivity, which need not
  // be the order of its points.
  vtkNew<vtkPoints> ring;
  vtkCellArray* lines = loop->GetLines();
  if (lines && lines->GetNumberOfCells() > 0)
  {
    vtkNew<vtkIdList> ids;
    lines->GetCellAtId(0, ids);
    for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i)
    {
      ring->InsertNextPoint(loop->GetPoint(ids->GetId(i)));
    }
  }
  else
  {
    ring->DeepCopy(loop->GetPoints());
  }
  vtkNew<vtkPrism> prism;
  prism->SetPoints(ring);
  vtkNew<vtkClipPolyData> clip;
  clip->SetInputData(other);
  clip->SetClipFunction(prism);
  // By default the filter keeps where the function is positive; VTK's implicit functions are by
  // convention negative inside, so the switch keeps the interior. The count includes points the
  // clip creates where a segment crosses the border.
  clip->InsideOutOn();
  clip->Update();
  return static_cast<int>(clip->GetOutput()->GetNumberOfPoints());
}

void vtkMorivetNestingEntityRepresentation::GetActors(vtkPropCollection* pc)
{
  if (!pc)
  {
    return;
  }
  if (this->Entity)
  {
    pc->AddItem(this->Entity);
  }
  pc->AddItem(this->PlacementActor);
}

double* vtkMorivetNestingEntityRepresentation::GetBounds()
{
  this->BuildRepresentation();
  const double* bounds = this->Entity ? this->Entity->GetBounds() : this->InitialBounds;
  // Copied into the box so that the returned pointer does not belong to the entity; the next call
  // overwrites it. An entity without bounds falls back to those of PlaceWidget.
  this->BoundsBox->SetBounds(bounds ? bounds : this->InitialBounds);
  return this->BoundsBox->GetBounds();
}

int vtkMorivetNestingEntityRepresentation::RenderOpaqueGeometry(vtkViewport* viewport)
{
  this->BuildRepresentation();
  // The renderer's own visibility test does not reach a prop drawn by forwarding, so it is made
  // here.
  if (!this->Entity || !this->Entity->GetVisibility())
  {
    return 0;
  }
  return this->Entity->RenderOpaqueGeometry(viewport);
}

int vtkMorivetNestingEntityRepresentation::RenderTranslucentPolygonalGeometry(vtkViewport* viewport)
{
  this->BuildRepresentation();
  if (!this->Entity || !this->Entity->GetVisibility())
  {
    return 0;
  }
  return this->Entity->RenderTranslucentPolygonalGeometry(viewport);
}

vtkTypeBool vtkMorivetNestingEntityRepresentation::HasTranslucentPolygonalGeometry()
{
  return this->Entity ? this->Entity->HasTranslucentPolygonalGeometry() : 0;
}

void vtkMorivetNestingEntityRepresentation::BuildRepresentation()
{
  if (this->GetMTime() > this->BuildTime ||
    (this->Renderer && this->Renderer->GetVTKWindow() &&
      this->Renderer->GetVTKWindow()->GetMTime() > this->BuildTime))
  {
    this->BuildTime.Modified();
  }
}

// Records bounds without moving the entity. AdjustBounds scales them about their centre by the
// place factor: at 0.5, 0 to 10 becomes 2.5 to 7.5.
void vtkMorivetNestingEntityRepresentation::PlaceWidget(double bounds[6])
{
  double adjusted[6], centre[3];
  this->AdjustBounds(bounds, adjusted, centre);
  for (int i = 0; i < 6; ++i)
  {
    this->InitialBounds[i] = adjusted[i];
  }
}

// Yields only 0 or 1. The dragging states 2 to 4 are set from outside, and after
// StartWidgetInteraction, which overwrites the state through this method.
int vtkMorivetNestingEntityRepresentation::ComputeInteractionState(int X, int Y, int)
{
  if (this->Renderer && this->Renderer->IsInViewport(X, Y))
  {
    this->Picker->Pick(X, Y, 0.0, this->Renderer);
    if (this->Picker->GetPath())
    {
      this->InteractionState = 1;
      this->ValidPick = 1;
      return 1;
    }
  }
  this->InteractionState = 0;
  return 0;
}

void vtkMorivetNestingEntityRepresentation::StartWidgetInteraction(double e[2])
{
  this->StartEventPosition[0] = e[0];
  this->StartEventPosition[1] = e[1];
  this->StartEventPosition[2] = 0.0;
  this->LastEventPosition[0] = e[0];
  this->LastEventPosition[1] = e[1];
  this->LastEventPosition[2] = 0.0;
  this->ComputeInteractionState(static_cast<int>(e[0]), static_cast<int>(e[1]), 0);
}

void vtkMorivetNestingEntityRepresentation::WidgetInteraction(double e[2])
{
  vtkCamera* camera = this->Renderer ? this->Renderer->GetActiveCamera() : nullptr;
  if (!camera)
  {
    return;
  }
  double vpn[3];
  camera->GetViewPlaneNormal(vpn);
  double pick[3], display[3];
  this->Picker->GetPickPosition(pick);
  vtkInteractorObserver::ComputeWorldToDisplay(this->Renderer, pick[0], pick[1], pick[2], display);
  // Depth of the picked point. Unprojecting both pointer positions at it makes p2 - p1 the motion
  // at the grabbed spot rather than at some other depth.
  const double z = display[2];
  double p1[4], p2[4];
  vtkInteractorObserver::ComputeDisplayToWorld(
    this->Renderer, this->LastEventPosition[0], this->LastEventPosition[1], z, p1);
  vtkInteractorObserver::ComputeDisplayToWorld(this->Renderer, e[0], e[1], z, p2);
  switch (this->InteractionState)
  {
    case 2:
      this->Translate(p1, p2);
      break;
    case 3:
      this->Rotate(static_cast<int>(e[0]), static_cast<int>(e[1]), p1, p2);
      break;
    case 4:
      this->Scale(p1, p2);
      break;
    default:
      break;
  }
  // Stored after the move, because Rotate measures its angle from the previous position.
  this->LastEventPosition[0] = e[0];
  this->LastEventPosition[1] = e[1];
  this->LastEventPosition[2] = 0.0;
}

void vtkMorivetNestingEntityRepresentation::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  vtkMorivetPrint::InitialBounds(os, indent, this->InitialBounds);
  vtkMorivetPrint::Plane(os, indent, "Blank Plane: ", this->BlankPlane);
}
