"""Fixed-size vectors, fixed arrays of vectors and property maps."""

import copy

import numpy
import pytest

import _linear_algebra as la
import _kest_test_fixtures as fixtures

RANGE = r"^Assertion '\(i < v.size\(\)\) && \(i >= 0\)' failed. out of vector range$"
VECTORS = [(getattr(la, f"vector_{n}_of_float"), n) for n in range(2, 10)]
ARRAYS = [
    (la.array_3_of_vector_6_of_float, 3, la.vector_6_of_float),
    (la.array_4_of_vector_6_of_float, 4, la.vector_6_of_float),
    (la.array_6_of_vector_6_of_float, 6, la.vector_6_of_float),
    (la.array_8_of_vector_6_of_float, 8, la.vector_6_of_float),
    (la.array_8_of_vector_2_of_float, 8, la.vector_2_of_float),
    (la.array_6_of_vector_2_of_float, 6, la.vector_2_of_float),
]


def vec(cls, *values):
    v = cls()
    for i, x in enumerate(values):
        v[i] = x
    return v


@pytest.mark.parametrize("cls, n", VECTORS)
def test_vectors_start_at_zero_and_keep_their_items(cls, n):
    v = cls()
    assert len(v) == n
    assert list(v) == [0.0] * n
    for i in range(n):
        v[i] = i + 0.5
    assert [v[i] for i in range(n)] == [i + 0.5 for i in range(n)]
    with pytest.raises(RuntimeError, match=RANGE):
        v[n]
    with pytest.raises(RuntimeError, match=RANGE):
        v[n] = 1.0
    with pytest.raises(OverflowError):
        v[-1]
    with pytest.raises(TypeError):
        v[0] = "x"
    assert list(v) == [i + 0.5 for i in range(n)]


@pytest.mark.parametrize(
    "values, text",
    [((1, -2.5, 30), "[  1, -2.5,  30]"), ((0, 0, 0), "[0, 0, 0]"), ((1234.5, 2, 3), "[1234.5,    2,    3]")],
)
def test_text_of_a_vector(values, text):
    v = vec(la.vector_3_of_float, *values)
    assert str(v) == text
    assert repr(v) == text


def test_arithmetic_returns_new_vectors_of_the_same_class():
    v = vec(la.vector_3_of_float, 1, -2, 4)
    w = vec(la.vector_3_of_float, 0.5, 0.5, 0.5)
    for result, expected in [
        (v / 2, [0.5, -1, 2]),
        (2 * v, [2, -4, 8]),
        (v * 2, [2, -4, 8]),
        (v + w, [1.5, -1.5, 4.5]),
        (v - w, [0.5, -2.5, 3.5]),
    ]:
        assert type(result) is la.vector_3_of_float
        assert list(result) == expected
    assert list(v) == [1, -2, 4]
    with pytest.raises(TypeError):
        v + la.vector_2_of_float()
    with pytest.raises(TypeError):
        v + (1, 2, 3)


def test_numpy_asarray_copies():
    v = vec(la.vector_4_of_float, 1, 2, 3, 4)
    a = numpy.asarray(v)
    assert (a.dtype, a.shape, list(a)) == (numpy.float64, (4,), [1, 2, 3, 4])
    a[0] = 9
    assert v[0] == 1
    arr = la.array_3_of_vector_6_of_float()
    arr[1] = vec(la.vector_6_of_float, 1, 2, 3, 4, 5, 6)
    m = numpy.asarray(arr)
    assert (m.dtype, m.shape) == (numpy.float64, (3, 6))
    assert list(m[1]) == [1, 2, 3, 4, 5, 6] and not m[0].any()
    assert numpy.asarray(v, dtype=numpy.float32).dtype == numpy.float32


@pytest.mark.parametrize("cls, k, item", ARRAYS)
def test_array_items_are_copies(cls, k, item):
    a = cls()
    assert len(a) == k
    v = a[k - 1]
    assert type(v) is item and list(v) == [0.0] * len(v)
    v[0] = 5.0
    assert a[k - 1][0] == 0.0
    a[k - 1] = v
    assert a[k - 1][0] == 5.0
    v[0] = 6.0
    assert a[k - 1][0] == 5.0
    assert [type(x) for x in a] == [item] * k
    with pytest.raises(RuntimeError, match=RANGE):
        a[k]
    with pytest.raises(OverflowError):
        a[-1]
    wrong = la.vector_2_of_float if item is la.vector_6_of_float else la.vector_6_of_float
    with pytest.raises(TypeError):
        a[0] = wrong()
    with pytest.raises(TypeError):
        a[0] = (1.0,) * len(v)
    assert a[0][0] == 0.0


def test_float_map_grows_on_read_and_copies_share_entries():
    m = la.property_map_of_float()
    assert fixtures.property_map_size(m) == 0
    shared = copy.copy(m)
    assert m[10] == 0.0
    assert fixtures.property_map_size(m) == 11
    assert fixtures.property_map_size(shared) == 11
    m[3] = 2.5
    assert shared[3] == 2.5


@pytest.mark.parametrize("key", [2**32, 2**32 + 10, 2**64 - 1])
def test_map_keys_beyond_32_bits_are_refused(key):
    m = la.property_map_of_float()
    m[2] = 1.0
    with pytest.raises(IndexError, match=f"^property map key {key} is out of range$"):
        m[key]
    with pytest.raises(IndexError, match=f"^property map key {key} is out of range$"):
        m[key] = 3.0
    assert fixtures.property_map_size(m) == 3
    with pytest.raises(OverflowError):
        m[2**64]
    with pytest.raises(OverflowError):
        m[-1]


def test_vector_maps_store_vectors_of_their_class():
    m = la.property_map_of_vector_6_of_float()
    assert list(m[4]) == [0.0] * 6
    m[1] = vec(la.vector_6_of_float, 1, 2, 3, 4, 5, 6)
    assert list(m[1]) == [1, 2, 3, 4, 5, 6]
    with pytest.raises(TypeError):
        m[1] = la.vector_2_of_float()
    m2 = la.property_map_of_vector_2_of_float()
    m2[0] = vec(la.vector_2_of_float, 1, 2)
    assert type(m2[0]) is la.vector_2_of_float
    with pytest.raises(TypeError):
        iter(m2)


def test_iteration_order():
    v = vec(la.vector_2_of_float, 3, 4)
    assert list(v) == [3.0, 4.0]
    assert [type(x) for x in v] == [float, float]


def test_vector_storage_is_aligned_for_eigen():
    a = la.array_4_of_vector_6_of_float()
    m = la.property_map_of_vector_6_of_float()
    held = [la.vector_6_of_float() for _ in range(64)] + [a[i] for i in range(4)] + [m[i] for i in range(8)]
    assert {fixtures.storage_alignment(v) for v in held} == {0}
