/// Representation of an entity placed on a blank.
///
/// The blank is a disc: the origin of `BlankPlane` is its centre, its normal
/// the plane of translation and the axis of rotation, `BlankRadius` its
/// radius. The entity, a prop whose user transform is a `vtkTransform`, is
/// moved through a placement actor whose matrix becomes the entity's user
/// transform after every move. The envelopes are closed polylines around the
/// entity in its own coordinates, decimated to `CollisionDetectionAccuracy`
/// (the fraction of points kept) for the tests `IsInsideBlank` and
/// `Intersects`.
///
/// The representation holds a reference to the entity, so a prop released by
/// its creator stays valid while it is placed. The entity property (colour
/// (0.96, 0.96, 0.86), Gouraud, ambient 0.333) and the highlight property
/// (ambient 0.8, ambient colour (1.0, 1.0, 0.8), Gouraud) are offered to the
/// application; the representation does not apply them. `BlankHeight` is
/// stored only.
#ifndef vtkMorivetNestingEntityRepresentation_h
#define vtkMorivetNestingEntityRepresentation_h

#include "vtkSmartPointer.h" // For the entity
#include "vtkWidgetRepresentation.h"
#include "vtkorvoMorivetModule.h" // For export macro

#include <memory> // For the envelope records

class vtkActor;
class vtkBox;
class vtkCellPicker;
class vtkPlane;
class vtkPoints;
class vtkPolyData;
class vtkProp3D;
class vtkProperty;
class vtkTransform;

class VTKORVOMORIVET_EXPORT vtkMorivetNestingEntityRepresentation : public vtkWidgetRepresentation
{
public:
  static vtkMorivetNestingEntityRepresentation* New();
  vtkTypeMacro(vtkMorivetNestingEntityRepresentation, vtkWidgetRepresentation);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  /// Places `prop`, or clears the entity with null. A prop without a user
  /// transform gets an identity `vtkTransform`; one with another kind of user
  /// transform is refused with an error.
  void SetEntity(vtkProp3D* prop);
  virtual vtkProp3D* GetEntity();
  virtual vtkProperty* GetEntityProperty() { return this->EntityProperty; }
  virtual vtkProperty* GetEntityHighlightProperty() { return this->EntityHighlightProperty; }
  virtual vtkCellPicker* GetPicker() { return this->Picker; }

  virtual void SetBlankPlane(vtkPlane*);
  vtkGetObjectMacro(BlankPlane, vtkPlane);
  vtkSetMacro(BlankRadius, double);
  vtkGetMacro(BlankRadius, double);
  vtkSetMacro(BlankHeight, double);
  vtkGetMacro(BlankHeight, double);
  vtkSetMacro(CollisionDetectionAccuracy, double);
  vtkGetMacro(CollisionDetectionAccuracy, double);

  /// Places the entity at t's position and orientation (it follows at its
  /// next move); null is an error.
  virtual void SetTransform(vtkTransform* t);
  /// Fills t with the placement.
  virtual void GetTransform(vtkTransform* t);

  /// The envelope is kept by reference; null removes it.
  void SetOuterEnvelope(vtkPolyData* polyline);
  void SetInnerEnvelope(vtkPolyData* polyline);
  /// The decimated envelopes; null when not set.
  vtkPolyData* GetOuterEnvelope();
  vtkPolyData* GetInnerEnvelope();

  /// 1 when every point of the placed outer envelope lies within
  /// `BlankRadius` of the blank's centre (3-D distance, the radius itself
  /// included); 0 otherwise or without an outer envelope.
  int IsInsideBlank();
  /// Number of points of `other`'s placed outer envelope clipped by the prism
  /// over this placed inner envelope: non-zero means overlap. 0 when an
  /// envelope is missing or the bounding boxes are apart.
  int Intersects(vtkMorivetNestingEntityRepresentation* other);

  vtkSetClampMacro(InteractionState, int, 0, 4);

  void GetActors(vtkPropCollection*) override;
  double* GetBounds() VTK_SIZEHINT(6) override;
  int RenderOpaqueGeometry(vtkViewport*) override;
  int RenderTranslucentPolygonalGeometry(vtkViewport*) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override;
  void BuildRepresentation() override;
  void PlaceWidget(double bounds[6]) override;
  void StartWidgetInteraction(double e[2]) override;
  void WidgetInteraction(double e[2]) override;
  int ComputeInteractionState(int X, int Y, int modify = 0) override;
  void Highlight(int) override {}

protected:
  vtkMorivetNestingEntityRepresentation();
  ~vtkMorivetNestingEntityRepresentation() override;

  virtual void Translate(const double* p1, const double* p2);
  virtual void Rotate(int X, int Y, const double* p1, const double* p2);
  virtual void Scale(const double*, const double*) {}
  /// Number of points of `other` inside the prism over the closed polyline
  /// `loop`.
  virtual int CountClippedPoints(vtkPolyData* loop, vtkPolyData* other);

  struct Envelope;
  /// A record decimating `polyline` to `accuracy`; none for null.
  static std::unique_ptr<Envelope> MakeEnvelope(vtkPolyData* polyline, double accuracy);
  /// Re-runs the record's decimation when its target reduction is more than
  /// 0.01 away from 1 - `accuracy`.
  static void Refresh(Envelope& envelope, double accuracy);
  void PlaceEntity();

  vtkPlane* BlankPlane;
  double BlankRadius;
  double BlankHeight;
  double CollisionDetectionAccuracy;
  vtkSmartPointer<vtkProp3D> Entity;
  vtkProperty* EntityProperty;
  vtkProperty* EntityHighlightProperty;
  vtkCellPicker* Picker;
  vtkActor* PlacementActor;
  vtkBox* BoundsBox;
  std::unique_ptr<Envelope> OuterEnvelope;
  std::unique_ptr<Envelope> InnerEnvelope;
  double LastEventPosition[3];

private:
  vtkMorivetNestingEntityRepresentation(const vtkMorivetNestingEntityRepresentation&) = delete;
  void operator=(const vtkMorivetNestingEntityRepresentation&) = delete;
};

#endif
