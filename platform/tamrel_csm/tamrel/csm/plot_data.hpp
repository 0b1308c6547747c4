#pragma once
/// Plots and result data: the families and the result classes of the model.

#include <string>

#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class PlotData : public tamrel::NamedEntity<entity_base, PlotData> {
public:
  explicit PlotData(const std::string& name)
      : tamrel::NamedEntity<entity_base, PlotData>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 1010 && id <= 1014) || (id >= 1016 && id <= 1024) || id == 1026 ||
           id == 1027 || id == 1029 || id == 1031;
  }
  static entity_type_set types();
  virtual ~PlotData() = default;

  bool active() const { return get_active(); }
  /// Virtual so that a result class can follow its plot being switched.
  virtual void active(bool v) {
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

private:
  bool plot_uptodate_ = false;
  bool post_processing_plot_ = false;
  bool locked_ = false;
  bool show_on_solids_ = false;
  bool ply_wise_ = false;
  std::string component_;
  std::string spot_;
};

class ContourData : public PlotData {
public:
  using PlotData::PlotData;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 1010 && id <= 1014) || id == 1016 || id == 1017 || id == 1026 || id == 1027 ||
           id == 1029;
  }
  static entity_type_set types();
};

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
  explicit ResultData(const std::string& name) : B(name) {}
  static constexpr entity_base::id_type type() { return Id; }
  static constexpr bool is(entity_base::id_type id) { return id == Id; }
};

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
  bool interlaminar_normal_stresses() const { return interlaminar_normal_stresses_; }
  void interlaminar_normal_stresses(bool v) {
    detail::store(*this, interlaminar_normal_stresses_, v);
  }

private:
  bool interlaminar_normal_stresses_ = false;
};

class TemperatureData : public ResultData<ContourData, entity_base::TEMPERATURE_DATA> {
public:
  explicit TemperatureData(const std::string& name = "TemperatureData") : ResultData(name) {}
};

class FailureData : public ResultData<ContourData, entity_base::FAILURE_DATA> {
public:
  explicit FailureData(const std::string& name = "FailureData") : ResultData(name) {}
  /// Reserve factors below it are labelled in the plot.
  double text_threshold() const { return text_threshold_; }
  void text_threshold(double v) { detail::store(*this, text_threshold_, v); }

private:
  double text_threshold_ = 0.0;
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
};

class NormalsData : public ResultData<VectorData, entity_base::NORMALS_DATA> {
public:
  explicit NormalsData(const std::string& name = "NormalsData") : ResultData(name) {}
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

class DrapingData : public ResultData<PlotData, entity_base::DRAPING_DATA> {
public:
  explicit DrapingData(const std::string& name = "DrapingData") : ResultData(name) {}
};

}  // namespace tamrel::csm
