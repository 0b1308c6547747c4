"""Oriented selection sets for scripts: settings that mark the set out of
date, links to element sets, rosettes, rules, the draping material and a
reference-direction column, element queries and deleting a set."""

import logging
import math
import re

import numpy
import pytest

import _app_core as app
import _aligned_pick_group as apg
import _cell_pick_criteria as cpc
import _kest_test_fixtures as fixtures

NULL = 2**64 - 1
OSS_ELEMENT_SET, OSS_ROSETTE, OSS_DRAPING_MATERIAL, OSS_RULE, TABLE_COLUMN = 20, 21, 24, 34, 100
NOT_A_SET = ("Assertion 'graph_[oss_vd_].template is<OrientedSelectionSet>()' failed. "
             "Provided vertex is not an OrientedSelectionSet.")


def same(a, b):
    """Entities made in C++ get a new script object on each look-up."""
    return a is not None and b is not None and a.uid == b.uid


def exact(text):
    return "^" + re.escape(text) + "$"


@pytest.fixture
def model():
    g, roles = fixtures.rule_model()
    s = g.entity(roles["oriented_selection_set"])
    fixtures.set_oss_uptodate(s)
    return g, roles, s


def count(g, vd, edge_type):
    return [int(t) for t in g.out_edge_types(vd)].count(edge_type)


def test_new_set_and_enumeration():
    s = apg.OrientedSelectionSet(name="S")
    assert apg.OrientedSelectionSet.type_id == 306
    with pytest.raises(AttributeError):  # no setter object at all here
        apg.OrientedSelectionSet.type_id = 1
    assert apg.OrientedSelectionSet.type_id == 306
    assert isinstance(s, apg.NamedEntityOrientedSelectionSetT)
    assert s.orientation_point == (0.0, 0.0, 0.0) and s.orientation_direction == (0.0, 0.0, 1.0)
    assert s.rosette_selection_method == apg.rosette_selection_method.minimum_angle
    names = ["minimum_angle", "maximum_angle", "minimum_distance", "minimum_angle_superposed",
             "maximum_angle_superposed", "minimum_distance_superposed", "kelvo_classic", "tabular_values"]
    for value, name in enumerate(names):
        assert getattr(apg.rosette_selection_method, name) == value
    s.rosette_selection_method = apg.rosette_selection_method.tabular_values
    assert s.rosette_selection_method == 7
    assert not hasattr(apg, "minimum_angle")


@pytest.mark.parametrize(
    "prop, value, draping, stale",
    [
        ("orientation_point", (1.0, 2.0, 3.0), False, {"orientations"}),
        ("orientation_direction", (0.0, 2.0, 0.0), False, {"orientations"}),
        ("draping_seed_point", (1.0, 1.0, 0.0), False, {"draping"}),
        ("draping_direction", (0.0, 1.0, 0.0), False, set()),
        ("draping_direction", (0.0, 1.0, 0.0), True, {"draping"}),
    ],
)
def test_vector_properties_mark_what_they_change(model, prop, value, draping, stale):
    g, roles, s = model
    s.draping = draping
    fixtures.set_oss_uptodate(s)
    setattr(s, prop, value)
    assert getattr(s, prop) == value
    flags = fixtures.oss_flags(s)
    assert {k for k, v in flags.items() if not v} == stale


def test_element_sets_link_in_parallel(model):
    g, roles, s = model
    vd, es = s.vertex(g), roles["element_set"]
    apg.OrientedSelectionSet.remove_element_set(g, vd, es)
    fixtures.set_oss_uptodate(s)
    e = apg.OrientedSelectionSet.add_element_set(g, vd, es)
    assert (e.source, e.target) == (vd, es) and g.edge_flag(vd, es, OSS_ELEMENT_SET)
    apg.OrientedSelectionSet.add_element_set(g, vd, es)
    assert fixtures.oss_flags(s)["elements"]  # adding marks nothing
    assert [x.name for x in s.get_element_sets(g)] == ["All_Elements", "All_Elements"]
    apg.OrientedSelectionSet.remove_element_set(g, vd, es)
    assert s.get_element_sets(g) == ()
    assert not any(fixtures.oss_flags(s)[k] for k in ("elements", "orientations"))


