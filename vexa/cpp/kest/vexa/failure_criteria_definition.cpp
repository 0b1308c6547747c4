/*
 * Converts a failure criteria text to a property tree and back, and reads typed values of one
 * criterion from it. The typed readers fetch their text through one lookup and return the caller's
 * fallback when it is missing or unusable. The tree must outlive the reader object, which refers
 * to it.
 */
#include "vexa/cpp/kest/vexa/failure_criteria_definition.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <charconv>
#include <cmath>
#include <sstream>

namespace kest::vexa {

boost::property_tree::ptree read_failure_criteria_definition(const std::string& json) {
  boost::property_tree::ptree tree;
  std::istringstream in(json);
  boost::property_tree::read_json(in, tree);
  return tree;
}

std::string failure_criteria_definition_text(const boost::property_tree::ptree& tree) {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, true);
  return out.str();
}

namespace {

/// True when the whole of `text` is one number of type T.
template <typename T>
bool read_whole(const std::string& text, T& result) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, result);
  // from_chars stops at the first character that does not fit, so the end test rejects "3.0" as an
  // int: it stops at the dot. A number too large for T sets ec and is rejected too.
  return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

// For criterion "x" and key "active" the path becomes "criteria.x.active".
CriterionKeys::CriterionKeys(const boost::property_tree::ptree& tree, const std::string& criterion)
    : tree_(tree), prefix_("criteria." + criterion + ".") {}

const std::string* CriterionKeys::text(const std::string& key) const {
  // Key names may end in a blank; the path splits on '.' only.
  const auto child = tree_.get_child_optional(boost::property_tree::ptree::path_type(prefix_ + key, '.'));
  if (!child) return nullptr;
  // Points into the tree, so it is valid only while that node exists unchanged.
  return &child->data();
}

bool CriterionKeys::flag(const std::string& key, bool fallback) const {
  const std::string* value = text(key);
  if (value == nullptr) return fallback;
  // The comparison is exact: "True" gives the fallback.
  if (*value == "true" || *value == "1") return true;
  if (*value == "false" || *value == "0") return false;
  return fallback;
}

int CriterionKeys::integer(const std::string& key, int fallback) const {
  const std::string* value = text(key);
  int result = 0;
  return value != nullptr && read_whole(*value, result) ? result : fallback;
}

double CriterionKeys::number(const std::string& key, double fallback) const {
  const std::string* value = text(key);
  double result = 0.0;
  // "inf" and "nan" parse, but are no decimal numbers.
  return value != nullptr && read_whole(*value, result) && std::isfinite(result) ? result
                                                                                  : fallback;
}

}  // namespace kest::vexa
