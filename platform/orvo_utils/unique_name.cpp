/*
 * Collects the taken names in a hash set, splits a trailing number off a taken request, then
 * counts upward until a candidate is free.
 */
#include "orvo/unique_name.hpp"

#include <cctype>
#include <limits>
#include <unordered_set>

namespace orvo {

std::string get_unique_name(const std::string& requested, const std::vector<std::string>& ids) {
  const std::unordered_set<std::string> taken(ids.begin(), ids.end());
  if (taken.count(requested) == 0) return requested;

  std::string stem = requested;
  unsigned long long counter = 0;
  const auto dot = requested.rfind('.');
  // At most 18 digits, so that neither stoull nor the counting can overflow; a longer tail stays
  // in the stem. A bare final dot does too: a taken "a." gives "a..1".
  if (dot != std::string::npos && dot + 1 < requested.size() && requested.size() - dot - 1 <= 18) {
    bool digits = true;
    for (std::size_t i = dot + 1; i < requested.size(); ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(requested[i]));
    if (digits) {
      stem = requested.substr(0, dot);
      counter = std::stoull(requested.substr(dot + 1));
    }
  }
  for (;;) {
    ++counter;
    std::string candidate = stem + "." + std::to_string(counter);
    if (taken.count(candidate) == 0) return candidate;
  }
}

}  // namespace orvo
