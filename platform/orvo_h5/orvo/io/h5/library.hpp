#pragma once
/// Library-wide set-up and the element types of the model file's numeric data.

#include <H5Cpp.h>

#include <cstdint>

namespace orvo::io::h5 {

/// Call before touching a file: checks that the headers match the loaded
/// library and switches off the library's automatic error printing, so that
/// failures surface as exceptions only. The thread-safe library keeps the
/// printing switch per thread, so every thread that opens files calls this.
void prepare_library();

/// The predefined type used in memory and in the file for an element type.
/// The returned objects are the library's own constants: hold them by
/// reference, and never copy one inside a static initialiser, since the
/// constants may not exist yet while statics of other libraries are built.
const H5::PredType& get_pred_type(std::uint16_t);
const H5::PredType& get_pred_type(std::int32_t);
const H5::PredType& get_pred_type(std::uint32_t);
const H5::PredType& get_pred_type(std::uint64_t);
const H5::PredType& get_pred_type(double);

}  // namespace orvo::io::h5
