"""The modeling group for scripts: set members, creating, listing, copying
and deleting sequence entities through a group."""

import pytest

import _app_core as app
import _kest_test_fixtures as fixtures
import _layup_bundle as bundle

MEMBERSHIP, PLAIN, BUTT_JOINT, MATERIAL = 180, 0, 170, 33


def counts(g):
    return g.num_vertices(), g.num_edges(), sorted(int(s) for s in g.free_slots())


def edges(g, u, v=None):
    """Edge types at u (to v), as plain integers."""
    found = g.out_edge_types(u) if v is None else g.edge_types(u, v)
    return [int(t) for t in found]


def plate(**options):
    o = fixtures.PlateOptions()
    for key, value in options.items():
        setattr(o, key, value)
    return fixtures.make_plate(o)


def plies(*layouts):
    out = []
    for layout in layouts:
        p = fixtures.PlyLayout()
        for key, value in layout.items():
            setattr(p, key, value)
        out.append(p)
    return out


def joint(ply_nr, *links):
    layout = fixtures.ButtJointLayout()
    layout.ply_nr = ply_nr
    made = []
    for ply, side, level in links:
        link = fixtures.ButtJointLink()
        link.ply, link.side, link.level = ply, side, level
        made.append(link)
    layout.links = made
    return layout


def new_group(g, name="G"):
    group = bundle.ModelingGroup(name)
    g.add_vertex(group)
    return group


def test_class_chain_and_type_id():
    group = bundle.ModelingGroup("G")
    assert bundle.ModelingGroup.type_id == 305
    with pytest.raises(TypeError, match="^'str' object is not callable$"):  # "type key" as the setter
        bundle.ModelingGroup.type_id = 1
    assert bundle.ModelingGroup.type_id == 305
    for base in ("VirtualEntitySetModelingGroupT", "EntitySetBaseModelingGroupT", "NamedEntityModelingGroupT"):
        assert isinstance(group, getattr(bundle, base))
    assert isinstance(group, app.entity_base)
    assert (group.name, group.id) == ("G", "G")
    assert "Number of entities in this set." in bundle.VirtualEntitySetModelingGroupT.size.__doc__


def test_empty_group():
    g = app.ModelGraph()
    group = new_group(g)
    vd = group.vertex(g)
    assert group.size(graph=g) == 0
    assert group.get_sequence_entities(g) == []
    group.delete_layup_bundle(g)
    assert g.entity(vd) is None
    assert counts(g) == (1, 0, [vd])
    with pytest.raises(RuntimeError, match=f"Entity with uid={group.uid} not found in graph."):
        group.vertex(g)


def test_add_remove_and_non_members():
    g, roles = plate()
    group = new_group(g)
    ply = int(roles["modeling_plies"][0])
    group.add(g, ply)
    group.add(graph=g, vertex=ply)
    assert group.size(g) == 2
    assert edges(g, group.vertex(g), ply) == [PLAIN, PLAIN]
    assert not g.edge_flag(group.vertex(g), ply, PLAIN)
    group.remove(g, ply)
    assert group.size(g) == 0
    before = counts(g)
    for other in ("element_set", "oriented_selection_set", "fabric"):
        group.add(g, roles[other])
        group.remove(g, roles[other])
    group.add(g, group.vertex(g))
    assert counts(g) == before
    with pytest.raises(RuntimeError, match="is not a vertex of the graph"):
        group.add(g, 10**6)


def test_plain_member_is_counted_not_listed_not_deleted():
    g, roles = plate()
    group = new_group(g)
    ply = int(roles["modeling_plies"][0])
    group.add(g, ply)
    assert group.size(g) == 1
    assert group.get_sequence_entities(g) == []
    log = fixtures.LogCapture()
    group.delete_layup_bundle(g)
    assert ("warning", "delete modeling group does not update link to entity_type: 31") in log.records()
    assert g.vertex_type(ply) == 31
    assert MEMBERSHIP not in edges(g, ply)


def test_update_from_selection():
    g, roles = plate(ply_angles=[0.0, 45.0, 90.0], modeling_group=[0], butt_joints=[joint(4, (-1, 0, 1))])
    group = g.entity(roles["modeling_group"])
    bj = int(roles["butt_joints"][0])
    fixtures.set_flags(g, bj)
    assert group.size(g) == 2  # the membership and the butt-joint link
    group.update_from_selection(g)
    assert group.size(g) == 0
    assert edges(g, group.vertex(g)) == []
    # The joint lost its link unseen by its checks: it is out of date.
    assert fixtures.flags(g, bj)["butt_joint_sequence_uptodate"] is False
    selected = [int(v) for v in roles["modeling_plies"][1:]]
    for vd in selected:
        g.set_selection_state(vd, 0, 1)
    g.set_selection_state(roles["element_set"], 0, 1)
    group.update_from_selection(graph=g)
    assert group.size(g) == 2
    assert [edges(g, group.vertex(g), vd) for vd in selected] == [[PLAIN], [PLAIN]]


