#pragma once
/// Reading the JSON failure criteria definition of a composite-failure
/// request: the text into a property tree, and one criterion's keys at
/// "criteria.<criterion>.<key>" with their defaults.
///
/// Values come from the JSON reader as text. A key that is absent, or whose
/// text does not read as the key's type, gives the default without a
/// message; nothing is range-checked here.

#include <boost/property_tree/ptree_fwd.hpp>
#include <string>

namespace kest::vexa {

/// The JSON text as a property tree; a text that is not JSON raises the
/// reader's error (a `std::runtime_error`).
boost::property_tree::ptree read_failure_criteria_definition(const std::string& json);

/// The tree as indented JSON text, for the configuration log.
std::string failure_criteria_definition_text(const boost::property_tree::ptree& tree);

/// The keys of one criterion of a definition; reads only, keeps a reference
/// to the tree.
class CriterionKeys {
public:
  CriterionKeys(const boost::property_tree::ptree& tree, const std::string& criterion);

  /// "true", "false", "1" or "0"; any other text gives `fallback`.
  bool flag(const std::string& key, bool fallback) const;
  /// A whole decimal number ("3"; "3.0" is not one).
  int integer(const std::string& key, int fallback) const;
  /// A finite decimal number.
  double number(const std::string& key, double fallback) const;
  /// The criterion's "active" switch (false when absent).
  bool active() const { return flag("active", false); }

private:
  const std::string* text(const std::string& key) const;

  const boost::property_tree::ptree& tree_;
  std::string prefix_;
};

}  // namespace kest::vexa
