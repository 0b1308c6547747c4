// Module `_custom_values`: the user-defined plot for scripts. A script
// supplies the plot's values and text lines itself, reads which elements
// the plot covers, which solution it belongs to, and sets up the user
// script that may fill it.

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::custom_values {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::ModelGraph;
using csm::VertexDesc;
using tc::UserDefinedData;

[[noreturn]] void raise_type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  bp::throw_error_already_set();
  std::abort();  // not reached: the call above throws
}

/// A Python list, or a 1-D numeric numpy array so that what `get_user_data`
/// returns can be given back.
bool is_numeric_vector(const bp::object& values) {
  if (PyList_Check(values.ptr())) return true;
  if (!PyObject_HasAttrString(values.ptr(), "ndim") || !PyObject_HasAttrString(values.ptr(), "dtype")) return false;
  const int ndim = bp::extract<int>(values.attr("ndim"));
  const std::string kind = bp::extract<std::string>(values.attr("dtype").attr("kind"));
  return ndim == 1 && kind.size() == 1 && std::string("biuf").find(kind[0]) != std::string::npos;
}

/// A number as a double: floats, integers (numpy's too) and whatever
/// offers `__float__`; a string is not read as a number.
bool as_number(PyObject* item, double& out) {
  const PyNumberMethods* methods = Py_TYPE(item)->tp_as_number;
  if (methods == nullptr || (methods->nb_float == nullptr && methods->nb_index == nullptr)) return false;
  PyObject* converted = PyNumber_Float(item);
  if (converted == nullptr) {
    PyErr_Clear();
    return false;
  }
  out = PyFloat_AsDouble(converted);
  Py_DECREF(converted);
  return true;
}

/// Every item converted before anything is stored: a bad item leaves the
/// plot as it was. Read by `__len__` and indexing.
std::vector<double> numbers_of(const bp::object& values, const char* what) {
  const Py_ssize_t n = bp::extract<Py_ssize_t>(values.attr("__len__")());
  std::vector<double> out(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const bp::object item = values[i];
    if (!as_number(item.ptr(), out[static_cast<std::size_t>(i)]))
      raise_type_error(std::string(what) + ": item " + std::to_string(i) + " is not a number");
  }
  return out;
}

std::vector<std::string> strings_of(const bp::object& values, const char* what) {
  const Py_ssize_t n = bp::extract<Py_ssize_t>(values.attr("__len__")());
  std::vector<std::string> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const bp::object item = values[i];
    if (!PyUnicode_Check(item.ptr()))
      raise_type_error(std::string(what) + ": item " + std::to_string(i) + " is not a string");
    out.push_back(bp::extract<std::string>(item));
  }
  return out;
}

/// Values written by the user are shown as they are unless a user script
/// produces them.
void written(UserDefinedData& plot) {
  if (!plot.user_script_enabled()) plot.plot_uptodate(false);
}

std::string parent_id(const UserDefinedData& plot, const ModelGraph& g) {
  return tc::contour_data::parent_id(g, plot.vertex(g));
}

void set_user_data(UserDefinedData& plot, const bp::object& values) {
  if (!is_numeric_vector(values)) raise_type_error("set_user_data: expects a list of numbers");
  plot.data(numbers_of(values, "set_user_data"));
  written(plot);
}

bp::object get_user_data(const UserDefinedData& plot) { return csm::to_numpy(plot.data()); }

void set_user_text(UserDefinedData& plot, const bp::list& lines) {
  plot.user_text(strings_of(lines, "set_user_text"));
  written(plot);
}

bp::list get_user_text(const UserDefinedData& plot) {
  bp::list out;
  for (const auto& line : plot.user_text()) out.append(line);
  return out;
}

/// The plot's elements; a descriptor that no longer names an element (the
/// element removed, or its slot reused) raises instead of being read as one.
template <typename Read>
bp::object element_values(const UserDefinedData& plot, const ModelGraph& g, Read read) {
  std::vector<std::uint32_t> out;
  const auto n = num_vertices(g);
  for (const VertexDesc vd : plot.element_vds()) {
    if (vd >= n || !tc::Element::is(g[vd].type()))
      ORVO_RUNTIME_ERROR("UserDefinedData " + plot.id() + ": vertex " + std::to_string(vd) + " is not an element.");
    out.push_back(read(*g[vd].get_raw<tc::Element>()));
  }
  return csm::to_numpy(out);
}

bp::object get_user_element_indices(const UserDefinedData& plot, const ModelGraph& g) {
  return element_values(plot, g, [](const tc::Element& e) { return e.obj_index(); });
}
bp::object get_user_element_labels(const UserDefinedData& plot, const ModelGraph& g) {
  return element_values(plot, g, [](const tc::Element& e) { return e.label(); });
}

bool is_layup_plot(const UserDefinedData& plot, const ModelGraph& g) {
  return tc::plot_data::is_layup_plot(g, plot.vertex(g));
}

void user_script_failed(UserDefinedData& plot) { plot.plot_uptodate(false); }

}  // namespace

void register_custom_values_module() {
  csm::register_index_converters();
  csm::expose_entity<UserDefinedData, tc::ContourData>("UserDefinedData")
      .def("parent_id", &parent_id, (bp::arg("graph")), "Id of the solution this plot belongs to, or \"\".")
      .def("set_user_data", &set_user_data, (bp::arg("values")), "Replace the plot's values.")
      .def("get_user_data", &get_user_data, "The plot's values.")
      .def("set_user_text", &set_user_text, (bp::arg("lines")), "Replace the plot's text lines.")
      .def("get_user_text", &get_user_text, "The plot's text lines.")
      .def("get_user_element_indices", &get_user_element_indices, (bp::arg("graph")),
           "Index of each element of the plot.")
      .def("get_user_element_labels", &get_user_element_labels, (bp::arg("graph")),
           "Label of each element of the plot.")
      .def("is_layup_plot", &is_layup_plot, (bp::arg("graph")), "Whether the plot belongs to no solution.")
      .add_property("user_script", static_cast<std::string (UserDefinedData::*)() const>(&UserDefinedData::user_script),
                    static_cast<void (UserDefinedData::*)(const std::string&)>(&UserDefinedData::user_script))
      .add_property("user_script_enabled",
                    static_cast<bool (UserDefinedData::*)() const>(&UserDefinedData::user_script_enabled),
                    static_cast<void (UserDefinedData::*)(bool)>(&UserDefinedData::user_script_enabled))
      .add_property("execute_user_script",
                    static_cast<bool (UserDefinedData::*)() const>(&UserDefinedData::execute_user_script),
                    static_cast<void (UserDefinedData::*)(bool)>(&UserDefinedData::execute_user_script))
      .def("user_script_failed", &user_script_failed, "Mark the plot out of date after its script failed.");
}

}  // namespace tamrel::python::custom_values

BOOST_PYTHON_MODULE(_custom_values) { tamrel::python::custom_values::register_custom_values_module(); }