def test_listing_by_ply_number_keeps_edge_order_of_ties():
    g = app.ModelGraph()
    group = new_group(g)
    made = [group.create_modeling_ply(f"P{i}", None, g) for i in range(3)]
    for entity, nr in zip(made, (5, 2, 2)):
        fixtures.set_ply_nr(g, entity.vertex(g), nr)
    assert [e.id for e in group.get_sequence_entities(g)] == ["P1", "P2", "P0"]
    assert isinstance(group.get_sequence_entities(g)[0], app.ModelingPly)


def test_creation_names_and_ids():
    g = app.ModelGraph()
    g.add_vertex(app.ModelingPly("ModelingPly.1"))
    group = new_group(g)
    ply = group.create_modeling_ply(None, None, g)
    assert ply.id != "ModelingPly.1" and ply.name == ply.id
    assert isinstance(ply, app.ModelingPly)
    assert edges(g, group.vertex(g), ply.vertex(g)) == [MEMBERSHIP]
    assert g.edge_flag(group.vertex(g), ply.vertex(g), MEMBERSHIP)

    layer = group.create_interface_layer("Glue", None, g)
    assert (layer.name, layer.id) == ("Glue", "Glue")
    again = group.create_butt_joint_sequence("Glue", None, g)
    assert again.name == "Glue" and again.id not in ("Glue", "")
    named = group.create_butt_joint_sequence("Joint", "J7", g)
    assert (named.name, named.id) == ("Joint", "J7")
    ids = [e.id for e in group.get_sequence_entities(g)]
    assert len(set(ids)) == len(ids) == 4


@pytest.mark.parametrize("name, id_, error", [
    (None, None, RuntimeError),  # the group is not in the graph
    (7, None, TypeError),
    ("P", 3.5, TypeError),
])
def test_refused_creation_changes_nothing(name, id_, error):
    g, _ = plate()
    group = bundle.ModelingGroup("Outside")
    if error is TypeError:
        g.add_vertex(group)
    before = counts(g)
    for create in (group.create_modeling_ply, group.create_interface_layer, group.create_butt_joint_sequence):
        with pytest.raises(error):
            create(name, id_, g)
    assert counts(g) == before


def test_copied_ply_gets_unique_ids_and_the_source_links():
    g, roles = plate()
    group = new_group(g)
    source = int(roles["modeling_plies"][0])
    source_id = g.entity(source).id
    copies = [group.copy_modeling_ply(g, source) for _ in range(2)]
    ids = {c.id for c in copies}
    assert len(ids) == 2 and source_id not in ids
    assert all(c.name == c.id for c in copies)
    assert g.entity(source).id == source_id
    for c in copies:
        k = c.vertex(g)
        assert edges(g, k, roles["oriented_selection_set"]) == [30]
        assert edges(g, k, roles["fabric"]) == [MATERIAL]
        assert edges(g, group.vertex(g), k) == [MEMBERSHIP]
        assert not fixtures.flags(g, k)["modeling_ply_uptodate"]
    assert [c.id for c in group.get_sequence_entities(g)] == [c.id for c in copies]


def test_refused_copies_change_nothing():
    # The source ply's two sets share shells: linking them to the copy overlaps.
    g, roles = plate(second_set=True, plies=plies({"sets": 3}))
    group = new_group(g)
    before = counts(g)
    cases = [
        (group.copy_modeling_ply, roles["modeling_plies"][0],
         "Oriented element-set provided is overlapping with oriented element-sets already assigned!"),
        (group.copy_modeling_ply, roles["fabric"],
         "Assertion 'graph_\\[source_\\].template is<ModelingPly>\\(\\)' failed. "
         "modeling_ply::copy_modeling_ply - Vertex is not of type ModelingPly."),
        (group.copy_interface_layer, roles["fabric"],
         "Assertion 'graph_\\[source_\\].template is<InterfaceLayer>\\(\\)' failed. "
         "interface_layer::copy_interface_layer - Vertex is not of type InterfaceLayer."),
        (group.copy_butt_joint_sequence, roles["modeling_plies"][0],
         "butt_joint_sequence::copy_butt_jont_sequence - Vertex is not of type ButtJointSequence."),
    ]
    for copy, source, message in cases:
        with pytest.raises(RuntimeError, match=message):
            copy(g, source)
        assert counts(g) == before


