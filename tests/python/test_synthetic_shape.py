"""Virtual geometries for scripts: construction, dimension, creating,
copying, removing and clearing references, and deletion."""

import pytest

import _app_core as app
import _design_link as link
import _kest_test_fixtures as fixtures
import _synthetic_shape as shape

WARNING = "Virtual geometry VG1 consists of different shape types. This can lead to unexpected results in geometrical operations."
MEMBER, SHAPE_LINK = 200, 0


def geometry(g, r, k=1):
    return g.entity(r[f"virtual_geometry{k}"])


def uptodate(g, vd):
    return fixtures.flags(g, vd)["virtual_geometry_uptodate"]


def ids(g, refs):
    return [x.vertex(g) for x in refs]


def test_keyword_and_positional_construction_agree():
    a, b = shape.VirtualGeometry("VG"), shape.VirtualGeometry(name="VG")
    assert (a.name, a.id) == (b.name, b.id) == ("VG", "VG")
    assert shape.VirtualGeometry.type_id == 902
    assert shape.VirtualGeometry is app.VirtualGeometry
    assert isinstance(a, shape.NamedEntityVirtualGeometryT)
    assert a.status == app.status_type.not_uptodate and a.precision() == 0.0
    a.update()
    a.reverse()


@pytest.mark.parametrize(
    "dimensions, result, warnings",
    [((), 0, 0), ((2,), 2, 0), ((2, 1, 2), 2, 1), ((1, 2, 1), 2, 2), ((3, 3), 3, 0)],
)
def test_dimension_is_the_largest_and_warns_per_differing_reference(dimensions, result, warnings):
    g, r = fixtures.make_cad_tree(dimensions1=dimensions)
    log = fixtures.LogCapture()
    assert geometry(g, r).dimension(g) == result
    assert [t for level, t in log.records() if level == "warning"] == [WARNING] * warnings


def test_create_design_link_names_and_links_the_reference():
    g, r = fixtures.make_cad_tree(dimensions1=())
    vg = geometry(g, r)
    a = vg.create_design_link(g, "Ref", "")
    b = vg.create_design_link(g, "Ref", "")
    c = vg.create_design_link(g, "Other", "Chosen")
    assert isinstance(a, link.CADReference)
    assert (a.name, b.name) == ("Ref", "Ref") and a.id != b.id and "Ref" in (a.id, b.id)
    assert (c.name, c.id) == ("Other", "Chosen")
    assert ids(g, vg.get_design_links(g)) == [a.vertex(g), b.vertex(g), c.vertex(g)]
    assert g.edge_flag(vg.vertex(g), a.vertex(g), MEMBER) is True
    assert uptodate(g, vg.vertex(g)) is False


def test_copy_takes_the_values_and_no_links():
    g, r = fixtures.make_cad_tree(dimensions1=(2, 3))
    vg = geometry(g, r)
    first = g.entity(r["references1"][0])
    first.set_shape(g, r["face3"])
    first.size, first.cog = 4.0, (1.0, 2.0, 3.0)
    first.bounding_box_min, first.bounding_box_max = (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)
    first.dimension = 2
    copy = vg.copy_synthetic_shape(g)
    assert isinstance(copy, shape.VirtualGeometry) and copy.vertex(g) != vg.vertex(g)
    assert copy.name == copy.id != vg.id
    copied = copy.get_design_links(g)
    originals = vg.get_design_links(g)
    assert len(copied) == 2
    for new, old in zip(copied, originals):
        assert new.vertex(g) != old.vertex(g)
        assert (new.path, new.size, new.cog, new.dimension, new.bounding_box_min, new.bounding_box_max) == (
            old.path, old.size, old.cog, old.dimension, old.bounding_box_min, old.bounding_box_max)
        assert new.name == new.id and new.id != old.id
        assert new.linked_shape(g) is None
        assert new.status == app.status_type.not_uptodate
        assert g.edge_flag(copy.vertex(g), new.vertex(g), MEMBER) is True
    assert uptodate(g, copy.vertex(g)) is False
    assert originals[0].linked_shape(g).name == "F3"


def test_clear_design_links_without_references_changes_nothing():
    g, r = fixtures.make_cad_tree(dimensions1=())
    vg = geometry(g, r)
    vg.clear_design_links(g)
    assert uptodate(g, vg.vertex(g)) is True and vg.status_changed is False


