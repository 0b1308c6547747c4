#pragma once
/// Relation objects of the laminate definition: angles in stack-ups and
/// sub-laminates, rule and taper parameters, links to table columns,
/// material fields, solution sets and butt joints.

#include <boost/array.hpp>
#include <cstdint>
#include <string>

#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm {

/// Angle of a fabric in a stack-up (edge type 11), degrees.
struct StackupFabricAngle : edge_base {
  static constexpr edge_base::id_type type() { return edge_base::STACKUP_FABRIC; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  double angle() const { return angle_; }
  void angle(double v) { angle_ = v; }
  double angle_ = 0.0;
};

/// Angle of a ply material in a sub-laminate (edge type 12), degrees.
struct SublaminatePlymaterialAngle : edge_base {
  static constexpr edge_base::id_type type() { return edge_base::SUBLAMINATE_PLY_MATERIAL; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  double angle() const { return angle_; }
  void angle(double v) { angle_ = v; }
  double angle_ = 0.0;
};

/// Parameters of a selection rule as one set or ply uses it (edge type 34).
struct RuleProperty : edge_base {
  static constexpr edge_base::id_type type() { return edge_base::OSS_RULE; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  bool template_rule() const { return template_rule_; }
  void template_rule(bool v) { template_rule_ = v; }
  boost::array<double, 2> value_vec() const { return value_vec_; }
  void value_vec(const boost::array<double, 2>& v) { value_vec_ = v; }
  bool template_rule_ = true;
  boost::array<double, 2> value_vec_ = {{0.0, 0.0}};
};

/// Taper of a modeling ply along one edge set (edge type 35).
struct TaperProperty : edge_base {
  static constexpr edge_base::id_type type() { return edge_base::MODELING_PLY_TAPER_EDGE_SET; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  /// Degrees.
  double taper_angle() const { return taper_angle_; }
  void taper_angle(double v) { taper_angle_ = v; }
  double taper_offset() const { return taper_offset_; }
  void taper_offset(double v) { taper_offset_ = v; }
  double taper_angle_ = 0.0;
  double taper_offset_ = 0.0;
};

/// Use of one look-up-table column by an entity (edge type 100).
class LookUpTableColumnProperty : public edge_base {
public:
  enum role_type : int {
    REFERENCE_DIRECTION = 0,
    THICKNESS = 1,
    ANGLE_1 = 2,
    ANGLE_2 = 3,
    OFFSET = 4,
    SCALAR_FIELD = 5
  };
  explicit LookUpTableColumnProperty(const std::string& column_name = "",
                                     role_type role = REFERENCE_DIRECTION,
                                     bool is_scaling_factor = false)
      : column_name_(column_name), is_scaling_factor_(is_scaling_factor), role_(role) {}
  static constexpr edge_base::id_type type() { return edge_base::LOOKUP_TABLE_COLUMN; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  std::string column_name() const { return column_name_; }
  void column_name(const std::string& v) { column_name_ = v; }
  /// The column scales a value instead of giving it.
  bool is_scaling_factor() const { return is_scaling_factor_; }
  void is_scaling_factor(bool v) { is_scaling_factor_ = v; }
  role_type role() const { return role_; }
  void role(role_type v) { role_ = v; }
  short role_int() const { return static_cast<short>(role_); }
  void role_int(short v) { role_ = static_cast<role_type>(v); }

private:
  std::string column_name_;
  bool is_scaling_factor_;
  role_type role_;
};

/// One material field of the reference surface: a table column mapped to a
/// field name (edge type 105).
class MaterialFieldProperty : public edge_base {
public:
  explicit MaterialFieldProperty(const std::string& column_name = "",
                                 const std::string& field_name = "")
      : column_name_(column_name), field_name_(field_name) {}
  static constexpr edge_base::id_type type() { return edge_base::REFERENCE_SURFACE_MATERIAL_FIELD; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  std::string column_name() const { return column_name_; }
  void column_name(const std::string& v) { column_name_ = v; }
  std::string field_name() const { return field_name_; }
  void field_name(const std::string& v) { field_name_ = v; }

private:
  std::string column_name_;
  std::string field_name_;
};

/// Which result set of a solution an entity reads (edge type 106).
class SolutionSetEdgeProperty : public edge_base {
public:
  explicit SolutionSetEdgeProperty(int solution_set = 0) : solution_set_(solution_set) {}
  static constexpr edge_base::id_type type() { return edge_base::SOLUTION_SET; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  int solution_set() const { return solution_set_; }
  void solution_set(int v) { solution_set_ = v; }

private:
  int solution_set_;
};

/// A ply or group in a butt joint (edge type 170): its side and level.
class ButtJointEdgeProperty : public edge_base {
public:
  enum ply_type_enum : int { master = 0, slave = 1 };
  explicit ButtJointEdgeProperty(ply_type_enum ply_type = master, std::uint32_t level = 0)
      : level_(level), ply_type_(ply_type) {}
  static constexpr edge_base::id_type type() { return edge_base::BUTT_JOINT; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  std::uint32_t level() const { return level_; }
  void level(std::uint32_t v) { level_ = v; }
  ply_type_enum ply_type() const { return ply_type_; }
  void ply_type(ply_type_enum v) { ply_type_ = v; }
  short ply_type_int() const { return static_cast<short>(ply_type_); }
  void ply_type_int(short v) { ply_type_ = static_cast<ply_type_enum>(v); }

private:
  std::uint32_t level_;
  ply_type_enum ply_type_;
};

}  // namespace tamrel::csm
