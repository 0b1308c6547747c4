/*
 * Stores what a plot shows: its display settings, the elements and nodes in scope, and for contour
 * plots the computed values with their range. PlotData carries the part common to all plots,
 * ContourData adds scalar values by element or by ply, and VectorData only marks a family.
 * ResultData ties a family to one type id and fills in the default quantity at construction, so
 * the concrete classes add little beyond a default name. Values are computed elsewhere and handed
 * in; eval_minmax() has to follow, since setting values leaves the range alone.
 */
#pragma once
/// Plots and result data: the families and the result classes of the model.

#include <boost/tuple/tuple.hpp>
#include <boost/unordered_map.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/src/csm/name_table.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

// Settings go through detail::store, whereas the scope, the displacements and the initial quantity
// are assigned directly.
class PlotData : public tamrel::NamedEntity<entity_base, PlotData> {
public:
  explicit PlotData(const std::string& name)
      : tamrel::NamedEntity<entity_base, PlotData>(name, "", true) {}
  // Covers both families below plus 1031, which neither of them accepts. The gaps at 1015, 1025,
  // 1028 and 1030 are deliberate parts of the test, so a new plot id must be added here and in its
  // family's own test.
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 1010 && id <= 1014) || (id >= 1016 && id <= 1024) || id == 1026 ||
           id == 1027 || id == 1029 || id == 1031;
  }
  static entity_type_set types();
  // Virtual so that deleting a result through a PlotData pointer also frees the vectors and maps
  // of the derived class.
  virtual ~PlotData() = default;

  bool active() const { return get_active(); }
  /// Virtual so that a result class can follow its plot being switched.
  virtual void active(bool v) {
    // An override has to keep both steps, or call this version, since the base state and the
    // status notification are handled nowhere else in the class. The state is stored first so that
    // the notification finds the new value.
    set_active(v);
    status_changed(true);
  }
  bool locked() const { return locked_; }
  void locked(bool v) { detail::store(*this, locked_, v); }
  bool show_on_solids() const { return show_on_solids_; }
  void show_on_solids(bool v) { detail::store(*this, show_on_solids_, v); }
  /// One value per ply instead of one per element.
  bool ply_wise() const { return ply_wise_; }
  void ply_wise(bool v) { detail::store(*this, ply_wise_, v); }
  /// Result component shown, free text (for example "s1").
  std::string component() const { return component_; }
  void component(const std::string& v) { detail::store(*this, component_, v); }
  /// Position through the ply, free text (for example "bot", "mid", "top").
  std::string spot() const { return spot_; }
  void spot(const std::string& v) { detail::store(*this, spot_, v); }
  bool plot_uptodate() const { return plot_uptodate_; }
  void plot_uptodate(bool v) { detail::store(*this, plot_uptodate_, v); }
  /// The plot shows post-processing results; a pre-processing session skips it.
  bool post_processing_plot() const { return post_processing_plot_; }
  void post_processing_plot(bool v) { detail::store(*this, post_processing_plot_, v); }
  /// The element-wise (or ply-wise) values are computed and kept.
  bool cached_element_wise() const { return cached_element_wise_; }
  void cached_element_wise(bool v) { detail::store(*this, cached_element_wise_, v); }
  bool cached_ply_wise() const { return cached_ply_wise_; }
  void cached_ply_wise(bool v) { detail::store(*this, cached_ply_wise_, v); }
  /// The quantity a query asks for.
  std::string definition_id() const { return definition_id_; }
  void definition_id(const std::string& v) { detail::store(*this, definition_id_, v); }
  std::string eval_position() const { return eval_position_; }
  void eval_position(const std::string& v) { detail::store(*this, eval_position_, v); }
  /// The elements of the current data scope, ascending.
  const std::vector<std::uint64_t>& element_vds() const { return element_vds_; }
  // Copies the list as given, without sorting or checking it, so the caller supplies it in
  // ascending order. The displacements are a separate list and are not adjusted to a new scope.
  void element_vds(const std::vector<std::uint64_t>& v) { element_vds_ = v; }
  // Empties the element list only; displacement_data_ keeps its content.
  void clear_element_vds() { element_vds_.clear(); }
  /// One six-component deformation per node of the scope.
  const std::vector<orvo::linalg::Vector6>& displacement_data() const { return displacement_data_; }
  void displacement_data(const std::vector<orvo::linalg::Vector6>& v) { displacement_data_ = v; }