def test_clear_design_links_deletes_every_reference():
    g, r = fixtures.make_cad_tree()
    vg = geometry(g, r)
    vg.clear_design_links(g)
    assert vg.get_design_links(g) == []
    assert all(g.entity(v) is None for v in r["references1"])
    assert uptodate(g, vg.vertex(g)) is False
    assert len(geometry(g, r, 2).get_design_links(g)) == 1


def test_remove_design_link_of_another_geometry_resets_both():
    g, r = fixtures.make_cad_tree()
    other = r["references2"][0]
    geometry(g, r).remove_design_link(g, other)
    assert g.entity(other) is None
    assert uptodate(g, r["virtual_geometry1"]) is False and uptodate(g, r["virtual_geometry2"]) is False
    assert ids(g, geometry(g, r).get_design_links(g)) == r["references1"]


@pytest.mark.parametrize("target", ["geometry", "beyond"])
def test_remove_design_link_refuses_what_is_not_a_reference(target):
    g, r = fixtures.make_cad_tree()
    vd = r["geometry"] if target == "geometry" else g.num_vertices()
    text = "remove_design_link: vertex provided is not a CADReference.$" if target == "geometry" else "^Vertex"
    with pytest.raises(RuntimeError, match=text):
        geometry(g, r).remove_design_link(g, vd)
    assert uptodate(g, r["virtual_geometry1"]) is True


def test_get_cad_geometry_is_not_strict():
    g, r = fixtures.make_cad_tree()
    assert geometry(g, r).get_cad_geometry(g).vertex(g) == r["geometry"]
    second = g.add_vertex(app.CADGeometry("Second"))
    g.entity(r["references1"][1]).path = "Second/X"
    assert geometry(g, r).get_cad_geometry(g).vertex(g) in (r["geometry"], second)
    lone = shape.VirtualGeometry("Alone")
    g.add_vertex(lone)
    assert lone.get_cad_geometry(g) is None


def test_delete_synthetic_shape_marks_what_used_it():
    o = fixtures.PlateOptions()
    o.solid_model = True
    g, p = fixtures.make_plate(o)
    vg = shape.VirtualGeometry("Used")
    vd = g.add_vertex(vg)
    ref = vg.create_design_link(g, "R", "")
    ref_vd = ref.vertex(g)
    g.add_edge(p["solid_model"], vd, 0)
    fixtures.set_flags(g, p["solid_model"])
    vg.delete_synthetic_shape(g)
    assert g.entity(vd) is None and g.entity(ref_vd) is None
    assert fixtures.flags(g, p["solid_model"])["solids_uptodate"] is False
    with pytest.raises(RuntimeError, match="not found in graph"):
        vg.vertex(g)


@pytest.mark.parametrize("operation", ["clear_design_links", "delete_synthetic_shape"])
def test_a_reference_in_two_geometries_refuses_before_any_deletion(operation):
    g, r = fixtures.make_cad_tree(dimensions1=(1, 1, 1))
    shared = r["references1"][2]
    g.add_edge(r["virtual_geometry2"], shared, MEMBER)
    ref_id = g.entity(shared).id
    text = f"virtual_geometry: CADReference object {ref_id} is linked to more than one VirtualGeometry."
    with pytest.raises(RuntimeError, match=f"^{text}$"):
        getattr(geometry(g, r), operation)(g)
    assert all(g.entity(v) is not None for v in r["references1"])
    assert g.entity(r["virtual_geometry1"]) is not None and uptodate(g, r["virtual_geometry1"]) is True


def test_trace_lines():
    g, r = fixtures.make_cad_tree(dimensions1=(1, 1))
    vg = geometry(g, r)
    log = fixtures.LogCapture()
    vg.remove_design_link(g, r["references1"][0])
    vg.copy_synthetic_shape(g)
    vg.clear_design_links(g)
    assert [t for level, t in log.records() if level == "debug"] == [
        "virtual_geometry::remove_design_link of VG1",
        "cad_reference::delete_design_link R1",
        "cad_reference::copy_design_link R2",
        "virtual_geometry::clear_design_links of VG1",
        "cad_reference::delete_design_link R2",
    ]
