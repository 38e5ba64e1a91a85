#include "assets/export/export_runner_process.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "json/parse.hpp"
#include "util/blocking_section.hpp"
#include "util/piped_child.hpp"

namespace qv::assets {

namespace {

// How long the pump waits for an answer line before it looks for tasks to send.
constexpr std::chrono::milliseconds READ_SLICE{5};
constexpr std::chrono::milliseconds WRITE_LIMIT{10000};
constexpr size_t MAX_ANSWER_BYTES = 1 << 20;

}  // namespace

struct ExportRunnerProcess::Pending {
  std::optional<RunnerAnswer> answer;
  std::condition_variable done;
};

ExportRunnerProcess::ExportRunnerProcess(std::vector<std::string> argv, std::string cwd)
    : argv_(std::move(argv)), cwd_(std::move(cwd)) {}

ExportRunnerProcess::~ExportRunnerProcess() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    end_runner_locked(RunnerAnswer::Kind::runner_ended, "the server is stopping");
  }
  wake_.notify_all();
  if (pump_thread_.joinable()) pump_thread_.join();
  // Closing its input lets the runner end its browser and leave; the group is ended after that.
  child_.reset();
}

std::optional<int> ExportRunnerProcess::pid() const {
  std::lock_guard lock(mutex_);
  if (!child_) return std::nullopt;
  return static_cast<int>(child_->pid());
}

RunnerAnswer ExportRunnerProcess::run(const std::filesystem::path& task_file,
                                      const std::map<std::string, std::string>& env,
                                      const std::map<std::string, std::string>& process_env,
                                      std::chrono::milliseconds timeout) {
  const util::BlockingSection waits_on_the_runner;
  auto pending = std::make_shared<Pending>();
  std::unique_lock lock(mutex_);
  // Started here, on the caller's thread, so that a runner that cannot start fails this task.
  if (!child_ || restart_) {
    // The pump may be writing to or reading from the old runner right now.
    wake_.wait(lock, [&] { return !pump_busy_; });
    child_.reset();
    restart_ = false;
    child_ = std::make_unique<util::PipedChild>(argv_, process_env, cwd_);
    spdlog::info("[export_runtime] shared runner started pid={}", child_->pid());
    if (!pump_thread_.joinable()) pump_thread_ = std::thread([this] { pump(); });
  }
  const long long id = next_id_++;
  pending_[id] = pending;
  outbox_.push_back(nlohmann::json{{"id", id}, {"taskFile", task_file.string()}, {"env", env}}.dump() + "\n");
  wake_.notify_all();
  if (!pending->done.wait_for(lock, timeout, [&] { return pending->answer.has_value(); })) {
    pending_.erase(id);
    end_runner_locked(RunnerAnswer::Kind::runner_ended, "the runner was ended after a task's time limit");
    wake_.wait(lock, [&] { return !pump_busy_; });
    child_.reset();  // ended now, its browser with it, rather than at the next task
    return {RunnerAnswer::Kind::timed_out, {}, false, {}};
  }
  return *pending->answer;
}

// Fails every task still in the runner and has the next task start a new one.
void ExportRunnerProcess::end_runner_locked(RunnerAnswer::Kind kind, const std::string& reason) {
  for (auto& [id, pending] : pending_) {
    pending->answer = RunnerAnswer{kind, reason, false, {}};
    pending->done.notify_all();
  }
  pending_.clear();
  outbox_.clear();
  restart_ = true;
}

void ExportRunnerProcess::pump() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty() || !child_ || restart_) {
      wake_.wait(lock, [&] { return stopping_ || (!pending_.empty() && child_ && !restart_); });
      continue;
    }
    util::PipedChild& child = *child_;
    std::deque<std::string> lines;
    lines.swap(outbox_);
    // While busy, run() leaves the child object alone (it replaces it only after a restart).
    pump_busy_ = true;
    lock.unlock();
    bool ended = false;
    for (const auto& line : lines)
      if (child.write_all(line, WRITE_LIMIT) != util::PipedChild::Status::ok) ended = true;
    std::string answer;
    const auto status = ended ? util::PipedChild::Status::closed : child.read_line(answer, READ_SLICE, MAX_ANSWER_BYTES);
    const std::string tail = status == util::PipedChild::Status::ok ? std::string() : child.stderr_tail();
    lock.lock();
    pump_busy_ = false;
    wake_.notify_all();
    if (restart_) continue;
    if (status == util::PipedChild::Status::ok) {
      const auto parsed = qv::json::parse_or_discarded(answer);
      const long long id = parsed.is_object() ? parsed.value("id", 0LL) : 0;
      auto found = pending_.find(id);
      if (found == pending_.end()) continue;  // a task that timed out meanwhile
      RunnerAnswer result;
      result.kind = parsed.value("ok", false) ? RunnerAnswer::Kind::done : RunnerAnswer::Kind::failed;
      if (auto error = parsed.find("error"); error != parsed.end() && error->is_string()) result.error = *error;
      result.input_refused = parsed.value("inputRefused", false);
      if (auto marks = parsed.find("timeline"); marks != parsed.end() && marks->is_object()) result.timeline = marks->dump();
      found->second->answer = std::move(result);
      found->second->done.notify_all();
      pending_.erase(found);
    } else if (status != util::PipedChild::Status::timed_out) {
      spdlog::warn("[export_runtime] shared runner ended pid={}", child.pid());
      end_runner_locked(RunnerAnswer::Kind::runner_ended, tail);
    }
  }
}

}  // namespace qv::assets
