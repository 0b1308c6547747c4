/*
 * Opens HDF5 files from bytes in memory, edits them as the fuzz input dictates and turns them back
 * into bytes. The usual path is `open_image_writable`, `edit_file`, `image_of`. An edit lists the
 * file's objects, picks one and rewrites it with a type, a space and values drawn from the input
 * in that order. Functions that return a `hid_t` leave closing it to the caller, mostly through
 * `H5Id`. Most HDF5 failures during edits are ignored: an edit the library refuses simply has less
 * effect.
 */
#include "tests/fuzz/h5_image.hpp"

#include <H5LTpublic.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace kest_fuzz {

namespace {

/// Enough for every column shape the readers meet, small enough that one
/// input stays fast.
constexpr std::size_t max_elements = 4096;

struct Objects {
  std::vector<std::string> datasets;
  std::vector<std::string> groups;  ///< "." is the root
  std::vector<std::string> names;   ///< every link name met, for new members
};

// Callback of `H5Ovisit`. Paths are relative to the visited file and have no leading slash: `a/b`
// is stored whole as a dataset or group and adds `b` to the names. Returning 0 continues the
// visit; another value would end it.
herr_t collect(hid_t, const char* name, const H5O_info_t* info, void* data) {
  auto& objects = *static_cast<Objects*>(data);
  const std::string path(name);
  if (info->type == H5O_TYPE_DATASET) objects.datasets.push_back(path);
  if (info->type == H5O_TYPE_GROUP) objects.groups.push_back(path);
  const auto slash = path.rfind('/');
  objects.names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  return 0;
}

Objects objects_of(hid_t file) {
  Objects objects;
  H5Ovisit(file, H5_INDEX_NAME, H5_ITER_NATIVE, collect, &objects);
  return objects;
}

// `a/b/c` gives `a/b`; a path without a slash lies in the root and gives ".".
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `items` must not be empty, as `size() - 1` would wrap around. The result refers into `items`,
// which has to outlive it.
template <typename T>
const T& pick(FuzzedDataProvider& input, const std::vector<T>& items) {
  return items[input.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1)];
}

/// A space of rank 0 to 3 with at most `max_elements` elements.
hid_t fuzzed_space(FuzzedDataProvider& input, std::size_t& n_elements) {
  const int rank = input.ConsumeIntegralInRange<int>(0, 3);
  if (rank == 0) {
    n_elements = 1;
    return H5Screate(H5S_SCALAR);
  }
  hsize_t dims[3] = {0, 0, 0};
  n_elements = 1;
  for (int k = 0; k < rank; ++k) {
    // Limits each dimension by what the earlier ones left. After 512 the room is 4096 / 512 = 8,
    // and after 512 x 8 it is 1. A zero dimension keeps the product at 0, and the inner `max` then
    // avoids a division by zero.
    const std::size_t room = std::max<std::size_t>(1, max_elements / std::max<std::size_t>(1, n_elements));
    dims[k] = input.ConsumeIntegralInRange<hsize_t>(0, std::min<std::size_t>(room, 512));
    n_elements *= dims[k];
  }
  return H5Screate_simple(rank, dims, nullptr);
}

/// `n` values of `type` from the input, in memory layout.
struct Values {
  std::vector<unsigned char> bytes;
  std::vector<std::string> strings;
  // Point into `strings`, so that vector must not change once these are set, and a copy of the
  // struct would still point at the original's text.
  std::vector<const char*> pointers;
  const void* data() const {
    return pointers.empty() ? static_cast<const void*>(bytes.data()) : pointers.data();
  }
};

Values fuzzed_values(FuzzedDataProvider& input, hid_t type, std::size_t n) {
  Values values;
  // In memory a variable-length string is a `char*` that HDF5 follows when writing, so these
  // values must be real pointers and never raw input bytes.
  if (H5Tis_variable_str(type) > 0) {
    for (std::size_t k = 0; k < n; ++k) values.strings.push_back(input.ConsumeRandomLengthString(64));
    // Done after all strings are stored: a growing vector moves its strings, which can invalidate
    // earlier `c_str()` results.
    for (const auto& s : values.strings) values.pointers.push_back(s.c_str());
    if (values.pointers.empty()) values.pointers.push_back("");
    return values;
  }
  const std::size_t size = H5Tget_size(type) * std::max<std::size_t>(n, 1);
  values.bytes = input.ConsumeBytes<unsigned char>(size);
  // `ConsumeBytes` returns less when the input runs short. Ten doubles with 30 bytes left get 50
  // zero bytes, so HDF5 does not read past the buffer.
  values.bytes.resize(size, 0);
  return values;
}

