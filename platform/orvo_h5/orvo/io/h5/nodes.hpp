#pragma once
/// Opening groups and datasets by path, and listing a group's members.

#include <H5Cpp.h>

#include <string>

namespace orvo::io::h5 {

/// Opens the group at `path` below `parent`, one component of "a/b" at a time.
/// Sets `found`; when anything on the way is missing, is not a group, or
/// `parent` itself is not an open object, returns an unopened group and
/// reports nothing. `required` is accepted for the callers' record and does not
/// change the result.
H5::Group get_group(const H5::Group& parent, const std::string& path, bool& found, bool required);

/// The same for a dataset at the end of `path`.
H5::DataSet get_dataset(const H5::Group& parent, const std::string& path, bool& found,
                        bool required);

/// Name of the member at `index` in increasing byte-wise name order ("B"
/// before "a"). Throws `orvo::runtime_error` when `index` is not below the
/// number of members.
std::string get_object_name_by_index(const H5::Group& group, hsize_t index);

}  // namespace orvo::io::h5
