"""CAD shapes for scripts: classes, paths, face gathering and the deletion
of a shape with everything below it."""

import numpy
import pytest

import _app_core as app
import _design_part as part
import _kest_test_fixtures as fixtures

SHAPES = [
    (part.CADCompound, 1201, "delete_cad_compound"),
    (part.CADSolid, 1202, "delete_cad_solid"),
    (part.CADShell, 1203, "delete_cad_shell"),
    (part.CADFace, 1204, "delete_cad_face"),
    (part.CADWire, 1205, "delete_cad_wire"),
    (part.CADEdge, 1206, "delete_cad_edge"),
    (part.CADVertex, 1207, "delete_cad_vertex"),
]


def tree(**kw):
    return fixtures.make_cad_tree(**kw)


def alive(g, vd):
    return g.entity(vd) is not None


def test_component_base_takes_no_name_and_has_no_type_id():
    c = part.CADComponent()
    assert c.name == "CADComponent.1" and c.id == "CADComponent.1"
    assert not hasattr(part.CADComponent, "type_id")
    assert isinstance(c, part.NamedEntityCADComponentT) and isinstance(c, app.entity_base)
    assert (c.status, c.locked, c.is_free, c.map_index, c.label) == (app.status_type.not_uptodate, False, False, 0, "")
    with pytest.raises(TypeError):
        part.CADComponent("named")


@pytest.mark.parametrize("cls, type_id, deleter", SHAPES)
def test_shape_classes(cls, type_id, deleter):
    shape = cls("S")
    assert cls.type_id == type_id and shape.name == "S"
    assert isinstance(shape, part.CADComponent)
    assert hasattr(shape, deleter)
    assert hasattr(shape, "get_cad_faces") == (type_id <= 1203)
    # Position only.
    with pytest.raises(TypeError):
        cls(name="S")
    with pytest.raises(RuntimeError, match=f"^Entity with uid={shape.uid} not found in graph.$"):
        shape.get_path(app.ModelGraph())


def test_shapes_come_back_as_their_class():
    g, r = tree()
    assert type(g.entity(r["face3"])) is part.CADFace
    assert type(g.entity(r["compound"])) is part.CADCompound


@pytest.mark.parametrize(
    "role, path",
    [
        ("face3", "Geom/C/S1/Sh1/F3"),
        ("vertex4", "Geom/C/S1/Sh2/F4/W4/E4/V4"),
        ("compound", "Geom/C"),
        ("loose_vertex", "Geom/C/LE/LV"),
        ("shared_face", "Geom/C/FX"),  # the compound is its first parent
    ],
)
def test_paths(role, path):
    g, r = tree()
    assert g.entity(r[role]).get_path(g) == path


def test_path_of_a_shape_without_parent_raises():
    g = app.ModelGraph()
    face = part.CADFace("F")
    g.add_vertex(face)
    with pytest.raises(RuntimeError, match="^parent_shape of 1204 not found.$"):
        face.get_path(g)


def test_faces_below_compound_solid_and_shell():
    g, r = tree()
    faces = g.entity(r["compound"]).get_cad_faces(g)
    assert faces.dtype == numpy.uint64
    assert sorted(faces) == sorted([r["face3"], r["face4"], r["shared_face"]])
    assert sorted(g.entity(r["solid"]).get_cad_faces(g)) == sorted([r["face3"], r["face4"], r["shared_face"]])
    assert list(g.entity(r["shell1"]).get_cad_faces(g)) == [r["face3"]]
    empty_shell = part.CADShell("Empty")
    vd = g.add_vertex(empty_shell)
    g.add_edge(r["solid"], vd, 0)
    assert len(empty_shell.get_cad_faces(g)) == 0


