#pragma once
// The one failure of the document-extraction runner client; its message is shown to users
// after "Failed to parse document <name>: ".
#include <stdexcept>

namespace qv::generation {

struct DareZovazError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qv::generation
