/*
 * Confines a box widget's translation to the plane across one direction and its rotation to an
 * axis along that direction. Translate and Rotate both ask GetProjectionDirection for the unit
 * direction and leave the box alone when there is none. They edit only the corners in the
 * inherited Points, then call PositionHandles, which derives the face centres and the box centre
 * from them, so that call has to come last. Both render passes go through RenderProps.
 */
#include "vtkConstrainedBoxRepresentation.h"
#include "vtkMorivetPrint.h"

#include "vtkActor.h"
#include "vtkMath.h"
#include "vtkNew.h"
#include "vtkObjectFactory.h"
#include "vtkPlane.h"
#include "vtkPoints.h"
#include "vtkRenderer.h"
#include "vtkTransform.h"

#include <cmath>

vtkStandardNewMacro(vtkConstrainedBoxRepresentation);
vtkCxxSetObjectMacro(vtkConstrainedBoxRepresentation, ObliquePlane, vtkPlane);

namespace
{
// Follows the layout of vtkBoxRepresentation: six face handles and a centre handle, with Points
// holding the corners at 0 to 7, the face centres at 8 to 13 and the centre at 14.
constexpr int num_handles = 7;
constexpr int num_corners = 8;
constexpr int centre_point = 14;
}

vtkConstrainedBoxRepresentation::vtkConstrainedBoxRepresentation()
  : ProjectionNormal(2)
  , ProjectionPosition(0.0)
  , ObliquePlane(nullptr)
{
}

vtkConstrainedBoxRepresentation::~vtkConstrainedBoxRepresentation()
{
  // Releases the counted reference that the setter took on the plane.
  this->SetObliquePlane(nullptr);
}

void vtkConstrainedBoxRepresentation::SetHandles(int on)
{
  if (on)
  {
    this->HandlesOn();
  }
  else
  {
    this->HandlesOff();
  }
}

int vtkConstrainedBoxRepresentation::GetHandles()
{
  for (int i = 0; i < num_handles; ++i)
  {
    if (!this->Handle[i]->GetVisibility())
    {
      return 0;
    }
  }
  return 1;
}

bool vtkConstrainedBoxRepresentation::GetProjectionDirection(double d[3]) const
{
  d[0] = d[1] = d[2] = 0.0;
  if (this->ProjectionNormal < 3)
  {
    d[this->ProjectionNormal] = 1.0;
    return true;
  }
  if (!this->ObliquePlane)
  {
    return false;
  }
  this->ObliquePlane->GetNormal(d);
  // Normalize returns the length from before scaling, so a zero normal gives false, while (0, 0,
  // 2) gives true and leaves d as (0, 0, 1).
  return vtkMath::Normalize(d) > 0.0;
}

void vtkConstrainedBoxRepresentation::Translate(const double* p1, const double* p2)
{
  double d[3];
  if (!this->GetProjectionDirection(d))
  {
    return;
  }
  double v[3] = { p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2] };
  const double along = vtkMath::Dot(v, d);
  // Taking out the part along d this way relies on d having unit length: with d = (0, 0, 1), a
  // motion of (3, 4, 5) has along = 5 and becomes (3, 4, 0).
  for (int k = 0; k < 3; ++k)
  {
    v[k] -= along * d[k];
  }
  for (int i = 0; i < num_corners; ++i)
  {
    double x[3];
    this->Points->GetPoint(i, x);
    this->Points->SetPoint(i, x[0] + v[0], x[1] + v[1], x[2] + v[2]);
  }
  this->Points->Modified();
  this->PositionHandles();
}

