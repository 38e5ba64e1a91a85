#pragma once
// Where the semantic memory store keeps its files: a folder (by default mem0/ in the
// application-data folder) holding the on-disk vector index and the library's SQLite history
// file, each of which may be placed elsewhere by its own setting.
#include <filesystem>

namespace qv::core {

// MEM0_DIR (trimmed), else <APP_DATA_DIRECTORY or /tmp/quorvalen>/mem0.
std::filesystem::path memory_store_directory();
// MEM0_QDRANT_PATH (trimmed), else <memory directory>/qdrant.
std::filesystem::path memory_vector_index_path();
// MEM0_HISTORY_DB_PATH (trimmed), else <memory directory>/history.db.
std::filesystem::path memory_history_file_path();

}  // namespace qv::core
