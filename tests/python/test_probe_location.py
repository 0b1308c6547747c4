"""Sampling points for scripts: settings, ply listings, rosette and solution
links, deletion, and the laminate query at the point."""

import re

import numpy
import pytest

import _app_core as app
import _kest_test_fixtures as fixtures
import _layup_bundle  # noqa: F401  (the modeling group class)
import _probe_location as probe

ROSETTE_EDGE, SOLUTION_EDGE = 160, 106
# The plate's ply material and its fabric's thickness.
Q11, Q22 = 138867.823, 11069.174
T = 0.2


def exact(text):
    return "^" + re.escape(text) + "$"


def options(angles=(0.0, 90.0), **settings):
    o = fixtures.PlateOptions()
    o.ply_angles = list(angles)
    for key, value in settings.items():
        setattr(o, key, value)
    return o


def probe_plate(angles=(0.0, 90.0), offset_type=0, offset_value=0.0, unlinked=(), **settings):
    g, roles = fixtures.make_probe_plate(options(angles, **settings), offset_type, offset_value, list(unlinked))
    return g, roles


def new_point(g, roles, element=3, direction=(0.0, 0.0, 1.0), name="P"):
    """A script's point above the centre of an element, in the graph."""
    point = probe.SamplingPoint(name)
    centre = fixtures.element_center(g, roles["elements"][element])
    point.point = (centre[0], centre[1], centre[2] + 0.5)
    point.direction = direction
    g.add_vertex(point)
    return point


def query(point, g, what, core_scale_factor=1.0):
    return point.clt_query(graph=g, query=what, offset_is_middle=True, consider_coupling_effect=True,
                           core_scale_factor=core_scale_factor)


def edges(g, u, v):
    return [int(t) for t in g.edge_types(u, v)]


def names(entities):
    return [e.id for e in entities]


# --- the entity -------------------------------------------------------------

def test_new_point_defaults():
    point = probe.SamplingPoint("P")
    assert probe.SamplingPoint.type_id == 801
    # "type key" stands where a setter would: the id cannot be assigned.
    with pytest.raises(TypeError):
        probe.SamplingPoint.type_id = 1
    assert probe.SamplingPoint.type_id == 801
    assert point.point == (0.0, 0.0, 0.0)
    assert point.direction == (0.0, 0.0, 1.0)
    assert point.reference_direction == (0.0, 0.0, 0.0)
    assert point.offset_is_middle and point.consider_coupling_effect and point.use_default_reference_direction
    assert point.locked is False
    assert point.status == app.status_type.not_uptodate
    assert point.id == "P" and point.name == "P"


@pytest.mark.parametrize("member, value, changes", [
    ("offset_is_middle", False, False),
    ("consider_coupling_effect", False, False),
    ("point", (1.0, 2.0, 3.0), True),
    ("direction", (0.0, 0.0, -1.0), True),
    ("use_default_reference_direction", False, True),
])
def test_setting_a_member_marks_the_point_only_where_it_moves_it(member, value, changes):
    g, roles = probe_plate()
    point = new_point(g, roles)
    fixtures.update_probe_location(g, point.vertex(g))
    point.status_changed = False
    assert point.status == app.status_type.uptodate
    setattr(point, member, value)
    assert getattr(point, member) == value
    assert point.status_changed is changes
    assert point.status == (app.status_type.not_uptodate if changes else app.status_type.uptodate)


# --- links ------------------------------------------------------------------

