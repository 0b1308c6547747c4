"""An outside reader (h5py) sees the column datasets with the shapes, types
and values that the C++ columns wrote (test_outside_reader_file.cpp)."""

import os

import h5py
import numpy as np
import pytest


@pytest.fixture(scope="module")
def columns():
    with h5py.File(os.environ["KESTH5_COLUMNS_FILE"], "r") as f:
        yield f["Columns"]


@pytest.mark.parametrize(
    "name, dtype, values",
    [
        ("bool", np.uint8, [1, 0, 1]),
        ("short", np.int16, [-2, 0, 7]),
        ("int", np.int32, [-5, 0, 2147483647]),
        ("unsigned", np.uint32, [0, 7, 4294967295]),
        ("unsigned64", np.uint64, [0, 1 << 40, (1 << 64) - 1]),
        ("float", np.float64, [0.5, -1.25, 1e300]),
    ],
)
def test_numeric_columns_are_n_by_1_native(columns, name, dtype, values):
    ds = columns[name]
    assert ds.shape == (len(values), 1)
    assert ds.dtype == np.dtype(dtype)
    assert ds[:, 0].tolist() == values


def test_dimension_attribute_is_a_short(columns):
    dimension = columns["float"].attrs["dimension"]
    assert dimension.dtype == np.int16
    assert dimension == 3


@pytest.mark.parametrize(
    "name, values",
    [("string", ["alpha", "", "\u00dcber"]), ("path", ["models/a.step", "/abs/b.h5"])],
)
def test_text_columns_are_variable_length_utf8(columns, name, values):
    ds = columns[name]
    assert ds.shape == (len(values), 1)
    info = h5py.check_string_dtype(ds.dtype)
    assert info.encoding == "utf-8" and info.length is None
    texts = ds.asstr()[:, 0].tolist()
    assert all(isinstance(t, str) for t in texts)
    assert texts == values


@pytest.mark.parametrize(
    "name, rows",
    [("coords", [[1, 2, 3], [4, 5, 6]]), ("float_array2", [[1, 2], [3, 4]])],
)
def test_vector_columns_are_rows_of_doubles(columns, name, rows):
    ds = columns[name]
    assert ds.dtype == np.float64
    assert ds.shape == (len(rows), len(rows[0]))
    assert ds[()].tolist() == rows


def test_unsigned_vec_is_variable_length_int32(columns):
    ds = columns["unsigned_vec"]
    assert ds.shape == (3, 1)
    assert h5py.check_vlen_dtype(ds.dtype) == np.dtype(np.int32)
    assert [row.tolist() for row in ds[:, 0]] == [[], [1, 2, 3], [2147483647]]
