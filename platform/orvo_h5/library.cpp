#include "orvo/io/h5/library.hpp"

namespace orvo::io::h5 {

void prepare_library() {
  // Compares with the version of the headers we were built against; a fixed
  // older version would abort the process against any newer library.
  H5check();
  H5::Exception::dontPrint();
}

const H5::PredType& get_pred_type(std::uint16_t) { return H5::PredType::NATIVE_UINT16; }
const H5::PredType& get_pred_type(std::int32_t) { return H5::PredType::NATIVE_INT32; }
const H5::PredType& get_pred_type(std::uint32_t) { return H5::PredType::NATIVE_UINT32; }
const H5::PredType& get_pred_type(std::uint64_t) { return H5::PredType::NATIVE_UINT64; }
const H5::PredType& get_pred_type(double) { return H5::PredType::NATIVE_DOUBLE; }

}  // namespace orvo::io::h5