def test_solution_link_replaces_and_survives_a_failed_call():
    g, roles = probe_plate(solutions=2)
    first, second = (int(s) for s in roles["solutions"])
    point = new_point(g, roles)
    sp = point.vertex(g)
    assert point.get_solution_set(g) == (None, -1)

    point.set_solution_set(g, first, 3)
    functor, number = point.get_solution_set(g)
    assert (functor.vertex, number) == (first, 3)
    assert edges(g, sp, first) == [SOLUTION_EDGE] and g.edge_flag(sp, first, SOLUTION_EDGE)

    point.set_solution_set(g, second, 4)
    functor, number = point.get_solution_set(g)
    assert (functor.vertex, number) == (second, 4)
    assert edges(g, sp, first) == []

    # A vertex that is not a solution is refused before the link goes.
    point.status_changed = False
    with pytest.raises(RuntimeError, match="SamplingPoint set_solution: Vertex provided is not a Solution!"):
        point.set_solution_set(g, int(roles["elements"][0]), 5)
    functor, number = point.get_solution_set(g)
    assert (functor.vertex, number) == (second, 4)
    assert point.status_changed is False

    point.remove_solution_set(g)
    assert point.get_solution_set(g) == (None, -1)
    assert point.status == app.status_type.not_uptodate


def test_rosette_link_keeps_only_the_last_one():
    g, roles = probe_plate()
    first = fixtures.add_parallel_rosette(g, (1.0, 0.0, 0.0))
    second = fixtures.add_parallel_rosette(g, (0.0, 1.0, 0.0))
    point = new_point(g, roles)
    sp = point.vertex(g)
    assert point.get_rosette(g) is None
    point.set_rosette(g, first)
    point.set_rosette(g, second)
    assert edges(g, sp, first) == []
    assert edges(g, sp, second) == [ROSETTE_EDGE] and g.edge_flag(sp, second, ROSETTE_EDGE)
    assert point.get_rosette(g).vertex(g) == second
    with pytest.raises(RuntimeError, match="Vertex provided is not a rosette!"):
        point.set_rosette(g, int(roles["elements"][0]))
    assert edges(g, sp, second) == [ROSETTE_EDGE]
    point.remove_rosette(g)
    assert point.get_rosette(g) is None
    with pytest.raises(RuntimeError, match="is not a vertex of the graph"):
        point.set_rosette(g, 10 ** 6)


def test_point_without_element():
    g, roles = probe_plate()
    point = new_point(g, roles)
    assert point.element_vd(graph=g) is None
    assert point.get_kelvo_ordered_AP_list(g) == []
    assert point.get_plies(g) == []
    assert point.get_mplies_and_mpg_mp_ids(g) == []
    with pytest.raises(RuntimeError, match=exact("Assertion 'found==true' failed. Sampling Point has no element attached!")):
        point.aligned(g)
    with pytest.raises(RuntimeError, match=exact("No element attached to sampling point P!")):
        point.offset_angle(g)


def test_delete_marks_linked_plots_and_frees_the_slot():
    g, roles = probe_plate(solutions=1)
    plot = int(roles["plots"][0])
    point = new_point(g, roles)
    sp = point.vertex(g)
    g.add_edge(sp, plot, 0)
    fixtures.set_flags(g, plot, ["plot_uptodate"], True)
    point.delete_probe_location(g)
    assert fixtures.flags(g, plot)["plot_uptodate"] is False
    assert g.entity(sp) is None and sp in [int(s) for s in g.free_slots()]
    with pytest.raises(RuntimeError, match="not found in graph"):
        point.vertex(g)


# --- ply listings ------------------------------------------------------------

def test_plies_with_modeling_plies_and_group_ids():
    g, roles = probe_plate(angles=(0.0, 90.0, 45.0), modeling_group=[0, 2])
    point = new_point(g, roles)
    fixtures.update_probe_location(g, point.vertex(g))
    assert point.element_vd(graph=g) == int(roles["elements"][3])
    plies = point.get_plies(g)
    assert [type(p).__name__ for p in plies] == ["ModelingPly"] * 3
    assert sorted(names(plies)) == ["ModelingPly.1", "ModelingPly.2", "ModelingPly.3"]
    group_id = g.entity(roles["modeling_group"]).id
    listed = point.get_mplies_and_mpg_mp_ids(g)
    assert sorted((p.id, gid, pid) for p, gid, pid in listed) == [
        ("ModelingPly.1", group_id, "ModelingPly.1"), ("ModelingPly.3", group_id, "ModelingPly.3")]
    # The graph's own objects.
    assert all(p.vertex(g) in [int(v) for v in roles["modeling_plies"]] for p, _, _ in listed)


