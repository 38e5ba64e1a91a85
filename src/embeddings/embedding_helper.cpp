#include "embeddings/embedding_helper.hpp"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/app_data/node_helper_program.hpp"
#include "core/settings/settings.hpp"
#include "embeddings/embedding_errors.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"

namespace qv::embeddings {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Texts go to the helper in batches: a batch is one request, so its answer stays small and its
// time limit meaningful.
constexpr size_t BATCH_TEXTS = 64;
constexpr auto LOAD_TIMEOUT = 120s;
constexpr auto EMBED_TIMEOUT = 120s;
// An answer line of 64 batches' worth of the largest vectors, base64, is far below this.
constexpr size_t MAX_ANSWER_BYTES = 64u << 20;
// A model reads at most 512 tokens; no token is longer than 100 characters, so nothing past this
// many bytes of a text can reach the model, and a huge text never travels whole through the pipe.
constexpr size_t MAX_TEXT_BYTES = 256u << 10;

std::string cut_utf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string model_handle(const EmbeddingModelInfo& model, const ModelFiles& files) {
  return files.model_file.string() + "|" + (model.pooling == Pooling::cls ? "cls" : "mean") + "|" +
         (model.normalize ? "norm" : "raw") + "|" + std::to_string(model.max_tokens);
}

}  // namespace

HelperProgram default_helper_program() {
  std::string threads = "1";
  if (auto value = core::settings::get("QUORVALEN_EMBEDDING_THREADS")) {
    const std::string trimmed = util::utf8::strip(*value);
    if (!trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string::npos && trimmed.size() < 4 &&
        std::stoi(trimmed) > 0) {
      threads = trimmed;
    }
  }
  return core::node_helper_program("embeddings", "embedding_helper.mjs", {"--threads", threads});
}

EmbeddingHelper::EmbeddingHelper(HelperProgram program)
    : helper_("embedding helper", std::move(program), MAX_ANSWER_BYTES) {}

EmbeddingHelper::~EmbeddingHelper() = default;

Json EmbeddingHelper::call_locked(const Json& request, std::chrono::milliseconds timeout) {
  try {
    return helper_.call(request, timeout);
  } catch (const util::HelperCallError& e) {
    // A refusal is the helper's own sentence; a failure reads "the embedding helper ...".
    std::string what = e.what();
    if (!e.refused() && !what.empty()) what[0] = 'T';
    throw EmbeddingError(what);
  }
}

// Loaded into the helper running now: a helper that was ended, or started since, has no models.
bool EmbeddingHelper::loaded_locked(const std::string& handle) {
  const auto it = loaded_.find(handle);
  return it != loaded_.end() && it->second == helper_.starts() && helper_.pid() != -1;
}

void EmbeddingHelper::ensure_loaded_locked(const std::string& handle) {
  if (loaded_locked(handle)) return;
  const auto request = load_requests_.find(handle);
  if (request == load_requests_.end()) throw EmbeddingError("Unknown embedding model");
  call_locked(request->second, LOAD_TIMEOUT);
  loaded_[handle] = helper_.starts();
}

LoadedModel EmbeddingHelper::load_model(const EmbeddingModelInfo& model, const ModelFiles& files) {
  const std::string handle = model_handle(model, files);
  const Json request = {{"op", "load"},
                        {"model", handle},
                        {"model_file", files.model_file.string()},
                        {"tokenizer_dir", files.folder.string()},
                        {"pooling", model.pooling == Pooling::cls ? "cls" : "mean"},
                        {"normalize", model.normalize},
                        {"max_tokens", model.max_tokens}};

  std::lock_guard lock(mutex_);
  load_requests_[handle] = request;
  loaded_.erase(handle);
  const Json answer = call_locked(request, LOAD_TIMEOUT);
  loaded_[handle] = helper_.starts();
  const int dims = answer.value("dims", 0);
  if (dims <= 0) throw EmbeddingError("The embedding model " + model.name + " gives no vectors");
  return LoadedModel{handle, dims};
}

std::vector<float> EmbeddingHelper::embed(const LoadedModel& model, const std::vector<std::string>& texts) {
  std::vector<float> vectors;
  if (texts.empty()) return vectors;
  vectors.reserve(texts.size() * static_cast<size_t>(model.dims));
  std::lock_guard lock(mutex_);
  for (size_t start = 0; start < texts.size(); start += BATCH_TEXTS) {
    const size_t end = std::min(texts.size(), start + BATCH_TEXTS);
    Json batch = Json::array();
    for (size_t i = start; i < end; ++i) batch.push_back(cut_utf8(texts[i], MAX_TEXT_BYTES));
    const Json request = {{"op", "embed"}, {"model", model.handle}, {"texts", std::move(batch)}};
    ensure_loaded_locked(model.handle);
    Json answer;
    try {
      answer = call_locked(request, EMBED_TIMEOUT);
    } catch (const EmbeddingError&) {
      // A helper that was restarted behind this model's back lost it: load it and try once more.
      if (loaded_locked(model.handle)) throw;
      ensure_loaded_locked(model.handle);
      answer = call_locked(request, EMBED_TIMEOUT);
    }
    const auto decoded = util::crypto::base64_decode(answer.value("vectors", std::string()));
    const size_t expected = (end - start) * static_cast<size_t>(model.dims) * sizeof(float);
    if (!decoded || decoded->size() != expected || answer.value("dims", 0) != model.dims) {
      helper_.stop();
      throw EmbeddingError("The embedding helper answered vectors of the wrong size");
    }
    const size_t offset = vectors.size();
    vectors.resize(offset + decoded->size() / sizeof(float));
    std::memcpy(vectors.data() + offset, decoded->data(), decoded->size());  // little-endian, as x86 and ARM
  }
  return vectors;
}

EmbeddingHelper& shared_embedding_helper() {
  static EmbeddingHelper helper(default_helper_program());
  return helper;
}

}  // namespace qv::embeddings