/// Rewrites the column at `path` with another first dimension, keeping its
/// type and the old values' bytes where they fit.
void resize_column(FuzzedDataProvider& input, hid_t file, const std::string& path) {
  hsize_t dims[3] = {0, 0, 0};
  int rank = 0;
  std::vector<unsigned char> buffer;
  std::size_t n = 1;
  H5Id type;
  {
    const H5Id set(H5Dopen2(file, path.c_str(), H5P_DEFAULT));
    if (!set.valid()) return;
    const H5Id old_space(H5Dget_space(set.get()));
    rank = H5Sget_simple_extent_ndims(old_space.get());
    // A scalar has no first dimension to change, and `dims` has room for three.
    if (rank <= 0 || rank > 3) return;
    H5Sget_simple_extent_dims(old_space.get(), dims, nullptr);
    // A column of 5 rows becomes 0 to 12 rows, an empty one 0 to 2.
    dims[0] = input.ConsumeIntegralInRange<hsize_t>(0, 2 * dims[0] + 2);
    for (int k = 0; k < rank; ++k) n *= dims[k];
    const H5Id set_type(H5Dget_type(set.get()));
    // Returning here leaves the column as it was, since nothing is deleted yet. Variable-length
    // data is skipped because its bytes in memory are pointers, not content.
    if (n > max_elements || H5Tis_variable_str(set_type.get()) > 0 ||
        H5Tdetect_class(set_type.get(), H5T_VLEN) > 0)
      return;
    buffer.assign(std::max<std::size_t>(H5Tget_size(set_type.get()) * n, 1), 0);
    const hssize_t old_n = H5Sget_simple_extent_npoints(old_space.get());
    // `H5S_ALL` reads the whole old column, so the buffer must hold all of it. Growing from 5 to 8
    // rows keeps five and adds three of zeros; shrinking to 3 skips the read and writes zeros
    // only.
    if (old_n > 0 && static_cast<std::size_t>(old_n) <= n)
      H5Dread(set.get(), set_type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    // A copy, because `set_type` closes at the end of this block while the type is needed to
    // create the new column.
    type.reset(H5Tcopy(set_type.get()));
  }
  const H5Id parent(H5Oopen(file, parent_of(path).c_str(), H5P_DEFAULT));
  if (!parent.valid()) return;
  const std::string name = base_of(path);
  H5Ldelete(parent.get(), name.c_str(), H5P_DEFAULT);
  const H5Id space(H5Screate_simple(rank, dims, nullptr));
  const H5Id created(H5Dcreate2(parent.get(), name.c_str(), type.get(), space.get(), H5P_DEFAULT,
                                H5P_DEFAULT, H5P_DEFAULT));
  if (created.valid() && n > 0)
    H5Dwrite(created.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
}

}  // namespace

H5Id::~H5Id() { reset(); }

// Takes ownership of `id` and closes the one held before. Do not pass the id already held: it
// would be closed and then kept.
void H5Id::reset(hid_t id) {
  close();
  id_ = id;
}

// HDF5 has a close call per kind of object, so the kind is asked of the library. A negative id
// means nothing is held, and an id that is no longer valid falls to the default. `id_` itself is
// left for `reset` to overwrite.
void H5Id::close() {
  if (id_ < 0) return;
  switch (H5Iget_type(id_)) {
    case H5I_FILE: H5Fclose(id_); break;
    case H5I_GROUP: H5Gclose(id_); break;
    case H5I_DATASET: H5Dclose(id_); break;
    case H5I_DATASPACE: H5Sclose(id_); break;
    case H5I_DATATYPE: H5Tclose(id_); break;
    case H5I_ATTR: H5Aclose(id_); break;
    case H5I_GENPROP_LST: H5Pclose(id_); break;
    default: break;
  }
}

hid_t open_image(const std::vector<char>& image) {
  if (image.empty()) throw std::runtime_error("empty file image");
  // With flags 0 the file is read-only and the library works on its own copy, so `image` may be
  // freed while the file is open, and the `const_cast` leads to no write.
  const hid_t file = H5LTopen_file_image(const_cast<char*>(image.data()), image.size(), 0);
  if (file < 0) throw std::runtime_error("not an HDF5 file image");
  return file;
}

// The writable file is also a copy, so edits do not reach `image`; a shared template stays intact
// for the next input. The caller gets the changed bytes from `image_of`.
hid_t open_image_writable(const std::vector<char>& image) {
  const hid_t file =
      H5LTopen_file_image(const_cast<char*>(image.data()), image.size(), H5LT_FILE_IMAGE_OPEN_RW);
  if (file < 0) throw std::runtime_error("not an HDF5 file image");
  return file;
}

std::vector<char> image_of(hid_t file) {
  // Changes still in the library's caches would be absent from the image without this flush.
  H5Fflush(file, H5F_SCOPE_GLOBAL);
  // Without a buffer the call only reports the size; the second call must then fill exactly that
  // many bytes.
  const ssize_t size = H5Fget_file_image(file, nullptr, 0);
  if (size <= 0) throw std::runtime_error("no file image");
  std::vector<char> image(static_cast<std::size_t>(size));
  if (H5Fget_file_image(file, image.data(), image.size()) != size)
    throw std::runtime_error("no file image");
  return image;
}

hid_t new_memory_file() {
  static std::atomic<unsigned> counter{0};
  const H5Id access(H5Pcreate(H5P_FILE_ACCESS));
  // The memory driver grows the file in steps of 65536 bytes, and the final 0 turns off the
  // backing store, so nothing reaches the disk. The counter in the name keeps files open at the
  // same time apart.
  H5Pset_fapl_core(access.get(), 1 << 16, 0);
  const std::string name = "kest-fuzz-" + std::to_string(counter++) + ".h5";
  const hid_t file = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get());
  if (file < 0) throw std::runtime_error("cannot create a file in memory");
  return file;
}