def test_analysis_plies_without_modeling_plies():
    g, roles = probe_plate(angles=(0.0, 90.0), unlinked=[0, 1])
    point = new_point(g, roles)
    fixtures.update_probe_location(g, point.vertex(g))
    plies = point.get_plies(g)
    copies = point.get_kelvo_ordered_AP_list(g)
    assert [type(p).__name__ for p in plies] == ["AnalysisPly"] * 2
    assert sorted(names(plies)) == sorted(names(copies)) == sorted(g.entity(v).id for v in roles["analysis_plies"])
    assert point.get_mplies_and_mpg_mp_ids(g) == []
    # Only the listed plies are the graph's: a changed copy leaves the model alone.
    for copy in copies:
        copy.active = False
    assert all(g.entity(v).active for v in roles["analysis_plies"])
    plies[0].active = False
    assert g.entity(plies[0].vertex(g)).active is False


def test_mixed_groups_give_each_its_own_type():
    g, roles = probe_plate(angles=(0.0, 90.0, 45.0), unlinked=[1], modeling_group=[0, 1, 2])
    point = new_point(g, roles)
    fixtures.update_probe_location(g, point.vertex(g))
    plies = point.get_plies(g)
    by_type = sorted((type(p).__name__, p.vertex(g)) for p in plies)
    mp, ap = roles["modeling_plies"], roles["analysis_plies"]
    assert by_type == sorted([("ModelingPly", int(mp[0])), ("ModelingPly", int(mp[2])), ("AnalysisPly", int(ap[1]))])
    listed = point.get_mplies_and_mpg_mp_ids(g)
    assert sorted(pid for _, _, pid in listed) == ["ModelingPly.1", "ModelingPly.3"]
    # The laminate query needs every ply in the ply maps.
    with pytest.raises(IndexError, match=exact("Unable to find key in unordered_map.")):
        query(point, g, "layup")


# --- the laminate query -------------------------------------------------------

LAYUP_KEYS = {"ap_thickness", "ap_angle", "pp_thickness", "pp_angle", "mp_thickness", "mp_angle",
              "ap_material", "pp_material", "mp_material"}
QUERIES = {
    "laminate_properties": {"thickness", "Ex", "Ey", "Gxy", "nuxy", "nuyx", "Exb", "Eyb", "Gxyb", "nuxyb"},
    "layup": LAYUP_KEYS,
    "polar_properties": {"membrane", "bending"},
    "stiffness_matrix": {"stiffness_matrix"},
    "compliance_matrix": {"compliance_matrix"},
    "normalized_stiffness_matrix": {"normalized_stiffness_matrix"},
    "normalized_compliance_matrix": {"normalized_compliance_matrix"},
    "2d_plot": LAYUP_KEYS | {"ap_scaled_thickness", "pp_scaled_thickness", "mp_scaled_thickness"},
}


@pytest.mark.parametrize("what, keys", sorted(QUERIES.items()))
def test_every_query_gives_its_entries(what, keys):
    g, roles = probe_plate(offset_type=1)
    point = new_point(g, roles)
    result = query(point, g, what)
    assert set(result) == keys
    for key, value in result.items():
        if key.endswith("_material"):
            assert isinstance(value, list) and all(isinstance(v, str) for v in value)
        elif what == "laminate_properties":
            assert isinstance(value, float)
        else:
            assert isinstance(value, numpy.ndarray) and value.dtype == numpy.float64
            assert value.shape == ((8, 8) if key.endswith("matrix") else value.shape[:1])