def test_same_named_faces_under_two_shells_of_a_solid_raise():
    g, r = tree()
    twin = g.add_vertex(part.CADFace("F3"))
    g.add_edge(r["shell2"], twin, 0)
    text = "get_all_subcomponents: Sub shapes with equal names are not allowed. Name: F3"
    with pytest.raises(RuntimeError, match=f"^Assertion '.*' failed. {text}$"):
        g.entity(r["solid"]).get_cad_faces(g)
    # Each shell alone has one F3.
    assert list(g.entity(r["shell2"]).get_cad_faces(g)).count(twin) == 1


def test_deleting_a_shell_removes_its_subtree_and_keeps_the_solid():
    g, r = tree()
    shell = g.entity(r["shell1"])
    shell.delete_cad_shell(g)
    for role in ("shell1", "face3", "wire3", "edge3", "vertex3"):
        assert not alive(g, r[role]), role
    for role in ("solid", "shell2", "face4", "shared_face"):
        assert alive(g, r[role]), role
    assert len(g.edge_types(r["solid"], r["shell1"])) == 0
    solid = g.entity(r["solid"])
    assert solid.status == app.status_type.uptodate  # the parent is not marked
    with pytest.raises(RuntimeError, match=f"^Entity with uid={shell.uid} not found in graph.$"):
        shell.vertex(g)


def test_deleting_the_compound_removes_everything_below_it_once():
    g, r = tree()
    below = [v for k, v in r.items() if k not in ("geometry", "virtual_geometry1", "virtual_geometry2")
             and not k.startswith("references")]
    g.entity(r["compound"]).delete_cad_compound(g)
    assert all(not alive(g, v) for v in below)
    assert sorted(int(s) for s in g.free_slots()) == sorted(below)
    assert alive(g, r["geometry"])
    # The next vertex takes the lowest freed slot.
    assert g.add_vertex(part.CADFace("New")) == min(below)


def test_deleting_a_vertex_removes_only_it():
    g, r = tree()
    g.entity(r["vertex3"]).delete_cad_vertex(g)
    assert not alive(g, r["vertex3"])
    assert alive(g, r["edge3"]) and len(g.edge_types(r["edge3"], r["vertex3"])) == 0


@pytest.mark.parametrize(
    "parent, child_cls, prefix, type_id",
    [
        ("face3", part.CADEdge, "delete_cad_face", 1206),
        ("shell1", part.CADWire, "delete_cad_shell", 1205),
        ("solid", part.CADFace, "delete_cad_solid", 1204),
    ],
)
def test_disallowed_child_anywhere_below_refuses_before_any_change(parent, child_cls, prefix, type_id):
    g, r = tree()
    stray = g.add_vertex(child_cls("Stray"))
    g.add_edge(r[parent], stray, 0)
    before = (g.num_vertices(), g.num_edges(), list(g.free_slots()))
    with pytest.raises(RuntimeError, match=f"^{prefix}: Unknown attached type {type_id}$"):
        g.entity(r["compound"]).delete_cad_compound(g)
    assert (g.num_vertices(), g.num_edges(), list(g.free_slots())) == before
    assert fixtures.flags(g, r["compound"])["cad_uptodate"] is True
    assert g.entity(r["compound"]).status_changed is False


def test_same_named_children_refuse_the_deletion_before_any_change():
    g, r = tree()
    twin = g.add_vertex(part.CADWire("W3"))
    g.add_edge(r["face3"], twin, 0)
    with pytest.raises(RuntimeError, match="Sub shapes with equal names are not allowed. Name: W3$"):
        g.entity(r["shell1"]).delete_cad_shell(g)
    assert alive(g, r["shell1"]) and alive(g, r["wire3"]) and alive(g, twin)


def test_deletion_marks_the_virtual_geometry_next_to_the_shape():
    g, r = tree()
    vg = r["virtual_geometry1"]
    g.add_edge(vg, r["face4"], 0)
    g.entity(r["shell2"]).delete_cad_shell(g)
    assert fixtures.flags(g, vg)["virtual_geometry_uptodate"] is False
    assert fixtures.flags(g, r["virtual_geometry2"])["virtual_geometry_uptodate"] is True
