#include "tamrel/csm/look_up_table.hpp"

#include <algorithm>

namespace tamrel::csm {

void LookUpTable1D::column(const std::string& name, const std::vector<double>& values) {
  columns_[name] = values;
  status_changed(true);
}

std::vector<double> LookUpTable1D::column(const std::string& name) const {
  const auto it = columns_.find(name);
  return it == columns_.end() ? std::vector<double>() : it->second;
}

std::vector<std::pair<double, double>> LookUpTable1D::sorted_table_data(
    const std::string& column_name) const {
  std::vector<std::pair<double, double>> data;
  const auto locations = columns_.find("Location");
  const auto values = columns_.find(column_name);
  if (locations == columns_.end() || values == columns_.end() ||
      locations->second.size() != values->second.size())
    return data;
  for (std::size_t i = 0; i < values->second.size(); ++i)
    data.emplace_back(locations->second[i], values->second[i]);
  std::stable_sort(data.begin(), data.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return data;
}

}  // namespace tamrel::csm
