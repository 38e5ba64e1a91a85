#pragma once
// The server's folder of embedding-model files, shared by icon search and the memory store.
#include <filesystem>

namespace qv::embeddings {

// QUORVALEN_FASTEMBED_ICON_CACHE_DIR trimmed and made absolute when set, else fastembed_cache
// under APP_DATA_DIRECTORY (trimmed) or the working directory.
std::filesystem::path model_cache_directory();

}  // namespace qv::embeddings
