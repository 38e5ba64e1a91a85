#pragma once
// The model client names some providers differently from the `LLM` setting; capability
// lookups take the client's key.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace qv::llm {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> PROVIDER_ALIASES{{
    {"codex", "chatgpt"},
    {"custom", "openai"},
    {"ollama", "openai"},
    {"together", "togetherai"},
}};

// The client's key for an `LLM` provider value; values without an alias pass unchanged.
std::string provider_key(std::string_view llm_provider);

}  // namespace qv::llm
