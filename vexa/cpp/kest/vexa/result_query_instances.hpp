/*
 * Combines three macros into one list of explicit instantiations for reading post-processing
 * results from ModelGraph. The first macro pairs a field class with a getter base for one value
 * type, the second covers the result filters for one value type, and the third applies both to
 * their types and adds the index getters, the principal-value filters and the orientation test.
 * The prefix passes unchanged through both macro levels, so the declarations and the definitions
 * cannot drift apart.
 */
#pragma once
/// Query records, getter bases, index getters, result filters and the
/// sampling-point orientation test that `kest_vexa` instantiates once for
/// the model graph; include this beside their headers in code that links it.

#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>
#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/postproc_query.hpp"
#include "tamrel/src/csm/sampling_point.hpp"

namespace kest::vexa::instances {
/// Mode and two indices of a failure result, as the mode-and-layer queries return them.
using ModeIndexTuple = boost::tuple<tamrel::csm::PostprocTypes::entity_enum, unsigned, unsigned>;
using ElementPtr = boost::shared_ptr<tamrel::csm::Element>;
}  // namespace kest::vexa::instances

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in result_query_instances.cpp. `T` runs
// over the value types of the query records.
#define KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, T)                                             \
  PREFIX class orvo::graph::Field<T, std::uint64_t>;                                               \
  PREFIX class orvo::graph::detail::QueryGetterBase<tamrel::csm::ModelGraph, T>;

// Input and output share the value type T here. That is why the principal strain and stress
// filters are spelled out separately in the list below: they read Vector6 values and write Vector3
// values.
#define KEST_RESULT_FILTER_INSTANCES(PREFIX, T)                                                  \
  PREFIX void tamrel::csm::detail::IP2IPFilter::filter(const kest::vexa::instances::ElementPtr&,  \
                                                       const std::vector<T>&, std::vector<T>&);   \
  PREFIX void tamrel::csm::detail::IP2NodeFilter::filter(                                         \
      const kest::vexa::instances::ElementPtr&, const std::vector<T>&, std::vector<T>&);          \
  PREFIX void tamrel::csm::detail::IP2CentroidFilter::filter(                                     \
      const kest::vexa::instances::ElementPtr&, const std::vector<T>&, std::vector<T>&);

// To support another value type, add one line for it, plus a filter line if its values have to
// pass through the filters; int, unsigned char and ModeIndexTuple have no filter line. List each
// specialization once, because a program may hold only one explicit instantiation definition of
// it. A type with commas in its template arguments needs an alias such as ModeIndexTuple, since
// the preprocessor would split boost::tuple<A, B, C> into three arguments. Instantiating a class
// covers its members too, whereas the filters are instantiated one member function at a time.
#define KEST_RESULT_QUERY_INSTANCES(PREFIX)                                                      \
  KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, double)                                               \
  KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, int)                                                  \
  KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, unsigned char)                                        \
  KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, orvo::linalg::Vector3)                                \
  KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, orvo::linalg::Vector6)                                \
  KEST_RESULT_QUERY_VALUE_INSTANCES(PREFIX, kest::vexa::instances::ModeIndexTuple)                \
  PREFIX class orvo::graph::detail::GetKindIndices<tamrel::csm::ModelGraph, int,                  \
                                                   tamrel::csm::Element>;                         \
  PREFIX class orvo::graph::detail::GetKindIndices<tamrel::csm::ModelGraph, int, tamrel::csm::Node>; \
  PREFIX class orvo::graph::detail::GetElementIndices<tamrel::csm::ModelGraph, int,               \
                                                      tamrel::csm::Element>;                      \
  PREFIX class orvo::graph::detail::GetNodeIndices<tamrel::csm::ModelGraph, int, tamrel::csm::Node>; \
  KEST_RESULT_FILTER_INSTANCES(PREFIX, double)                                                    \
  KEST_RESULT_FILTER_INSTANCES(PREFIX, orvo::linalg::Vector3)                                     \
  KEST_RESULT_FILTER_INSTANCES(PREFIX, orvo::linalg::Vector6)                                     \
  PREFIX void tamrel::csm::detail::IP2CentroidPrincipalStrainFilter::filter(                      \
      const kest::vexa::instances::ElementPtr&, const std::vector<orvo::linalg::Vector6>&,        \
      std::vector<orvo::linalg::Vector3>&);                                                       \
  PREFIX void tamrel::csm::detail::IP2CentroidPrincipalStressFilter::filter(                      \
      const kest::vexa::instances::ElementPtr&, const std::vector<orvo::linalg::Vector6>&,        \
      std::vector<orvo::linalg::Vector3>&);                                                       \
  PREFIX bool tamrel::csm::sampling_point::aligned_with_element_normal(                           \
      const tamrel::csm::ModelGraph&, std::uint64_t, std::uint64_t);

// The names in this list are fully qualified, so the macro opens no namespace, but it must still
// stand at global scope, which encloses the namespaces of all the templates named. The last entry
// brings its own semicolon, so none is written here.
KEST_RESULT_QUERY_INSTANCES(extern template)