protected:
  /// The quantity a plot of type `id` shows unless told otherwise.
  static std::string default_quantity(entity_base::id_type id) {
    namespace r = tamrel::names::result_type_names;
    // An id without a case yields an empty string. That holds for VECTOR_DATA_1019, so a
    // DeformationVectorData starts without a quantity until definition_id() sets one.
    switch (id) {
      case entity_base::THICKNESS_DATA: return r::thickness;
      case entity_base::ANGLE_DATA: return r::angles;
      case entity_base::STRAIN_DATA: return r::strain;
      case entity_base::STRESS_DATA: return r::stress;
      case entity_base::TEMPERATURE_DATA: return r::temperature;
      case entity_base::FAILURE_DATA: return r::failure_criteria;
      case entity_base::PROGRESSIVE_DAMAGE_DATA: return r::progressive_damage;
      case entity_base::DEFORMATION_CONTOUR_DATA: return r::deformation;
      case entity_base::SCALAR_FIELD_DATA: return r::scalar_field;
      case entity_base::USER_DEFINED_DATA: return r::user_defined;
      case entity_base::NORMALS_DATA: return r::normals;
      case entity_base::REF_DIRECTIONS_DATA: return r::ref_directions;
      case entity_base::FIBER_DIRECTIONS_DATA: return r::fiber_directions;
      case entity_base::TRANSVERSE_DIRECTIONS_DATA: return r::transverse_directions;
      case entity_base::DRAPED_TRANSVERSE_DIRECTIONS_DATA: return r::draped_transverse_directions;
      case entity_base::DRAPING_DATA: return r::draping;
      default: return "";
    }
  }
  // Meant for constructors: it assigns the field directly, whereas the public definition_id()
  // setter goes through detail::store.
  void init_definition_id(const std::string& v) { definition_id_ = v; }

private:
  // Both cache flags are independent of the value containers: storing or clearing values in
  // ContourData does not change them, so whoever does that sets them as well.
  bool cached_element_wise_ = false;
  bool cached_ply_wise_ = false;
  std::string definition_id_;
  std::string eval_position_ = "centroid";
  std::vector<std::uint64_t> element_vds_;
  std::vector<orvo::linalg::Vector6> displacement_data_;
  bool plot_uptodate_ = false;
  bool post_processing_plot_ = false;
  bool locked_ = false;
  bool show_on_solids_ = false;
  bool ply_wise_ = false;
  std::string component_;
  std::string spot_;
};

// At most one of the two value containers is filled through the setters, and the argument type
// picks which. Readers can therefore tell the form in use by which container is not empty.
class ContourData : public PlotData {
public:
  using PlyData = boost::unordered_map<std::uint64_t, std::vector<double>>;
  using PlotData::PlotData;
  // The contour part of the PlotData ids; 1018 to 1024 in the middle belong to VectorData.
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 1010 && id <= 1014) || id == 1016 || id == 1017 || id == 1026 || id == 1027 ||
           id == 1029;
  }
  static entity_type_set types();

  /// Element-wise values; setting one form empties the other.
  const std::vector<double>& data() const { return data_; }
  // minmax_ still describes the previous values afterwards, so call eval_minmax() before reading
  // the range. Passing an empty vector leaves both forms empty.
  void data(const std::vector<double>& v) {
    data_ = v;
    ply_data_.clear();
  }
  /// Ply-wise values: one column per analysis ply, one entry per element.
  const PlyData& ply_data() const { return ply_data_; }
  void data(const PlyData& v) {
    ply_data_ = v;
    data_.clear();
  }
  // Virtual because FailureData has failure modes to drop along with the values. The range stays
  // as it was; an eval_minmax() after clearing brings it to (0.0, 0.0).
  virtual void clear_data() {
    data_.clear();
    ply_data_.clear();
  }
  const std::pair<double, double>& minmax() const { return minmax_; }
  // Sets a range by hand, which holds until the next eval_minmax() overwrites it.
  void minmax(const std::pair<double, double>& v) { minmax_ = v; }
  /// Smallest and largest finite value held; (0.0, 0.0) when none is, so
  /// that an empty or all-NaN plot still shows a defined range.
  void eval_minmax() {
    // The bounds start inverted so that the first finite value replaces both. The upper one is
    // -DBL_MAX and not DBL_MIN, which is a tiny positive number and would give a wrong maximum for
    // all-negative data. For NaN, -2, 5 and infinity the result is (-2, 5).
    double lo = DBL_MAX, hi = -DBL_MAX;
    bool any = false;
    auto take = [&](double x) {
      // Infinities are skipped along with NaN, since a single one would stretch the range beyond
      // use.
      if (!std::isfinite(x)) return;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
      any = true;
    };
    // Both containers are scanned without asking which form is in use; the empty one simply
    // contributes nothing.
    for (const double x : data_) take(x);
    for (const auto& [ply, column] : ply_data_)
      for (const double x : column) take(x);
    // Without the `any` test, a plot with no finite value would keep the inverted starting bounds.
    minmax_ = any ? std::make_pair(lo, hi) : std::make_pair(0.0, 0.0);
  }

