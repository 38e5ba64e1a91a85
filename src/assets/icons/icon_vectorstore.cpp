/*
 * Holds document embeddings in parallel arrays and answers similarity queries by scoring every
 * row. Row r is one document, its dims_ floats starting at r * dims_ in one flat array, and its
 * precomputed length; a map leads from the text to the row. Both embedding and loading a file end
 * in the same insertion step, which keeps these four containers in line. Searching and saving only
 * read them.
 */
#include "assets/icons/icon_vectorstore.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "embeddings/vector_scores.hpp"
#include "json/writers.hpp"
#include "json/parse.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

float icon_vector_length(const float* v, std::size_t dims) { return embeddings::vector_length(v, dims); }

std::shared_ptr<const embeddings::TextEmbedder> make_icon_embedder(FastembedEmbeddingModel model,
                                                                   bool show_download_progress,
                                                                   const std::optional<fs::path>& cache_directory) {
  const auto& info = resolve_fastembed_model(model);
  return std::make_shared<embeddings::TextEmbedder>(info, cache_directory.value_or(fs::path(".fastembed_cache")),
                                                    show_download_progress);
}

}  // namespace

void cosine_scores(const float* query, const float* rows, const float* norms, std::size_t count, std::size_t dims,
                   float* scores) {
  embeddings::cosine_scores(query, rows, norms, count, dims, scores);
}

FastembedVectorstore::FastembedVectorstore(FastembedEmbeddingModel model, bool show_download_progress,
                                           std::optional<fs::path> cache_directory)
    : FastembedVectorstore(make_icon_embedder(model, show_download_progress, cache_directory)) {}

// dims_ is read through embedder_, since the parameter has already been moved from; this relies on
// embedder_ being declared before dims_ in the class. The embedder must not be null.
FastembedVectorstore::FastembedVectorstore(std::shared_ptr<const embeddings::TextEmbedder> embedder)
    : embedder_(std::move(embedder)), dims_(static_cast<std::size_t>(embedder_->dims())) {}

void FastembedVectorstore::check_dims(std::size_t dims) const {
  if (dims != dims_) {
    throw std::runtime_error("The icon index holds vectors of " + std::to_string(dims) + " numbers, but the model " +
                             embedder_->model().name + " makes vectors of " + std::to_string(dims_));
  }
}

// Reads exactly dims_ floats from `vector` without a length check, so callers must guarantee them.
// A known text has its row overwritten in place: with dims_ 4, row 2 is floats 8 to 11. Its length
// is recomputed too, or later scores would be divided by the old one.
void FastembedVectorstore::put(const std::string& document, const float* vector) {
  if (auto it = rows_.find(document); it != rows_.end()) {
    std::copy(vector, vector + dims_, vectors_.begin() + static_cast<std::ptrdiff_t>(it->second * dims_));
    norms_[it->second] = icon_vector_length(vector, dims_);
    return;
  }
  // The new row number is the document count before the append, so this must come ahead of
  // push_back.
  rows_.emplace(document, documents_.size());
  documents_.push_back(document);
  vectors_.insert(vectors_.end(), vector, vector + dims_);
  norms_.push_back(icon_vector_length(vector, dims_));
}

std::unique_ptr<FastembedVectorstore> FastembedVectorstore::load(FastembedEmbeddingModel model, const fs::path& path,
                                                                 bool show_download_progress,
                                                                 std::optional<fs::path> cache_directory) {
  std::error_code ec;
  // With the error_code overload a failed check gives false instead of a filesystem exception, so
  // it ends in the same FileNotFoundError.
  if (!fs::exists(path, ec)) throw FileNotFoundError("File doesn't exist");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileNotFoundError("File doesn't exist");
  Json data;
  try {
    data = qv::json::parse(in);
  } catch (const Json::exception& e) {
    throw std::runtime_error("The icon index " + path.string() + " is not JSON: " + e.what());
  }
  if (!data.is_object()) throw std::runtime_error("The icon index " + path.string() + " is not a JSON object");

  // Created only after the file has been read and parsed, so a missing or malformed index is
  // reported before the embedding model is set up.
  auto store = std::make_unique<FastembedVectorstore>(model, show_download_progress, std::move(cache_directory));
  std::vector<float> vector;
  for (const auto& [document, values] : data.items()) {
    if (!values.is_array()) throw std::runtime_error("The icon index entry \"" + document + "\" is not a list");
    // Must precede put, which copies dims_ floats whatever the length of this list.
    store->check_dims(values.size());
    vector.clear();
    for (const auto& v : values) {
      if (!v.is_number()) throw std::runtime_error("The icon index entry \"" + document + "\" holds a non-number");
      vector.push_back(v.get<float>());
    }
    store->put(document, vector.data());
  }
  return store;
}

bool FastembedVectorstore::embed_documents(const std::vector<std::string>& documents) {
  if (documents.empty()) return true;
  const std::vector<float> vectors = embedder_->embed(documents);
  // The embedder's answer is one flat array, document i starting at i * dims_. A text listed twice
  // takes one row, which ends up holding the later vector.
  for (std::size_t i = 0; i < documents.size(); ++i) put(documents[i], vectors.data() + i * dims_);
  return true;
}

std::vector<std::pair<std::string, float>> FastembedVectorstore::search(std::string_view query, long long n) const {
  std::vector<std::pair<std::string, float>> results;
  // A negative n has to be turned away before the cast below: -1 would become a huge unsigned
  // number and return the whole store. Leaving here also spares the embedding of the query.
  if (n <= 0 || documents_.empty()) return results;
  const std::vector<float> q = embedder_->embed_one(std::string(query));
  std::vector<float> scores(documents_.size());
  cosine_scores(q.data(), vectors_.data(), norms_.data(), documents_.size(), dims_, scores.data());

  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), documents_.size());
  std::vector<std::size_t> order(documents_.size());
  // Row numbers are sorted instead of the documents, so each one still leads to both its text and
  // its score.
  std::iota(order.begin(), order.end(), 0);
  // Only the first `take` places are put in order: for 5 results out of 1000 rows the other 995
  // stay unsorted. Rows with equal scores come in no particular order.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                    [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  results.reserve(take);
  for (std::size_t i = 0; i < take; ++i) results.emplace_back(documents_[order[i]], scores[order[i]]);
  return results;
}

bool FastembedVectorstore::save(const fs::path& path) const {
  // A bare file name has an empty parent path, for which there is no folder to make.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  Json data = Json::object();
  for (std::size_t r = 0; r < documents_.size(); ++r) {
    Json values = Json::array();
    // Widening a float to double is exact, so this step loses no precision.
    for (std::size_t i = 0; i < dims_; ++i) values.push_back(static_cast<double>(vectors_[r * dims_ + i]));
    data[documents_[r]] = std::move(values);
  }
  // Written beside the target and renamed over it, so a reader never sees half an index.
  const fs::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename, so the file is complete when it takes
    // the target's name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json::dumps_indented(data, /*ensure_ascii=*/false, 2);
    // Flushing pushes buffered bytes out now, so that a full disk shows in the stream state tested
    // next and not in the destructor, where it would go unnoticed.
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temporary);
      throw std::runtime_error("Could not write " + temporary.string());
    }
  }
  // The temporary name lies in the target's own folder, so the rename does not cross file systems,
  // and it replaces an earlier index.
  fs::rename(temporary, path);
  return true;
}

}  // namespace qv::assets
