// Module `_displacement_arrow_values`: the deformation arrow plot for
// scripts, a vector plot with its type id.

#include <boost/python.hpp>

#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"

BOOST_PYTHON_MODULE(_displacement_arrow_values) {
  namespace tc = tamrel::csm;
  tamrel::python::csm::expose_entity<tc::DeformationVectorData, tc::VectorData>("DeformationVectorData");
}
