"""CAD references for scripts: stored values, the linked shape, the CAD
geometry a reference leads to, and deletion."""

import pytest

import _app_core as app
import _design_link as link
import _design_part as part
import _kest_test_fixtures as fixtures
import _synthetic_shape  # noqa: F401  (the virtual geometry's members)


def first_reference(g, r):
    return g.entity(r["references1"][0])


def uptodate(g, vd, flag):
    return fixtures.flags(g, vd)[flag]


def test_default_name_type_id_and_class_chain():
    ref = link.CADReference()
    assert (ref.name, ref.id) == ("CADReference.1", "CADReference.1")
    assert link.CADReference.type_id == 1210
    assert isinstance(ref, link.NamedEntityCADReferenceT) and isinstance(ref, app.entity_base)
    assert ref.status == app.status_type.not_uptodate
    with pytest.raises(RuntimeError, match=f"^Entity with uid={ref.uid} not found in graph.$"):
        ref.vertex(app.ModelGraph())


def test_stored_values_round_trip_without_touching_the_graph():
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    ref.path, ref.size, ref.dimension = "Elsewhere/X", 2.5, 3
    ref.cog = (1, 2, 3)
    ref.bounding_box_min = (0.0, -1.0, -2.0, 99.0)  # a fourth item is ignored
    ref.bounding_box_max = (4.0, 5.0, 6.0)
    assert (ref.path, ref.size, ref.dimension) == ("Elsewhere/X", 2.5, 3)
    assert ref.cog == (1.0, 2.0, 3.0) and ref.cog is not ref.cog
    assert (ref.bounding_box_min, ref.bounding_box_max) == ((0.0, -1.0, -2.0), (4.0, 5.0, 6.0))
    assert ref.linked_shape(g) is None
    assert uptodate(g, r["references1"][0], "cad_reference_uptodate") is True


@pytest.mark.parametrize("value, error", [([1.0, 2.0, 3.0], TypeError), ((1.0, 2.0), IndexError), ((1.0, "y", 3.0), TypeError)])
def test_a_bad_vector_is_refused_and_the_value_kept(value, error):
    ref = link.CADReference()
    ref.cog = (7.0, 8.0, 9.0)
    with pytest.raises(error):
        ref.cog = value
    assert ref.cog == (7.0, 8.0, 9.0)


@pytest.mark.parametrize("path, found", [("Geom", True), ("Geom/C/S1", True), ("Other/C", False), ("", False)])
def test_cad_geometry_by_path_without_a_shape(path, found):
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    ref.path = path
    geometry = ref.get_cad_geometry(g)
    if found:
        assert isinstance(geometry, app.CADGeometry) and geometry.vertex(g) == r["geometry"]
    else:
        assert geometry is None


def test_set_shape_links_the_face_and_takes_its_path():
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    ref.size = 3.0
    ref.set_shape(g, r["face3"])
    face = ref.linked_shape(g)
    assert isinstance(face, part.CADFace) and face.name == "F3"
    assert ref.path == "Geom/C/S1/Sh1/F3"
    assert ref.size == 0.0  # measures are taken again by the next update
    assert ref.status == app.status_type.not_uptodate
    assert uptodate(g, r["virtual_geometry1"], "virtual_geometry_uptodate") is False
    assert ref.get_cad_geometry(g).vertex(g) == r["geometry"]


def test_a_second_set_shape_replaces_the_first():
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    own = ref.vertex(g)
    ref.set_shape(g, r["face3"])
    ref.set_shape(g, r["edge4"])
    assert ref.linked_shape(g).name == "E4"
    assert len(g.edge_types(own, r["face3"])) == 0
    assert ref.path == "Geom/C/S1/Sh2/F4/W4/E4"
    ref.set_shape(g, r["geometry"])
    assert isinstance(ref.linked_shape(g), app.CADGeometry) and ref.path == "Geom"


def test_set_shape_without_a_virtual_geometry_changes_nothing():
    g, r = fixtures.make_cad_tree()
    ref = link.CADReference()
    vd = g.add_vertex(ref)
    ref.path = "Kept"
    ref.status_changed = False
    edges = g.num_edges()
    text = f"virtual_geometry: CADReference object {ref.id} is not linked to a VirtualGeometry."
    with pytest.raises(RuntimeError, match=f"^{text}$"):
        ref.set_shape(g, r["face3"])
    assert (g.num_edges(), ref.path, ref.status_changed) == (edges, "Kept", False)
    assert len(g.edge_types(vd, r["face3"])) == 0


@pytest.mark.parametrize("target", ["virtual_geometry1", "null", "beyond"])
def test_set_shape_refuses_what_is_not_a_shape(target):
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    if target == "virtual_geometry1":
        vd, text = r[target], "set_shape: Vertex \\(type: 902\\) is not of type CADComponent or CADGeometry$"
    else:
        vd = 2**64 - 1 if target == "null" else g.num_vertices()
        text = f"^Vertex {vd} is not a vertex of the graph"
    with pytest.raises(RuntimeError, match=text):
        ref.set_shape(g, vd)
    assert ref.linked_shape(g) is None and ref.path == "Geom"


def test_delete_design_link_leaves_shape_and_marks_the_virtual_geometry():
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    ref.set_shape(g, r["face3"])
    fixtures.set_flags(g, r["virtual_geometry1"])
    own = ref.vertex(g)
    ref.delete_design_link(g)
    assert g.entity(own) is None
    vg = g.entity(r["virtual_geometry1"])
    assert [x.vertex(g) for x in vg.get_design_links(g)] == r["references1"][1:]
    assert uptodate(g, r["virtual_geometry1"], "virtual_geometry_uptodate") is False
    assert g.entity(r["face3"]) is not None and uptodate(g, r["face3"], "cad_uptodate") is True
    with pytest.raises(RuntimeError, match="not found in graph"):
        ref.vertex(g)


@pytest.mark.parametrize("groups", [0, 2])
def test_delete_design_link_needs_exactly_one_virtual_geometry(groups):
    g, r = fixtures.make_cad_tree()
    ref = first_reference(g, r)
    vd = ref.vertex(g)
    if groups == 0:
        ref = link.CADReference()
        vd = g.add_vertex(ref)
        text = f"virtual_geometry: CADReference object {ref.id} is not linked to a VirtualGeometry."
    else:
        g.add_edge(r["virtual_geometry2"], vd, 200)
        text = f"virtual_geometry: CADReference object {ref.id} is linked to more than one VirtualGeometry."
    with pytest.raises(RuntimeError, match=f"^{text}$"):
        ref.delete_design_link(g)
    assert g.entity(vd).uid == ref.uid
