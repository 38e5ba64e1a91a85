#pragma once
// Runs an outside program to completion with an explicit environment, capturing its output.
//
// The child gets exactly the environment it is given (never the server's own process
// environment), its own process group, stdin from `stdin_data` or /dev/null, and no other
// descriptors of the server. The call returns only once the program has exited and been reaped
// and nothing is left in its process group: a time-out ends the program together with whatever
// it started in its group, even when the program has closed its output or its children hold the
// pipes open. Safe to call from several threads at once.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::util {

enum class ChildStream { out, err };

struct ChildResult {
  int exit_code = -1;       // the exit status; -N when the child was ended by signal N
  std::string stdout_text;  // empty when the output went to ChildOptions::on_output
  std::string stderr_text;
  bool timed_out = false;   // the time-out struck and the process group was killed
  pid_t pid = -1;
};

struct ChildOptions {
  std::string cwd;                                 // empty: the server's working directory
  // Until the program has exited and both output pipes are closed; none: as long as it takes.
  std::optional<std::chrono::milliseconds> timeout;
  std::string stdin_data;                          // written to the child's stdin, then closed
  // On time-out the group first gets SIGTERM, so that a program can end what it started outside
  // its group (a browser in a session of its own); SIGKILL follows once the program has exited,
  // or after this grace at the latest.
  std::chrono::milliseconds kill_grace{2000};
  // Each chunk as it is read (at most 65536 bytes, cut anywhere, even inside a UTF-8 sequence),
  // on the calling thread. When set, the result holds no output, so a caller can keep a bounded
  // tail of an endless stream.
  std::function<void(ChildStream, std::string_view)> on_output;
  // Once the program runs, before any output is read.
  std::function<void(pid_t)> on_started;
  // When set (a file opened for writing), the child's standard output goes straight there
  // instead of through a pipe to the server: a large output costs disk, not memory.
  int stdout_fd = -1;
};

// argv[0] without a "/" is looked up in the PATH of `env` (or "/usr/local/bin:/usr/bin:/bin").
// Throws std::system_error when the program cannot be started (missing, not executable). An
// exception from a callback ends the child (killed and reaped) and is passed on.
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env,
                      const ChildOptions& options = {});

inline ChildResult run_child(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env, const std::string& cwd,
                             std::chrono::milliseconds timeout) {
  ChildOptions options;
  options.cwd = cwd;
  options.timeout = timeout;
  return run_child(argv, env, options);
}

}  // namespace qv::util
