#pragma once
// Small BERT-shaped sentence encoders for tests, made by tests/tools/tiny_bert.py (Debian's
// python3-onnx and numpy) into a model cache folder, and the reference vectors of its numpy
// forward pass. No weights are downloaded: every model has random weights from a fixed seed.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

struct TinyEncoderOptions {
  int hidden = 32;
  int layers = 2;
  int heads = 4;
  int intermediate = 64;
  int vocab_size = 300;
  double layer_std = 0.3;  // small: texts that share words stay close
  int seed = 1;
  std::filesystem::path words_from;  // every word of this file gets a token
  // int8 weights, as the quantized published encoders ship them; no reference pass matches it.
  bool quantize = false;
};

// Builds the model into `folder` (created). Throws std::runtime_error when the tool fails.
void build_tiny_encoder(const std::filesystem::path& folder, const TinyEncoderOptions& options = {});

// `folder` laid out in `cache_dir` the way a model cache holds `model_name`'s files
// (models--<org>--<repo>/snapshots/<rev>/ with refs/main), by copying; gives the snapshot folder.
std::filesystem::path place_in_model_cache(const std::filesystem::path& folder, const std::filesystem::path& cache_dir,
                                           const std::string& org, const std::string& repo);

// The numpy forward pass of the model in `folder`: one vector per text.
std::vector<std::vector<double>> reference_embeddings(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& texts, bool cls_pooling,
                                                      bool normalize, int max_tokens = 512);

}  // namespace qv::test
