"""The wrapped widget library from Debian's interpreter: every class can be
created, region growing runs, and a placed entity outlives the script's
reference to it."""

import gc

import pytest

from vtkmodules.vtkFiltersCore import vtkTriangleFilter
from vtkmodules.vtkFiltersSources import vtkPlaneSource, vtkSphereSource
from vtkmodules.vtkRenderingCore import vtkActor, vtkPolyDataMapper

from vtkorvo import vtkorvoFiltering, vtkorvoMorivet

CLASSES = [
    (vtkorvoMorivet, "vtkSeededRegionGrowing"),
    (vtkorvoMorivet, "vtkConstrainedBoxRepresentation"),
    (vtkorvoMorivet, "vtkMorivetNestingWidget"),
    (vtkorvoMorivet, "vtkMorivetNestingEntityRepresentation"),
    (vtkorvoMorivet, "vtkInteractorStyleMorivet"),
    (vtkorvoMorivet, "vtkMorivetGeodesicPath"),
    (vtkorvoFiltering, "vtkPrism"),
]


@pytest.mark.parametrize("module,name", CLASSES)
def test_every_class_can_be_created(module, name):
    obj = getattr(module, name)()
    assert obj.GetClassName() == name
    assert obj.IsA(name)


def plate():
    """A triangulated 10 x 10 plane as data: an output port alone does not
    keep its filter alive once the script drops it."""
    plane = vtkPlaneSource()
    plane.SetResolution(10, 10)
    triangles = vtkTriangleFilter()
    triangles.SetInputConnection(plane.GetOutputPort())
    triangles.Update()
    return triangles.GetOutput()


def test_region_growing_gives_region_ids():
    growing = vtkorvoMorivet.vtkSeededRegionGrowing()
    growing.SetInputData(plate())
    growing.AddSeed(0)
    growing.Update()
    ids = growing.GetOutput().GetPointData().GetScalars()
    assert ids.GetName() == "RegionId"
    assert ids.GetNumberOfTuples() == 121
    assert ids.GetRange() == (1.0, 1.0)


def test_geodesic_path_runs():
    path = vtkorvoMorivet.vtkMorivetGeodesicPath()
    path.SetInputData(plate())
    path.SetStartVertex(0)
    path.SetEndVertex(120)
    path.SetSmoothnessWeight(0.0)
    path.Update()
    ids = path.GetIdList()
    assert ids.GetId(0) == 120
    assert ids.GetId(ids.GetNumberOfIds() - 1) == 0


def test_entity_outlives_the_scripts_reference():
    rep = vtkorvoMorivet.vtkMorivetNestingEntityRepresentation()

    def place():
        sphere = vtkSphereSource()
        sphere.SetRadius(2.0)
        mapper = vtkPolyDataMapper()
        mapper.SetInputConnection(sphere.GetOutputPort())
        actor = vtkActor()
        actor.SetMapper(mapper)
        rep.SetEntity(actor)

    place()
    gc.collect()
    entity = rep.GetEntity()
    assert entity is not None
    assert entity.GetClassName() == "vtkActor"
    bounds = entity.GetBounds()
    assert bounds[0] == pytest.approx(-2.0, abs=0.1)
    assert bounds[1] == pytest.approx(2.0, abs=0.1)
