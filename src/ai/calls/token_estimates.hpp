#pragma once
// Token counts guessed from text, for providers that report no usage.
#include <string_view>
#include <vector>

#include "llm/messages.hpp"

namespace qv::ai::calls {

// Characters (code points) / 4, rounded half to even, at least 1; 0 for "".
long long estimate_text_tokens(std::string_view text);
// UTF-8 bytes / 4 rounded up; 0 for "".
long long estimate_thinking_tokens(std::string_view text);
// The sum of estimate_text_tokens over the text of each message.
long long estimate_message_tokens(const std::vector<llm::Message>& messages);

}  // namespace qv::ai::calls
