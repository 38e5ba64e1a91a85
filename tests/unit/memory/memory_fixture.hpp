#pragma once
// A memory store on a temporary folder with a tiny CLS-pooled encoder standing in for the
// default bge-small model (its files laid out in a model cache as that model's).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "memory/memory_store.hpp"
#include "tiny_encoder.hpp"

namespace qv::memory::test_support {

namespace fs = std::filesystem;

class MemoryStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("qv-memory-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    cache_ = root_ / "cache";
    test::TinyEncoderOptions options;
    options.layer_std = 0.02;  // texts that share words are close
    options.vocab_size = 400;
    test::build_tiny_encoder(root_ / "tiny", options);
    test::place_in_model_cache(root_ / "tiny", cache_, "Qdrant", "bge-small-en-v1.5-onnx-Q");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static MemoryStoreConfig config(const std::string& name) {
    MemoryStoreConfig c;
    c.vector_index_path = root_ / name / "qdrant";
    c.collection_name = "quorvalen_memories";
    c.embedding_dims = 32;
    c.history_db_path = root_ / name / "history.db";
    c.embedder_provider = "fastembed";
    c.embedder_model = "BAAI/bge-small-en-v1.5";
    c.embedder_cache_dir = cache_;
    return c;
  }

  static Json user_message(const std::string& text) {
    return Json::array({Json{{"role", "user"}, {"content", text}}});
  }

  static fs::path root_;
  static fs::path cache_;
};

inline fs::path MemoryStoreTest::root_;
inline fs::path MemoryStoreTest::cache_;

}  // namespace qv::memory::test_support