def test_stiffness_matrix_is_the_laminate_theory_one():
    g, roles = probe_plate(offset_type=1)
    point = new_point(g, roles)
    result = query(point, g, "stiffness_matrix")
    k = result["stiffness_matrix"]
    assert k.shape == (8, 8) and k.dtype == numpy.float64
    assert numpy.array_equal(k, numpy.array(fixtures.clt_stiffness(g, point.vertex(g), 1.0), "double"))
    # [0/90] of 0.2 mm plies about the mid-plane, 0 at the bottom.
    assert k[0, 0] == pytest.approx((Q11 + Q22) * T, rel=1e-8)
    assert k[0, 3] == pytest.approx(-(Q11 - Q22) / 2 * T * T, rel=1e-8)
    compliance = query(point, g, "compliance_matrix")["compliance_matrix"]
    assert numpy.allclose(k @ compliance, numpy.eye(8), atol=1e-9)


def test_an_unknown_query_names_the_implemented_ones():
    g, roles = probe_plate()
    point = new_point(g, roles)
    text = ("CLT Query for compliances_matrix is not implemented!\nCurrently implemented: 'laminate_properties', "
            "'layup', 'polar_properties', 'stiffness_matrix', 'compliances_matrix', 'normalized_stiffness_matrix' "
            "and 'normalized_compliance_matrix'.")
    with pytest.raises(RuntimeError, match=exact(text)):
        query(point, g, "compliances_matrix")


def test_query_places_an_out_of_date_point_first():
    g, roles = probe_plate()
    point = new_point(g, roles, element=2)
    assert point.status == app.status_type.not_uptodate
    log = fixtures.LogCapture()
    layup = query(point, g, "layup", core_scale_factor=1.5)
    assert point.status == app.status_type.uptodate
    assert point.element_vd(graph=g) == int(roles["elements"][2])
    assert list(layup["ap_angle"]) == [0.0, 90.0]
    records = log.records()
    assert ("debug", "Sampling Point: Configure classical laminate theory (core scale factor: 1.5)") in records
    assert ("debug", " - Finished: Configure classical laminate theory") in records


def test_point_without_element_fails_the_query():
    g, roles = probe_plate()
    point = new_point(g, roles)
    point.active = False  # an inactive point is placed nowhere
    with pytest.raises(RuntimeError, match=exact("Assertion 'found==true' failed. Sampling Point has no element attached!")):
        query(point, g, "layup")


def test_layup_groups_by_production_and_modeling_ply():
    g, roles = probe_plate(angles=(0.0, 90.0))
    point = new_point(g, roles)
    layup = query(point, g, "layup")
    assert list(layup["ap_thickness"]) == [T, T]
    assert list(layup["pp_thickness"]) == [T, T] and list(layup["pp_angle"]) == [0.0, 90.0]
    assert list(layup["mp_thickness"]) == [T, T] and list(layup["mp_angle"]) == [0.0, 90.0]
    assert layup["ap_material"] == ["T300/BSL914C"] * 2
    assert layup["pp_material"] == ["Fabric.1"] * 2
    assert layup["mp_material"] == ["Fabric.1 (ModelingPly.1)", "Fabric.1 (ModelingPly.2)"]


def test_without_modeling_plies_only_the_analysis_ply_lists_fill():
    g, roles = probe_plate(angles=(0.0, 90.0), unlinked=[0, 1])
    point = new_point(g, roles)
    layup = query(point, g, "2d_plot")
    assert list(layup["ap_thickness"]) == [T, T] and list(layup["ap_scaled_thickness"]) == [T, T]
    for key in ("pp_thickness", "pp_angle", "mp_thickness", "mp_angle", "pp_scaled_thickness", "mp_scaled_thickness"):
        assert len(layup[key]) == 0, key
    assert layup["pp_material"] == [] and layup["mp_material"] == []


