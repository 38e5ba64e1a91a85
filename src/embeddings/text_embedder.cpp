/*
 * Joins the model files to the embedding helper: construction obtains the files and has the helper
 * load them, and embed passes the loaded model back with each request.
 */
#include "embeddings/text_embedder.hpp"

#include "embeddings/embedding_errors.hpp"
#include "embeddings/model_download.hpp"

namespace qv::embeddings {

TextEmbedder::TextEmbedder(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir,
                           EmbeddingHelper& helper)
    : TextEmbedder(model, cache_dir, true, helper) {}

TextEmbedder::TextEmbedder(const EmbeddingModelInfo& model, const std::filesystem::path& cache_dir,
                           bool show_download_progress, EmbeddingHelper& helper)
    : model_(model), helper_(helper) {
  ModelFetchOptions options;
  options.show_download_progress = show_download_progress;
  // May block for a whole download; a throw here leaves no half-built embedder.
  loaded_ = helper_.load_model(model, obtain_model_files(model, cache_dir, options));
}

std::vector<float> TextEmbedder::embed(const std::vector<std::string>& texts) const {
  return helper_.embed(loaded_, texts);
}

}  // namespace qv::embeddings
