/*
 * Moves values and entities between Python scripts and a model graph. Vertex descriptors and
 * vectors are checked or converted by small free functions, while entities go through one table
 * that maps a type id to a pair of function pointers. Modules fill that table with
 * register_entity_type; add_entity and entity_object then look up the entry and let it do the
 * typed work, so neither knows a concrete class. An entity class must therefore be registered
 * before its objects can cross in either direction.
 */
#include "tamrel/src/python/csm/frame.hpp"

#include <boost/python.hpp>
#include <string>
#include <unordered_map>

#include "orvo_utils/src/assertion.hpp"

namespace bp = boost::python;

namespace tamrel::python::csm {

namespace {

// The message travels in Python's error indicator, not in the C++ exception, so the indicator must
// be set before the throw. Callers rely on this never returning: they use the looked-up entry
// right afterwards without another null test.
[[noreturn]] void raise_python(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw bp::error_already_set();
}

/// Keyed by entity type id; holds function pointers only, never Python objects.
std::unordered_map<int, EntityTypeEntry>& entity_types() {
  static std::unordered_map<int, EntityTypeEntry> table;
  return table;
}

template <typename T>
bp::object numpy_copy(const std::vector<T>& values, const char* dtype) {
  // frombuffer gives a read-only view onto the bytes object; the final copy turns it into a
  // writable array with its own memory. The dtype must match T in width, since the raw bytes are
  // reinterpreted: three uint32 values are 12 bytes.
  const bp::object numpy = bp::import("numpy");
  const bp::object bytes(bp::handle<>(PyBytes_FromStringAndSize(
      reinterpret_cast<const char*>(values.data()), static_cast<Py_ssize_t>(values.size() * sizeof(T)))));
  return numpy.attr("frombuffer")(bytes, dtype).attr("copy")();
}

template <typename U>
struct index_converter {
  // Only the presence of `__index__` is tested here. The range is tested in construct, after
  // Boost.Python has chosen the overload, so a value that is too large raises instead of moving on
  // to another overload.
  static void* convertible(PyObject* source) { return PyIndex_Check(source) ? source : nullptr; }

  static void construct(PyObject* source, bp::converter::rvalue_from_python_stage1_data* data) {
    const bp::handle<> index(PyNumber_Index(source));  // raises into the handle on failure
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // The return value alone cannot signal failure, because the error value is also the largest
    // legal number. Negative integers end here too, with the OverflowError that Python sets.
    if (PyErr_Occurred()) bp::throw_error_already_set();
    // For a 32-bit U, 4294967295 passes and 4294967296 raises; without this test the cast below
    // would wrap it to 0.
    if (value > std::numeric_limits<U>::max())
      raise_python(PyExc_OverflowError, "value " + std::to_string(value) + " is too large for an unsigned " +
                                            std::to_string(8 * sizeof(U)) + "-bit integer");
    // Boost.Python supplies the memory, and `convertible` must point at it once the value is
    // built, because that is where the caller reads the result.
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<U>*>(data)->storage.bytes;
    new (storage) U(static_cast<U>(value));
    data->convertible = storage;
  }

  static void add() { bp::converter::registry::push_back(&convertible, &construct, bp::type_id<U>()); }
};

}  // namespace

VertexDesc checked_vertex(const ModelGraph& graph, VertexDesc vd) {
  const auto n = num_vertices(graph);
  // With 5 vertices, 0 to 4 pass and 5 throws.
  if (vd >= n)
    ORVO_RUNTIME_ERROR("Vertex " + std::to_string(vd) + " is not a vertex of the graph (" + std::to_string(n) +
                       " vertices).");
  return vd;
}

orvo::linalg::Vector3 tuple_to_vector3(const bp::tuple& t) {
  // The highest index is read first so that a short tuple fails at once, whatever its other items
  // hold.
  const double z = bp::extract<double>(t[2]);
  const double y = bp::extract<double>(t[1]);
  const double x = bp::extract<double>(t[0]);
  return orvo::linalg::Vector3(x, y, z);
}

bp::tuple vector3_to_tuple(const orvo::linalg::Vector3& v) { return bp::make_tuple(v[0], v[1], v[2]); }

bp::object to_numpy(const std::vector<double>& values) { return numpy_copy(values, "float64"); }
bp::object to_numpy(const std::vector<std::uint32_t>& values) { return numpy_copy(values, "uint32"); }
bp::object to_numpy(const std::vector<std::uint64_t>& values) { return numpy_copy(values, "uint64"); }
bp::object to_numpy(const std::vector<double>& row_major, std::size_t rows, std::size_t cols) {
  if (row_major.size() != rows * cols)
    ORVO_RUNTIME_ERROR("to_numpy: " + std::to_string(row_major.size()) + " values do not fill " +
                       std::to_string(rows) + " x " + std::to_string(cols) + ".");
  return numpy_copy(row_major, "float64").attr("reshape")(rows, cols);
}

void register_index_converters() {
  static bool done = false;
  if (done) return;
  done = true;
  // Converters are registered by C++ type, not by width, so unsigned long and unsigned long long
  // each need one even where both have 64 bits.
  index_converter<unsigned int>::add();
  index_converter<unsigned long>::add();
  index_converter<unsigned long long>::add();
}

void register_entity_type(int type_id, const EntityTypeEntry& entry) { entity_types().emplace(type_id, entry); }

const EntityTypeEntry* find_entity_type(int type_id) {
  const auto it = entity_types().find(type_id);
  // The pointer stays valid while more classes are registered: rehashing an unordered_map does not
  // move its elements, and nothing here erases one.
  return it == entity_types().end() ? nullptr : &it->second;
}

VertexDesc add_entity(ModelGraph& graph, const bp::object& entity, bool defining) {
  // A missing attribute becomes None, so an arbitrary object ends in the TypeError below rather
  // than in an AttributeError; a type_id that is not an integer takes the same way.
  const bp::object type_id = bp::getattr(entity, "type_id", bp::object());
  const bp::extract<int> id(type_id);
  const EntityTypeEntry* entry = type_id.is_none() || !id.check() ? nullptr : find_entity_type(id());
  if (entry == nullptr) {
    const std::string class_name = bp::extract<std::string>(entity.attr("__class__").attr("__name__"));
    raise_python(PyExc_TypeError, "add_vertex: a " + class_name + " is not an entity of a registered class");
  }
  return entry->add(graph, entity, defining);
}

bp::object entity_object(const ModelGraph& graph, VertexDesc vd) {
  const auto& wrapper = graph[checked_vertex(graph, vd)];
  // An empty slot is a normal result and must be handled before the type is read for the look-up.
  if (!wrapper.has_object()) return bp::object();
  const int type_id = static_cast<int>(wrapper.type());
  const EntityTypeEntry* entry = find_entity_type(type_id);
  // The class of an entity that no module registered cannot cross: the
  // same error class as any result without a converter.
  if (entry == nullptr)
    raise_python(PyExc_TypeError, "Vertex " + std::to_string(vd) + " holds an entity of type " +
                                      std::to_string(type_id) + ", which no imported module registered.");
  return entry->to_python(wrapper.get<tamrel::csm::entity_base>());
}

}  // namespace tamrel::python::csm
