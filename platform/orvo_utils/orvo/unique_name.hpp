#pragma once

#include <string>
#include <vector>

namespace orvo {

/// `requested` when no entry of `ids` equals it; otherwise the first of
/// stem + ".1", ".2", ... that is free. A requested text ending in "." and
/// digits counts on from that number: "Draping.1" among {"Draping.1"} gives
/// "Draping.2".
std::string get_unique_name(const std::string& requested, const std::vector<std::string>& ids);

}  // namespace orvo
