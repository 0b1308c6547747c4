#include "vexa/cpp/kest/vexa/result_alignment.hpp"

namespace kest::vexa::alignment_detail {

void raise_unpaired(const std::string& input_name, std::size_t position,
                    const std::vector<std::uint32_t>& scope_labels,
                    const std::vector<std::uint32_t>& archive_labels) {
  auto label = [&](const std::vector<std::uint32_t>& labels) {
    return position < labels.size() ? std::to_string(labels[position]) : std::string("none");
  };
  orvo::raise_assertion_error(input_name + ": element data at position " +
                                  std::to_string(position) + " does not pair with the scope: " +
                                  "scope label " + label(scope_labels) + ", archive label " +
                                  label(archive_labels) + ".",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__,
                              "archive labels pair with the scope labels");
}

}  // namespace kest::vexa::alignment_detail
