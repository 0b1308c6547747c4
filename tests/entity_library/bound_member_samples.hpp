#pragma once
// Rows of the bound-member table: one getter/setter pair as member pointers
// of the column classes' exact types, and a check that round-trips a value.

#include <gtest/gtest.h>

#include <boost/array.hpp>
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace bound_members {

/// What the setter does to the entity's changed mark.
enum class Mark { raised, plain, none };

struct Row {
  std::string type_name;
  std::string column;
  std::function<void()> check;
};

/// A value that differs from `current`, valid for every enumeration column.
inline bool sample(bool current) { return !current; }
inline short sample(short current) { return current == 1 ? 2 : 1; }
inline std::uint32_t sample(std::uint32_t current) { return current + 7; }
inline std::uint64_t sample(std::uint64_t current) { return current + 5000000002ull; }
inline int sample(int current) { return current - 3; }
inline double sample(double current) { return current + 0.375; }
inline std::string sample(const std::string& current) { return current + "-x"; }
inline boost::filesystem::path sample(const boost::filesystem::path&) {
  return boost::filesystem::path("/tmp/sample.mesh");
}
inline orvo::linalg::Vector3 sample(const orvo::linalg::Vector3& current) {
  return current + orvo::linalg::Vector3(1.0, 2.0, 3.0);
}
inline boost::array<double, 2> sample(const boost::array<double, 2>& current) {
  return {{current[0] + 0.5, current[1] + 2.0}};
}
inline std::vector<unsigned int> sample(const std::vector<unsigned int>&) { return {3, 1, 2}; }

template <typename T, typename V, typename Setter>
Row make_row(const std::string& type_name, const std::string& column, V (T::*get)() const,
             Setter set, Mark mark) {
  return Row{type_name, column, [get, set, mark] {
               T object;
               if constexpr (requires(T& t) { t.status_changed(false); }) object.status_changed(false);
               const V value = sample((object.*get)());
               (object.*set)(value);
               EXPECT_TRUE((object.*get)() == value);
               if constexpr (requires(T& t) { t.status_changed(); }) {
                 if (mark == Mark::raised) {
                   EXPECT_TRUE(object.status_changed());
                 } else if (mark == Mark::plain) {
                   EXPECT_FALSE(object.status_changed());
                 }
               }
             }};
}

/// Bool, Short, Unsigned, Unsigned64, Int and Float columns: setter by value.
template <typename T, typename V>
Row by_value(const std::string& type_name, const std::string& column, V (T::*get)() const,
             void (T::*set)(V), Mark mark) {
  return make_row<T, V>(type_name, column, get, set, mark);
}

/// String, Path, Coords, FloatArray2 and UnsignedVec columns: setter by reference.
template <typename T, typename V>
Row by_ref(const std::string& type_name, const std::string& column, V (T::*get)() const,
           void (T::*set)(const V&), Mark mark) {
  return make_row<T, V>(type_name, column, get, set, mark);
}

}  // namespace bound_members
