"""Outlines of oriented selection sets: closed loops over the boundary
nodes, refused shapes, mid-side nodes and node offsets."""

import re

import numpy
import pytest

import _app_core  # noqa: F401
import _aligned_pick_group  # noqa: F401
import _kest_test_fixtures as fixtures


def outline(kind):
    g, roles = fixtures.outline_model(kind)
    return g, roles, g.entity(roles["set"])


def assert_closed_walks(points, loop):
    """Segments chain end to start, close, and visit each of their points once."""
    loop = [tuple(int(v) for v in segment) for segment in loop]
    for (a, b), (c, d) in zip(loop, loop[1:] + loop[:1]):
        assert b == c
    starts = [a for a, _ in loop]
    assert len(set(starts)) == len(starts)
    for a, b in loop:
        step = numpy.abs(points[a] - points[b]).sum()
        assert 0.0 < step <= 1.0 + 1e-12  # neighbours along the outline, never across
    return starts


def test_patch_gives_one_closed_loop_over_its_boundary_nodes():
    g, roles, s = outline("patch")
    points, loops = s.boundaries(g)
    assert points.dtype == numpy.float64 and points.shape == (8, 3)
    assert len(loops) == 1 and loops[0].dtype == numpy.uint64 and loops[0].shape == (8, 2)
    assert sorted(assert_closed_walks(points, loops[0])) == list(range(8))
    # Every node of the 3 x 3 grid but the centre.
    assert sorted(map(tuple, points.tolist())) == sorted(
        (float(x), float(y), 0.0) for x in range(3) for y in range(3) if (x, y) != (1, 1))


def test_two_patches_give_two_loops():
    g, roles, s = outline("two_patches")
    points, loops = s.boundaries(g)
    assert sorted(len(loop) for loop in loops) == [4, 4]
    visited = [i for loop in loops for i in assert_closed_walks(points, loop)]
    assert sorted(visited) == list(range(8))
    for loop in loops:  # each loop stays on its own patch
        xs = {points[int(i)][0] < 3.0 for i in loop[:, 0]}
        assert len(xs) == 1


def test_mid_side_nodes_lie_between_their_corners():
    g, roles, s = outline("quad8")
    points, loops = s.boundaries(g)
    assert len(loops) == 1 and len(loops[0]) == 16
    starts = assert_closed_walks(points, loops[0])
    ring = [points[i] for i in starts]
    for k, p in enumerate(ring):
        if p[0] % 1.0 == 0.5 or p[1] % 1.0 == 0.5:
            assert ring[k - 1] + ring[(k + 1) % len(ring)] == pytest.approx(2 * p)


@pytest.mark.parametrize(
    "kind, text",
    [
        ("touching", "Boundary of surface is not unitary!"),
        ("empty", "Ply provided for export does not have a boundary!"),
    ],
)
def test_refused_outlines(kind, text):
    g, roles, s = outline(kind)
    with pytest.raises(RuntimeError, match="^" + re.escape(text) + "$"):
        s.boundaries(g)


def test_offsets_move_points_and_must_cover_every_boundary_node():
    g, roles, s = outline("patch")
    nodes = [int(n) for n in roles["nodes"]]
    offsets = {n: (0.0, 0.0, 1.5) for n in nodes}
    points, loops = fixtures.outline_with_offsets(g, roles["set"], offsets)
    assert len(points) == 8 and all(p[2] == 1.5 for p in points)
    plain, _ = s.boundaries(g)
    assert sorted(p[:2] for p in points) == sorted(tuple(p[:2]) for p in plain.tolist())
    del offsets[nodes[0]]  # a corner of the outline
    with pytest.raises(RuntimeError, match="^No offset-value available for node provided!$"):
        fixtures.outline_with_offsets(g, roles["set"], offsets)
