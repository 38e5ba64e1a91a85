#pragma once
// Base URLs of OpenAI-compatible servers: the client appends "/chat/completions" and the like,
// so the URL must end with the API version.
#include <string>
#include <string_view>

namespace qv::ai::config {

// Trimmed, trailing slashes dropped; empty stays empty; a URL that ends with "/v1", or whose
// part before the first "?" contains "/v1", is kept; any other gets "/v1" appended.
std::string normalize_openai_compatible_base_url(std::string_view url);

// The Ollama server when OLLAMA_URL is not set.
inline constexpr std::string_view DEFAULT_OLLAMA_URL = "http://127.0.0.1:11434";

}  // namespace qv::ai::config
