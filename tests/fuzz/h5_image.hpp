#pragma once
/// HDF5 files held in memory for the targets: opening an image, building
/// one with the C API, and editing an image's datasets and attributes as
/// the input dictates.

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

class FuzzedDataProvider;

namespace kest_fuzz {

/// Closes an HDF5 id of any kind on scope exit.
class H5Id {
public:
  explicit H5Id(hid_t id = H5I_INVALID_HID) : id_(id) {}
  ~H5Id();
  H5Id(const H5Id&) = delete;
  H5Id& operator=(const H5Id&) = delete;
  hid_t get() const { return id_; }
  /// Closes the id held and takes `id`.
  void reset(hid_t id = H5I_INVALID_HID);
  bool valid() const { return id_ >= 0; }

private:
  void close();
  hid_t id_;
};

/// Opens `image` read-only (the library copies it). Throws
/// `std::runtime_error` when the bytes are not an HDF5 file.
hid_t open_image(const std::vector<char>& image);

/// Opens `image` for writing in memory; `image_of` gives the edited bytes.
hid_t open_image_writable(const std::vector<char>& image);
std::vector<char> image_of(hid_t file);

/// A fresh empty file in memory.
hid_t new_memory_file();

/// Any element type the input picks: integers of every width and sign,
/// floats, doubles, fixed and variable strings, an enum, a compound.
hid_t fuzzed_type(FuzzedDataProvider& input);

/// Creates (replacing) dataset `name` below `parent` with a type, rank,
/// dimensions and content the input picks.
void write_fuzzed_dataset(FuzzedDataProvider& input, hid_t parent, const std::string& name);
/// Creates (replacing) attribute `name` of `object` likewise.
void write_fuzzed_attribute(FuzzedDataProvider& input, hid_t object, const std::string& name);

/// Applies up to `max_edits` edits the input picks to the open file: a
/// dataset replaced, shortened or removed, an attribute replaced or
/// removed, a group emptied.
void edit_file(FuzzedDataProvider& input, hid_t file, int max_edits);

}  // namespace kest_fuzz
