/// Widget that places an entity on a blank with the mouse.
///
/// Over the entity, the left button selects, the middle button drags the
/// entity within the blank plane and the right button turns it about the
/// plane's normal. A press and release with at most 5 moves in between is a
/// click: a left click hands over to `Pick` of a `vtkInteractorStyleMorivet`,
/// a right click fires the interactor's UserEvent. Presses off the entity are
/// left to the interactor style.
#ifndef vtkMorivetNestingWidget_h
#define vtkMorivetNestingWidget_h

#include "vtkAbstractWidget.h"
#include "vtkorvoMorivetModule.h" // For export macro

class vtkMorivetNestingEntityRepresentation;

class VTKORVOMORIVET_EXPORT vtkMorivetNestingWidget : public vtkAbstractWidget
{
public:
  static vtkMorivetNestingWidget* New();
  vtkTypeMacro(vtkMorivetNestingWidget, vtkAbstractWidget);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  void SetRepresentation(vtkMorivetNestingEntityRepresentation* r);
  void CreateDefaultRepresentation() override;

  vtkSetMacro(TranslationEnabled, vtkTypeBool);
  vtkGetMacro(TranslationEnabled, vtkTypeBool);
  vtkBooleanMacro(TranslationEnabled, vtkTypeBool);
  vtkSetMacro(ScalingEnabled, vtkTypeBool);
  vtkGetMacro(ScalingEnabled, vtkTypeBool);
  vtkBooleanMacro(ScalingEnabled, vtkTypeBool);
  vtkSetMacro(RotationEnabled, vtkTypeBool);
  vtkGetMacro(RotationEnabled, vtkTypeBool);
  vtkBooleanMacro(RotationEnabled, vtkTypeBool);

protected:
  vtkMorivetNestingWidget();
  ~vtkMorivetNestingWidget() override;

  enum WidgetStates
  {
    Start = 0,
    Active = 1,
    Dragged = 2
  };
  int WidgetState;
  int MoveCounter;
  vtkTypeBool TranslationEnabled;
  vtkTypeBool ScalingEnabled;
  vtkTypeBool RotationEnabled;

  static void SelectAction(vtkAbstractWidget*);
  static void EndSelectAction(vtkAbstractWidget*);
  static void TranslateAction(vtkAbstractWidget*);
  static void EndTranslateAction(vtkAbstractWidget*);
  static void RotateAction(vtkAbstractWidget*);
  static void EndRotateAction(vtkAbstractWidget*);
  static void ScaleAction(vtkAbstractWidget*);
  static void MoveAction(vtkAbstractWidget*);

  /// Starts an interaction over the entity and asks the representation for
  /// `state` (0 keeps the picked state); false when nothing was picked.
  bool StartAction(int state, bool startPick);
  /// Ends the interaction; returns the widget state it ended, Start when
  /// there was none.
  int EndAction();

private:
  vtkMorivetNestingWidget(const vtkMorivetNestingWidget&) = delete;
  void operator=(const vtkMorivetNestingWidget&) = delete;
};

#endif
