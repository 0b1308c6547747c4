// One plot module with its type id only: the module name (KEST_MODULE), the
// result class (KEST_RESULT_CLASS) and its script base (KEST_RESULT_BASE)
// come from the build, one module per class.

#include <boost/preprocessor/stringize.hpp>
#include <boost/python.hpp>

#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"

BOOST_PYTHON_MODULE(KEST_MODULE) {
  namespace tc = tamrel::csm;
  tamrel::python::csm::expose_entity<tc::KEST_RESULT_CLASS, tc::KEST_RESULT_BASE>(
      BOOST_PP_STRINGIZE(KEST_RESULT_CLASS));
}
