// The embedding helper against a tiny BERT-shaped encoder: its vectors must be the numpy forward
// pass's, whatever the pooling, batching, padding or truncation.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/settings/settings.hpp"
#include "embeddings/embedding_errors.hpp"
#include "embeddings/embedding_helper.hpp"
#include "embeddings/model_cache.hpp"
#include "embeddings/text_embedder.hpp"
#include "process_probe.hpp"
#include "tiny_encoder.hpp"

namespace qv::embeddings {
namespace {

namespace fs = std::filesystem;

class EmbeddingHelperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders. The encoder is built once and shared by all tests of the suite.
    root_ = fs::temp_directory_path() / ("qv-embeddings-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    model_dir_ = root_ / "tiny";
    test::build_tiny_encoder(model_dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static EmbeddingModelInfo model_info(Pooling pooling, bool normalize, int max_tokens = 512) {
    return EmbeddingModelInfo{"test/tiny", 32, pooling, normalize, max_tokens};
  }

  static void expect_close(const std::vector<float>& got, const std::vector<std::vector<double>>& want) {
    // The vectors lie one after another in a flat array, 32 numbers per text, so number 5 of text
    // 2 is at index 69. Checking the size first keeps the indexing below in range.
    ASSERT_EQ(got.size(), want.size() * 32);
    for (size_t r = 0; r < want.size(); ++r) {
      for (size_t i = 0; i < 32; ++i) {
        ASSERT_NEAR(got[r * 32 + i], want[r][i], 2e-4) << "text " << r << ", number " << i;
      }
    }
  }

  static fs::path root_;
  static fs::path model_dir_;
};

fs::path EmbeddingHelperTest::root_;
fs::path EmbeddingHelperTest::model_dir_;

TEST_F(EmbeddingHelperTest, VectorsMatchTheNumpyForwardPass) {
  // Texts of very different lengths in one request: padding must not change any vector.
  const std::vector<std::string> texts = {
      "a",
      "the quick brown fox jumps over the lazy dog, again and again!",
      "Caf\u00e9 \u00fcber na\u00efve",  // accents stripped as the tokenizer does
      "x y z x y z x y z x y z x y z x y z x y z x y z x y z x y z",
  };
  struct Case {
    Pooling pooling;
    bool normalize;
    int max_tokens;
  };
  // The last case forces truncation: the fourth text alone has 30 words, which cannot fit into 12
  // tokens.
  const Case cases[] = {{Pooling::mean, true, 512}, {Pooling::cls, true, 512}, {Pooling::mean, false, 512},
                        {Pooling::mean, true, 12}};
  // One helper serves all the cases. The same files are loaded with different settings each time,
  // so settings of an earlier load must not carry over into a later one.
  EmbeddingHelper helper(default_helper_program());
  const ModelFiles files{model_dir_, model_dir_ / "model.onnx"};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pooling == Pooling::cls ? "cls" : "mean") << " normalize=" << c.normalize
                                    << " max_tokens=" << c.max_tokens);
    const auto info = model_info(c.pooling, c.normalize, c.max_tokens);
    const auto loaded = helper.load_model(info, files);
    EXPECT_EQ(loaded.dims, 32);
    const auto want = test::reference_embeddings(model_dir_, texts, c.pooling == Pooling::cls, c.normalize, c.max_tokens);
    expect_close(helper.embed(loaded, texts), want);
  }
}

TEST_F(EmbeddingHelperTest, ManyTextsGoInBatchesAndKeepTheirOrder) {
  std::vector<std::string> texts;
  // Even positions hold "cat" and odd ones a numbered text, so short and longer inputs mix, and an
  // odd text that lands in the wrong place gives a different vector.
  for (int i = 0; i < 150; ++i) texts.push_back(i % 2 ? "dog number " + std::to_string(i) : "cat");
  EmbeddingHelper helper(default_helper_program());
  const auto loaded = helper.load_model(model_info(Pooling::mean, true), {model_dir_, model_dir_ / "model.onnx"});
  const auto all = helper.embed(loaded, texts);
  // The probes are the first, a middle and the last text. Only these three go through the
  // reference pass, which is enough to notice a shift between batches.
  const std::vector<std::string> probe = {texts[0], texts[77], texts[149]};
  const auto want = test::reference_embeddings(model_dir_, probe, false, true);
  ASSERT_EQ(all.size(), texts.size() * 32);
  const std::vector<float> picked = [&] {
    std::vector<float> out;
    for (size_t r : {0u, 77u, 149u}) out.insert(out.end(), all.begin() + r * 32, all.begin() + (r + 1) * 32);
    return out;
  }();
  expect_close(picked, want);
  // An empty request gives an empty result and no error.
  EXPECT_TRUE(helper.embed(loaded, {}).empty());
}

