#pragma once
// The semantic memory store: texts kept per scope (a user identifier), each with the embedding
// of its text, and searched by meaning within one scope. Entries live in an SQLite file inside
// the vector-index folder (<index folder>/<collection>.sqlite3), every change is also written to
// the history file, and the vectors of a scope are held in memory after its first search, so a
// search is one embedding and one exact cosine pass over that scope. Several servers may share the
// index file: the held copies are dropped whenever another connection has committed to it since
// they were read, so a search never misses an entry another server added or keeps one it
// deleted. Texts are stored exactly as given (adds run with inference off; nothing rewrites them).
//
// Thread-safe on its own; callers still serialise through run_shared_mem0_operation so that one
// store operation runs at a time, as the memory layer promises.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::embeddings {
class TextEmbedder;
}
namespace qv::core::db {
class Connection;
}

namespace qv::memory {

struct MemoryStoreConfig {
  std::filesystem::path vector_index_path;  // folder of the index
  std::string collection_name;
  int embedding_dims = 384;
  std::filesystem::path history_db_path;
  std::string embedder_provider;  // "fastembed": the ONNX sentence embedder of embeddings/
  std::string embedder_model;
  std::filesystem::path embedder_cache_dir;
};

// The store's files cannot be used (not a database, damaged, or built for vectors of another
// size). The files are left as they are for inspection.
class MemoryStoreCorruptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The store became unusable while working (its files were damaged or vanished under it); the
// caller should stop using memory for the rest of the process.
class MemoryRuntimeExit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MemoryStore {
 public:
  // Opens the index and history files (created when new) and the embedder. Throws
  // MemoryStoreCorruptError for unusable files, embeddings::EmbeddingModelNoSuchFileError when
  // the model is not in its cache folder, std::invalid_argument for settings it cannot use.
  // `embedder` replaces the one the configuration names (benchmarks share one between stores).
  explicit MemoryStore(const MemoryStoreConfig& config, std::shared_ptr<const embeddings::TextEmbedder> embedder = {});
  ~MemoryStore();
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  // Stores each message's content as one entry of the scope `user_id`. `infer` must be false:
  // this store never rewrites texts with a model. Answers {"results": [{"id", "memory",
  // "event": "ADD"}, ...]}.
  Json add(const Json& messages, const std::string& user_id, bool infer = false);
  // The `top_k` entries of the scope most similar to `query`, best first: {"results": [{"id",
  // "memory", "hash", "score", "created_at", "updated_at", "user_id"}, ...]}.
  Json search(const std::string& query, const std::string& user_id, int top_k);
  // The scope's entries in the order they were added, at most `limit`: {"results": [...]}.
  Json get_all(const std::string& user_id, int limit);
  // Removes every entry of the scope (recorded in the history file).
  void delete_all(const std::string& user_id);
  // Removes every entry of every scope whose name begins with `prefix` (recorded in the history
  // file): the scopes a deck's chat threads were kept under, say. Throws std::invalid_argument
  // for an empty prefix.
  void delete_all_under(const std::string& prefix);

  std::filesystem::path index_file() const { return index_file_; }

 private:
  struct Scope;
  Scope& scope_locked(const std::string& user_id);
  // Drops every held scope when another connection has changed the index file since the last
  // look (SQLite's data_version moves only on others' commits).
  void drop_scopes_if_changed_locked();
  // Deletes the entries `condition` (SQL over user_id with one "?") selects, with `value` bound.
  void delete_rows_locked(std::string_view condition, const std::string& value);
  // Throws MemoryRuntimeExit for a damaged or vanished file, std::runtime_error otherwise.
  [[noreturn]] void fail_runtime(const std::exception& error);

  std::mutex mutex_;
  std::filesystem::path index_file_;
  std::size_t dims_;
  std::shared_ptr<const embeddings::TextEmbedder> embedder_;
  std::unique_ptr<core::db::Connection> index_;
  std::unique_ptr<core::db::Connection> history_;
  std::unordered_map<std::string, std::unique_ptr<Scope>> scopes_;
  std::string seen_data_version_;
};

}  // namespace qv::memory
