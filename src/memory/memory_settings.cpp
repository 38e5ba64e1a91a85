/*
 * Turns raw settings text into typed values and gathers them into one settings struct for the
 * memory store. Three small readers handle booleans, whole numbers and text, each falling back to
 * a default when the setting is unset. The struct is filled afresh on every call, with nothing
 * cached here.
 */
#include "memory/memory_settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/app_data/memory_store_location.hpp"
#include "core/settings/settings.hpp"
#include "embeddings/model_cache_directory.hpp"
#include "util/utf8.hpp"

namespace qv::memory {

namespace fs = std::filesystem;

bool memory_bool_setting(std::string_view name, bool default_value) {
  const auto value = core::settings::get(name);
  if (!value) return default_value;
  // A value that is present but unrecognised, blank included, reads as false even where the
  // default is true.
  const std::string word = util::utf8::ascii_lower(util::utf8::strip(*value));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

int memory_int_setting(std::string_view name, int default_value) {
  const auto value = core::settings::get(name);
  if (!value) return default_value;
  std::string text = util::utf8::strip(*value);
  // A whole number as int() reads it: an optional sign, digits, and "_" between digits.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  // Digits are collected apart from the sign and underscores, which from_chars would not read
  // through: "1_000" becomes "1000", while "1__0" or "12abc" gives the default.
  std::string digits;
  bool negative = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 0 && c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '_' && i > 0 && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
               std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      continue;
    } else {
      return default_value;
    }
  }
  if (digits.empty()) return default_value;
  // Any negative number lies below the floor of 1, so "-5" gives 1 without being parsed.
  if (negative) return 1;
  long long n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Beyond what an int holds: as large as it gets.
  if (error != std::errc() || n > 1'000'000'000) return 1'000'000'000;
  return std::max<int>(1, static_cast<int>(n));
}

std::string memory_text_setting(std::string_view name, std::string_view default_value, bool blank_falls_back) {
  const auto value = core::settings::get(name);
  if (!value) return std::string(default_value);
  std::string trimmed = util::utf8::strip(*value);
  if (trimmed.empty() && blank_falls_back) return std::string(default_value);
  return trimmed;
}

bool is_memory_enabled() { return memory_bool_setting("MEM0_ENABLED", true); }

std::string normalize_memory_llm_base_url(std::string_view url) {
  std::string out = util::utf8::strip(url);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.size() < 3 || out.compare(out.size() - 3, 3, "/v1") != 0) out += "/v1";
  return out;
}

MemoryStoreSettings read_memory_store_settings() {
  MemoryStoreSettings s;
  s.memory_dir = core::memory_store_directory();
  s.vector_index_path = core::memory_vector_index_path();
  s.history_db_path = core::memory_history_file_path();
  s.collection_name = memory_text_setting("MEM0_COLLECTION_NAME", DEFAULT_COLLECTION_NAME);
  s.embedder_provider = memory_text_setting("MEM0_EMBEDDER_PROVIDER", DEFAULT_EMBEDDER_PROVIDER);
  s.embedder_model = memory_text_setting("MEM0_EMBEDDER_MODEL", DEFAULT_EMBEDDER_MODEL);
  s.embedding_dims = memory_int_setting("MEM0_EMBEDDING_DIMS", DEFAULT_EMBEDDING_DIMS);
  // The inner lookup supplies the outer one's default, so OLLAMA_MODEL counts only when
  // MEM0_LLM_MODEL is unset or blank, and the constant comes last. The base URL below follows the
  // same order.
  s.llm_model = memory_text_setting("MEM0_LLM_MODEL", memory_text_setting("OLLAMA_MODEL", DEFAULT_LLM_MODEL));
  s.llm_api_key = memory_text_setting("MEM0_LLM_API_KEY", DEFAULT_LLM_API_KEY);
  s.llm_base_url = normalize_memory_llm_base_url(
      memory_text_setting("MEM0_LLM_BASE_URL", memory_text_setting("OLLAMA_URL", DEFAULT_LLM_BASE_URL)));
  s.spacy_model = memory_text_setting("MEM0_SPACY_MODEL", DEFAULT_SPACY_MODEL);
  s.require_spacy_model = memory_bool_setting("MEM0_REQUIRE_SPACY_MODEL", true);
  const std::string cache = memory_text_setting("MEM0_EMBEDDER_CACHE_DIR", "");
  // A relative folder is resolved against the working directory at the time of this call.
  s.embedder_cache_dir = cache.empty() ? embeddings::model_cache_directory() : fs::absolute(cache);
  return s;
}

}  // namespace qv::memory