// Each case returns a new type the caller has to close. The predefined types are copied because
// the library's own may not be closed.
hid_t fuzzed_type(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return H5Tcopy(H5T_NATIVE_INT8);
    case 1: return H5Tcopy(H5T_NATIVE_UINT8);
    case 2: return H5Tcopy(H5T_NATIVE_INT16);
    case 3: return H5Tcopy(H5T_NATIVE_UINT16);
    case 4: return H5Tcopy(H5T_NATIVE_INT32);
    case 5: return H5Tcopy(H5T_NATIVE_UINT32);
    case 6: return H5Tcopy(H5T_NATIVE_INT64);
    case 7: return H5Tcopy(H5T_NATIVE_UINT64);
    case 8: return H5Tcopy(H5T_NATIVE_FLOAT);
    case 9: return H5Tcopy(H5T_NATIVE_DOUBLE);
    case 10: return H5Tcopy(H5T_STD_I32BE);
    case 11: return H5Tcopy(H5T_IEEE_F64BE);
    case 12: {
      const hid_t type = H5Tcopy(H5T_C_S1);
      H5Tset_size(type, input.ConsumeIntegralInRange<std::size_t>(1, 40));
      return type;
    }
    case 13: {
      const hid_t type = H5Tcopy(H5T_C_S1);
      H5Tset_size(type, H5T_VARIABLE);
      return type;
    }
    case 14: {
      const hid_t type = H5Tenum_create(H5T_NATIVE_INT);
      for (int v = 0; v < 2; ++v) H5Tenum_insert(type, v == 0 ? "FALSE" : "TRUE", &v);
      return type;
    }
    default: {
      // Packed: a 4-byte integer at offset 0 and an 8-byte double at offset 4 make 12 bytes,
      // without the padding a C++ struct would usually have.
      const hid_t type = H5Tcreate(H5T_COMPOUND, 12);
      H5Tinsert(type, "a", 0, H5T_NATIVE_INT);
      H5Tinsert(type, "b", 4, H5T_NATIVE_DOUBLE);
      return type;
    }
  }
}

