"""Selection rules for scripts: classes and enumerations, settings that
leave a rule out of date, the links to sets, geometries and table columns,
and deleting a rule."""

import re

import pytest

import _app_core as app
import _cell_pick_criteria as cpc
import _kest_test_fixtures as fixtures

NULL = 2**64 - 1
RULE_EDGE_SET, CUTOFF_GEOMETRY, CAD_GEOMETRY, RULE_ELEMENT_SET, TABLE_COLUMN = 80, 70, 81, 82, 100


@pytest.fixture
def model():
    g, roles = fixtures.rule_model()
    return g, roles


def rule(model, role):
    g, roles = model
    return g.entity(roles[role])


def links(g, u, edge_type):
    return [int(t) for t in g.out_edge_types(u)].count(edge_type)


def same(a, b):
    """Entities made in C++ get a new script object on each look-up."""
    return a is not None and b is not None and a.uid == b.uid


def exact(text):
    return "^" + re.escape(text) + "$"


@pytest.mark.parametrize(
    "cls, type_id",
    [
        (cpc.ParallelSelectionRule, 501),
        (cpc.CylindricalSelectionRule, 502),
        (cpc.SphericalSelectionRule, 503),
        (cpc.TubeSelectionRule, 504),
        (cpc.CutoffSelectionRule, 505),
        (cpc.VariableOffsetSelectionRule, 507),
        (cpc.CADSelectionRule, 508),
    ],
)
def test_rule_classes_are_named_after_themselves(cls, type_id):
    r = cls()
    assert cls.type_id == type_id
    assert r.name == cls.__name__
    assert isinstance(r, cpc.ElementSelectionRule)
    assert isinstance(r, cpc.NamedEntityForElementSelectionRuleFilter)
    g = app.ModelGraph()
    vd = g.add_vertex(r)
    assert g.entity(vd) is r and r.vertex(g) == vd


@pytest.mark.parametrize("cls", [cpc.ParallelSelectionRule, cpc.CutoffSelectionRule, cpc.CADSelectionRule])
def test_type_id_cannot_be_assigned(cls):
    # The text "type key" stands in the setter position: calling it fails.
    before = cls.type_id
    with pytest.raises(TypeError, match=exact("'str' object is not callable")):
        cls.type_id = 1
    with pytest.raises(TypeError, match=exact("'str' object is not callable")):
        cls().type_id = 1
    assert cls.type_id == before


def test_base_rule_has_its_name_and_no_type_id():
    assert cpc.ElementSelectionRule().name == "ElementSelectionRule"
    assert not hasattr(cpc.ElementSelectionRule, "type_id")


def test_enumerations():
    assert cpc.production_ply_cutoff == cpc.ply_cutoff_type.production_ply_cutoff == 1
    assert cpc.analysis_ply_cutoff == 2
    assert cpc.cutoff_rule_type.taper == 1 and cpc.cutoff_rule_type.variable_taper == 2
    assert cpc.offset_type.out_of_plane == 2 and cpc.distance_type.along_edge == 2
    assert cpc.offset_method.attached_plies == 2
    for name in ("taper", "geometry", "in_plane", "along_edge", "laminate_stack"):
        assert not hasattr(cpc, name)
    c = cpc.CutoffSelectionRule()
    c.cutoff_rule_type = cpc.cutoff_rule_type.variable_taper
    c.ply_cutoff_type = cpc.analysis_ply_cutoff
    assert c.cutoff_rule_type == cpc.cutoff_rule_type.variable_taper
    assert c.ply_cutoff_type == cpc.ply_cutoff_type.analysis_ply_cutoff


def test_rules_of_all_kinds_share_one_id_space():
    g = app.ModelGraph()
    parallel, tube = cpc.ParallelSelectionRule(), cpc.TubeSelectionRule()
    tube.update_name("ParallelSelectionRule", app.ModelGraph())
    g.add_vertex(parallel)
    g.add_vertex(tube)
    assert parallel.id == tube.id == "ParallelSelectionRule"
    tube.update_id(g)
    assert tube.id != parallel.id
    parallel.update_id(g)
    assert tube.id != parallel.id


@pytest.mark.parametrize(
    "role, setting, value",
    [
        ("parallel", "relative_rule_type", True),
        ("tube", "include_rule_type", False),
        ("parallel", "filter_point", (1.0, 2.0, 3.0)),
        ("spherical", "filter_point", (0.0, 0.0, 5.0)),
        ("cylindrical", "filter_point", (1.0, 0.0, 0.0)),
        ("cylindrical", "filter_direction", (0.0, 3.0, 4.0)),
    ],
)
def test_stored_settings_leave_the_rule_out_of_date(model, role, setting, value):
    r = rule(model, role)
    assert r.status == app.status_type.uptodate and not r.status_changed
    extend = r.extend
    setattr(r, setting, value)
    assert getattr(r, setting) == value  # vectors unnormalised
    assert r.status == app.status_type.not_uptodate and r.status_changed
    assert r.extend == extend


