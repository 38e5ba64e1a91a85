#pragma once
// The long-lived export runner (`node runner.mjs --serve`): started on the first task, spoken to
// with one JSON line per task over its standard input and output, started again on the next
// task after it died, and ended (its browser with it) when this object goes. Tasks of many
// threads run in it at once; each caller waits only for its own answer. A task file and its
// response file are those of a one-task run.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::util {
class PipedChild;
}

namespace qv::assets {

struct RunnerAnswer {
  enum class Kind { done, failed, runner_ended, timed_out };
  Kind kind = Kind::failed;
  std::string error;  // the runner's reason (failed) or the tail of its error output (runner_ended)
  bool input_refused = false;  // failed because the task's input was refused as unreadable
  std::string timeline;  // done: the runner's step marks as compact JSON, for the log
};

class ExportRunnerProcess {
 public:
  // `argv`: the runner's command, run in `cwd`.
  ExportRunnerProcess(std::vector<std::string> argv, std::string cwd);
  ~ExportRunnerProcess();
  ExportRunnerProcess(const ExportRunnerProcess&) = delete;
  ExportRunnerProcess& operator=(const ExportRunnerProcess&) = delete;

  // Runs one task file with the task's environment (`process_env`: the one a runner started
  // for it begins with) and waits at most `timeout` for its answer.
  // A time-out ends the runner: whatever holds it up may hold every task in it. Throws
  // std::system_error when the runner cannot be started.
  RunnerAnswer run(const std::filesystem::path& task_file, const std::map<std::string, std::string>& env,
                   const std::map<std::string, std::string>& process_env, std::chrono::milliseconds timeout);

  // The process id of the running runner, or none (for tests and logs).
  std::optional<int> pid() const;

 private:
  struct Pending;
  void pump();
  void end_runner_locked(RunnerAnswer::Kind kind, const std::string& reason);

  const std::vector<std::string> argv_;
  const std::string cwd_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<util::PipedChild> child_;  // written and read only by the pump thread
  std::map<std::string, std::string> start_env_;
  std::deque<std::string> outbox_;
  std::map<long long, std::shared_ptr<Pending>> pending_;
  long long next_id_ = 1;
  bool stopping_ = false;
  bool restart_ = false;
  bool pump_busy_ = false;  // the pump works on the child outside the lock
  std::thread pump_thread_;
};

}  // namespace qv::assets