def test_clear_element_sets_counts_entries_and_unlinks_the_elements(model):
    g, roles, s = model
    vd, es = s.vertex(g), roles["element_set"]
    apg.OrientedSelectionSet.add_element_set(g, vd, es)
    assert len(s.elements(g)) == 4
    assert apg.OrientedSelectionSet.clear_element_sets(g, vd) == 2
    assert s.get_element_sets(g) == () and len(s.elements(g)) == 0
    fixtures.set_oss_uptodate(s)
    assert apg.OrientedSelectionSet.clear_element_sets(g, vd) == 0
    assert not fixtures.oss_flags(s)["elements"]


def test_rosettes(model):
    g, roles, s = model
    vd = s.vertex(g)
    r1, r2 = (int(r) for r in roles["rosettes"])
    assert apg.OrientedSelectionSet.clear_rosettes(g, vd) == 0
    assert fixtures.oss_flags(s)["orientations"]
    for r in (r1, r1, r2):
        apg.OrientedSelectionSet.add_rosette(g, vd, r)
    assert not fixtures.oss_flags(s)["orientations"]
    assert [x.name for x in s.get_rosettes(g)] == ["R1", "R1", "R2"]
    fixtures.set_oss_uptodate(s)
    apg.OrientedSelectionSet.remove_rosette(g, vd, r1)
    assert [x.name for x in s.get_rosettes(g)] == ["R1", "R2"]
    assert fixtures.oss_flags(s)["orientations"]
    assert apg.OrientedSelectionSet.clear_rosettes(g, vd) == 2
    assert not fixtures.oss_flags(s)["orientations"]


def test_selection_rules(model, caplog):
    g, roles, s = model
    vd = s.vertex(g)
    parallel, cad, cutoff = roles["parallel"], roles["cad"], roles["cutoff"]
    edges = g.num_edges()
    with pytest.raises(RuntimeError, match=exact(
            "Assertion '!graph_[rule_vd_].template is<CutoffSelectionRule>()' failed. "
            "Cutoff-rule can not be used in the context of an oriented selection set!")):
        apg.OrientedSelectionSet.add_selection_rule(g, vd, cutoff)
    with pytest.raises(RuntimeError, match=exact(
            "Assertion 'graph_[rule_vd_].template is<ElementSelectionRule>()' failed. "
            "Vertex provided is not an element-rule!")):
        apg.OrientedSelectionSet.add_selection_rule(g, vd, roles["element_set"])
    assert g.num_edges() == edges and fixtures.oss_flags(s)["elements"]
    for rule in (parallel, cad):
        apg.OrientedSelectionSet.add_selection_rule(g, vd, rule)
        assert g.edge_flag(vd, rule, OSS_RULE)
    g.add_edge(vd, cutoff, OSS_RULE)
    caplog.clear()
    assert [type(r) for r in s.get_selection_rules(g)] == [cpc.ParallelSelectionRule, cpc.CADSelectionRule]
    # The library's warning reaches Python's logging.
    assert ("kest", logging.WARNING, "oriented selection set: get_selection_rules - Object 505 is not supported") in [
        (r.name, r.levelno, r.getMessage()) for r in caplog.records]
    apg.OrientedSelectionSet.remove_selection_rule(g, vd, parallel)
    assert [type(r) for r in s.get_selection_rules(g)] == [cpc.CADSelectionRule]
    fixtures.set_oss_uptodate(s)
    apg.OrientedSelectionSet.clear_selection_rules(g, vd)
    assert count(g, vd, OSS_RULE) == 0
    assert not fixtures.oss_flags(s)["elements"] and fixtures.oss_flags(s)["orientations"]


def test_draping_material(model):
    g, roles, s = model
    vd = s.vertex(g)
    assert s.get_draping_material(g) is None
    s.set_draping_material(g, roles["fabric"])
    s.set_draping_material(g, roles["stackup"])
    assert count(g, vd, OSS_DRAPING_MATERIAL) == 1
    assert same(s.get_draping_material(g), g.entity(roles["stackup"]))
    assert g.edge_flag(vd, roles["stackup"], OSS_DRAPING_MATERIAL)
    assert not fixtures.oss_flags(s)["draping"]
    with pytest.raises(RuntimeError, match=exact("Vertex provided is not a draping-material!")):
        s.set_draping_material(g, roles["element_set"])
    assert same(s.get_draping_material(g), g.entity(roles["stackup"]))
    fixtures.set_oss_uptodate(s)
    s.remove_draping_material(g)
    assert s.get_draping_material(g) is None and not fixtures.oss_flags(s)["draping"]
    fixtures.set_oss_uptodate(s)
    s.remove_draping_material(g)
    assert fixtures.oss_flags(s)["draping"]