void write_fuzzed_dataset(FuzzedDataProvider& input, hid_t parent, const std::string& name) {
  // Creation fails on a name in use, so the old link goes first. If that name belongs to a group,
  // the group's members go with it.
  if (H5Lexists(parent, name.c_str(), H5P_DEFAULT) > 0) H5Ldelete(parent, name.c_str(), H5P_DEFAULT);
  const H5Id type(fuzzed_type(input));
  std::size_t n = 0;
  const H5Id space(fuzzed_space(input, n));
  const H5Id create(H5Pcreate(H5P_DATASET_CREATE));
  // Some columns compressed: the stored size then says nothing of the count.
  const int rank = H5Sget_simple_extent_ndims(space.get());
  // Compression needs chunks, and a chunk needs at least one dimension and no zero extent. The
  // whole dataset becomes a single chunk.
  if (rank > 0 && n > 0 && input.ConsumeBool()) {
    hsize_t dims[3];
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    H5Pset_chunk(create.get(), rank, dims);
    H5Pset_deflate(create.get(), 1);
  }
  const H5Id set(H5Dcreate2(parent, name.c_str(), type.get(), space.get(), H5P_DEFAULT,
                            create.get(), H5P_DEFAULT));
  if (!set.valid() || n == 0) return;
  const Values values = fuzzed_values(input, type.get(), n);
  // The dataset's own type also serves as the memory type, so the bytes are stored without
  // conversion and any bit pattern can reach the file.
  H5Dwrite(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
}

void write_fuzzed_attribute(FuzzedDataProvider& input, hid_t object, const std::string& name) {
  if (H5Aexists(object, name.c_str()) > 0) H5Adelete(object, name.c_str());
  const H5Id type(fuzzed_type(input));
  std::size_t n = 0;
  const H5Id space(fuzzed_space(input, n));
  const H5Id attribute(
      H5Acreate2(object, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
  // The old attribute is already deleted, so a refused creation leaves the object without one of
  // this name.
  if (!attribute.valid() || n == 0) return;
  const Values values = fuzzed_values(input, type.get(), n);
  H5Awrite(attribute.get(), type.get(), values.data());
}

// Applies up to `max_edits` random edits in place. An edit that finds nothing to work on is
// skipped but still counts. The loop ends once the input is used up, because every later draw
// would return its minimum and repeat the same choice.
void edit_file(FuzzedDataProvider& input, hid_t file, int max_edits) {
  const int n_edits = input.ConsumeIntegralInRange<int>(0, max_edits);
  for (int e = 0; e < n_edits && input.remaining_bytes() > 0; ++e) {
    // Listed anew: an edit may remove what an earlier one listed.
    const Objects objects = objects_of(file);
    const int kind = input.ConsumeIntegralInRange<int>(0, 5);
    if ((kind <= 1 || kind == 5) && objects.datasets.empty()) continue;
    if (kind == 0) {  // a column of another type, shape or content
      const std::string& path = pick(input, objects.datasets);
      const H5Id parent(H5Oopen(file, parent_of(path).c_str(), H5P_DEFAULT));
      if (parent.valid()) write_fuzzed_dataset(input, parent.get(), base_of(path));
    } else if (kind == 1) {  // a column gone
      H5Ldelete(file, pick(input, objects.datasets).c_str(), H5P_DEFAULT);
    } else if (kind == 2 && !objects.names.empty()) {  // a member a group should not have
      // The new member's name comes from anywhere in the file, so a name the readers know can turn
      // up in the wrong group or replace a member there.
      const std::string& group = input.ConsumeBool() || objects.groups.empty()
                                     ? std::string(".")
                                     : pick(input, objects.groups);
      const H5Id parent(H5Oopen(file, group.c_str(), H5P_DEFAULT));
      if (parent.valid()) write_fuzzed_dataset(input, parent.get(), pick(input, objects.names));
    } else if (kind == 3 && !objects.groups.empty()) {  // a group emptied
      const std::string& group = pick(input, objects.groups);
      // The root has no link that could be deleted.
      if (group == ".") continue;
      H5Ldelete(file, group.c_str(), H5P_DEFAULT);
      H5Gclose(H5Gcreate2(file, group.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    } else if (kind == 4) {  // an attribute of any type on any object
      std::vector<std::string> paths = objects.groups;
      paths.insert(paths.end(), objects.datasets.begin(), objects.datasets.end());
      // Adding the root keeps the list non-empty for `pick`, even when the listing found nothing.
      paths.push_back(".");
      const H5Id object(H5Oopen(file, pick(input, paths).c_str(), H5P_DEFAULT));
      if (!object.valid()) continue;
      std::vector<std::string> names;
      const int n_attributes = H5Aget_num_attrs(object.get());
      for (int a = 0; a < n_attributes; ++a) {
        char name[256] = {};
        H5Aget_name_by_idx(object.get(), ".", H5_INDEX_NAME, H5_ITER_NATIVE, a, name, sizeof name,
                           H5P_DEFAULT);
        names.emplace_back(name);
      }
      // The random name allows a new attribute on an object that has none and keeps `names`
      // non-empty. It may itself be empty, in which case the edit is dropped.
      names.push_back(input.ConsumeRandomLengthString(24));
      const std::string name = pick(input, names);
      if (name.empty()) continue;
      // Deleting a name that does not exist fails without effect.
      if (input.ConsumeBool())
        H5Adelete(object.get(), name.c_str());
      else
        write_fuzzed_attribute(input, object.get(), name);
    } else if (kind == 5) {  // a column shortened or lengthened, its type kept
      resize_column(input, file, pick(input, objects.datasets));
    }
  }
}

}  // namespace kest_fuzz