private:
  std::vector<double> data_;
  PlyData ply_data_;
  std::pair<double, double> minmax_{0.0, 0.0};
};

// Adds no storage of its own, so there is no counterpart to ContourData's values or range; scope
// and displacements come from PlotData.
class VectorData : public PlotData {
public:
  using PlotData::PlotData;
  static constexpr bool is(entity_base::id_type id) { return id >= 1018 && id <= 1024; }
  static entity_type_set types();
};

/// One result class: the family `B` it belongs to and its type id.
template <typename B, entity_base::id_type Id>
class ResultData : public B {
public:
  // The quantity is filled in after the base is built, because the PlotData constructor does not
  // know the id and leaves it empty. `this->` is needed because the base depends on a template
  // parameter.
  explicit ResultData(const std::string& name) : B(name) { this->init_definition_id(B::default_quantity(Id)); }
  static constexpr entity_base::id_type type() { return Id; }
  // Hides the family's wider test. ContourData::is(1010) and ContourData::is(1011) both hold,
  // while a result class accepts just its own id. Being static, the test used follows the class
  // named in the call, not the object's actual type.
  static constexpr bool is(entity_base::id_type id) { return id == Id; }
};

// Like its plain siblings, this class only supplies a default name; values and quantity come from
// the bases.
class ThicknessData : public ResultData<ContourData, entity_base::THICKNESS_DATA> {
public:
  explicit ThicknessData(const std::string& name = "ThicknessData") : ResultData(name) {}
};

class AngleData : public ResultData<ContourData, entity_base::ANGLE_DATA> {
public:
  explicit AngleData(const std::string& name = "AngleData") : ResultData(name) {}
};

class StrainData : public ResultData<ContourData, entity_base::STRAIN_DATA> {
public:
  explicit StrainData(const std::string& name = "StrainData") : ResultData(name) {}
};

class StressData : public ResultData<ContourData, entity_base::STRESS_DATA> {
public:
  explicit StressData(const std::string& name = "StressData") : ResultData(name) {}
  bool in_plane_stresses() const { return in_plane_stresses_; }
  void in_plane_stresses(bool v) { detail::store(*this, in_plane_stresses_, v); }
  bool interlaminar_shear_stresses() const { return interlaminar_shear_stresses_; }
  void interlaminar_shear_stresses(bool v) { detail::store(*this, interlaminar_shear_stresses_, v); }
  bool interlaminar_normal_stresses() const { return interlaminar_normal_stresses_; }
  void interlaminar_normal_stresses(bool v) {
    detail::store(*this, interlaminar_normal_stresses_, v);
  }

private:
  // A new stress plot has only the in-plane group switched on. The three switches are independent,
  // so several may be on together.
  bool in_plane_stresses_ = true;
  bool interlaminar_shear_stresses_ = false;
  bool interlaminar_normal_stresses_ = false;
};

class TemperatureData : public ResultData<ContourData, entity_base::TEMPERATURE_DATA> {
public:
  explicit TemperatureData(const std::string& name = "TemperatureData") : ResultData(name) {}
};

// Keeps failure modes beside the contour values in the same two forms. Values and modes are set by
// separate calls: data() does not touch the modes, so after storing new values the matching
// text_data() has to be called too, in the same form.
class FailureData : public ResultData<ContourData, entity_base::FAILURE_DATA> {
public:
  using ModeIndex = boost::tuple<PostprocTypes::entity_enum, unsigned, unsigned>;
  using PlyModes = boost::unordered_map<std::uint64_t, std::vector<PostprocTypes::entity_enum>>;
  explicit FailureData(const std::string& name = "FailureData") : ResultData(name) {}
  /// Values and failure modes.
  void clear_data() override {
    // The base version drops the numbers; leaving it out would keep old values without their
    // modes. Since the function is virtual, clearing through a ContourData reference also reaches
    // the modes.
    ContourData::clear_data();
    text_data_.clear();
    ply_text_data_.clear();
  }
  /// (failure mode, layer, governing solution) per element-wise value.
  const std::vector<ModeIndex>& text_data() const { return text_data_; }
  void text_data(const std::vector<ModeIndex>& v) {
    text_data_ = v;
    ply_text_data_.clear();
  }
  /// One column of failure modes per analysis ply.
  const PlyModes& ply_text_data() const { return ply_text_data_; }
  // Chosen over the element-wise overload by argument type, and it empties that form so that modes
  // of two forms never remain side by side.
  void text_data(const PlyModes& v) {
    ply_text_data_ = v;
    text_data_.clear();
  }
  /// Reserve factors below it are labelled in the plot.
  double text_threshold() const { return text_threshold_; }
  void text_threshold(double v) { detail::store(*this, text_threshold_, v); }

private:
  double text_threshold_ = 0.0;
  std::vector<ModeIndex> text_data_;
  PlyModes ply_text_data_;
};

