#pragma once
// The value errors of the geometry rules of template creation. The certification passes catch
// them to drop or demote a doubtful decision; the layout compiler lets them fail a compile.
#include <stdexcept>

namespace qv::template_creation {

class TemplateGeometryError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Requested growth cannot safely enlarge a text box (no explicit bounds, rotated, or no room
// worth taking). Callers drop that growth instead of failing.
class TextCapacityGrowthNotApplicable : public TemplateGeometryError {
 public:
  using TemplateGeometryError::TemplateGeometryError;
};

}  // namespace qv::template_creation
