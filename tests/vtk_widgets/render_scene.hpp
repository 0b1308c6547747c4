// An offscreen window with an initialised (never started) interactor, mouse
// events injected as the interactor would send them, and screenshots read
// back as colour counts. Runs under Xvfb: Debian's VTK renders through X.
#pragma once

#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkPointData.h>
#include <vtkWindowToImageFilter.h>

#include <array>

namespace vtk_fixtures {

constexpr int window_size = 400;

struct Scene {
  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkRenderWindow> window;
  vtkNew<vtkRenderWindowInteractor> interactor;

  Scene()
  {
    window->SetOffScreenRendering(1);
    window->SetSize(window_size, window_size);
    window->AddRenderer(renderer);
    renderer->SetBackground(0.0, 0.0, 0.0);
    interactor->SetRenderWindow(window);
    interactor->Initialize();
  }

  /// Orthographic view down -z onto the x-y plane, `pixels_per_unit` at the
  /// focal plane, (0, 0, 0) at the window centre.
  void look_down(double pixels_per_unit)
  {
    vtkCamera* camera = renderer->GetActiveCamera();
    camera->ParallelProjectionOn();
    camera->SetFocalPoint(0.0, 0.0, 0.0);
    camera->SetPosition(0.0, 0.0, 10.0);
    camera->SetViewUp(0.0, 1.0, 0.0);
    camera->SetParallelScale(window_size / 2.0 / pixels_per_unit);
    camera->SetClippingRange(1.0, 20.0);
  }

  void event(unsigned long id, int x, int y, int control = 0, int shift = 0)
  {
    interactor->SetEventInformation(x, y, control, shift);
    interactor->InvokeEvent(id, nullptr);
  }

  /// Press at `from`, `moves` equal steps to `to`, release there.
  void drag(unsigned long press, unsigned long release, std::array<int, 2> from, std::array<int, 2> to,
            int moves, int control = 0, int shift = 0)
  {
    event(press, from[0], from[1], control, shift);
    for (int i = 1; i <= moves; ++i) {
      event(vtkCommand::MouseMoveEvent, from[0] + (to[0] - from[0]) * i / moves,
            from[1] + (to[1] - from[1]) * i / moves, control, shift);
    }
    event(release, to[0], to[1], control, shift);
  }
};

/// Pixels of one exact colour in a rendered window: their count and centroid
/// in window coordinates (origin at the bottom left, as VTK's events).
struct ColourSpot {
  int count = 0;
  double x = 0.0;
  double y = 0.0;
};

inline ColourSpot find_colour(vtkRenderWindow* window, std::array<unsigned char, 3> rgb)
{
  window->Render();
  vtkNew<vtkWindowToImageFilter> grab;
  grab->SetInput(window);
  grab->SetInputBufferTypeToRGB();
  grab->ReadFrontBufferOff();
  grab->Update();
  vtkImageData* image = grab->GetOutput();
  int dims[3];
  image->GetDimensions(dims);
  auto* pixels = vtkUnsignedCharArray::SafeDownCast(image->GetPointData()->GetScalars());
  ColourSpot spot;
  for (int y = 0; y < dims[1]; ++y) {
    for (int x = 0; x < dims[0]; ++x) {
      const vtkIdType i = static_cast<vtkIdType>(y) * dims[0] + x;
      if (pixels->GetValue(3 * i) == rgb[0] && pixels->GetValue(3 * i + 1) == rgb[1] &&
          pixels->GetValue(3 * i + 2) == rgb[2]) {
        ++spot.count;
        spot.x += x;
        spot.y += y;
      }
    }
  }
  if (spot.count > 0) {
    spot.x /= spot.count;
    spot.y /= spot.count;
  }
  return spot;
}

}  // namespace vtk_fixtures
