#pragma once
// Progress lines of a template intake, on standard output with the "[fonts-preview] " prefix.
#include <string_view>

namespace qv::assets {

struct _PreviewLogger {
  void info(std::string_view line) const;
  void warning(std::string_view line) const;
  void error(std::string_view line) const;
};

}  // namespace qv::assets
