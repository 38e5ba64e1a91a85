/*
 * Keeps a fixed table of Ollama models and answers lookups against it. The grouped table is
 * flattened into one vector on first use, and both the lookup by reference and the JSON listing
 * read that vector, so it must not change once built. The parameter text is not stored with a
 * model: it is read out of the tag in the reference whenever it is asked for.
 */
#include "ai/ollama/ollama_catalog.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/regex.hpp"

namespace qv::ai {

void OllamaModelMetadata::describe(records::Describe<OllamaModelMetadata>& d) {
  d.name("OllamaModelMetadata");
  d.field("label", &OllamaModelMetadata::label);
  d.field("value", &OllamaModelMetadata::value);
  d.field("size", &OllamaModelMetadata::size);
  d.field("tested", &OllamaModelMetadata::tested).default_value(true);
}

namespace {

// Models that share a label and a separator. The pointers refer to string literals, which live as
// long as the program, so nothing here owns text.
struct Family {
  const char* label;
  const char* separator;  // between the label and the tag
  std::vector<std::pair<const char*, const char*>> models;  // reference, size
};

// Flattens the families in listed order, which becomes the order callers see. Every reference in
// the table holds a colon, and the text after it ends the label.
std::vector<OllamaModelMetadata> build_catalogue() {
  // Llama 3.x and 4 share one list but each model takes its own family's label.
  const std::vector<Family> families{
      {"Llama", ":", {{"llama3:8b", "4.7GB"}, {"llama3:70b", "40GB"}, {"llama3.1:8b", "4.9GB"}, {"llama3.1:70b", "43GB"},
                      {"llama3.1:405b", "243GB"}, {"llama3.2:1b", "1.3GB"}, {"llama3.2:3b", "2GB"}, {"llama3.3:70b", "43GB"},
                      {"llama4:16x17b", "67GB"}, {"llama4:128x17b", "245GB"}}},
      {"Gemma 3", ":", {{"gemma3:1b", "815MB"}, {"gemma3:4b", "3.3GB"}, {"gemma3:12b", "8.1GB"}, {"gemma3:27b", "17GB"}}},
      {"DeepSeek R1", ":", {{"deepseek-r1:1.5b", "1.1GB"}, {"deepseek-r1:7b", "4.7GB"}, {"deepseek-r1:8b", "5.2GB"},
                            {"deepseek-r1:14b", "9GB"}, {"deepseek-r1:32b", "20GB"}, {"deepseek-r1:70b", "43GB"},
                            {"deepseek-r1:671b", "404GB"}}},
      {"Qwen 3", ":", {{"qwen3:0.6b", "523MB"}, {"qwen3:1.7b", "1.4GB"}, {"qwen3:4b", "2.6GB"}, {"qwen3:8b", "5.2GB"},
                       {"qwen3:14b", "9.3GB"}, {"qwen3:30b", "19GB"}, {"qwen3:32b", "20GB"}, {"qwen3:235b", "142GB"}}},
      {"GPT-OSS", " ", {{"gpt-oss:20b", "14GB"}, {"gpt-oss:120b", "65GB"}}},
      {"Gemma 4", ":", {{"gemma4:latest", "9.6GB"}, {"gemma4:e2b", "7.2GB"}, {"gemma4:e4b", "9.6GB"}, {"gemma4:26b", "18GB"},
                        {"gemma4:31b", "20GB"}, {"gemma4:e2b-it-q4_K_M", "7.2GB"}, {"gemma4:e2b-it-q8_0", "8.1GB"},
                        {"gemma4:e2b-it-bf16", "10GB"}, {"gemma4:e4b-it-q4_K_M", "9.6GB"}, {"gemma4:e4b-it-q8_0", "12GB"},
                        {"gemma4:e4b-it-bf16", "16GB"}, {"gemma4:26b-a4b-it-q4_K_M", "18GB"},
                        {"gemma4:26b-a4b-it-q8_0", "28GB"}, {"gemma4:31b-it-q4_K_M", "20GB"}, {"gemma4:31b-it-q8_0", "34GB"},
                        {"gemma4:31b-it-bf16", "63GB"}}},
      {"Qwen 3.5", ":", {{"qwen3.5:latest", "6.6GB"}, {"qwen3.5:2b", "2.7GB"}, {"qwen3.5:4b", "3.4GB"}, {"qwen3.5:9b", "6.6GB"},
                         {"qwen3.5:27b", "17GB"}, {"qwen3.5:35b", "24GB"}, {"qwen3.5:122b", "81GB"}}},
  };
  // Takes the part of the reference before the colon. Anything not named above the last line
  // becomes "Llama 4", so a new Llama repository needs its own line here.
  auto llama_label = [](std::string_view repo) -> std::string {
    if (repo == "llama3") return "Llama 3";
    if (repo == "llama3.1") return "Llama 3.1";
    if (repo == "llama3.2") return "Llama 3.2";
    if (repo == "llama3.3") return "Llama 3.3";
    return "Llama 4";
  };
  std::vector<OllamaModelMetadata> out;
  for (const auto& f : families) {
    for (const auto& [reference, size] : f.models) {
      const std::string_view ref(reference);
      const auto colon = ref.find(':');
      // The label "Llama" is a marker, compared as text because comparing two char pointers would
      // compare addresses. For "llama3.1:8b" the colon is at 8, so the repository is "llama3.1"
      // and the label "Llama 3.1".
      const std::string label = std::string_view(f.label) == "Llama" ? llama_label(ref.substr(0, colon)) : f.label;
      // The separator decides the look: "gemma3:4b" gives "Gemma 3:4b", while "gpt-oss:20b" gives
      // "GPT-OSS 20b".
      out.push_back({label + f.separator + std::string(ref.substr(colon + 1)), std::string(ref), size, true});
    }
  }
  return out;
}

}  // namespace

const std::vector<OllamaModelMetadata>& SUPPORTED_OLLAMA_MODELS() {
  // Built once, on the first call, even when several threads arrive together. The vector is const
  // afterwards, so pointers to its elements stay valid.
  static const std::vector<OllamaModelMetadata> catalogue = build_catalogue();
  return catalogue;
}

// Exact, case-sensitive match. The result points into the shared catalogue and is not the caller's
// to free; it is null when nothing matches.
const OllamaModelMetadata* find_supported_ollama_model(std::string_view reference) {
  for (const auto& m : SUPPORTED_OLLAMA_MODELS())
    if (m.value == reference) return &m;
  return nullptr;
}

std::optional<std::string> ollama_parameter_text(std::string_view reference) {
  // The digits must follow the colon directly, and the closing word boundary turns away a longer
  // word such as "7beta". A suffix after a hyphen is ignored, so "gemma4:26b-a4b-it-q8_0" gives
  // "26B".
  const auto m = util::cached_regex(R"(:(\d+(?:\.\d+)?(?:x\d+(?:\.\d+)?)?b)\b)", util::REGEX_IGNORECASE).search(reference);
  if (!m || !m->groups[1]) return std::nullopt;
  std::string text = *m->groups[1];
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const Json& OLLAMA_LIBRARY_MODELS() {
  static const Json library = [] {
    // Sorting pointers leaves the catalogue itself in its listed order.
    std::vector<const OllamaModelMetadata*> sorted;
    for (const auto& m : SUPPORTED_OLLAMA_MODELS()) sorted.push_back(&m);
    // Plain text order, not order of size: "gemma3:12b" comes before "gemma3:1b" because '2' sorts
    // before 'b'.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->value < b->value; });
    Json out = Json::array();
    for (const auto* m : sorted) {
      // Tags without a size, such as "gemma4:latest", get a JSON null here, so the key is present
      // in every entry.
      auto params = ollama_parameter_text(m->value);
      out.push_back(Json{{"name", m->value}, {"description", m->label}, {"parameters", params ? Json(*params) : Json()},
                         {"size", m->size}});
    }
    return out;
  }();
  return library;
}

}  // namespace qv::ai
