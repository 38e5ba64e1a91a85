/*
 * Checks how a model name is reduced to a lookup key and how a model's files are found in a cache
 * folder. The cache test grows one temporary folder step by step, from empty through snapshots and
 * a refs file to a plain folder. Files from earlier steps stay in place, so the order matters:
 * each result shows which layout wins over those already there.
 */
#include "embeddings/model_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "embeddings/embedding_models.hpp"

namespace qv::embeddings {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& text = "x") {
  // Parent folders are made on the way, so a whole layout can be built from file paths alone.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(ModelLookupKey, KeepsTheLowerCasedLettersAndDigitsOfTheLastSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"BAAI/bge-small-en-v1.5", "bgesmallenv15"},
      {"sentence-transformers/all-MiniLM-L6-v2", "allminilml6v2"},
      {"AllMiniLML6V2", "allminilml6v2"},
      {"a/b/Paraphrase_ML.x", "paraphrasemlx"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(model_lookup_key(name), key) << name;
}

TEST(ModelCache, FindsEachLayoutAndPrefersWhatRefsMainNames) {
  const fs::path cache = fs::temp_directory_path() / ("qv-model-cache-" + std::to_string(::getpid()));
  fs::remove_all(cache);
  const auto& bge = *find_embedding_model("BAAI/bge-small-en-v1.5");
  EXPECT_FALSE(find_model_files(bge, cache));

  // A snapshot without a tokenizer does not count.
  const fs::path repo = cache / "models--Qdrant--bge-small-en-v1.5-onnx-Q";
  touch(repo / "snapshots" / "aaa" / "model_optimized.onnx");
  EXPECT_FALSE(find_model_files(bge, cache));

  touch(repo / "snapshots" / "aaa" / "tokenizer.json");
  // The second snapshot keeps its model in a subfolder under another file name, so this step also
  // covers that layout.
  touch(repo / "snapshots" / "bbb" / "onnx" / "model.onnx");
  touch(repo / "snapshots" / "bbb" / "tokenizer.json");
  auto found = find_model_files(bge, cache);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->model_file, repo / "snapshots" / "bbb" / "onnx" / "model.onnx");  // the last revision

  // The file ends in a line break that must not count as part of the name. It now selects aaa,
  // although bbb won before.
  touch(repo / "refs" / "main", "aaa\n");
  found = find_model_files(bge, cache);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->model_file, repo / "snapshots" / "aaa" / "model_optimized.onnx");

  // Another model's repository is never taken, and a plain folder named after the model wins.
  const auto& minilm = *find_embedding_model("sentence-transformers/all-MiniLM-L6-v2");
  EXPECT_FALSE(find_model_files(minilm, cache));
  touch(cache / "bge-small-en-v1.5" / "model.onnx");
  touch(cache / "bge-small-en-v1.5" / "tokenizer.json");
  found = find_model_files(bge, cache);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->folder, cache / "bge-small-en-v1.5");
  fs::remove_all(cache);
}

}  // namespace
}  // namespace qv::embeddings
