"""The user-defined plot for scripts: values and text lines, the elements it
covers, the solution it belongs to and the user-script settings."""

import numpy
import pytest

import _app_core as app
import _custom_values as custom
import _kest_test_fixtures as fixtures

SOLUTION_SET = 106


def plots():
    g, r = fixtures.make_result_plots()
    return g, r, g.entity(r["user_defined"])


def uptodate(g, plot):
    return fixtures.flags(g, plot.vertex(g))["plot_uptodate"]


def test_class_chain():
    plot = custom.UserDefinedData("U")
    assert custom.UserDefinedData.type_id == 1029
    assert isinstance(plot, app.ContourData) and isinstance(plot, app.PlotData)
    assert (plot.user_script, plot.user_script_enabled, plot.execute_user_script) == ("", False, False)


def test_parent_id_of_linked_and_unlinked_plots():
    g, r, plot = plots()
    assert plot.parent_id(g) == "Sol"
    lone = custom.UserDefinedData("Lone")
    g.add_vertex(lone)
    assert lone.parent_id(g) == ""
    g.add_edge(lone.vertex(g), r["envelope"], 0)
    assert lone.parent_id(g) == "Env"


def test_is_layup_plot_looks_only_for_the_solution_set_edge():
    g, r, plot = plots()
    assert plot.is_layup_plot(g) is False
    other = custom.UserDefinedData("Other")
    g.add_vertex(other)
    assert other.is_layup_plot(g) is True
    g.add_edge(other.vertex(g), r["solution"], 0)
    assert other.is_layup_plot(g) is True


@pytest.mark.parametrize(
    "values, stored",
    [([], []), ([1, 2.5], [1.0, 2.5]), ([True, -3], [1.0, -3.0]),
     (numpy.array([4, 5], dtype=numpy.int32), [4.0, 5.0]), (numpy.array([0.5], dtype=numpy.float32), [0.5])],
)
def test_set_user_data_stores_floats_in_order(values, stored):
    g, r, plot = plots()
    plot.set_user_data(values)
    got = plot.get_user_data()
    assert got.dtype == numpy.float64 and list(got) == stored
    plot.set_user_data(got)  # what comes back can be given back
    assert list(plot.get_user_data()) == stored


@pytest.mark.parametrize("values", [["a"], [1.0, "2"], [None], (1.0, 2.0), "12", numpy.zeros((2, 2)), numpy.array(["x"])])
def test_bad_values_are_refused_before_any_change(values):
    g, r, plot = plots()
    plot.set_user_data([7.0])
    fixtures.set_flags(g, plot.vertex(g))
    with pytest.raises(TypeError):
        plot.set_user_data(values)
    assert list(plot.get_user_data()) == [7.0] and uptodate(g, plot) is True


def test_user_text_round_trip_and_refusal():
    g, r, plot = plots()
    plot.set_user_text(["first", "second"])
    assert plot.get_user_text() == ["first", "second"]
    with pytest.raises(TypeError):
        plot.set_user_text(["ok", 3])
    with pytest.raises(TypeError):
        plot.set_user_text(("a",))
    assert plot.get_user_text() == ["first", "second"]


@pytest.mark.parametrize("enabled", [False, True])
@pytest.mark.parametrize("write", [lambda p: p.set_user_data([1.0]), lambda p: p.set_user_text(["t"])])
def test_writing_marks_the_plot_only_without_user_script(enabled, write):
    g, r, plot = plots()
    plot.user_script_enabled = enabled
    fixtures.set_flags(g, plot.vertex(g))
    write(plot)
    assert uptodate(g, plot) is enabled


def test_user_script_settings_and_failure():
    g, r, plot = plots()
    plot.user_script, plot.user_script_enabled, plot.execute_user_script = "print(1)", True, True
    assert (plot.user_script, plot.user_script_enabled, plot.execute_user_script) == ("print(1)", True, True)
    plot.user_script_failed()
    assert uptodate(g, plot) is False


def test_element_indices_and_labels_follow_the_plot_order():
    g, r, plot = plots()
    indices = plot.get_user_element_indices(g)
    labels = plot.get_user_element_labels(g)
    assert indices.dtype == numpy.uint32 and labels.dtype == numpy.uint32
    assert list(indices) == [12, 10, 11]
    assert list(labels) == [3, 1, 2]


def test_a_stale_element_vertex_raises():
    g, r, plot = plots()
    g.remove_vertex(r["elements"][0])
    text = f"^UserDefinedData U: vertex {r['elements'][0]} is not an element.$"
    with pytest.raises(RuntimeError, match=text):
        plot.get_user_element_indices(g)
    # The slot refilled by another kind of entity is no element either.
    assert g.add_vertex(app.Rosette("R")) == r["elements"][0]
    with pytest.raises(RuntimeError, match=text):
        plot.get_user_element_labels(g)
