"""The frame every module shares: named entities and their graph look-ups,
descriptor checks, the crossing of numbers, vectors and collections."""

import os
import subprocess
import sys
import textwrap

import numpy
import pytest

import _app_core as app
import _kest_test_fixtures as fixtures

NULL = 2**64 - 1


def not_found(entity):
    return f"Entity with uid={entity.uid} not found in graph."


def test_vertex_before_and_after_adding():
    g = app.ModelGraph()
    ply = app.ModelingPly("P")
    with pytest.raises(RuntimeError, match=not_found(ply)):
        ply.vertex(g)
    vd = g.add_vertex(ply)
    assert ply.vertex(g) == vd


def test_reused_slot_rejects_the_cache():
    g = app.ModelGraph()
    first = app.ModelingPly("first")
    vd = g.add_vertex(first)
    assert first.vertex(g) == vd
    g.remove_vertex(vd)
    second = app.ModelingPly("second")
    assert g.add_vertex(second) == vd
    with pytest.raises(RuntimeError, match=not_found(first)):
        first.vertex(g)
    assert second.vertex(g) == vd


def test_update_id_changes_only_the_updated_entity():
    g = app.ModelGraph()
    a, b = app.ModelingPly("A"), app.ModelingPly("A")
    g.add_vertex(a)
    g.add_vertex(b)
    b.update_id(g)
    assert a.id == "A"
    assert b.id not in ("A", "")
    # Its own vertex does not count: updating again keeps the unique id.
    kept = b.id
    b.update_id(graph=g)
    assert b.id == kept


def test_update_name_moves_a_name_following_id_and_keeps_it_unique():
    g = app.ModelGraph()
    a, b = app.ModelingPly("A"), app.ModelingPly("B")
    g.add_vertex(a)
    g.add_vertex(b)
    b.update_name("C", g)
    assert (b.name, b.id) == ("C", "C")
    b.update_name(name="A", graph=g)
    assert b.name == "A"
    assert b.id not in ("A", "")
    assert a.id == "A"
    # Interface layers share the ids of the sequence family.
    layer = app.InterfaceLayer("A")
    layer.update_id(g)
    assert layer.id not in (a.id, b.id)


def test_update_name_with_the_flag_clear_changes_only_the_name():
    g = app.ModelGraph()
    a, b = app.ModelingPly("A"), app.ModelingPly("B")
    g.add_vertex(a)
    g.add_vertex(b)
    fixtures.set_id_follows_name(b, False)
    b.update_name("A", g)
    assert (b.name, b.id) == ("A", "B")


def test_named_entity_members_and_docs():
    base = app.NamedEntitySequenceEntityT
    docs = {
        "update_name": "Update name and unique ID of object based on given name and other ID's of the same object "
        "type in the graph.",
        "update_id": "Update unique ID of object based on its name and other ID's of the same object type in the graph.",
        "vertex": "Retrieve graph vertex descriptor of current object",
    }
    for member, doc in docs.items():
        assert doc in getattr(base, member).__doc__
    plain = base()
    assert (plain.name, plain.id, plain.active, plain.status_changed) == ("", "", True, False)
    ply = app.ModelingPly(name="P")
    ply.status_changed = True
    ply.active = False
    assert (ply.status_changed, ply.active) == (True, False)
    assert isinstance(ply, base) and isinstance(ply, app.entity_base)
    with pytest.raises(AttributeError):
        ply.name = "Q"


def test_type_id_is_read_only_on_the_class():
    assert app.ModelingPly.type_id == 31
    assert app.ModelingPly.type_id == app.id_type.modeling_ply
    with pytest.raises(AttributeError):
        app.ModelingPly.type_id = 32
    with pytest.raises(AttributeError):
        app.ModelingPly("P").type_id = 32
    assert app.ModelingPly.type_id == 31


def test_script_entities_come_back_as_the_same_object():
    g = app.ModelGraph()
    p = app.ModelingPly("P")
    assert g.entity(g.add_vertex(p)) is p
    # Fixture entities come back as their own class, sharing the graph's object.
    graph, roles = fixtures.make_plate()
    ply = graph.entity(roles["modeling_plies"][0])
    assert type(ply) is app.ModelingPly
    assert ply.vertex(graph) == roles["modeling_plies"][0]
    ply.update_name("Renamed", graph)
    assert graph.entity(roles["modeling_plies"][0]).name == "Renamed"


def test_one_uid_generator_serves_all_modules():
    graph, roles = fixtures.make_plate()
    fixture_uid = graph.entity(roles["modeling_plies"][0]).uid
    script_uids = {app.ModelingPly(str(k)).uid for k in range(3)}
    assert fixture_uid not in script_uids


@pytest.mark.parametrize("vd", ["n", NULL])
def test_descriptors_beyond_the_graph_raise_and_change_nothing(vd):
    graph, roles = fixtures.make_strip(2)
    n, m = graph.num_vertices(), graph.num_edges()
    vd = n if vd == "n" else vd
    text = f"Vertex {vd} is not a vertex of the graph \\({n} vertices\\)."
    calls = [
        lambda: graph.vertex_type(vd),
        lambda: graph.entity(vd),
        lambda: graph.remove_vertex(vd),
        lambda: graph.add_edge(0, vd, 0),
        lambda: graph.add_edge(vd, 0, 0),
        lambda: graph.out_edge_types(vd),
        lambda: graph.set_color(vd, 1),
        lambda: app.SolutionFunc(graph, vd),
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match=text):
            call()
    assert (graph.num_vertices(), graph.num_edges()) == (n, m)
    assert len(graph.free_slots()) == 0


