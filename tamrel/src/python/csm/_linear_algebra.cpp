// Fixed-size vectors of 2 to 9 floats, fixed arrays of them and property
// maps, held by value: a script object owns its own copy. New vectors,
// arrays and map entries are zero. A tuple is never taken for a vector.

#include <boost/array.hpp>
#include <boost/python.hpp>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/vector_property_map.hpp"
#include "tamrel/src/python/_tvmet/vector_item.hpp"
#include "tamrel/src/python/csm/to_numpy.hpp"

namespace tamrel::python::linear_algebra {

namespace {

namespace bp = boost::python;
using tamrel::python::detail::get_vector_item;
using tamrel::python::detail::set_vector_item;
using tamrel::python::detail::vector_item_t;

template <int N>
using Vec = orvo::linalg::Vector<N>;

template <typename T>
T zero() {
  if constexpr (std::is_arithmetic_v<T>)
    return T{0};
  else
    return T::Zero();
}

template <typename V, std::size_t K>
boost::array<V, K> zero_array() {
  boost::array<V, K> a;
  a.fill(zero<V>());
  return a;
}

/// `__init__` of a value-held class that starts from `value` instead of the
/// type's default constructor, which leaves Eigen's storage uninitialised.
template <typename T, T (*make)()>
void init_with(PyObject* self) {
  using Holder = bp::objects::value_holder<T>;
  using Instance = bp::objects::instance<Holder>;
  void* memory = Holder::allocate(self, offsetof(Instance, storage), sizeof(Holder));
  try {
    (new (memory) Holder(self, make()))->install(self);
  } catch (...) {
    Holder::deallocate(self, memory);
    throw;
  }
}

template <typename V>
std::size_t length(const V& v) {
  return static_cast<std::size_t>(v.size());
}

/// Iteration walks a snapshot of the items, copies for arrays.
template <typename V>
bp::object iterate(const V& v) {
  bp::list items;
  for (std::size_t i = 0; i < static_cast<std::size_t>(v.size()); ++i) items.append(v[i]);
  return items.attr("__iter__")();
}

template <int N>
std::string text(const Vec<N>& v) {
  return orvo::linalg::format_vector(v);
}

template <int N>
Vec<N> add(const Vec<N>& a, const Vec<N>& b) {
  return a + b;
}
template <int N>
Vec<N> subtract(const Vec<N>& a, const Vec<N>& b) {
  return a - b;
}
template <int N>
Vec<N> scale(const Vec<N>& a, double x) {
  return a * x;
}
template <int N>
Vec<N> divide(const Vec<N>& a, double x) {
  return a / x;
}

template <typename V>
bp::object as_numpy(const V& v) {
  return csm::to_numpy(std::vector<double>(v.data(), v.data() + v.size()));
}

/// Shape (K, N): the K vectors one after the other.
template <typename V, std::size_t K>
bp::object array_as_numpy(const boost::array<V, K>& a) {
  std::vector<double> values;
  values.reserve(K * static_cast<std::size_t>(V::SizeAtCompileTime));
  for (const V& v : a) values.insert(values.end(), v.data(), v.data() + v.size());
  return csm::to_numpy(values).attr("reshape")(K, static_cast<int>(V::SizeAtCompileTime));
}

/// numpy passes the wanted dtype (and a copy flag) to `__array__`.
template <typename V, bp::object (*convert)(const V&)>
bp::object array_protocol(bp::tuple args, bp::dict kwargs) {
  const V& value = bp::extract<const V&>(args[0]);
  bp::object result = convert(value);
  if (bp::len(args) > 1 && !bp::object(args[1]).is_none()) result = result.attr("astype")(bp::object(args[1]));
  (void)kwargs;
  return result;
}

template <int N>
void expose_vector(const char* name) {
  using V = Vec<N>;
  bp::class_<V>(name, bp::no_init)
      .def("__init__", &init_with<V, &zero<V>>)
      .def("__len__", &length<V>)
      .def("__getitem__", &get_vector_item<V>)
      .def("__setitem__", &set_vector_item<V>)
      .def("__iter__", &iterate<V>)
      .def("__add__", &add<N>)
      .def("__sub__", &subtract<N>)
      .def("__str__", &text<N>)
      .def("__repr__", &text<N>)
      .def("__mul__", &scale<N>)
      .def("__rmul__", &scale<N>)
      .def("__truediv__", &divide<N>)
      .def("__div__", &divide<N>)
      .def("__array__", bp::raw_function(&array_protocol<V, &as_numpy<V>>, 1));
}

template <int N, std::size_t K>
void expose_array(const char* name) {
  using A = boost::array<Vec<N>, K>;
  bp::class_<A>(name, bp::no_init)
      .def("__init__", &init_with<A, &zero_array<Vec<N>, K>>)
      .def("__len__", &length<A>)
      .def("__getitem__", &get_vector_item<A>)
      .def("__setitem__", &set_vector_item<A>)
      .def("__iter__", &iterate<A>)
      .def("__array__", bp::raw_function(&array_protocol<A, &array_as_numpy<Vec<N>, K>>, 1));
}

template <typename T>
orvo::vector_property_map<T> empty_map() {
  return orvo::vector_property_map<T>(zero<T>());
}

template <typename T>
T map_get(const orvo::vector_property_map<T>& m, std::uint64_t key) {
  return m[key];
}

template <typename T>
void map_set(const orvo::vector_property_map<T>& m, std::uint64_t key, const T& value) {
  m[key] = value;
}

/// A copy shares the entries with the original.
template <typename T>
orvo::vector_property_map<T> map_copy(const orvo::vector_property_map<T>& m) {
  return m;
}

template <typename T>
void expose_property_map(const char* name) {
  using M = orvo::vector_property_map<T>;
  bp::class_<M>(name, bp::no_init)
      .def("__init__", &init_with<M, &empty_map<T>>)
      .def("__getitem__", &map_get<T>)
      .def("__setitem__", &map_set<T>)
      .def("__copy__", &map_copy<T>)
      // Without __len__ Python would iterate through __getitem__, growing
      // the map key by key until memory runs out: maps are not iterable.
      .setattr("__iter__", bp::object());
}

}  // namespace

void register_linear_algebra_module() {
  expose_vector<2>("vector_2_of_float");
  expose_vector<3>("vector_3_of_float");
  expose_vector<4>("vector_4_of_float");
  expose_vector<5>("vector_5_of_float");
  expose_vector<6>("vector_6_of_float");
  expose_vector<7>("vector_7_of_float");
  expose_vector<8>("vector_8_of_float");
  expose_vector<9>("vector_9_of_float");
  expose_array<6, 3>("array_3_of_vector_6_of_float");
  expose_array<6, 4>("array_4_of_vector_6_of_float");
  expose_array<6, 6>("array_6_of_vector_6_of_float");
  expose_array<6, 8>("array_8_of_vector_6_of_float");
  expose_array<2, 8>("array_8_of_vector_2_of_float");
  expose_array<2, 6>("array_6_of_vector_2_of_float");
  expose_property_map<Vec<2>>("property_map_of_vector_2_of_float");
  expose_property_map<Vec<6>>("property_map_of_vector_6_of_float");
  expose_property_map<double>("property_map_of_float");
}

}  // namespace tamrel::python::linear_algebra

BOOST_PYTHON_MODULE(_linear_algebra) { tamrel::python::linear_algebra::register_linear_algebra_module(); }
