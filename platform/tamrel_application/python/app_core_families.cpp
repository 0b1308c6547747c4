// The entity families that modules hand back to scripts without registering
// their classes (sequence entities, result data) and the graph functors that
// modules return.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>

#include "platform/tamrel_application/python/app_core.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/script_functor.hpp"

namespace tamrel::python::app_core {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::expose_entity;
using csm::expose_family;
using csm::expose_named_entity;
using csm::ScriptFunctor;
using NamedEntityT = tamrel::NamedEntity<tc::entity_base, tc::SequenceEntity>;

template <template <typename> class F>
boost::shared_ptr<ScriptFunctor<F>> make_functor(const boost::shared_ptr<csm::ModelGraph>& graph,
                                                 csm::VertexDesc vd) {
  return boost::make_shared<ScriptFunctor<F>>(graph, vd);
}

template <template <typename> class F>
bp::object functor_entity(const ScriptFunctor<F>& f) {
  return csm::entity_object(*f.graph(), f.vertex());
}

template <template <typename> class F>
bp::class_<ScriptFunctor<F>, boost::shared_ptr<ScriptFunctor<F>>, boost::noncopyable> expose_functor(
    const char* name) {
  return bp::class_<ScriptFunctor<F>, boost::shared_ptr<ScriptFunctor<F>>, boost::noncopyable>(name, bp::no_init)
      .def("__init__", bp::make_constructor(&make_functor<F>, bp::default_call_policies(),
                                            (bp::arg("graph"), bp::arg("vertex"))))
      .add_property("vertex", &ScriptFunctor<F>::vertex);
}

bp::tuple seed_point(const tc::ModelingPly& ply) { return csm::vector3_to_tuple(ply.seed_point()); }
void set_seed_point(tc::ModelingPly& ply, const bp::tuple& point) { ply.seed_point(csm::tuple_to_vector3(point)); }

}  // namespace

void register_families() {
  // Modeling plies, interface layers and butt-joint sequences share the
  // named-entity base of their family: ids are unique across the family.
  expose_named_entity<tc::SequenceEntity>("NamedEntitySequenceEntityT");
  expose_family<tc::SequenceEntity, NamedEntityT>("SequenceEntity");
  expose_entity<tc::ModelingPly, tc::SequenceEntity>("ModelingPly")
      .add_property("seed_point", &seed_point, &set_seed_point);
  expose_entity<tc::InterfaceLayer, tc::SequenceEntity>("InterfaceLayer");
  expose_entity<tc::ButtJointSequence, tc::SequenceEntity>("ButtJointSequence");

  // Result data: the families only; the result classes come with their modules.
  expose_named_entity<tc::PlotData>("NamedEntityPlotDataT");
  expose_family<tc::PlotData, tamrel::NamedEntity<tc::entity_base, tc::PlotData>>("PlotData");
  expose_family<tc::ContourData, tc::PlotData>("ContourData");
  expose_family<tc::VectorData, tc::PlotData>("VectorData");

  expose_functor<tc::SolutionFunc>("SolutionFunc").add_property("entity", &functor_entity<tc::SolutionFunc>);
  expose_functor<tc::LookUpTable1DFunc>("LookUpTable1DFunc");
  expose_functor<tc::LookUpTable3DFunc>("LookUpTable3DFunc");
}

}  // namespace tamrel::python::app_core
