"""The scalar field plot for scripts: assigning, reading and removing the
look-up-table column it shows."""

import pytest

import _app_core as app
import _kest_test_fixtures as fixtures
import _single_value_field as field

COLUMN = 100


def scalar_plot():
    g, r = fixtures.make_result_plots()
    plot = field.ScalarFieldData("F")
    g.add_vertex(plot)
    fixtures.set_flags(g, plot.vertex(g))
    return g, r, plot


def uptodate(g, plot):
    return fixtures.flags(g, plot.vertex(g))["plot_uptodate"]


def test_class_chain_and_new_plot():
    g, r, plot = scalar_plot()
    assert field.ScalarFieldData.type_id == 1027
    assert isinstance(plot, app.ContourData)
    assert plot.get_scalar_field(g) == (None, "")


@pytest.mark.parametrize("table, functor", [("table1d", app.LookUpTable1DFunc), ("table3d", app.LookUpTable3DFunc)])
def test_set_and_get(table, functor):
    g, r, plot = scalar_plot()
    plot.set_scalar_field(g, r[table], "s")
    got, column = plot.get_scalar_field(g)
    assert isinstance(got, functor) and got.vertex == r[table] and column == "s"
    assert uptodate(g, plot) is False
    assert g.edge_flag(plot.vertex(g), r[table], COLUMN) is True


def test_setting_twice_keeps_only_the_second():
    g, r, plot = scalar_plot()
    plot.set_scalar_field(g, r["table1d"], "s")
    plot.set_scalar_field(g, r["table3d"], "s")
    got, column = plot.get_scalar_field(g)
    assert got.vertex == r["table3d"]
    assert [int(t) for t in g.out_edge_types(plot.vertex(g))].count(COLUMN) == 1


@pytest.mark.parametrize(
    "target, column, text",
    [
        ("table1d", "d", "plot_data: d is not scalar valued and therefore cannot be used to define a scalar field."),
        ("table1d", "missing", "plot_data: missing is not scalar valued"),
        ("solution", "s", "Bad vertex type. plot_data::set_field expects Lookup Table vertex."),
    ],
)
def test_refusals_keep_the_previous_link(target, column, text):
    g, r, plot = scalar_plot()
    plot.set_scalar_field(g, r["table3d"], "s")
    fixtures.set_flags(g, plot.vertex(g))
    with pytest.raises(RuntimeError, match=f"^Assertion '.*' failed. {text}"):
        plot.set_scalar_field(g, r[target], column)
    got, column = plot.get_scalar_field(g)
    assert got.vertex == r["table3d"] and column == "s" and uptodate(g, plot) is True


def test_remove_without_link_marks_nothing():
    g, r, plot = scalar_plot()
    plot.remove_scalar_field(g)
    assert uptodate(g, plot) is True
    plot.set_scalar_field(g, r["table1d"], "s")
    fixtures.set_flags(g, plot.vertex(g))
    plot.remove_scalar_field(g)
    assert plot.get_scalar_field(g) == (None, "") and uptodate(g, plot) is False
    assert len(g.edge_types(plot.vertex(g), r["table1d"])) == 0


def test_a_plot_outside_the_graph_raises():
    plot = field.ScalarFieldData("Out")
    with pytest.raises(RuntimeError, match=f"^Entity with uid={plot.uid} not found in graph.$"):
        plot.get_scalar_field(app.ModelGraph())
