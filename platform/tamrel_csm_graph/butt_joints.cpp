#include <cmath>
#include <limits>

#include "extrusion_settings.hpp"

namespace tamrel::csm::solid_model::settings {

MergedJoint merge_joint(const std::vector<double>& master, const std::vector<double>& slave, double tolerance,
                        bool drop_hanging) {
  double master_total = 0.0, slave_total = 0.0;
  for (const double t : master) master_total += t;
  for (const double t : slave) slave_total += t;
  // The slave side is stretched to the master's total; a side without
  // thickness keeps its own.
  const double scale = master_total > 0.0 && slave_total > 0.0 ? master_total / slave_total : 1.0;

  MergedJoint out;
  out.levels.push_back(0.0);
  std::vector<char> common{1};
  out.master_top.assign(master.size(), 0);
  out.slave_top.assign(slave.size(), 0);
  std::size_t i = 0, j = 0;
  double m_sum = 0.0, s_sum = 0.0;
  std::uint32_t m_last = 0, s_last = 0;
  // Layers of no thickness end at their side's current level.
  const auto skip = [&] {
    while (i < master.size() && !(master[i] > 0.0)) out.master_top[i++] = m_last;
    while (j < slave.size() && !(slave[j] > 0.0)) out.slave_top[j++] = s_last;
  };
  skip();
  while (i < master.size() && j < slave.size()) {
    const double m = m_sum + master[i];
    const double s = scale * (s_sum + slave[j]);
    const auto at = static_cast<std::uint32_t>(out.levels.size());
    if (std::abs(m - s) < tolerance) {
      out.levels.push_back(m);
      common.push_back(1);
      out.master_top[i] = out.slave_top[j] = m_last = s_last = at;
      m_sum += master[i++];
      s_sum += slave[j++];
    } else if (m < s + tolerance) {
      out.levels.push_back(m);
      common.push_back(0);
      out.master_top[i] = m_last = at;
      m_sum += master[i++];
    } else {
      out.levels.push_back(s);
      common.push_back(0);
      out.slave_top[j] = s_last = at;
      s_sum += slave[j++];
    }
    skip();
  }
  // Rounding may leave the last entries of one side: they end on the top.
  const auto top = static_cast<std::uint32_t>(out.levels.size() - 1);
  common.back() = 1;
  for (; i < master.size(); ++i) out.master_top[i] = top;
  for (; j < slave.size(); ++j) out.slave_top[j] = top;
  if (!drop_hanging) return out;

  // Each one-sided level goes to the nearest common one, the lower on a
  // tie; the common levels are renumbered.
  std::vector<std::uint32_t> to(out.levels.size());
  std::vector<double> kept;
  std::vector<std::uint32_t> common_index(out.levels.size(), 0);
  for (std::size_t k = 0; k < out.levels.size(); ++k)
    if (common[k]) {
      common_index[k] = static_cast<std::uint32_t>(kept.size());
      kept.push_back(out.levels[k]);
    }
  for (std::size_t k = 0; k < out.levels.size(); ++k) {
    if (common[k]) {
      to[k] = common_index[k];
      continue;
    }
    std::size_t below = k, above = k;
    while (!common[below]) --below;  // level 0 is common
    while (!common[above]) ++above;  // so is the top
    const double down = out.levels[k] - out.levels[below], up = out.levels[above] - out.levels[k];
    to[k] = common_index[up < down ? above : below];
  }
  for (auto& t : out.master_top) t = to[t];
  for (auto& t : out.slave_top) t = to[t];
  out.levels = std::move(kept);
  return out;
}

}  // namespace tamrel::csm::solid_model::settings
