#pragma once
// One sentence-embedding model ready to use: its files found in a cache folder (or downloaded into
// it first, see model_download.hpp) and loaded into the embedding helper. Safe to share between threads (the helper serialises requests).
#include <filesystem>
#include <string>
#include <vector>

#include "embeddings/embedding_helper.hpp"
#include "embeddings/embedding_models.hpp"

namespace qv::embeddings {

class TextEmbedder {
 public:
  // Throws EmbeddingModelNoSuchFileError when the model's files are not in `cache_dir` and
  // cannot be downloaded into it, and EmbeddingError when the helper cannot load them.
  TextEmbedder(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir,
               EmbeddingHelper& helper = shared_embedding_helper());
  // `show_download_progress`: whether a download logs its progress through large files.
  TextEmbedder(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir, bool show_download_progress,
               EmbeddingHelper& helper = shared_embedding_helper());

  const EmbeddingModelInfo& model() const { return model_; }
  int dims() const { return loaded_.dims; }

  // One vector per text, row after row. Throws EmbeddingError.
  std::vector<float> embed(const std::vector<std::string>& texts) const;
  std::vector<float> embed_one(const std::string& text) const { return embed({text}); }

 private:
  EmbeddingModelInfo model_;
  EmbeddingHelper& helper_;
  LoadedModel loaded_;
};

}  // namespace qv::embeddings
