#pragma once
// The icon index: one embedding per document text, held in memory as 32-bit floats and searched
// by cosine similarity; saved as one JSON object (document text -> list of numbers, indented by
// 2) so the next process loads it instead of embedding the icon list again.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assets/icons/fastembed_models.hpp"
#include "embeddings/text_embedder.hpp"

namespace qv::assets {

// A file that should be there is not.
class FileNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FastembedVectorstore {
 public:
  // Creates the embedder: the model resolved by resolve_fastembed_model, its files read from
  // `cache_directory` (".fastembed_cache" when none), downloaded there first when missing (with
  // progress lines in the log when `show_download_progress`). Throws std::invalid_argument for a
  // model the runtime lacks and embeddings::EmbeddingError when the model cannot be had.
  FastembedVectorstore(FastembedEmbeddingModel model, bool show_download_progress,
                       std::optional<std::filesystem::path> cache_directory);
  // For tests and benchmarks: a store over an embedder made elsewhere.
  explicit FastembedVectorstore(std::shared_ptr<const embeddings::TextEmbedder> embedder);

  // Reads an index file written by save(). Throws FileNotFoundError "File doesn't exist" when
  // `path` is missing, std::runtime_error for a file that is not such an index (or whose vectors
  // do not have the model's length), and what the constructor throws.
  static std::unique_ptr<FastembedVectorstore> load(FastembedEmbeddingModel model, const std::filesystem::path& path,
                                                    bool show_download_progress,
                                                    std::optional<std::filesystem::path> cache_directory);

  // Embeds all documents in one call and stores them, replacing entries of the same text. An
  // empty list does nothing. Throws embeddings::EmbeddingError.
  bool embed_documents(const std::vector<std::string>& documents);

  // The min(n, size) documents most similar to `query`, highest cosine first; empty for n <= 0
  // or an empty store. Throws embeddings::EmbeddingError.
  std::vector<std::pair<std::string, float>> search(std::string_view query, long long n) const;

  // Writes the index (parent folders made), whole or not at all. Throws on failure.
  bool save(const std::filesystem::path& path) const;

  std::size_t size() const { return documents_.size(); }

 private:
  void put(const std::string& document, const float* vector);
  void check_dims(std::size_t dims) const;

  std::shared_ptr<const embeddings::TextEmbedder> embedder_;
  std::size_t dims_ = 0;
  std::vector<std::string> documents_;
  std::unordered_map<std::string, std::size_t> rows_;
  std::vector<float> vectors_;  // documents_.size() rows of dims_
  std::vector<float> norms_;
};

// The cosine similarities of `query` with each row of `rows` (count rows of `dims` floats whose
// lengths are `norms`); 0 where a length product is 0.
void cosine_scores(const float* query, const float* rows, const float* norms, std::size_t count, std::size_t dims,
                   float* scores);

}  // namespace qv::assets