def test_library_settings_only_forward(model):
    p = rule(model, "parallel")
    p.filter_direction = (0.0, 0.0, 2.0)
    p.pos_distance = 1.5
    assert p.filter_direction == (0.0, 0.0, 2.0) and p.pos_distance == 1.5
    assert p.status == app.status_type.uptodate


def test_vector_setters_want_a_tuple_of_three():
    p = cpc.ParallelSelectionRule()
    with pytest.raises(IndexError):
        p.filter_point = (1.0, 2.0)
    with pytest.raises(Exception):
        p.filter_point = [1.0, 2.0, 3.0]
    assert p.filter_point == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("role", ["tube", "cutoff", "variable_offset"])
def test_edge_set_link_is_unique(model, role):
    g, roles = model
    r = rule(model, role)
    first, second = (int(v) for v in roles["edge_sets"])
    assert r.get_edge_set(g) is None
    r.set_edge_set(g, first)
    assert r.status == app.status_type.not_uptodate
    assert g.edge_flag(r.vertex(g), first, RULE_EDGE_SET)
    r.set_edge_set(g, second)
    assert links(g, r.vertex(g), RULE_EDGE_SET) == 1
    assert same(r.get_edge_set(g), g.entity(second))
    r.set_edge_set(g, second)
    assert links(g, r.vertex(g), RULE_EDGE_SET) == 1
    r.remove_edge_set(g)
    assert r.get_edge_set(g) is None


def test_wrong_link_targets_change_nothing(model):
    g, roles = model
    tube, cutoff, cad = rule(model, "tube"), rule(model, "cutoff"), rule(model, "cad")
    es = int(roles["edge_sets"][0])
    vg = int(roles["virtual_geometries"][0])
    tube.set_edge_set(g, es)
    cutoff.set_cutoff_geometry(g, vg)
    edges = g.num_edges()
    cases = [
        (lambda: tube.set_edge_set(g, vg),
         "Assertion 'graph_[eset_vd_].template is<EdgeSet>()' failed. "
         "Bad vertex type. element_selection_rule_filter::add_edge_set expects EdgeSet vertex."),
        (lambda: cutoff.set_cutoff_geometry(g, es), "Vertex provided is not a VirtualGeometry!"),
        (lambda: cad.set_synthetic_shape(g, es), "add_synthetic_shape: Vertex provided is not a VirtualGeometry!"),
        (lambda: rule(model, "variable_offset").set_element_set(g, es),
         "Assertion 'graph_[eset_vd_].template is<ElementSet>()' failed. "
         "Bad vertex type. element_selection_rule_filter::add_element_set expects ElementSet vertex."),
        (lambda: tube.set_edge_set(g, NULL), None),
        (lambda: cutoff.set_cutoff_geometry(g, g.num_vertices()), None),
    ]
    for call, text in cases:
        with pytest.raises(RuntimeError, match=exact(text) if text else None):
            call()
    assert g.num_edges() == edges
    assert same(tube.get_edge_set(g), g.entity(es))
    assert same(cutoff.get_cutoff_geometry(g), g.entity(vg))


def test_rule_outside_the_graph_is_refused_before_any_change(model):
    g, roles = model
    stray = cpc.TubeSelectionRule()
    edges = g.num_edges()
    with pytest.raises(RuntimeError, match=f"Entity with uid={stray.uid} not found in graph."):
        stray.set_edge_set(g, int(roles["edge_sets"][0]))
    assert g.num_edges() == edges


@pytest.mark.parametrize(
    "role, setter, getter, remover, edge_type",
    [
        ("cutoff", "set_cutoff_geometry", "get_cutoff_geometry", "remove_cutoff_geometry", CUTOFF_GEOMETRY),
        ("cad", "set_synthetic_shape", "get_synthetic_shape", "remove_synthetic_shape", CAD_GEOMETRY),
    ],
)
def test_geometry_links_replace_the_old_one(model, role, setter, getter, remover, edge_type):
    g, roles = model
    r = rule(model, role)
    first, second = (int(v) for v in roles["virtual_geometries"])
    getattr(r, setter)(g, first)
    getattr(r, setter)(g, second)
    assert links(g, r.vertex(g), edge_type) == 1
    assert same(getattr(r, getter)(g), g.entity(second))
    assert isinstance(getattr(r, getter)(g), app.VirtualGeometry)
    assert g.edge_flag(r.vertex(g), second, edge_type)
    getattr(r, remover)(g)
    assert getattr(r, getter)(g) is None


def test_cutoff_geometry_reads_the_last_link(model):
    g, roles = model
    c = rule(model, "cutoff")
    first, second = (int(v) for v in roles["virtual_geometries"])
    g.add_edge(c.vertex(g), first, CUTOFF_GEOMETRY)
    g.add_edge(c.vertex(g), second, CUTOFF_GEOMETRY)
    assert same(c.get_cutoff_geometry(g), g.entity(second))


