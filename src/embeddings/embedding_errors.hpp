#pragma once
// Failures of the embedding runtime. The type names are part of what callers report: a missing
// model reads as a missing file wherever the error's type is printed or tested.
#include <stdexcept>
#include <string>

namespace qv::embeddings {

// The helper could not be started, failed, timed out or answered something unreadable.
class EmbeddingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The model's files are not in the cache folder.
class EmbeddingModelNoSuchFileError : public EmbeddingError {
 public:
  using EmbeddingError::EmbeddingError;
};

}  // namespace qv::embeddings
