// One contour-plot module with the parent query: the module name
// (KEST_MODULE) and the result class (KEST_RESULT_CLASS) come from the
// build, one module per class.

#include <boost/preprocessor/stringize.hpp>
#include <boost/python.hpp>
#include <string>

#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using Plot = tc::KEST_RESULT_CLASS;

std::string parent_id(const Plot& plot, const tamrel::python::csm::ModelGraph& g) {
  return tc::contour_data::parent_id(g, plot.vertex(g));
}

}  // namespace

BOOST_PYTHON_MODULE(KEST_MODULE) {
  tamrel::python::csm::expose_entity<Plot, tc::ContourData>(BOOST_PP_STRINGIZE(KEST_RESULT_CLASS))
      .def("parent_id", &parent_id, (bp::arg("graph")), "Id of the solution this plot belongs to, or \"\".");
}
