"""An outside reader (h5py) sees the model file's root attributes, groups
and section datasets with the names, kinds and shapes that the saver wrote
(test_model_file_for_h5py.cpp)."""

import os

import h5py
import numpy as np
import pytest


@pytest.fixture(scope="module")
def model():
    with h5py.File(os.environ["KESTH5_MODEL_FILE"], "r") as f:
        yield f


ROOT_ATTRIBUTES = [
    ("Name", "string"),
    ("Version", "string"),
    ("Revision", "string"),
    ("Post Processing Model", "bool"),
    ("Update Results Path", "string"),
    ("Minimum Analysis Ply Thickness", "double"),
    ("Angle Tolerance", "double"),
    ("Relative Thickness Tolerance", "double"),
    ("Use Default Section Tolerances", "bool"),
    ("use_nodal_thicknesses", "bool"),
    ("Unit System Type", "uint32"),
    ("Unit System Name", "string"),
]


def kind(value):
    if isinstance(value, (bytes, str)):
        return "string"
    dtype = np.asarray(value).dtype
    if dtype == np.uint8:
        return "bool"
    if dtype == np.float64:
        return "double"
    if dtype == np.uint32:
        return "uint32"
    return str(dtype)


def test_root_attributes_names_and_kinds(model):
    attrs = model["KEST"].attrs
    assert sorted(attrs.keys()) == sorted(name for name, _ in ROOT_ATTRIBUTES)
    for name, expected in ROOT_ATTRIBUTES:
        assert kind(attrs[name]) == expected, name
    assert attrs["Name"] in (b"Fixture", "Fixture")
    assert attrs["Update Results Path"] in (b"update.h5", "update.h5")


def test_groups_and_material_reference(model):
    kest = model["KEST"]
    assert set(kest.keys()) == {"ExternalData", "Definition", "Cache"}
    path = kest["ExternalData/MaterialLedger"].attrs["path"]
    assert path in (b"materials.xml", "materials.xml")


@pytest.mark.parametrize("section, n_vertices, n_edges", [("Definition", 8, 1), ("Cache", 0, 1)])
def test_section_datasets(model, section, n_vertices, n_edges):
    group = model["KEST"][section]
    assert group["vertices"].shape == (n_vertices, 1)
    assert group["vertices"].dtype == np.uint16
    for name, dtype in [("edge_sources", np.uint32), ("edge_targets", np.uint32),
                        ("edge_types", np.uint16)]:
        assert group[name].shape == (n_edges, 1)
        assert group[name].dtype == dtype
    assert isinstance(group["VertexProperties"], h5py.Group)
    assert isinstance(group["EdgeProperties"], h5py.Group)


def test_offsets(model):
    assert "index_offset" not in model["KEST/Definition/vertices"].attrs
    offset = model["KEST/Cache/vertices"].attrs["index_offset"]
    assert offset.dtype == np.uint32
    assert offset == 8
