#pragma once
// The local Ollama server over its HTTP API: the pulled models, and pulling one with progress.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace qv::web {
class StreamWriter;
}

namespace qv::ai {

inline constexpr std::string_view DEFAULT_OLLAMA_URL = "http://127.0.0.1:11434";

struct OllamaModelStatus {
  std::string name;
  std::optional<std::string> parameters;
  std::optional<long long> size;
  std::optional<long long> downloaded;
  std::string status;
  bool done = false;
  std::optional<std::string> error;
  static void describe(records::Describe<OllamaModelStatus>& d);
};

// The given URL, else OLLAMA_URL, else the default: trimmed, "http://" added when it has no
// scheme, trailing slashes dropped; 400 "Invalid Ollama URL" for anything but http(s) with a host.
std::string resolve_ollama_url(const std::optional<std::string>& given);

// GET /api/tags (10 s); HTTP errors as the caller should answer them (403, 502, 503, or the status).
// `pinned_address`: connect there instead of resolving the host (an address the caller checked).
std::vector<OllamaModelStatus> list_available_ollama_models(const std::optional<std::string>& ollama_url,
                                                            const std::optional<std::string>& pinned_address = std::nullopt);

// "Unknown size" for none, "512B", "1.5KB", "4.7GB".
std::string format_ollama_model_size(std::optional<long long> size);

// Streams the pull of `model_name` from `server_url` (already resolved) as "event:/data:" frames.
void pull_ollama_model(const std::string& model_name, const std::string& server_url, web::StreamWriter& out,
                       const std::optional<std::string>& pinned_address = std::nullopt);

}  // namespace qv::ai