def test_direction_against_the_normal_reverses_the_plies_and_the_offset():
    # Offset type 3: the laminate bottom 0.05 above the reference surface.
    g, roles = probe_plate(angles=(0.0, 90.0, 45.0), offset_type=3, offset_value=0.05)
    up = new_point(g, roles, name="Up")
    down = new_point(g, roles, direction=(0.0, 0.0, -1.0), name="Down")
    log = fixtures.LogCapture()
    assert list(query(up, g, "layup")["ap_angle"]) == [0.0, 90.0, 45.0]
    assert list(query(down, g, "layup")["ap_angle"]) == [45.0, 90.0, 0.0]
    assert ("debug", " - Reverse the order because the sampling direction is not aligned with respect to the "
                     "element normal.") in log.records()
    assert up.aligned(g) is True and down.aligned(g) is False

    # A single ply's bottom: B11 / A11 = z0 + t / 2.
    g, roles = probe_plate(angles=(0.0,), offset_type=3, offset_value=0.05)
    for direction, bottom in (((0.0, 0.0, 1.0), 0.05), ((0.0, 0.0, -1.0), -T - 0.05)):
        k = query(new_point(g, roles, direction=direction, name=str(direction)), g, "stiffness_matrix")["stiffness_matrix"]
        assert k[0, 3] / k[0, 0] - T / 2 == pytest.approx(bottom, abs=1e-12), direction


def test_middle_offset_cross_ply_coupling_flips_with_the_direction():
    g, roles = probe_plate(angles=(0.0, 90.0), offset_type=1)
    b11 = [query(new_point(g, roles, direction=d, name=str(d)), g, "stiffness_matrix")["stiffness_matrix"][0, 3]
           for d in ((0.0, 0.0, 1.0), (0.0, 0.0, -1.0))]
    assert b11[0] == pytest.approx(-(Q11 - Q22) / 2 * T * T, rel=1e-8)
    assert b11[1] == pytest.approx(-b11[0], rel=1e-12)


def test_core_scale_factor_scales_only_the_core_ply():
    o = options(core=True)
    layouts = []
    for fabric in (0, 2, 0):
        p = fixtures.PlyLayout()
        p.fabric = fabric
        layouts.append(p)
    o.plies = layouts
    g, roles = fixtures.make_probe_plate(o, 1, 0.0, [])
    point = new_point(g, roles)
    plot = query(point, g, "2d_plot", core_scale_factor=2.0)
    assert list(plot["ap_thickness"]) == [T, 10.0, T]
    assert list(plot["ap_scaled_thickness"]) == [T, 20.0, T]
    assert list(plot["pp_scaled_thickness"]) == [T, 20.0, T]
    assert list(plot["mp_scaled_thickness"]) == [T, 20.0, T]
    assert query(point, g, "laminate_properties", core_scale_factor=2.0)["thickness"] == pytest.approx(20.4)


def test_offset_angle_of_a_rosette_reference_direction():
    g, roles = probe_plate()
    rosette = fixtures.add_parallel_rosette(g, (1.0, 1.0, 0.0))
    point = new_point(g, roles)
    point.use_default_reference_direction = False
    point.set_rosette(g, rosette)
    fixtures.update_probe_location(g, point.vertex(g))
    assert point.offset_angle(g) == pytest.approx(45.0, abs=1e-12)
    assert point.reference_direction == pytest.approx((2 ** -0.5, 2 ** -0.5, 0.0))


def test_offset_angle_needs_a_reference_direction_in_the_plane():
    g, roles = probe_plate()
    point = new_point(g, roles)
    g.add_edge(point.vertex(g), int(roles["elements"][3]), 0)  # linked, never placed: no reference direction
    text = "Assertion 'orvo::angle(ref_dir,normal) > (90.-2.)/180.*orvo::pi' failed. " \
           "Sampling Point: Reference direction is not aligned!"
    with pytest.raises(RuntimeError, match=exact(text)):
        point.offset_angle(g)
