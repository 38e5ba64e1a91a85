/*
 * Runs a helper process on demand and trades one JSON line each way per call. call() starts the
 * child if none is running, writes the request under a fresh id, reads one line and checks that it
 * carries the same id. A failed write, read, parse or id check goes through fail_locked, which
 * drops the child so that the next call begins with a new one. mutex_ is held for a whole call, so
 * stop(), pid() and starts() wait for one in progress.
 */
#include "util/json_line_helper.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "util/piped_child.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::util {

using Json = nlohmann::ordered_json;

JsonLineHelper::JsonLineHelper(std::string name, HelperProgram program, std::size_t max_answer_bytes)
    : name_(std::move(name)), program_(std::move(program)), max_answer_bytes_(max_answer_bytes) {}

JsonLineHelper::~JsonLineHelper() {
  std::lock_guard lock(mutex_);
  child_.reset();
}

long JsonLineHelper::pid() {
  std::lock_guard lock(mutex_);
  return child_ && child_->running() ? static_cast<long>(child_->pid()) : -1;
}

void JsonLineHelper::stop() {
  std::lock_guard lock(mutex_);
  child_.reset();
}

std::uint64_t JsonLineHelper::starts() {
  std::lock_guard lock(mutex_);
  return starts_;
}

void JsonLineHelper::start_locked() {
  if (child_ && !child_->running()) {
    spdlog::warn("The {} exited; starting it again. Its last output: {}", name_, utf8::strip(child_->stderr_tail()));
    child_.reset();
  }
  if (child_) return;
  try {
    child_ = std::make_unique<PipedChild>(program_.argv, program_.env, program_.cwd);
  } catch (const std::system_error& e) {
    throw HelperCallError("the " + name_ + " could not be started: " + e.what(), false);
  }
  ++starts_;
}

// The helper is ended; its stderr goes to the log, not into the message, which callers may pass
// on to clients.
HelperCallError JsonLineHelper::fail_locked(const std::string& what) {
  // Taken before the reset, which destroys the child that holds it.
  const std::string tail = child_ ? utf8::strip(child_->stderr_tail()) : std::string();
  child_.reset();
  spdlog::warn("The {} {}{}", name_, what, tail.empty() ? "" : ": " + tail);
  return HelperCallError("the " + name_ + " " + what, false);
}

Json JsonLineHelper::call(const Json& request, std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  start_locked();
  const std::uint64_t id = next_id_++;
  Json message = Json::object();
  message["id"] = id;
  for (auto it = request.begin(); it != request.end(); ++it) message[it.key()] = it.value();
  // JSON escapes line breaks inside strings and the compact form adds none, so the only newline is
  // the one ending the message.
  const std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  switch (child_->write_all(line, timeout)) {
    case PipedChild::Status::ok: break;
    case PipedChild::Status::timed_out: throw fail_locked("did not take a request in time");
    default: throw fail_locked("stopped reading requests");
  }
  std::string answer;
  switch (child_->read_line(answer, timeout, max_answer_bytes_)) {
    case PipedChild::Status::ok: break;
    case PipedChild::Status::timed_out: throw fail_locked("did not answer in time");
    case PipedChild::Status::too_long: throw fail_locked("answered more than expected");
    default: throw fail_locked("exited");
  }
  Json parsed;
  try {
    parsed = qv::json::parse(answer);
  } catch (const std::exception&) {
    throw fail_locked("answered something that is not JSON");
  }
  // value() throws on anything but an object, so the type is tested first.
  if (!parsed.is_object() || parsed.value("id", Json()) != Json(id)) throw fail_locked("answered out of turn");
  // A missing "ok" counts as a refusal. The child is kept, since its answer was well formed and in
  // turn.
  if (!parsed.value("ok", false)) {
    const Json error = parsed.value("error", Json());
    throw HelperCallError(error.is_string() ? error.get<std::string>() : "the " + name_ + " failed", true);
  }
  return parsed;
}

}  // namespace qv::util
