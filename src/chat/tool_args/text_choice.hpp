#pragma once
// Fixed sets of texts in tool arguments (a marker, an action, a section), described inline in the
// schema as a string enumeration in the order given. The type is the records' generic literal
// choice; it takes only JSON strings, so it is strict already.
#include "records/record.hpp"
#include "template_creation/plan/constrained_text.hpp"

namespace qv::chat {

template <records::FixedString... Choices>
using TextChoice = template_creation::TextChoice<Choices...>;

}  // namespace qv::chat
