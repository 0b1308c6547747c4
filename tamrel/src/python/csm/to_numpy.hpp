#pragma once
/// Numeric collections cross to scripts as 1-D numpy arrays. Apart from the
/// rest of the frame so that modules without a graph need not parse it;
/// defined in `tamrel_python_frame`.

#include <boost/python/object.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamrel::python::csm {

/// A 1-D numpy array (float64, uint32, uint64) that owns a copy of the values.
/// numpy is imported at each call: a module object kept in a static would
/// outlive the interpreter and crash the process at exit.
boost::python::object to_numpy(const std::vector<double>& values);
boost::python::object to_numpy(const std::vector<std::uint32_t>& values);
boost::python::object to_numpy(const std::vector<std::uint64_t>& values);
/// A `rows` x `cols` float64 array of `row_major`, whose size must be
/// rows * cols (runtime error otherwise).
boost::python::object to_numpy(const std::vector<double>& row_major, std::size_t rows, std::size_t cols);

}  // namespace tamrel::python::csm
