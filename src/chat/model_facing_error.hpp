#pragma once
// Refusals of the chat's slide-tree edits. The message is written for the model: the tool layer
// hands it back as it stands so the model can correct its call. It is the records' ValueError on
// purpose: the slide model's own checks (infographic data, for one) already raise that type, so
// the tool layer catches one kind of failure whichever side refused.
#include <string>

#include "records/record.hpp"

namespace qv::chat {

using ModelFacingError = records::ValueError;

[[noreturn]] inline void refuse(const std::string& message) { throw ModelFacingError(message); }

}  // namespace qv::chat
