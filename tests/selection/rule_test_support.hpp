#pragma once
/// Helpers of the selection rule tests.

#include <string>
#include <vector>

namespace kest::selection_test {

/// Selection bits from a row of '0' and '1', in candidate order.
inline std::vector<bool> bits_of(const std::string& row) {
  std::vector<bool> out;
  for (const char c : row) out.push_back(c == '1');
  return out;
}

}  // namespace kest::selection_test
