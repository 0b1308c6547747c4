#pragma once
/// Checks of a dataset's shape and element class before it is read. Readers
/// size their buffers from the shape, so a dataset of another shape or kind
/// than expected must be refused before any byte is transferred.

#include <H5Cpp.h>

#include <string>

namespace orvo::io::h5 {

/// What the elements of a dataset must be for a reader.
enum class ElementKind {
  integer,           ///< integer class
  number,            ///< integer or floating-point class
  text,              ///< string class, fixed or variable length
  integer_sequence,  ///< variable-length sequences of integers
};

/// The size of the file `object` (any id within it) lies in; 0 when the
/// library cannot tell.
hsize_t containing_file_size(hid_t object);

/// Refuses a dataset that declares more than the file stores, before a
/// reader allocates for it: `n_rows` rows of `values_per_row` elements must
/// fit into the dataset's storage (which must lie in the file; compressed
/// data may expand by the most deflate achieves), and the data must be
/// inside the file, not in external files. Throws `orvo::runtime_error`,
/// e.g. "DataSet x declares 1073741824 rows but stores 0 bytes.".
void check_declared_rows(hid_t dataset, const std::string& name, hsize_t n_rows,
                         hsize_t values_per_row);

/// Returns the number of rows of `dataset` when it has `n_columns` columns
/// (rank 2, or also rank 1 when `n_columns` is 1) and elements of `kind`,
/// and the file stores that many (`check_declared_rows`).
/// Otherwise throws `orvo::runtime_error` naming `name`, e.g.
/// "DataSet x has shape 4 x 3, expected n x 1".
hsize_t check_dataset_layout(const H5::DataSet& dataset, const std::string& name,
                             hsize_t n_columns, ElementKind kind);

}  // namespace orvo::io::h5
