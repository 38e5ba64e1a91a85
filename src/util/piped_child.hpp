#pragma once
// A long-lived helper program spoken to over pipes: requests are written to its stdin, answers
// read from its stdout one line at a time, and its stderr is kept as a bounded tail for error
// messages. It is started like every outside program (util/child_spawn.hpp: an explicit
// environment, a process group of its own) and ended with that group when the object goes:
// stdin is closed first so the helper can leave by itself, then the group gets SIGTERM and, after
// a grace, SIGKILL. Not thread-safe: one caller at a time (callers hold their own lock).
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::util {

class PipedChild {
 public:
  enum class Status { ok, closed, timed_out, too_long };

  // Throws std::system_error when the program cannot be started.
  PipedChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& cwd = {});
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Writes all of `data` to the helper's stdin within `timeout`; `closed` when the helper no
  // longer reads (it exited or closed stdin).
  Status write_all(std::string_view data, std::chrono::milliseconds timeout);
  // The next line of stdout without its "\n", within `timeout`; `closed` at end of output,
  // `too_long` when a line exceeds `max_bytes` (the rest of the stream is then unusable).
  Status read_line(std::string& line, std::chrono::milliseconds timeout, size_t max_bytes);

  // Whether the program is still running (it has not exited).
  bool running();
  // The last bytes (at most 8192) the helper wrote to stderr.
  std::string stderr_tail() const { return stderr_tail_; }
  pid_t pid() const;

 private:
  struct State;
  // Waits up to `wait_ms` for stdout data, room on stdin (when `want_write`) or the exit, and
  // takes what arrived; gives whether stdin is writable.
  bool pump(int wait_ms, bool want_write);
  void keep_stderr(std::string_view chunk);

  std::unique_ptr<State> state_;
  std::string stdout_buffer_;
  std::string stderr_tail_;
};

}  // namespace qv::util
