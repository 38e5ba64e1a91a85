#pragma once
// The sentence-embedding models the embedding runtime can run: BERT-shaped ONNX encoders with a
// WordPiece tokenizer, each with its vector size and the way token vectors become one sentence
// vector. Only the files of a model are needed (model_cache.hpp finds them; model_download.hpp
// fetches missing ones from the model repository of the same name).
#include <string>
#include <string_view>
#include <vector>

namespace qv::embeddings {

enum class Pooling {
  mean,  // the average of the token vectors, padding left out
  cls,   // the vector of the first ([CLS]) token
};

struct EmbeddingModelInfo {
  std::string name;  // full model name, as "sentence-transformers/all-MiniLM-L6-v2"
  int dims = 0;
  Pooling pooling = Pooling::mean;
  bool normalize = true;  // vectors scaled to length 1
  int max_tokens = 512;   // longer texts are cut to this many tokens
};

// Every model the runtime supports, in a fixed order.
const std::vector<EmbeddingModelInfo>& supported_embedding_models();

// The lookup key of a model name: the lower-cased ASCII letters and digits of its last
// "/"-separated segment ("BAAI/bge-small-en-v1.5" -> "bgesmallenv15").
std::string model_lookup_key(std::string_view name);

// The supported model with this full name (compared without case); nullptr when none.
const EmbeddingModelInfo* find_embedding_model(std::string_view name);

}  // namespace qv::embeddings
