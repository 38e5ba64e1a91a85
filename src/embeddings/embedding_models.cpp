/*
 * Holds the fixed table of runnable models and two ways to match names against it: a
 * case-insensitive full-name search, and a reduced key that tolerates differing punctuation in
 * folder names.
 */
#include "embeddings/embedding_models.hpp"

#include "util/utf8.hpp"

namespace qv::embeddings {

const std::vector<EmbeddingModelInfo>& supported_embedding_models() {
  // Built once and kept for the life of the program, so the pointers find_embedding_model returns
  // into it stay valid.
  static const std::vector<EmbeddingModelInfo> models = {
      {"sentence-transformers/all-MiniLM-L6-v2", 384, Pooling::mean, true, 256},
      {"sentence-transformers/all-MiniLM-L12-v2", 384, Pooling::mean, true, 256},
      {"sentence-transformers/paraphrase-multilingual-MiniLM-L12-v2", 384, Pooling::mean, true, 128},
      {"BAAI/bge-small-en-v1.5", 384, Pooling::cls, true, 512},
      {"BAAI/bge-base-en-v1.5", 768, Pooling::cls, true, 512},
      {"BAAI/bge-large-en-v1.5", 1024, Pooling::cls, true, 512},
      {"BAAI/bge-small-zh-v1.5", 512, Pooling::cls, true, 512},
  };
  return models;
}

std::string model_lookup_key(std::string_view name) {
  const size_t slash = name.rfind('/');
  // A name without a slash is used whole. "sentence-transformers/all-MiniLM-L6-v2" reduces to
  // "allminilml6v2"; characters other than ASCII letters and digits are dropped.
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string key;
  for (const char c : last) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    else if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

const EmbeddingModelInfo* find_embedding_model(std::string_view name) {
  const std::string wanted = util::utf8::ascii_lower(name);
  for (const auto& model : supported_embedding_models()) {
    if (util::utf8::ascii_lower(model.name) == wanted) return &model;
  }
  return nullptr;
}

}  // namespace qv::embeddings
