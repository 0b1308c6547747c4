"""The small result-data modules: one class each, its script base, its type
id where it has one, and the parent query of the contour plots."""

import importlib

import pytest

import _app_core as app
import _kest_test_fixtures as fixtures

MODULES = [
    # module, class, base, type id or None, has parent_id
    ("_softening_values", "ProgressiveDamageData", app.ContourData, 1017, True),
    ("_elongation_values", "StrainData", app.ContourData, 1012, True),
    ("_thermal_values", "TemperatureData", app.ContourData, 1014, True),
    ("_displacement_plot_values", "DeformationContourData", app.ContourData, 1026, True),
    ("_fabric_forming_values", "DrapingData", app.PlotData, 1031, False),
    ("_gauge_values", "ThicknessData", app.ContourData, 1010, False),
    ("_orientation_values", "AngleData", app.ContourData, 1011, False),
    ("_displacement_arrow_values", "DeformationVectorData", app.VectorData, 1019, False),
    ("_cross_axis_values", "TransverseDirectionsData", app.VectorData, None, False),
    ("_filament_axis_values", "FiberDirectionsData", app.VectorData, None, False),
    ("_baseline_axis_values", "RefDirectionsData", app.VectorData, None, False),
    ("_formed_cross_axis_values", "DrapedTransverseDirectionsData", app.VectorData, None, False),
    ("_surface_perpendicular_values", "NormalsData", app.VectorData, None, False),
]


@pytest.mark.parametrize("module, name, base, type_id, has_parent", MODULES)
def test_module_class(module, name, base, type_id, has_parent):
    cls = getattr(importlib.import_module(module), name)
    assert cls.__name__ == name and cls.__bases__ == (base,)
    plot = cls("P")
    assert plot.name == "P" and isinstance(plot, base)
    assert hasattr(cls, "type_id") == (type_id is not None)
    if type_id is not None:
        assert cls.type_id == type_id
    assert hasattr(plot, "parent_id") == has_parent


def test_instance_tests_against_the_families():
    gauge = importlib.import_module("_gauge_values")
    forming = importlib.import_module("_fabric_forming_values")
    assert isinstance(gauge.ThicknessData("t"), app.ContourData)
    assert not isinstance(forming.DrapingData("d"), app.ContourData)
    assert importlib.import_module("_displacement_arrow_values").DeformationVectorData.type_id == 1019


def test_parent_id_of_a_strain_plot():
    importlib.import_module("_elongation_values")
    g, r = fixtures.make_result_plots()
    strain = g.entity(r["strain"])
    assert type(strain).__name__ == "StrainData"
    assert strain.parent_id(g) == "Env"
    lone = type(strain)("Lone")
    g.add_vertex(lone)
    assert lone.parent_id(g) == ""


def test_vector_plots_without_type_id_are_not_added_by_scripts():
    module = importlib.import_module("_cross_axis_values")
    g, r = fixtures.make_result_plots()
    with pytest.raises(TypeError):
        g.add_vertex(module.TransverseDirectionsData("T"))
