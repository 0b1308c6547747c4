#pragma once
/// Solutions (the results of one solver run) and envelopes over several.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

// The result vectors of a solution, as the result import fills them.
/// Per node object index: three translations and three rotations.
using NodalSolution = std::vector<orvo::linalg::Vector6>;
/// One post-processing record per element object index.
using PostProcRecords = std::vector<LayeredPostProcEntity>;
/// Per element object index, per layer: the temperatures of the layer.
using ElementTemperatures = std::vector<std::vector<std::vector<double>>>;
/// Per element object index, per layer, per point: eight damage values.
using ProgressiveDamage = std::vector<std::vector<std::vector<orvo::linalg::Vector8>>>;
/// Per element object index: the element's force results.
using ElementForces = std::vector<std::vector<double>>;

class Solution : public tamrel::NamedEntity<entity_base, Solution> {
public:
  explicit Solution(const std::string& name = "Solution")
      : tamrel::NamedEntity<entity_base, Solution>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::SOLUTION; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SOLUTION; }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  /// Result set number of the solver run. Another number makes the loaded
  /// result set stale, so the next plot update loads again.
  int set() const { return set_; }
  void set(int v) {
    if (v != set_) solution_set_uptodate_ = false;
    detail::store(*this, set_, v);
  }
  /// The loaded result set belongs to the current settings.
  bool solution_set_uptodate() const { return solution_set_uptodate_; }
  void solution_set_uptodate(bool v) { detail::store(*this, solution_set_uptodate_, v); }
  /// Solver subcase: (given, number).
  std::pair<bool, int> subcase() const { return subcase_; }
  void subcase(const std::pair<bool, int>& v) { detail::store(*this, subcase_, v); }
  /// Load factor: (given, factor).
  std::pair<bool, double> load_factor() const { return load_factor_; }
  void load_factor(const std::pair<bool, double>& v) { detail::store(*this, load_factor_, v); }
  /// Assembly renumbering files applied when the results are read.
  std::vector<boost::filesystem::path> renumbering_mapping_paths() const {
    return renumbering_mapping_paths_;
  }
  void renumbering_mapping_paths(const std::vector<boost::filesystem::path>& v) {
    detail::store(*this, renumbering_mapping_paths_, v);
  }
  /// Principal values from averaged components rather than averaged
  /// principal values.
  bool use_averaged_components_for_principals() const {
    return use_averaged_components_for_principals_;
  }
  void use_averaged_components_for_principals(bool v) {
    detail::store(*this, use_averaged_components_for_principals_, v);
  }
  /// Empties the five result containers; settings and flags stay.
  void clear() {
    postproc_vec.clear();
    nodal_solution_vec.clear();
    element_temperatures.clear();
    element_forces.clear();
    pdmg.clear();
  }
  /// Keeps the write time of `path` as the time of the loaded data; 0 when
  /// the file cannot be asked (missing, no access).
  void set_cached_file_mtime();
  std::time_t cached_file_mtime() const { return cached_file_mtime_; }
  /// The solver result file.
  boost::filesystem::path path() const { return path_; }
  void path(const boost::filesystem::path& v) { detail::store(*this, path_, v); }
  /// A second result file; empty when the solution has none.
  boost::filesystem::path path2() const { return path2_; }
  void path2(const boost::filesystem::path& v) { detail::store(*this, path2_, v); }
  /// Result format of `path`, stored as given.
  std::string format() const { return format_; }
  void format(const std::string& v) { detail::store(*this, format_, v); }
  bool use_tamrel_to_compute_pp_results() const { return use_tamrel_to_compute_pp_results_; }
  void use_tamrel_to_compute_pp_results(bool v) {
    detail::store(*this, use_tamrel_to_compute_pp_results_, v);
  }
  bool recompute_iss_of_solids() const { return recompute_iss_of_solids_; }
  void recompute_iss_of_solids(bool v) { detail::store(*this, recompute_iss_of_solids_, v); }
  bool use_solid_results() const { return use_solid_results_; }
  void use_solid_results(bool v) { detail::store(*this, use_solid_results_, v); }
  bool read_stresses_strains() const { return read_stresses_strains_; }
  void read_stresses_strains(bool v) { detail::store(*this, read_stresses_strains_, v); }
  std::string ext_id() const { return ext_id_; }
  void ext_id(const std::string& v) { detail::store(*this, ext_id_, v); }

  bool has_element_temperatures() const { return has_element_temperatures_; }
  void has_element_temperatures(bool v) { detail::store(*this, has_element_temperatures_, v); }
  bool has_progressive_damage() const { return has_progressive_damage_; }
  void has_progressive_damage(bool v) { detail::store(*this, has_progressive_damage_, v); }
  /// The finite-element results match the model.
  bool fem_uptodate() const { return fem_uptodate_; }
  void fem_uptodate(bool v) { detail::store(*this, fem_uptodate_, v); }
  /// The post-processing results match the model.
  bool post_uptodate() const { return post_uptodate_; }
  void post_uptodate(bool v) { detail::store(*this, post_uptodate_, v); }

  // Result data, indexed by the object index of the element or node. Plain
  // members: the post-processing writes them in place, record by record,
  // from several threads.

  /// One post-processing record per element object index.
  PostProcRecords postproc_vec;
  /// Per node object index: three translations and three rotations.
  NodalSolution nodal_solution_vec;
  /// Per element object index, per layer: the temperatures of the layer
  /// (empty: none known; one value: uniform; else per point, or per corner
  /// node and through-thickness position).
  ElementTemperatures element_temperatures;
  /// Per element object index: the element's force results (the first two
  /// are its transverse shear forces).
  ElementForces element_forces;
  bool has_element_forces() const { return !element_forces.empty(); }
  /// The temperature rows of an element; empty for an index without any.
  const std::vector<std::vector<double>>& temperatures_of(std::uint32_t obj_index) const {
    static const std::vector<std::vector<double>> none;
    return obj_index < element_temperatures.size() ? element_temperatures[obj_index] : none;
  }
  /// Progressive damage: per element object index, per layer, per point.
  ProgressiveDamage pdmg;
  /// Sizes the damage entry of one element to `num_layers` layers of
  /// `num_points` zero vectors, growing the table to reach `obj_index`.
  void size_pdmg(std::uint32_t obj_index, std::size_t num_layers, std::size_t num_points) {
    if (pdmg.size() <= obj_index) pdmg.resize(static_cast<std::size_t>(obj_index) + 1);
    pdmg[obj_index].assign(num_layers,
                           std::vector<orvo::linalg::Vector8>(num_points, orvo::linalg::Vector8::Zero()));
  }

