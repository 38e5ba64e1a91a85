#include "embeddings/text_embedder.hpp"

#include "embeddings/embedding_errors.hpp"
#include "embeddings/model_cache.hpp"

namespace qv::embeddings {

TextEmbedder::TextEmbedder(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir,
                           EmbeddingHelper& helper)
    : model_(model), helper_(helper) {
  const auto files = find_model_files(model, cache_dir);
  if (!files) throw EmbeddingModelNoSuchFileError(missing_model_files_message(model, cache_dir));
  loaded_ = helper_.load_model(model, *files);
}

std::vector<float> TextEmbedder::embed(const std::vector<std::string>& texts) const {
  return helper_.embed(loaded_, texts);
}

}  // namespace qv::embeddings