class ProgressiveDamageData : public ResultData<ContourData, entity_base::PROGRESSIVE_DAMAGE_DATA> {
public:
  explicit ProgressiveDamageData(const std::string& name = "ProgressiveDamageData") : ResultData(name) {}
};

class DeformationContourData : public ResultData<ContourData, entity_base::DEFORMATION_CONTOUR_DATA> {
public:
  explicit DeformationContourData(const std::string& name = "DeformationContourData") : ResultData(name) {}
};

class ScalarFieldData : public ResultData<ContourData, entity_base::SCALAR_FIELD_DATA> {
public:
  explicit ScalarFieldData(const std::string& name = "ScalarFieldData") : ResultData(name) {}
};

class UserDefinedData : public ResultData<ContourData, entity_base::USER_DEFINED_DATA> {
public:
  explicit UserDefinedData(const std::string& name = "UserDefinedData") : ResultData(name) {}
  /// A user script produces the values.
  bool user_script_enabled() const { return user_script_enabled_; }
  void user_script_enabled(bool v) { detail::store(*this, user_script_enabled_, v); }
  /// Set by the update when the application should run the script.
  bool execute_user_script() const { return execute_user_script_; }
  // Assigned directly, unlike the other setters here, as this is a request to the application and
  // not a setting of the plot. The class does not lower it again by itself.
  void execute_user_script(bool v) { execute_user_script_ = v; }
  /// The script's source text.
  std::string user_script() const { return user_script_; }
  void user_script(const std::string& v) { detail::store(*this, user_script_, v); }
  /// Text lines the script or the user attaches to the plot.
  const std::vector<std::string>& user_text() const { return user_text_; }
  void user_text(const std::vector<std::string>& v) { detail::store(*this, user_text_, v); }

private:
  // Enabling the script and requesting a run are separate flags; turning one on does not turn on
  // the other.
  bool user_script_enabled_ = false;
  bool execute_user_script_ = false;
  std::string user_script_;
  std::vector<std::string> user_text_;
};

class NormalsData : public ResultData<VectorData, entity_base::NORMALS_DATA> {
public:
  explicit NormalsData(const std::string& name = "NormalsData") : ResultData(name) {}
};

/// Deformation arrows; the vector class whose type id has no name of its own.
class DeformationVectorData : public ResultData<VectorData, entity_base::VECTOR_DATA_1019> {
public:
  explicit DeformationVectorData(const std::string& name = "DeformationVectorData") : ResultData(name) {}
};

class RefDirectionsData : public ResultData<VectorData, entity_base::REF_DIRECTIONS_DATA> {
public:
  explicit RefDirectionsData(const std::string& name = "RefDirectionsData") : ResultData(name) {}
};

class FiberDirectionsData : public ResultData<VectorData, entity_base::FIBER_DIRECTIONS_DATA> {
public:
  explicit FiberDirectionsData(const std::string& name = "FiberDirectionsData") : ResultData(name) {}
};

class TransverseDirectionsData : public ResultData<VectorData, entity_base::TRANSVERSE_DIRECTIONS_DATA> {
public:
  explicit TransverseDirectionsData(const std::string& name = "TransverseDirectionsData") : ResultData(name) {}
};

class DrapedTransverseDirectionsData : public ResultData<VectorData, entity_base::DRAPED_TRANSVERSE_DIRECTIONS_DATA> {
public:
  explicit DrapedTransverseDirectionsData(const std::string& name = "DrapedTransverseDirectionsData") : ResultData(name) {}
};

// Derives from PlotData directly, so it has neither contour values nor a range, and code that
// handles plots as ContourData or VectorData does not cover it.
class DrapingData : public ResultData<PlotData, entity_base::DRAPING_DATA> {
public:
  explicit DrapingData(const std::string& name = "DrapingData") : ResultData(name) {}
};

}  // namespace tamrel::csm
