#include "orvo/io/h5/nodes.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The kind of object behind a link, or nothing for a missing or dangling one.
// Probes that may fail (a dangling soft link) must not print.
std::optional<H5O_type_t> member_type(hid_t location, const std::string& member) {
  std::optional<H5O_type_t> type;
  H5E_BEGIN_TRY {
    if (H5Lexists(location, member.c_str(), H5P_DEFAULT) > 0 &&
        H5Oexists_by_name(location, member.c_str(), H5P_DEFAULT) > 0) {
      H5O_info_t info;
      if (H5Oget_info_by_name2(location, member.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) >= 0)
        type = info.type;
    }
  }
  H5E_END_TRY;
  return type;
}

bool is_open_location(hid_t id) {
  if (id < 0 || H5Iis_valid(id) <= 0) return false;
  const H5I_type_t kind = H5Iget_type(id);
  return kind == H5I_GROUP || kind == H5I_FILE;
}

// An identifier this file opened and must close. The walk works on plain
// identifiers: copying an `H5::H5File` as an `H5::Group` would lose the
// file's identifier, which the file keeps apart from its group base.
class OwnedId {
public:
  explicit OwnedId(hid_t id) : id_(id) {}
  ~OwnedId() {
    if (id_ >= 0) H5Oclose(id_);
  }
  OwnedId(const OwnedId&) = delete;
  OwnedId& operator=(const OwnedId&) = delete;
  hid_t get() const { return id_; }
  void reset(hid_t id) {
    if (id_ >= 0) H5Oclose(id_);
    id_ = id;
  }

private:
  hid_t id_;
};

// Opens the object at `path` below `parent` when it exists and is of
// `wanted` type; a negative identifier otherwise.
hid_t open_member(const H5::Group& parent, const std::string& path, H5O_type_t wanted) {
  const auto parts = split_path(path);
  const bool absolute = !path.empty() && path.front() == '/';
  if (!is_open_location(parent.getId())) return -1;
  if (parts.empty()) {
    return absolute && wanted == H5O_TYPE_GROUP ? H5Gopen2(parent.getId(), "/", H5P_DEFAULT)
                                                : -1;
  }
  OwnedId current(H5Gopen2(parent.getId(), absolute ? "/" : ".", H5P_DEFAULT));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (member_type(current.get(), parts[i]) != H5O_TYPE_GROUP) return -1;
    current.reset(H5Gopen2(current.get(), parts[i].c_str(), H5P_DEFAULT));
  }
  if (member_type(current.get(), parts.back()) != wanted) return -1;
  return wanted == H5O_TYPE_GROUP ? H5Gopen2(current.get(), parts.back().c_str(), H5P_DEFAULT)
                                  : H5Dopen2(current.get(), parts.back().c_str(), H5P_DEFAULT);
}

}  // namespace

H5::Group get_group(const H5::Group& parent, const std::string& path, bool& found,
                    bool /*required*/) {
  const OwnedId id(open_member(parent, path, H5O_TYPE_GROUP));
  found = id.get() >= 0;
  // The wrapper takes its own reference; `id` drops ours.
  return found ? H5::Group(id.get()) : H5::Group();
}

H5::DataSet get_dataset(const H5::Group& parent, const std::string& path, bool& found,
                        bool /*required*/) {
  const OwnedId id(open_member(parent, path, H5O_TYPE_DATASET));
  found = id.get() >= 0;
  return found ? H5::DataSet(id.get()) : H5::DataSet();
}

std::string get_object_name_by_index(const H5::Group& group, hsize_t index) {
  H5G_info_t info;
  if (H5Gget_info(group.getId(), &info) < 0)
    ORVO_RUNTIME_ERROR("get_object_name_by_index: cannot list the members of a group");
  if (index >= info.nlinks) {
    ORVO_RUNTIME_ERROR("get_object_name_by_index: index " + std::to_string(index) +
                       " is out of range for group " + group.getObjName() + " with " +
                       std::to_string(info.nlinks) + " members");
  }
  const ssize_t length = H5Lget_name_by_idx(group.getId(), ".", H5_INDEX_NAME, H5_ITER_INC,
                                            index, nullptr, 0, H5P_DEFAULT);
  if (length < 0) ORVO_RUNTIME_ERROR("get_object_name_by_index: cannot read member name");
  std::string name(static_cast<std::size_t>(length) + 1, '\0');
  H5Lget_name_by_idx(group.getId(), ".", H5_INDEX_NAME, H5_ITER_INC, index, name.data(),
                     name.size(), H5P_DEFAULT);
  name.resize(static_cast<std::size_t>(length));
  return name;
}

}  // namespace orvo::io::h5
