#pragma once

namespace tamrel::csm {

/// The model's unit system, identified by its type number (0 until set).
class UnitSystem {
public:
  explicit UnitSystem(int type = 0) : type_(type) {}
  int type() const { return type_; }

private:
  int type_;
};

}  // namespace tamrel::csm
