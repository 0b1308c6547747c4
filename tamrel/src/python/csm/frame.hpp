#pragma once
/// What every extension module shares: the descriptor check, the crossing of
/// 3-vectors and numeric collections, and the per-process table of the
/// entity classes that scripts can add to a graph and get back from it.
/// Lives in the shared library `tamrel_python_frame`, so the table exists
/// once however many modules are imported.

#include <boost/python/object.hpp>
#include <boost/python/tuple.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/python/csm/to_numpy.hpp"

namespace tamrel::python::csm {

using tamrel::csm::ModelGraph;
using tamrel::csm::VertexDesc;

/// `vd` when it names a vertex of `graph`; otherwise the runtime error
/// "Vertex <vd> is not a vertex of the graph (<n> vertices).", the null
/// vertex included. Every binding passes each descriptor it receives from a
/// script through here before touching the graph.
VertexDesc checked_vertex(const ModelGraph& graph, VertexDesc vd);

/// Items 2, 1 and 0 of `t` as (x, y, z): a tuple of fewer than three items
/// fails with IndexError before anything is read into the vector, a
/// non-number item with TypeError; further items are ignored.
orvo::linalg::Vector3 tuple_to_vector3(const boost::python::tuple& t);

/// A tuple of three floats (x, y, z).
boost::python::tuple vector3_to_tuple(const orvo::linalg::Vector3& v);

/// Lets every object with `__index__` (numpy integer scalars) pass where an
/// unsigned 32- or 64-bit integer is expected; out of range: OverflowError.
/// Registers once per process, whoever calls first.
void register_index_converters();

/// How one entity class crosses into and out of the graph.
struct EntityTypeEntry {
  /// Adds the script object, which must be of the class, to the graph.
  VertexDesc (*add)(ModelGraph& graph, const boost::python::object& entity, bool defining);
  /// The script object of an entity of the class held by a vertex: the
  /// script's own object when a script created it, else a new one sharing it.
  boost::python::object (*to_python)(const boost::shared_ptr<tamrel::csm::entity_base>& entity);
};

/// Enters the class with entity type id `type_id`; a second entry for the
/// same id replaces nothing.
void register_entity_type(int type_id, const EntityTypeEntry& entry);

/// The entry for `type_id`, or null.
const EntityTypeEntry* find_entity_type(int type_id);

/// Adds a script entity through its class's entry (found by its `type_id`);
/// an object of no registered entity class raises TypeError.
VertexDesc add_entity(ModelGraph& graph, const boost::python::object& entity, bool defining);

/// The script object of the entity at `vd` (checked), None for an empty
/// slot; an entity of a class no module registered raises TypeError.
boost::python::object entity_object(const ModelGraph& graph, VertexDesc vd);

}  // namespace tamrel::python::csm
