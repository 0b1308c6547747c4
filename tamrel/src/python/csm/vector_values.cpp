// One vector-plot module: the module name (KEST_MODULE) and the result
// class (KEST_RESULT_CLASS) come from the build, one module per class. The
// class shows no type id of its own; its vertices still come back to
// scripts as objects of the class.

#include <boost/preprocessor/stringize.hpp>
#include <boost/python.hpp>

#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"

BOOST_PYTHON_MODULE(KEST_MODULE) {
  namespace bp = boost::python;
  namespace csm = tamrel::python::csm;
  using Plot = tamrel::csm::KEST_RESULT_CLASS;
  csm::entity_class<Plot, tamrel::csm::VectorData> cls(BOOST_PP_STRINGIZE(KEST_RESULT_CLASS), bp::no_init);
  cls.def("__init__", bp::make_constructor(&csm::detail::make_entity<Plot>, bp::default_call_policies(),
                                           (bp::arg("name"))));
  csm::register_entity_type(static_cast<int>(Plot::type()),
                            csm::EntityTypeEntry{&csm::detail::add_entity_of<Plot>, &csm::detail::entity_to_python<Plot>});
}
