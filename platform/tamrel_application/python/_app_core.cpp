// The application's Python layer: the model graph, the entity base, the
// type id and status enumerations and the entity classes that modules
// return without registering them. Import it before any other module.

#include <boost/python.hpp>

#include "platform/tamrel_application/python/app_core.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::app_core {

void register_app_core_module() {
  csm::register_index_converters();
  register_enumerations();
  register_graph();
  register_entities();
  register_families();
}

}  // namespace tamrel::python::app_core

BOOST_PYTHON_MODULE(_app_core) { tamrel::python::app_core::register_app_core_module(); }