TEST_F(EmbeddingHelperTest, AHelperThatDiedIsStartedAgainWithItsModels) {
  EmbeddingHelper helper(default_helper_program());
  const auto loaded = helper.load_model(model_info(Pooling::mean, true), {model_dir_, model_dir_ / "model.onnx"});
  const auto before = helper.embed(loaded, {"hello"});
  const long first = helper.pid();
  // This guard matters for the kill below, since 0 or a negative number would signal a whole group
  // of processes.
  ASSERT_GT(first, 0);
  ::kill(static_cast<pid_t>(first), SIGKILL);
  // Waiting for the process to be gone makes sure that the next request meets a dead helper and
  // not one about to die.
  ASSERT_TRUE(test::process_ends(static_cast<pid_t>(first)));
  // The handle comes from the first process and must still work, so the new process has to load
  // the model again. The vectors are compared exactly, without the tolerance used elsewhere.
  EXPECT_EQ(helper.embed(loaded, {"hello"}), before);
  EXPECT_NE(helper.pid(), first);
}

TEST_F(EmbeddingHelperTest, RefusalsAreErrorsAndTheHelperStaysUsable) {
  EmbeddingHelper helper(default_helper_program());
  // A model file that is not ONNX.
  const fs::path broken = root_ / "broken";
  fs::create_directories(broken);
  // The tokenizer files are valid copies, which leaves the model file as the only reason for a
  // refusal.
  fs::copy_file(model_dir_ / "tokenizer.json", broken / "tokenizer.json", fs::copy_options::overwrite_existing);
  fs::copy_file(model_dir_ / "tokenizer_config.json", broken / "tokenizer_config.json",
                fs::copy_options::overwrite_existing);
  // The temporary stream closes at the end of the statement, so the file is fully written before
  // it is loaded.
  std::ofstream(broken / "model.onnx") << "not a model";
  EXPECT_THROW(helper.load_model(model_info(Pooling::mean, true), {broken, broken / "model.onnx"}), EmbeddingError);
  const auto loaded = helper.load_model(model_info(Pooling::mean, true), {model_dir_, model_dir_ / "model.onnx"});
  EXPECT_EQ(helper.embed(loaded, {"still works"}).size(), 32u);
}

TEST_F(EmbeddingHelperTest, AMissingProgramIsAnEmbeddingError) {
  HelperProgram program = default_helper_program();
  program.argv[0] = "/nonexistent/node";
  // Construction lies outside the expected throw: a program that cannot be run must show up at the
  // first load, not here.
  EmbeddingHelper helper(program);
  EXPECT_THROW(helper.load_model(model_info(Pooling::mean, true), {model_dir_, model_dir_ / "model.onnx"}),
               EmbeddingError);
}

TEST_F(EmbeddingHelperTest, TheEmbedderFindsItsModelInTheCacheOrSaysWhereItLooked) {
  const fs::path cache = root_ / "cache";
  const auto* minilm = find_embedding_model("sentence-transformers/all-MiniLM-L6-v2");
  ASSERT_NE(minilm, nullptr);
  core::settings::set("QUORVALEN_MODEL_DOWNLOADS", "off");  // offline: a missing model stays missing
  try {
    TextEmbedder missing(*minilm, cache);
    FAIL() << "expected a missing-model error";
  } catch (const EmbeddingModelNoSuchFileError& e) {
    EXPECT_NE(std::string(e.what()).find(cache.string()), std::string::npos);
  }
  core::settings::unset("QUORVALEN_MODEL_DOWNLOADS");
  // The tiny encoder is placed under the repository name looked up for this model. The 32
  // dimensions below therefore show that the embedder took the files from the cache.
  test::place_in_model_cache(model_dir_, cache, "Qdrant", "all-MiniLM-L6-v2-onnx");
  TextEmbedder embedder(*minilm, cache);
  EXPECT_EQ(embedder.dims(), 32);
  expect_close(embedder.embed_one("arrow right"), test::reference_embeddings(model_dir_, {"arrow right"}, false, true));
}

}  // namespace
}  // namespace qv::embeddings
