"""The application's Python layer: enumerations, the model graph, the
returned entity classes and the graph functors."""

import gc

import numpy
import pytest

import _app_core as app
import _kest_test_fixtures as fixtures


def test_enumerations_are_registered_by_name_only():
    assert app.id_type.modeling_ply == 31
    assert app.id_type.none == 0
    assert app.id_type.cad_reference == 1210
    assert app.status_type.uptodate == 1
    assert app.status_type.not_uptodate == 2
    assert len(app.id_type.values) == 89
    for name in ("modeling_ply", "uptodate", "none"):
        assert not hasattr(app, name)


@pytest.mark.parametrize(
    "cls, type_id, base",
    [
        (app.Fabric, 51, app.NamedEntityFabricT),
        (app.Stackup, 52, app.NamedEntityStackupT),
        (app.SubLaminate, 53, app.NamedEntitySubLaminateT),
        (app.Draping, 35, app.NamedEntityDrapingT),
        (app.ElementSet, 302, app.NamedEntityElementSetT),
        (app.EdgeSet, 303, app.NamedEntityEdgeSetT),
        (app.Rosette, 402, app.NamedEntityRosetteT),
        (app.ModelingPly, 31, app.SequenceEntity),
        (app.InterfaceLayer, 34, app.SequenceEntity),
        (app.ButtJointSequence, 36, app.SequenceEntity),
        (app.AnalysisPly, 33, app.NamedEntityAnalysisPlyT),
        (app.Solution, 702, app.NamedEntitySolutionT),
        (app.CADGeometry, 901, app.NamedEntityCADGeometryT),
    ],
)
def test_returned_classes_round_trip_through_the_graph(cls, type_id, base):
    assert cls.type_id == type_id
    entity = cls("E")
    assert isinstance(entity, base) and isinstance(entity, app.entity_base)
    g = app.ModelGraph()
    vd = g.add_vertex(entity)
    assert g.vertex_type(vd) == type_id
    assert g.entity(vd) is entity
    assert entity.vertex(g) == vd


def test_families_have_no_type_id_and_no_constructor():
    for cls in (app.SequenceEntity, app.PlotData, app.ContourData, app.VectorData):
        assert not hasattr(cls, "type_id")
        with pytest.raises(RuntimeError):
            cls()
    assert issubclass(app.ContourData, app.PlotData)
    assert issubclass(app.VectorData, app.NamedEntityPlotDataT)


def test_adding_an_entity_twice_is_refused():
    g = app.ModelGraph()
    p = app.ModelingPly("P")
    vd = g.add_vertex(p)
    with pytest.raises(RuntimeError, match=f"^Entity P is already in the graph at vertex {vd}.$"):
        g.add_vertex(p)
    assert g.num_vertices() == 1


@pytest.mark.parametrize("thing", [5, "ply", None, app.NamedEntitySequenceEntityT()])
def test_only_entities_of_registered_classes_are_added(thing):
    g = app.ModelGraph()
    with pytest.raises(TypeError):
        g.add_vertex(thing)
    assert g.num_vertices() == 0


def test_edges_flags_and_removal():
    g = app.ModelGraph()
    a, b, c = (g.add_vertex(app.Fabric(name)) for name in "abc")
    e = g.add_edge(a, b, 10)
    assert (e.source, e.target) == (a, b)
    g.add_edge(b, c, 11)
    g.add_edge(b, a, 12)
    assert g.num_edges() == 3
    assert list(g.out_edge_types(b)) == [10, 11, 12]
    assert list(g.edge_types(a, b)) == [10, 12]
    assert g.edge_flag(a, b, 10) is False
    with pytest.raises(RuntimeError, match="No edge of type 11 between vertices 0 and 1."):
        g.edge_flag(a, b, 11)

    g.remove_vertex(b)
    assert g.num_edges() == 0
    assert g.entity(b) is None
    assert g.vertex_type(b) == app.id_type.none
    assert list(g.free_slots()) == [b]
    assert g.add_vertex(app.Fabric("d")) == b
    assert len(g.free_slots()) == 0


def test_selection_states_and_colours():
    graph, roles = fixtures.make_strip(2)
    vd = roles["elements"][0]
    graph.set_selection_state(vd, 28, 2)
    graph.set_color(vd, 5)
    assert (graph.selection_state(vd, 28), graph.color(vd)) == (2, 5)
    graph.set_vertex_colors(3)
    assert graph.color(vd) == 3 and graph.color(roles["elements"][1]) == 3
    assert graph.selection_state(vd, 28) == 2
    with pytest.raises(IndexError, match="selection set 29 is out of range"):
        graph.selection_state(vd, 29)
    with pytest.raises(ValueError):
        graph.set_selection_state(vd, 0, 4)
    with pytest.raises(ValueError):
        graph.set_color(vd, 9)
    with pytest.raises(RuntimeError, match="is not between 0 and 8"):
        graph.set_vertex_colors(9)
    assert (graph.selection_state(vd, 0), graph.color(vd)) == (0, 3)


def test_unit_system_by_name():
    g = app.ModelGraph()
    assert g.unit_system() == "NONE"
    g.set_unit_system("mpa")
    assert g.unit_system() == "MPA"
    with pytest.raises(RuntimeError):
        g.set_unit_system("furlongs")
    assert g.unit_system() == "MPA"


def test_functors_test_the_type_and_keep_the_graph_alive():
    g = app.ModelGraph()
    s = app.Solution("S")
    vd = g.add_vertex(s)
    ply_vd = g.add_vertex(app.ModelingPly("P"))
    f = app.SolutionFunc(g, vd)
    assert f.vertex == vd
    with pytest.raises(RuntimeError, match="Type mismatch or invalid vertex descriptor in EntityFunc constructor"):
        app.SolutionFunc(g, ply_vd)
    with pytest.raises(RuntimeError, match="Type mismatch"):
        app.LookUpTable1DFunc(graph=g, vertex=vd)
    del g, s
    gc.collect()
    assert f.entity.name == "S"


def test_fixture_graphs_hold_entities_of_other_classes():
    graph, roles = fixtures.make_plate(fixtures.PlateOptions())
    material = roles["material"]
    assert graph.vertex_type(material) == app.id_type.orthotropic_material
    with pytest.raises(TypeError, match="holds an entity of type 22, which no imported module registered"):
        graph.entity(material)
    options = fixtures.PlateOptions()
    options.ply_angles = [0.0, 45.0, 90.0]
    graph, roles = fixtures.make_plate(options)
    plies = [graph.entity(vd) for vd in roles["modeling_plies"]]
    assert [type(p) for p in plies] == [app.ModelingPly] * 3
    assert isinstance(roles["modeling_plies"], numpy.ndarray)


def test_mesh_solid_and_material_fixtures():
    graph, roles = fixtures.shell_grid(2, 1)
    assert (len(roles["nodes"]), len(roles["elements"])) == (6, 2)
    assert {graph.vertex_type(vd) for vd in roles["elements"]} == {app.id_type.layered_shell4n}
    material = fixtures.add_t300_5208(graph)
    assert graph.vertex_type(material) == app.id_type.orthotropic_material
    graph, roles = fixtures.make_solid_stack(solid_model=True)
    assert graph.vertex_type(roles["solid_model"]) == app.id_type.solid_model
    assert graph.vertex_type(roles["interface_layer"]) == app.id_type.interface_layer
    assert type(graph.entity(roles["interface_layer"])) is app.InterfaceLayer
    assert "solid_model" not in fixtures.make_solid_stack()[1]