def test_reference_direction_field(model):
    g, roles, s = model
    vd, table = s.vertex(g), roles["table"]
    assert s.get_reference_direction_field(g) == (None, "")
    with pytest.raises(RuntimeError, match="wrong column type$"):
        s.set_reference_direction_field(g, table, "offset")
    with pytest.raises(RuntimeError, match=exact(
            "Assertion 'graph_[table_vd_].template is<LookUpTableBase>()' failed. "
            "set_reference_direction_field: Vertex provided is not a look-up table.")):
        s.set_reference_direction_field(g, roles["element_set"], "dir")
    assert count(g, vd, TABLE_COLUMN) == 0 and fixtures.oss_flags(s)["orientations"]
    s.set_reference_direction_field(g, table, "dir")
    s.set_reference_direction_field(g, table, "dir")
    assert count(g, vd, TABLE_COLUMN) == 1 and g.edge_flag(vd, table, TABLE_COLUMN)
    functor, column = s.get_reference_direction_field(g)
    assert isinstance(functor, app.LookUpTable1DFunc) and functor.vertex == table and column == "dir"
    assert not fixtures.oss_flags(s)["orientations"]
    s.remove_reference_direction_field(g)
    assert s.get_reference_direction_field(g) == (None, "")


def test_elements_and_reference_element(model):
    g, roles, s = model
    labels = s.elements(g)
    assert isinstance(labels, numpy.ndarray) and labels.dtype == numpy.uint32
    assert sorted(labels.tolist()) == [1, 2, 3, 4]
    s.orientation_point = (1.9, 1.9, 0.0)
    assert s.reference_element_id(g) == 4
    s.orientation_point = (1.0, 1.0, 0.0)  # equidistant from all four: the lowest label
    assert s.reference_element_id(g) == 1
    apg.OrientedSelectionSet.clear_element_sets(g, s.vertex(g))
    with pytest.raises(RuntimeError, match=exact("No elements associated with current oriented element-set!")):
        s.reference_element_id(g)


def test_normal_from_id():
    g, roles = fixtures.tilted_quad(30.0)
    n = apg.OrientedSelectionSet.normal_from_id(g, 7)
    a = math.radians(30.0)
    assert [n[0], n[1], n[2]] == pytest.approx([0.0, -math.sin(a), math.cos(a)])
    with pytest.raises(RuntimeError, match=exact("No element with index: 8 found.")):
        apg.OrientedSelectionSet.normal_from_id(g, 8)


@pytest.mark.parametrize(
    "call",
    [
        lambda g, o, r: apg.OrientedSelectionSet.add_element_set(g, o, r["element_set"]),
        lambda g, o, r: apg.OrientedSelectionSet.remove_element_set(g, o, r["element_set"]),
        lambda g, o, r: apg.OrientedSelectionSet.clear_element_sets(g, o),
        lambda g, o, r: apg.OrientedSelectionSet.add_rosette(g, o, int(r["rosettes"][0])),
        lambda g, o, r: apg.OrientedSelectionSet.remove_rosette(g, o, int(r["rosettes"][0])),
        lambda g, o, r: apg.OrientedSelectionSet.clear_rosettes(g, o),
        lambda g, o, r: apg.OrientedSelectionSet.add_selection_rule(g, o, r["parallel"]),
        lambda g, o, r: apg.OrientedSelectionSet.clear_selection_rules(g, o),
    ],
)
def test_statics_refuse_a_vertex_that_is_no_set(model, call):
    g, roles, s = model
    ply = int(roles["modeling_plies"][0])
    edges = g.num_edges()
    with pytest.raises(RuntimeError, match=exact(NOT_A_SET)):
        call(g, ply, roles)
    with pytest.raises(RuntimeError, match="is not a vertex of the graph"):
        call(g, NULL, roles)
    assert g.num_edges() == edges


