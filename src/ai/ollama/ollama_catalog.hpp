#pragma once
// The catalogue of tested Ollama models offered for the local text provider.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::ai {

struct OllamaModelMetadata {
  std::string label;
  std::string value;  // the Ollama model reference ("llama3.1:8b")
  std::string size;   // display text ("4.7GB")
  bool tested = true;
  static void describe(records::Describe<OllamaModelMetadata>& d);
};

// In catalogue order (families, then tags as listed).
const std::vector<OllamaModelMetadata>& SUPPORTED_OLLAMA_MODELS();
inline const std::vector<OllamaModelMetadata>& TESTED_OLLAMA_MODELS() { return SUPPORTED_OLLAMA_MODELS(); }
const OllamaModelMetadata* find_supported_ollama_model(std::string_view reference);

// {"name", "description", "parameters", "size"} of every catalogue model, sorted by reference.
const Json& OLLAMA_LIBRARY_MODELS();

// "16X17B" for "llama4:16x17b", "0.6B" for "qwen3:0.6b"; none for "gemma4:e2b".
std::optional<std::string> ollama_parameter_text(std::string_view reference);

}  // namespace qv::ai
