#pragma once
// The settings of the semantic memory store, read from the settings registry with their value
// rules: booleans are true only for "1", "on", "yes" or "true" (trimmed, any case), unset takes
// the default; integers are whole numbers n giving max(1, n), other text the default; texts are
// trimmed, and where a blank value falls back, an empty one takes the default.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::memory {

inline constexpr std::string_view DEFAULT_COLLECTION_NAME = "quorvalen_memories";
inline constexpr std::string_view DEFAULT_EMBEDDER_PROVIDER = "fastembed";
inline constexpr std::string_view DEFAULT_EMBEDDER_MODEL = "BAAI/bge-small-en-v1.5";
inline constexpr int DEFAULT_EMBEDDING_DIMS = 384;
inline constexpr std::string_view DEFAULT_LLM_MODEL = "llama3.1:latest";
inline constexpr std::string_view DEFAULT_LLM_API_KEY = "ollama";
inline constexpr std::string_view DEFAULT_LLM_BASE_URL = "http://127.0.0.1:11434";
inline constexpr std::string_view DEFAULT_SPACY_MODEL = "en_core_web_sm";

bool memory_bool_setting(std::string_view name, bool default_value);
int memory_int_setting(std::string_view name, int default_value);
// Trimmed; `default_value` when unset, and when blank if `blank_falls_back`.
std::string memory_text_setting(std::string_view name, std::string_view default_value, bool blank_falls_back = true);

// MEM0_ENABLED, read at each call.
bool is_memory_enabled();

// Trimmed, trailing "/" removed, "/v1" appended unless already there.
std::string normalize_memory_llm_base_url(std::string_view url);

struct MemoryStoreSettings {
  std::filesystem::path memory_dir;
  std::filesystem::path vector_index_path;
  std::filesystem::path history_db_path;
  std::string collection_name;
  std::string embedder_provider;
  std::string embedder_model;
  int embedding_dims = DEFAULT_EMBEDDING_DIMS;
  // Model settings for the library's own use; this system adds with inference off, so no call
  // is ever made with them.
  std::string llm_model;
  std::string llm_api_key;
  std::string llm_base_url;
  double llm_temperature = 0.1;
  int llm_max_tokens = 2000;
  // The start gate.
  std::string spacy_model;
  bool require_spacy_model = true;
  // Where the embedder's model files are: MEM0_EMBEDDER_CACHE_DIR (trimmed, made absolute),
  // else the server's model cache folder (the one icon search reads).
  std::filesystem::path embedder_cache_dir;
};

MemoryStoreSettings read_memory_store_settings();

}  // namespace qv::memory