void vtkConstrainedBoxRepresentation::Rotate(
  int X, int Y, const double* p1, const double* p2, const double* /*vpn*/)
{
  double axis[3];
  if (!this->GetProjectionDirection(axis) || !this->Renderer)
  {
    return;
  }
  double centre[3];
  this->Points->GetPoint(centre_point, centre);
  double arm[3] = { p1[0] - centre[0], p1[1] - centre[1], p1[2] - centre[2] };
  double s[3];
  // The cross product points the way p1 would move under a positive turn. With axis (0, 0, 1) and
  // arm (1, 0, 0), s is (0, 1, 0), so a drag towards negative y turns the box backwards; a drag
  // square to s counts as positive.
  vtkMath::Cross(axis, arm, s);
  const double drag[3] = { p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2] };
  const double sign = vtkMath::Dot(s, drag) < 0.0 ? -1.0 : 1.0;
  const int* size = this->Renderer->GetSize();
  const double dx = X - this->LastEventPosition[0];
  const double dy = Y - this->LastEventPosition[1];
  const double diagonal2 = static_cast<double>(size[0]) * size[0] + static_cast<double>(size[1]) * size[1];
  if (diagonal2 <= 0.0)
  {
    return;
  }
  // Travel is measured in pixels: in an 800 by 600 window the diagonal is 1000, so a move of (6,
  // 8), 10 pixels long, turns the box by 3.6 degrees.
  const double angle = sign * 360.0 * std::sqrt((dx * dx + dy * dy) / diagonal2);

  vtkNew<vtkTransform> transform;
  transform->Identity();
  // vtkTransform premultiplies by default, so the calls act on a point in reverse order: centre to
  // the origin, turn, then back.
  transform->Translate(centre[0], centre[1], centre[2]);
  transform->RotateWXYZ(angle, axis);
  transform->Translate(-centre[0], -centre[1], -centre[2]);
  vtkNew<vtkPoints> moved;
  transform->TransformPoints(this->Points, moved);
  for (int i = 0; i < num_corners; ++i)
  {
    this->Points->SetPoint(i, moved->GetPoint(i));
  }
  this->PositionHandles();
}

int vtkConstrainedBoxRepresentation::RenderProps(
  vtkViewport* viewport, int (vtkProp::*render)(vtkViewport*))
{
  this->BuildRepresentation();
  // The member pointer still dispatches virtually, so each actor runs its own override of the
  // pass.
  int count = (this->HexActor->*render)(viewport);
  count += (this->HexOutline->*render)(viewport);
  count += (this->HexFace->*render)(viewport);
  // One hidden handle hides them all.
  if (this->GetHandles())
  {
    for (int i = 0; i < num_handles; ++i)
    {
      count += (this->Handle[i]->*render)(viewport);
    }
  }
  return count;
}

int vtkConstrainedBoxRepresentation::RenderOpaqueGeometry(vtkViewport* viewport)
{
  return this->RenderProps(viewport, &vtkProp::RenderOpaqueGeometry);
}

int vtkConstrainedBoxRepresentation::RenderTranslucentPolygonalGeometry(vtkViewport* viewport)
{
  return this->RenderProps(viewport, &vtkProp::RenderTranslucentPolygonalGeometry);
}

void vtkConstrainedBoxRepresentation::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  vtkMorivetPrint::InitialBounds(os, indent, this->InitialBounds);

  struct Labelled
  {
    const char* label;
    const char* missing;
    vtkProperty* property;
  };
  const Labelled properties[] = {
    { "Handle Property: ", "Handle Property: (none)\n", this->HandleProperty },
    { "Selected Handle Property: ", "SelectedHandle Property: (none)\n",
      this->SelectedHandleProperty },
    { "Face Property: ", "Face Property: (none)\n", this->FaceProperty },
    { "Selected Face Property: ", "Selected Face Property: (none)\n",
      this->SelectedFaceProperty },
    { "Outline Property: ", "Outline Property: (none)\n", this->OutlineProperty },
    { "Selected Outline Property: ", "Selected Outline Property: (none)\n",
      this->SelectedOutlineProperty },
  };
  for (const Labelled& p : properties)
  {
    if (p.property)
    {
      os << indent << p.label << p.property << "\n";
    }
    else
    {
      os << indent << p.missing;
    }
  }

  static const char* const normals[] = { "XAxis\n", "YAxis\n", "ZAxis\n", "Oblique\n" };
  // The index stays within the four names because SetProjectionNormal clamps to 0 to 3.
  os << indent << "Projection Normal: " << normals[this->ProjectionNormal];
  vtkMorivetPrint::Plane(os, indent, "Oblique Plane: ", this->ObliquePlane);
  os << indent << "Outline Face Wires: " << (this->OutlineFaceWires ? "On\n" : "Off\n");
  os << indent << "Outline Cursor Wires: " << (this->OutlineCursorWires ? "On\n" : "Off\n");
  os << indent << "Inside Out: " << (this->InsideOut ? "On\n" : "Off\n");
  os << indent << "Handles: " << (this->GetHandles() ? "On\n" : "Off\n");
}