private:
  bool has_element_temperatures_ = false;
  bool has_progressive_damage_ = false;
  bool fem_uptodate_ = false;
  bool post_uptodate_ = false;
  int set_ = 1;
  bool solution_set_uptodate_ = false;
  std::pair<bool, int> subcase_{false, 0};
  std::pair<bool, double> load_factor_{false, 0.0};
  std::vector<boost::filesystem::path> renumbering_mapping_paths_;
  bool use_averaged_components_for_principals_ = true;
  std::time_t cached_file_mtime_ = 0;
  boost::filesystem::path path_;
  boost::filesystem::path path2_;
  std::string format_;
  bool use_tamrel_to_compute_pp_results_ = false;
  bool recompute_iss_of_solids_ = false;
  bool use_solid_results_ = false;
  bool read_stresses_strains_ = false;
  std::string ext_id_;
};

class EnvelopeSolution : public tamrel::NamedEntity<entity_base, EnvelopeSolution> {
public:
  explicit EnvelopeSolution(const std::string& name = "EnvelopeSolution")
      : tamrel::NamedEntity<entity_base, EnvelopeSolution>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ENVELOPE_SOLUTION; }
  static constexpr bool is(entity_base::id_type id) {
    return id == entity_base::ENVELOPE_SOLUTION;
  }
  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool envelope_solution_uptodate() const { return envelope_solution_uptodate_; }
  void envelope_solution_uptodate(bool v) { detail::store(*this, envelope_solution_uptodate_, v); }

private:
  bool envelope_solution_uptodate_ = false;
};

}  // namespace tamrel::csm