def test_copied_layer_and_joint_keep_their_links():
    g, roles = plate(ply_angles=[0.0, 45.0, 90.0], interface_layer=True, open_area_elements=[0],
                     butt_joints=[joint(5, (0, 0, 1), (1, 1, 2), (2, 0, 2))])
    group = new_group(g)
    layer = group.copy_interface_layer(g, roles["interface_layer"])
    k = layer.vertex(g)
    assert edges(g, k, roles["oriented_selection_set"]) == [140]
    assert edges(g, k, roles["open_area"]) == [142]
    assert g.edge_flag(k, roles["open_area"], 142)

    source = int(roles["butt_joints"][0])
    copied = group.copy_butt_joint_sequence(g, source).vertex(g)
    linked = [int(v) for v in roles["modeling_plies"]]
    assert [edges(g, copied, v) for v in linked] == [[BUTT_JOINT]] * 3
    assert [edges(g, source, v) for v in linked] == [[BUTT_JOINT]] * 3
    assert fixtures.flags(g, copied)["butt_joint_sequence_uptodate"] is False


def test_copied_joint_relinks_a_group_and_plies_in_edge_order():
    # Levels 1, 2, 2 over the group (master), a ply (slave) and a ply (master).
    g, roles = plate(ply_angles=[0.0, 45.0, 90.0], modeling_group=[0],
                     butt_joints=[joint(5, (-1, 0, 1), (1, 1, 2), (2, 0, 2))])
    group = g.entity(roles["modeling_group"])
    source = int(roles["butt_joints"][0])
    mp = [int(v) for v in roles["modeling_plies"]]
    expected = [(group.vertex(g), 0, 1), (mp[1], 1, 2), (mp[2], 0, 2)]
    assert fixtures.butt_joint_links(g, source) == expected

    copy = group.copy_butt_joint_sequence(g, source)
    k = copy.vertex(g)
    assert fixtures.butt_joint_links(g, k) == expected
    assert fixtures.butt_joint_links(g, source) == expected
    # The group holds the copy (180) and is one of its joint partners (170).
    assert sorted(edges(g, group.vertex(g), k)) == [BUTT_JOINT, MEMBERSHIP]
    assert copy.id != g.entity(source).id and copy.name == copy.id


def test_deleting_a_group_removes_its_members_and_what_derives_from_them():
    g, roles = plate(ply_angles=[0.0, 45.0, 90.0], derived_plies=True,
                     plies=plies({}, {"taper_edge": True}, {}), modeling_group=[0],
                     butt_joints=[joint(9, (-1, 0, 1))], section_cuts=1)
    group = g.entity(roles["modeling_group"])
    mp = [int(v) for v in roles["modeling_plies"]]
    for vd in mp[1:]:
        fixtures.set_flags(g, vd)
    bj = int(roles["butt_joints"][0])
    fixtures.set_flags(g, bj)
    first = g.entity(mp[0])
    gone = [mp[0], int(roles["production_plies"][0]), int(roles["analysis_plies"][0]), group.vertex(g)]
    log = fixtures.LogCapture()
    group.delete_layup_bundle(g)

    assert all(g.entity(v) is None for v in gone)
    assert sorted(int(s) for s in g.free_slots()) == sorted(gone)
    assert fixtures.flags(g, mp[1])["production_plies_uptodate"] is False  # a taper edge
    assert fixtures.flags(g, mp[2])["production_plies_uptodate"] is True
    assert fixtures.flags(g, bj)["butt_joint_sequence_uptodate"] is False
    bj_id = g.entity(bj).id
    assert ("debug", "   update status of " + bj_id) in log.records()
    assert fixtures.flags(g, roles["section_cuts"][0])["section_cut_uptodate"] is False
    for entity in (first, group):
        with pytest.raises(RuntimeError, match="not found in graph"):
            entity.vertex(g)
    # Freed slots are filled again.
    assert g.add_vertex(app.ModelingPly("new")) == min(gone)


def test_deleting_a_layer_marks_the_solid_model_on_its_sets():
    g, roles = plate(interface_layer=True, solid_model=True, section_cuts=1)
    group = new_group(g)
    layer = group.copy_interface_layer(g, roles["interface_layer"])
    fixtures.set_flags(g, roles["solid_model"])
    fixtures.set_flags(g, roles["section_cuts"][0])
    group.delete_layup_bundle(g)
    with pytest.raises(RuntimeError, match="not found in graph"):
        layer.vertex(g)
    flags = fixtures.flags(g, roles["solid_model"])
    assert (flags["elements_uptodate"], flags["solids_uptodate"]) == (False, False)
    cut = fixtures.flags(g, roles["section_cuts"][0])
    assert not (cut["section_cut_uptodate"] or cut["directions_uptodate"] or cut["measures_uptodate"])
    assert g.vertex_type(roles["interface_layer"]) == 34
