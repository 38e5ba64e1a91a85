#pragma once
// The client of the sentence-embedding helper (runners/embeddings): one Node program that loads
// ONNX encoders with their tokenizers and turns texts into vectors, spoken to through
// util::JsonLineHelper (started at first use, one call at a time within a time limit, started
// again when it dies). A fresh helper has no models: they are loaded into it again, so one bad
// moment never disables embeddings for good.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "embeddings/embedding_models.hpp"
#include "embeddings/model_cache.hpp"
#include "util/json_line_helper.hpp"

namespace qv::embeddings {

using HelperProgram = util::HelperProgram;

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
  long pid() { return helper_.pid(); }

 private:
  nlohmann::ordered_json call_locked(const nlohmann::ordered_json& request, std::chrono::milliseconds timeout);
  bool loaded_locked(const std::string& handle);
  void ensure_loaded_locked(const std::string& handle);

  std::mutex mutex_;  // the models below and the calls that depend on them
  util::JsonLineHelper helper_;
  std::map<std::string, nlohmann::ordered_json> load_requests_;  // handle -> its load request
  std::map<std::string, std::uint64_t> loaded_;  // handle -> the helper start it was loaded into
};

// The process-wide helper, made with default_helper_program() at first use.
EmbeddingHelper& shared_embedding_helper();

}  // namespace qv::embeddings