def test_delete_frees_the_slot(model):
    g, roles, s = model
    vd = s.vertex(g)
    ply = g.entity(int(roles["modeling_plies"][0]))
    ply.status_changed = False
    s.delete_aligned_pick_group(g)
    assert not any(fixtures.oss_flags(s).values())
    assert ply.status_changed
    assert g.entity(vd) is None and vd in g.free_slots()
    with pytest.raises(RuntimeError, match="not found in graph"):
        s.vertex(g)


def dxf_lines(path):
    """(x1, y1, x2, y2) of every LINE entity of a DXF file."""
    lines = path.read_text().splitlines()
    pairs = list(zip(lines[0::2], lines[1::2]))
    out, current = [], None
    for code, value in pairs:
        if code.strip() == "0":
            current = {} if value == "LINE" else None
            if current is not None:
                out.append(current)
        elif current is not None:
            current[int(code)] = value
    return [tuple(float(e[k]) for k in (10, 20, 11, 21)) for e in out]


def test_draping_of_the_set(model):
    g, roles, s = model
    assert same(s.get_draping_obj(g), g.entity(roles["draping"]))
    g.add_edge(s.vertex(g), roles["draping"], 23)
    with pytest.raises(RuntimeError, match=exact("More than one draping is linked to the oriented element set!")):
        s.get_draping_obj(g)


@pytest.mark.parametrize("name", ["wrap.DXF", "wrap.dxf"])
def test_flat_wrap_to_dxf(model, tmp_path, name):
    g, roles, s = model
    s.export_flat_wrap(g, str(tmp_path / name), "Set 1")
    assert dxf_lines(tmp_path / name) == [(0, 0, 2, 0), (2, 0, 2, 1), (2, 1, 0, 0)]
    assert [p.name for p in tmp_path.iterdir()] == [name]


@pytest.mark.parametrize(
    "name, text",
    [
        ("wrap.txt", "export_flat_wrap: .txt is none of the supported formats DXF, STP or IGS."),
        ("wrap", "export_flat_wrap:  is none of the supported formats DXF, STP or IGS."),
    ],
)
def test_flat_wrap_refuses_other_formats(model, tmp_path, name, text):
    g, roles, s = model
    with pytest.raises(RuntimeError, match=exact(text)):
        s.export_flat_wrap(g, str(tmp_path / name), "")
    assert list(tmp_path.iterdir()) == []


def test_flat_wrap_of_a_set_without_draping(tmp_path):
    g, roles = fixtures.outline_model("patch")
    s = g.entity(roles["set"])
    with pytest.raises(RuntimeError, match=exact("The object provided has no draping assigned.")):
        s.export_flat_wrap(g, str(tmp_path / "wrap.dxf"), "")
    assert list(tmp_path.iterdir()) == []


WRAP = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 1.0, 0.0), (0.0, 0.0, 0.0)]
# The closed wrap's corners as the CAD reader gives them back: sorted, each once.
CORNERS = sorted(set(WRAP))


@pytest.mark.parametrize("name", ["wrap.stp", "wrap.STEP"])
def test_flat_wrap_to_step(model, tmp_path, name):
    g, roles, s = model
    s.export_flat_wrap(g, str(tmp_path / name), "Set 1")
    assert fixtures.read_cad_curves(str(tmp_path / name)) == {s.id: CORNERS}
    assert [p.name for p in tmp_path.iterdir()] == [name]


@pytest.mark.parametrize("name", ["wrap.igs", "wrap.IGES"])
def test_flat_wrap_to_iges(model, tmp_path, name):
    g, roles, s = model
    s.export_flat_wrap(g, str(tmp_path / name), "Set 1")
    assert fixtures.read_cad_curves(str(tmp_path / name)) == {s.id: CORNERS}
    assert [p.name for p in tmp_path.iterdir()] == [name]


def test_flat_wrap_to_step_of_a_set_without_draping_holds_no_curve(tmp_path):
    g, roles = fixtures.outline_model("patch")
    s = g.entity(roles["set"])
    s.export_flat_wrap(g, str(tmp_path / "wrap.stp"), "")
    assert (tmp_path / "wrap.stp").stat().st_size > 0
    with pytest.raises(RuntimeError, match="the file holds no shapes"):
        fixtures.read_cad_curves(str(tmp_path / "wrap.stp"))