@pytest.mark.parametrize("remover", ["remove_edge_set", "remove_cutoff_geometry", "remove_offset_field"])
def test_removal_without_a_link_keeps_the_flags(model, remover):
    g, _ = model
    c = rule(model, "cutoff")
    getattr(c, remover)(g)
    assert c.status == app.status_type.uptodate and not c.status_changed


def test_element_set_removal_follows_any_edge_type(model):
    g, roles = model
    v = rule(model, "variable_offset")
    es = roles["element_set"]
    g.add_edge(v.vertex(g), es, 1)
    assert same(v.get_element_set(g), g.entity(es))
    v.remove_element_set(g)
    assert v.get_element_set(g) is None
    assert len(g.edge_types(v.vertex(g), es)) == 0
    assert v.status == app.status_type.not_uptodate
    v.set_element_set(g, es)
    assert [int(t) for t in g.edge_types(v.vertex(g), es)] == [RULE_ELEMENT_SET]


def table_functor(model):
    g, roles = model
    return app.LookUpTable1DFunc(g, roles["table"])


@pytest.mark.parametrize("role", ["cutoff", "variable_offset"])
def test_offset_and_angle_fields(model, role):
    g, roles = model
    r = rule(model, role)
    table = table_functor(model)
    assert r.get_offset_field(g) == (None, "")
    r.set_offset_field(g, table, "offset")
    r.set_angle_field(g, table, "angle")
    assert links(g, r.vertex(g), TABLE_COLUMN) == 2
    functor, column = r.get_angle_field(g)
    assert column == "angle" and functor.vertex == roles["table"]
    assert g.edge_flag(r.vertex(g), roles["table"], TABLE_COLUMN)
    r.remove_angle_field(g)
    assert r.get_angle_field(g) == (None, "")
    assert r.get_offset_field(g)[1] == "offset"
    # A new column of a role replaces the old one.
    r.set_offset_field(g, table, "angle")
    assert links(g, r.vertex(g), TABLE_COLUMN) == 1
    assert r.get_offset_field(g)[1] == "angle"


@pytest.mark.parametrize("column", ["dir", "missing"])
def test_refused_field_keeps_the_old_column(model, column):
    g, roles = model
    c = rule(model, "cutoff")
    table = table_functor(model)
    c.set_offset_field(g, table, "offset")
    c.set_angle_field(g, table, "angle")
    c.status_changed = False
    edges = g.num_edges()
    for setter in (c.set_offset_field, c.set_angle_field):
        with pytest.raises(
            RuntimeError,
            match=exact(f"Assertion 'table_.check_column_type( column_name_, LookUpTableBase::SCALAR )' failed. "
                        f"Offset field {column} is not scalar valued."),
        ):
            setter(g, table, column)
    assert g.num_edges() == edges and not c.status_changed
    assert c.get_offset_field(g)[1] == "offset" and c.get_angle_field(g)[1] == "angle"


def test_field_of_another_graph_is_refused(model):
    g, _ = model
    other, other_roles = fixtures.rule_model()
    c = rule(model, "cutoff")
    with pytest.raises(RuntimeError, match="belongs to another graph"):
        c.set_offset_field(g, app.LookUpTable1DFunc(other, other_roles["table"]), "offset")
    assert c.get_offset_field(g) == (None, "")


def test_delete_rule_marks_the_ply_and_frees_the_slot(model):
    g, roles = model
    tube = rule(model, "tube")
    ply = g.entity(int(roles["modeling_plies"][0]))
    ply.status_changed = False
    vd = tube.vertex(g)
    vertices = g.num_vertices()
    cpc.TubeSelectionRule.delete_rule(g, vd)
    assert ply.status_changed
    assert g.entity(vd) is None and vd in g.free_slots()
    assert g.num_vertices() == vertices
    assert tube.name == "TubeSelectionRule"
    with pytest.raises(RuntimeError, match="not found in graph"):
        tube.vertex(g)
    assert g.add_vertex(cpc.SphericalSelectionRule()) == vd


@pytest.mark.parametrize(
    "target, text",
    [
        ("ply", "Assertion 'graph_[rule_vd_].template is<ElementSelectionRule>()' failed. "
                "delete_rule: Vertex provided is not an element selection rule."),
        ("freed", "Assertion 'graph_[rule_vd_].template is<ElementSelectionRule>()' failed. "
                  "delete_rule: Vertex provided is not an element selection rule."),
        ("null", None),
    ],
)
def test_delete_rule_refuses_other_vertices(model, target, text):
    g, roles = model
    if target == "freed":
        vd = roles["parallel"]
        cpc.ParallelSelectionRule.delete_rule(g, vd)
    else:
        vd = {"ply": int(roles["modeling_plies"][0]), "null": NULL}[target]
    edges, slots = g.num_edges(), list(g.free_slots())
    with pytest.raises(RuntimeError, match=exact(text) if text else "is not a vertex of the graph"):
        cpc.CADSelectionRule.delete_rule(g, vd)
    assert g.num_edges() == edges and list(g.free_slots()) == slots