def test_negative_descriptors_fail_in_the_argument_conversion():
    graph, _ = fixtures.make_strip(1)
    n, m = graph.num_vertices(), graph.num_edges()
    for call in (graph.vertex_type, graph.remove_vertex, graph.entity):
        with pytest.raises(OverflowError):
            call(-1)
        with pytest.raises(OverflowError):
            call(numpy.int64(-1))
    assert (graph.num_vertices(), graph.num_edges()) == (n, m)


def test_numeric_collections_are_numpy_copies():
    g = app.ModelGraph()
    empty = g.free_slots()
    assert (empty.dtype, empty.shape) == (numpy.uint64, (0,))
    vds = [g.add_vertex(app.Fabric(str(k))) for k in range(4)]
    g.remove_vertex(vds[3])
    g.remove_vertex(vds[1])
    slots = g.free_slots()
    assert slots.dtype == numpy.uint64
    assert list(slots) == [1, 3]
    assert slots.flags.writeable and slots.flags.owndata
    slots[0] = 7
    assert list(g.free_slots()) == [1, 3]
    g.add_edge(0, 2, 10)
    types = g.out_edge_types(0)
    assert (types.dtype, list(types)) == (numpy.uint32, [10])


def test_array_items_pass_back_as_descriptors():
    graph, roles = fixtures.make_plate()
    elements = roles["elements"]
    assert elements.dtype == numpy.uint64
    for vd in elements:
        assert graph.vertex_type(vd) == app.id_type.layered_shell4n
    assert graph.vertex_type(numpy.uint32(elements[0])) == app.id_type.layered_shell4n
    with pytest.raises(OverflowError):
        graph.vertex_type(numpy.int64(-1))
    with pytest.raises(TypeError):
        graph.vertex_type(1.0)
    # 32-bit parameters take numpy integers in their range only.
    assert graph.selection_state(elements[0], numpy.uint64(3)) == 0
    with pytest.raises(OverflowError):
        graph.selection_state(elements[0], numpy.uint64(2**32))


@pytest.mark.parametrize(
    "value, error, expected",
    [
        ((1, 2, 3), None, (1.0, 2.0, 3.0)),
        ((1.5, -2, 3, 99), None, (1.5, -2.0, 3.0)),
        ([4, 5, 6], TypeError, None),
        ((4, 5), IndexError, None),
        ((4, "y", 6), TypeError, None),
    ],
)
def test_three_vectors_cross_as_tuples(value, error, expected):
    ply = app.ModelingPly("P")
    ply.seed_point = (7, 8, 9)
    if error:
        with pytest.raises(error):
            ply.seed_point = value
        expected = (7.0, 8.0, 9.0)
    else:
        ply.seed_point = value
    got = ply.seed_point
    assert type(got) is tuple and got == expected
    assert all(type(x) is float for x in got)


SCRIPT_KEEP = """
import _app_core as app, _linear_algebra, _kest_test_fixtures as fixtures
g = app.ModelGraph()
p = app.ModelingPly("P")
g.add_vertex(p)
s = app.Solution("S")
f = app.SolutionFunc(g, g.add_vertex(s))
plate, roles = fixtures.make_plate()
q = plate.entity(roles["modeling_plies"][0])
v = _linear_algebra.vector_3_of_float()
"""


@pytest.mark.parametrize("tail", ["", "del g, p, s, plate, q\n", "del g\nimport gc\ngc.collect()\nprint(f.entity.name)\n"])
def test_scripts_exit_cleanly_whether_they_keep_their_graph_or_not(tail):
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c", textwrap.dedent(SCRIPT_KEEP) + tail],
        env=os.environ,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr


def test_three_vectors_from_graph_functions_are_vector_objects():
    graph, roles = fixtures.shell_grid(1, 1)
    center = fixtures.element_center(graph, roles["elements"][0])
    assert type(center).__name__ == "vector_3_of_float"
    assert str(center) == "[0.5, 0.5, 0]"
    with pytest.raises(RuntimeError, match="is not a vertex of the graph"):
        fixtures.element_center(graph, graph.num_vertices())
    # Without the vector module the result has no script class.
    code = textwrap.dedent(
        """
        import _app_core, _kest_test_fixtures as fixtures
        graph, roles = fixtures.shell_grid(1, 1)
        try:
            fixtures.element_center(graph, roles["elements"][0])
        except TypeError as error:
            assert "converter" in str(error), error
        else:
            raise SystemExit("converted without _linear_algebra")
        """
    )
    result = subprocess.run([sys.executable, "-c", code], env=os.environ, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr + result.stdout


def test_import_order_raises_no_warning():
    code = "import _app_core, _linear_algebra, _kest_test_fixtures"
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c", code], env=os.environ, capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
