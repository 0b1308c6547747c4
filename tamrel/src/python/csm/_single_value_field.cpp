// Module `_single_value_field`: the scalar field plot for scripts. A script
// assigns the plot one scalar column of a look-up table, reads the
// assignment back or removes it.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "orvo/log/logger.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"
#include "tamrel/src/python/csm/script_functor.hpp"

namespace tamrel::python::single_value_field {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::ModelGraph;
using csm::ScriptFunctor;
using csm::VertexDesc;
using tc::ScalarFieldData;
using GraphPtr = boost::shared_ptr<ModelGraph>;

/// (table functor, column), or (None, "") without a field or with a table
/// of a kind the functors do not cover.
bp::tuple get_scalar_field(const ScalarFieldData& plot, const GraphPtr& g) {
  // Yields the table's vertex and the column name. The vertex alone tells whether a field is
  // assigned; the column is not tested.
  const auto [table, column] = tc::plot_data::get_field(*g, plot.vertex(*g));
  if (table == tc::null_vertex) return bp::make_tuple(bp::object(), std::string());
  // The functor class is a template argument fixed at compile time, so the vertex type has to be
  // read first to pick the matching one.
  const auto type = (*g)[table].type();
  if (type == tc::entity_base::LOOKUP_TABLE3D)
    return bp::make_tuple(boost::make_shared<ScriptFunctor<tc::LookUpTable3DFunc>>(g, table), column);
  if (type == tc::entity_base::LOOKUP_TABLE1D)
    return bp::make_tuple(boost::make_shared<ScriptFunctor<tc::LookUpTable1DFunc>>(g, table), column);
  // The script gets the same (None, "") as for a plot without a field, so only this warning tells
  // the two cases apart.
  ORVO_LOG(warning) << "Failed to retrieve lookup table assigned to field property of ScalarFieldData object "
                    << plot.id();
  return bp::make_tuple(bp::object(), std::string());
}

void set_scalar_field(const ScalarFieldData& plot, ModelGraph& g, VertexDesc table, const std::string& column) {
  // Checked before set_field is called, so that a bad number from the script is caught while the
  // plot still has its old assignment.
  const VertexDesc checked = csm::checked_vertex(g, table);
  tc::plot_data::set_field(g, plot.vertex(g), checked, column);
}

void remove_scalar_field(const ScalarFieldData& plot, ModelGraph& g) {
  tc::plot_data::remove_field(g, plot.vertex(g));
}

}  // namespace

void register_single_value_field_module() {
  csm::register_index_converters();
  // The keyword lists below leave out the object itself: Boost.Python matches keywords to the last
  // parameters, so three names cover the four of set_scalar_field. ContourData must already have a
  // script class, or loading the module fails.
  csm::expose_entity<ScalarFieldData, tc::ContourData>("ScalarFieldData")
      .def("get_scalar_field", &get_scalar_field, (bp::arg("graph")), "(table functor, column) shown by the plot.")
      .def("set_scalar_field", &set_scalar_field, (bp::arg("graph"), bp::arg("table"), bp::arg("column")),
           "Show a scalar column of a look-up table.")
      .def("remove_scalar_field", &remove_scalar_field, (bp::arg("graph")), "Remove the shown column.");
}

}  // namespace tamrel::python::single_value_field

// Must match the file name of the built extension, or the import fails.
BOOST_PYTHON_MODULE(_single_value_field) {
  tamrel::python::single_value_field::register_single_value_field_module();
}
