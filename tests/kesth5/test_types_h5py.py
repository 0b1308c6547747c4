"""An outside reader (h5py) sees every stored type's group with the
datasets and element types its columns write (test_types_file_for_h5py.cpp)."""

import os

import h5py
import numpy as np
import pytest


@pytest.fixture(scope="module")
def model():
    with h5py.File(os.environ["KESTH5_TYPES_FILE"], "r") as f:
        yield f


def columns(group):
    return {name for name, item in group.items() if isinstance(item, h5py.Dataset)}


def test_every_group_has_its_index_and_one_row(model):
    count = 0
    for section in ("Definition", "Cache"):
        for kind, index in (("VertexProperties", "vertex_index"), ("EdgeProperties", "edge_index")):
            for name, group in model["KEST"][section][kind].items():
                assert index in group, (section, name)
                for column in columns(group):
                    assert group[column].shape[0] == 1, (section, name, column)
                if section == "Definition" or name in ("ProductionPly", "AnalysisPly"):
                    count += 1
    assert count == 55


@pytest.mark.parametrize(
    "path, dtype, width",
    [
        ("Definition/EdgeProperties/RuleProperty/value_vec", np.float64, 2),
        ("Definition/EdgeProperties/SolutionSetEdgeProperty/solution_set", np.int32, 1),
        ("Definition/EdgeProperties/ButtJointEdgeProperty/level", np.uint32, 1),
        ("Definition/EdgeProperties/ButtJointEdgeProperty/ply_type", np.int16, 1),
        ("Cache/VertexProperties/ProductionPly/pp_ply_nr", np.uint64, 1),
        ("Definition/VertexProperties/SectionCut/plane_point", np.float64, 3),
        ("Definition/VertexProperties/SolidModel/warping_limit", np.float64, 1),
        ("Definition/VertexProperties/Sensor/sensor_type", np.int16, 1),
    ],
)
def test_column_element_types(model, path, dtype, width):
    ds = model["KEST"][path]
    assert ds.dtype == np.dtype(dtype)
    assert ds.shape == (1, width)


def test_unsigned_vectors_and_strings(model):
    labels = model["KEST/Definition/VertexProperties/ElementSet/element_labels"]
    assert h5py.check_vlen_dtype(labels.dtype) is not None
    assert labels[0, 0].tolist()[-1] == 7
    path = model["KEST/Definition/VertexProperties/CADReference/path"].asstr()[0, 0]
    assert path.endswith(".path")


@pytest.mark.parametrize(
    "group, absent",
    [
        ("CADSelectionRule", {"extend", "relative_rule_type"}),
        ("ElementSet", {"active"}),
        ("ReferenceSurface", {"active"}),
        ("SectionCut", {"active"}),
        ("EnvelopeSolution", {"active"}),
        ("TemperatureData", {"show_on_solids", "component"}),
    ],
)
def test_columns_left_out(model, group, absent):
    assert not absent & columns(model["KEST/Definition/VertexProperties"][group])


def test_result_data_column_counts(model):
    groups = model["KEST/Definition/VertexProperties"]
    assert len(columns(groups["StressData"])) == 10
    assert len(columns(groups["DrapingData"])) == 5
