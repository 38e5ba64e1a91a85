#pragma once
// The client of the sentence-embedding helper (runners/embeddings): one Node program that loads
// ONNX encoders with their tokenizers and turns texts into vectors, started at first use and
// kept for the life of the process, spoken to with one JSON line per request and answer over its
// stdin and stdout. Requests are serialised; a helper that crashes, hangs past a request's time
// limit or answers nonsense is ended and the next request starts a fresh one (loading its models
// again), so one bad moment never disables embeddings for good.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "embeddings/embedding_models.hpp"
#include "embeddings/model_cache.hpp"

namespace qv::util {
class PipedChild;
}

namespace qv::embeddings {

struct HelperProgram {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::string cwd;
};

// node <installation>/runners/embeddings/embedding_helper.mjs with PATH from the settings and
// QUORVALEN_EMBEDDING_THREADS (default 1: on a busy machine one thread answers a short query
// soonest) threads per model.
HelperProgram default_helper_program();

// One model as loaded into the helper.
struct LoadedModel {
  std::string handle;
  int dims = 0;
};

class EmbeddingHelper {
 public:
  explicit EmbeddingHelper(HelperProgram program);
  ~EmbeddingHelper();
  EmbeddingHelper(const EmbeddingHelper&) = delete;
  EmbeddingHelper& operator=(const EmbeddingHelper&) = delete;

  // Loads (or finds already loaded) the model; throws EmbeddingError when the helper cannot.
  LoadedModel load_model(const EmbeddingModelInfo& model, const ModelFiles& files);
  // One vector per text, row after row (texts.size() * model.dims floats); an empty list gives
  // none. Throws EmbeddingError.
  std::vector<float> embed(const LoadedModel& model, const std::vector<std::string>& texts);

  // The helper's process id, -1 when none runs; for tests.
  long pid();

 private:
  std::string call_locked(const std::string& op, const std::string& request_body, std::chrono::milliseconds timeout);
  void ensure_loaded_locked(const std::string& handle);
  void stop_locked();

  std::mutex mutex_;
  HelperProgram program_;
  std::unique_ptr<util::PipedChild> child_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::string> load_requests_;  // handle -> body of its load request
  std::map<std::string, bool> loaded_;                // handles loaded into the running helper
};

// The process-wide helper, made with default_helper_program() at first use.
EmbeddingHelper& shared_embedding_helper();

}  // namespace qv::embeddings
