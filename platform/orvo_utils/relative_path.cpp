#include "orvo/relative_path.hpp"

namespace orvo {

bool as_relative_to(const boost::filesystem::path& path, const boost::filesystem::path& base,
                    boost::filesystem::path& result) {
  result = path;
  if (path.empty() || !path.is_absolute() || !base.is_absolute()) return false;
  if (path.root_path() != base.root_path()) return false;
  // Normal forms first: "/a/b/" and "/a/./b" name the directory "/a/b", and
  // lexically_relative compares element by element.
  boost::filesystem::path normal_base = base.lexically_normal();
  if (normal_base.filename() == ".") normal_base.remove_filename();
  const boost::filesystem::path relative = path.lexically_normal().lexically_relative(normal_base);
  if (relative.empty()) return false;
  result = relative;
  return true;
}

}  // namespace orvo
