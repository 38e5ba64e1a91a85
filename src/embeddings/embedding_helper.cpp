#include "embeddings/embedding_helper.hpp"

#include <spdlog/spdlog.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/app_data/installation_paths.hpp"
#include "core/settings/settings.hpp"
#include "embeddings/embedding_errors.hpp"
#include "util/crypto.hpp"
#include "util/piped_child.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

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
  HelperProgram program;
  const auto script = core::installation_root() / "runners" / "embeddings" / "embedding_helper.mjs";
  std::string threads = "1";
  if (auto value = core::settings::get("QUORVALEN_EMBEDDING_THREADS")) {
    const std::string trimmed = util::utf8::strip(*value);
    if (!trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string::npos && trimmed.size() < 4 &&
        std::stoi(trimmed) > 0) {
      threads = trimmed;
    }
  }
  program.argv = {"node", script.string(), "--threads", threads};
  // Only what Node needs to start: the helper reads no keys and reaches no network.
  program.env["PATH"] = core::settings::get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  program.env["NODE_ENV"] = "production";
  program.cwd = script.parent_path().string();
  return program;
}

EmbeddingHelper::EmbeddingHelper(HelperProgram program) : program_(std::move(program)) {}

EmbeddingHelper::~EmbeddingHelper() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

long EmbeddingHelper::pid() {
  std::lock_guard lock(mutex_);
  return child_ && child_->running() ? static_cast<long>(child_->pid()) : -1;
}

void EmbeddingHelper::stop_locked() {
  child_.reset();
  loaded_.clear();
}

std::string EmbeddingHelper::call_locked(const std::string& op, const std::string& request_body,
                                         std::chrono::milliseconds timeout) {
  if (child_ && !child_->running()) {
    spdlog::warn("Embedding helper exited; starting it again. Its last output: {}", child_->stderr_tail());
    stop_locked();
  }
  if (!child_) {
    try {
      child_ = std::make_unique<util::PipedChild>(program_.argv, program_.env, program_.cwd);
    } catch (const std::system_error& e) {
      throw EmbeddingError(std::string("The embedding helper could not be started: ") + e.what());
    }
  }
  const std::uint64_t id = next_id_++;
  std::string line = "{\"id\":" + std::to_string(id) + ",\"op\":\"" + op + "\"," + request_body + "}\n";

  auto fail = [&](const std::string& what) -> EmbeddingError {
    const std::string tail = child_ ? child_->stderr_tail() : std::string();
    stop_locked();
    return EmbeddingError("The embedding helper " + what + (tail.empty() ? "" : ": " + util::utf8::strip(tail)));
  };
  switch (child_->write_all(line, timeout)) {
    case util::PipedChild::Status::ok: break;
    case util::PipedChild::Status::timed_out: throw fail("did not take a request in time");
    default: throw fail("stopped reading requests");
  }
  std::string answer;
  switch (child_->read_line(answer, timeout, MAX_ANSWER_BYTES)) {
    case util::PipedChild::Status::ok: break;
    case util::PipedChild::Status::timed_out: throw fail("did not answer in time");
    case util::PipedChild::Status::too_long: throw fail("answered more than expected");
    default: throw fail("exited");
  }
  Json parsed;
  try {
    parsed = qv::json::parse(answer);
  } catch (const Json::exception&) {
    throw fail("answered something that is not JSON");
  }
  if (!parsed.is_object() || parsed.value("id", Json()) != Json(id)) throw fail("answered out of turn");
  if (!parsed.value("ok", false)) {
    const auto error = parsed.value("error", Json());
    // The helper itself is fine: it refused this request.
    throw EmbeddingError(error.is_string() ? error.get<std::string>() : "The embedding helper failed");
  }
  return answer;
}

void EmbeddingHelper::ensure_loaded_locked(const std::string& handle) {
  if (loaded_.count(handle)) return;
  const auto request = load_requests_.find(handle);
  if (request == load_requests_.end()) throw EmbeddingError("Unknown embedding model");
  call_locked("load", request->second, LOAD_TIMEOUT);
  loaded_[handle] = true;
}

LoadedModel EmbeddingHelper::load_model(const EmbeddingModelInfo& model, const ModelFiles& files) {
  const std::string handle = model_handle(model, files);
  Json body = {{"model", handle},
               {"model_file", files.model_file.string()},
               {"tokenizer_dir", files.folder.string()},
               {"pooling", model.pooling == Pooling::cls ? "cls" : "mean"},
               {"normalize", model.normalize},
               {"max_tokens", model.max_tokens}};
  std::string text = body.dump();
  text = text.substr(1, text.size() - 2);  // the members, spliced after id and op

  std::lock_guard lock(mutex_);
  load_requests_[handle] = text;
  loaded_.erase(handle);
  const Json answer = qv::json::parse(call_locked("load", text, LOAD_TIMEOUT));
  loaded_[handle] = true;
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
    // Replacement characters instead of a refusal: a text with broken UTF-8 still gets a vector.
    const std::string body = "\"model\":" + Json(model.handle).dump() +
                             ",\"texts\":" + batch.dump(-1, ' ', false, Json::error_handler_t::replace);
    ensure_loaded_locked(model.handle);
    std::string raw;
    try {
      raw = call_locked("embed", body, EMBED_TIMEOUT);
    } catch (const EmbeddingError&) {
      // A helper that was restarted behind this model's back lost it: load it and try once more.
      if (loaded_.count(model.handle)) throw;
      ensure_loaded_locked(model.handle);
      raw = call_locked("embed", body, EMBED_TIMEOUT);
    }
    const Json answer = qv::json::parse(raw);
    const auto decoded = util::crypto::base64_decode(answer.value("vectors", std::string()));
    const size_t expected = (end - start) * static_cast<size_t>(model.dims) * sizeof(float);
    if (!decoded || decoded->size() != expected || answer.value("dims", 0) != model.dims) {
      stop_locked();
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
