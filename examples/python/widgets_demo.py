"""Region growing on a plate, rendered offscreen into widgets_demo.png.

A boundary polyline across a triangulated plate splits it into two regions
grown from one seed on each side; the plate is drawn coloured by "RegionId".
Debian's VTK renders through X only, so run it under a virtual display:

    xvfb-run -a /usr/bin/python3 examples/python/widgets_demo.py [output.png]

The wrapped widget library lives in build/python (KEST_PYTHON_MODULES names
another folder).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("KEST_PYTHON_MODULES", os.path.join(HERE, "..", "..", "build", "python")))

# The OpenGL back end registers the window classes the factory hands out.
import vtkmodules.vtkRenderingOpenGL2  # noqa: E402,F401
from vtkmodules.vtkCommonCore import vtkPoints  # noqa: E402
from vtkmodules.vtkFiltersCore import vtkTriangleFilter  # noqa: E402
from vtkmodules.vtkFiltersSources import vtkPlaneSource  # noqa: E402
from vtkmodules.vtkIOImage import vtkPNGWriter  # noqa: E402
from vtkmodules.vtkRenderingCore import (  # noqa: E402
    vtkActor,
    vtkPolyDataMapper,
    vtkRenderer,
    vtkRenderWindow,
    vtkWindowToImageFilter,
)

from vtkorvo.vtkorvoMorivet import vtkSeededRegionGrowing  # noqa: E402

output = sys.argv[1] if len(sys.argv) > 1 else "widgets_demo.png"

# A 40 x 40 plate over [0, 1]^2, in triangles.
plane = vtkPlaneSource()
plane.SetOrigin(0.0, 0.0, 0.0)
plane.SetPoint1(1.0, 0.0, 0.0)
plane.SetPoint2(0.0, 1.0, 0.0)
plane.SetResolution(40, 40)
triangles = vtkTriangleFilter()
triangles.SetInputConnection(plane.GetOutputPort())
triangles.Update()
plate = triangles.GetOutput()

# The boundary runs diagonally; the walk follows mesh edges, one step per point.
boundary = vtkPoints()
for i in range(81):
    t = i / 80.0
    boundary.InsertNextPoint(t, 0.2 + 0.6 * t, 0.0)

growing = vtkSeededRegionGrowing()
growing.SetInputData(plate)
growing.SetBoundaryPoints(boundary)
growing.AddSeed(plate.FindPoint(0.8, 0.1, 0.0))
growing.AddSeed(plate.FindPoint(0.1, 0.8, 0.0))
growing.Update()
regions = growing.GetOutput().GetPointData().GetArray("RegionId")
counts = [0, 0, 0]
for i in range(regions.GetNumberOfTuples()):
    counts[int(regions.GetValue(i))] += 1
print(f"RegionId per point: {counts[1]} in region 1, {counts[2]} in region 2, {counts[0]} on or along the boundary")

mapper = vtkPolyDataMapper()
mapper.SetInputConnection(growing.GetOutputPort())
mapper.SetScalarRange(0, 2)
actor = vtkActor()
actor.SetMapper(mapper)
renderer = vtkRenderer()
renderer.AddActor(actor)
renderer.SetBackground(0.1, 0.1, 0.15)
window = vtkRenderWindow()
window.SetOffScreenRendering(1)
window.SetSize(480, 480)
window.AddRenderer(renderer)
renderer.ResetCamera()
window.Render()

grab = vtkWindowToImageFilter()
grab.SetInput(window)
grab.ReadFrontBufferOff()
grab.Update()
writer = vtkPNGWriter()
writer.SetFileName(output)
writer.SetInputConnection(grab.GetOutputPort())
writer.Write()
print(f"wrote {output}")
