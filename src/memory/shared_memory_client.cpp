/*
 * Builds one MemoryStore for the process on first demand and hands out shared pointers to it. A
 * request passes the enabled check, then takes init_lock and gets the existing client, or nullptr
 * if an earlier attempt failed, or makes the single attempt itself. That attempt runs the start
 * gate, creates the folders and opens the store, and problems it meets there become a log line and
 * nullptr instead of an exception.
 */
#include "memory/shared_memory_client.hpp"

#include <spdlog/spdlog.h>

#include "core/logging/logging.hpp"
#include "embeddings/embedding_models.hpp"
#include "embeddings/model_download.hpp"
#include "util/type_name.hpp"
#include "util/utf8.hpp"

namespace qv::memory {

namespace fs = std::filesystem;

namespace {

// `client` and `tried` together give three states: not tried, tried with a store, and tried
// without one. The last is what keeps later requests from building again.
struct SharedClientState {
  std::mutex init_lock;  // guards building; the checks before it are repeated inside it
  std::shared_ptr<MemoryStore> client;
  bool tried = false;
};

SharedClientState& state() {
  static SharedClientState s;
  return s;
}

std::shared_ptr<spdlog::logger> memory_logger() { return core::get_logger("quorvalen.memory"); }

// The memory layer needs the embedder's model files (downloaded here on first use when they are
// missing and downloads are on); without them every write and search would fail, so memory is
// switched off up front with a line saying what is missing and which settings matter.
bool start_gate_passes(const MemoryStoreSettings& settings) {
  // With the gate off, a missing model shows up later as an exception from the store's
  // constructor, which get_shared_mem0_client handles.
  if (!settings.require_spacy_model) return true;
  const auto* model = embeddings::find_embedding_model(settings.embedder_model);
  std::string reason = "not a supported model";
  if (model) {
    try {
      embeddings::obtain_model_files(*model, settings.embedder_cache_dir);
      return true;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  memory_logger()->warn(
      "Semantic memory is disabled: the embedding model '{}' needed by the memory store is unavailable ({}). "
      "Fetch it with scripts/fetch_models, put its files into {} (MEM0_EMBEDDER_CACHE_DIR), choose another with "
      "MEM0_EMBEDDER_MODEL, or set MEM0_ENABLED=false.",
      settings.embedder_model, util::utf8::prefix(reason, 1000), settings.embedder_cache_dir.string());
  return false;
}

// Looks at the type name as well as the message, so an error counts when either names a missing
// file. The answer only chooses between a warning with advice and an error line.
bool says_file_missing(const std::exception& e) {
  return util::exception_type_name(e).find("NoSuchFile") != std::string::npos ||
         std::string(e.what()).find("NO_SUCHFILE") != std::string::npos;
}

}  // namespace

// Re-entrant, so an operation that starts another on the same thread does not block itself. It is
// separate from init_lock, which covers only the building.
std::recursive_mutex& memory_operation_lock() {
  static std::recursive_mutex lock;
  return lock;
}

MemoryStoreConfig memory_config_from_settings(const MemoryStoreSettings& settings) {
  MemoryStoreConfig config;
  config.vector_index_path = settings.vector_index_path;
  config.collection_name = settings.collection_name;
  config.embedding_dims = settings.embedding_dims;
  config.history_db_path = settings.history_db_path;
  config.embedder_provider = settings.embedder_provider;
  config.embedder_model = settings.embedder_model;
  config.embedder_cache_dir = settings.embedder_cache_dir;
  return config;
}

// The folder is only created here; the store is not told about it. No embedder is passed, so the
// store makes the one the configuration names.
std::shared_ptr<MemoryStore> memory_from_config(const MemoryStoreConfig& config, const fs::path& telemetry_base) {
  fs::create_directories(telemetry_base);
  return std::make_shared<MemoryStore>(config);
}

std::shared_ptr<MemoryStore> get_shared_mem0_client() {
  if (!is_memory_enabled()) return nullptr;
  auto& s = state();
  {
    // Held through the whole build, including a model download, so callers that arrive meanwhile
    // wait and then share the one result.
    std::lock_guard lock(s.init_lock);
    if (s.client) return s.client;
    if (s.tried) return nullptr;
    const MemoryStoreSettings settings = read_memory_store_settings();
    if (!start_gate_passes(settings)) {
      s.tried = true;
      return nullptr;
    }
    // Set before building, so that an exception below still counts as the one attempt.
    s.tried = true;
    try {
      fs::create_directories(settings.memory_dir);
      fs::create_directories(settings.vector_index_path);
      s.client = memory_from_config(memory_config_from_settings(settings), settings.memory_dir / "telemetry" / "oss");
      memory_logger()->info("Semantic memory ready: index {}, history {}, collection {}, {} dimensions",
                     settings.vector_index_path.string(), settings.history_db_path.string(), settings.collection_name,
                     settings.embedding_dims);
    } catch (const std::exception& e) {
      s.client.reset();
      if (says_file_missing(e)) {
        memory_logger()->warn(
            "Semantic memory is disabled: {}. Fetch the embedding model with scripts/fetch_models, point "
            "MEM0_EMBEDDER_CACHE_DIR at its folder, or set MEM0_ENABLED=false.",
            util::utf8::prefix(e.what(), 400));
      } else {
        memory_logger()->error("Could not initialise the shared semantic memory: {}: {}", util::exception_type_name(e),
                        e.what());
      }
    }
    return s.client;
  }
}

// Callers that still hold the old pointer keep that store open, and a new client may then open the
// same files beside it.
void reset_shared_mem0_client_for_tests() {
  auto& s = state();
  std::lock_guard lock(s.init_lock);
  s.client.reset();
  s.tried = false;
}

}  // namespace qv::memory
