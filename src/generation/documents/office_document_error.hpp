#pragma once
// A document the office reader cannot read; the message is the answer's detail (400).
#include <stdexcept>

namespace qv::generation {

struct OfficeDocumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qv::generation
