#pragma once
// Runs an outside program to completion with an explicit environment, capturing its output.
//
// The child gets exactly the environment it is given (never the server's own process
// environment), its own process group (so a time-out kills the program and everything it
// started), stdin from `stdin_data` or /dev/null, and no other descriptors of the server.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::util {

struct ChildResult {
  int exit_code = -1;       // the exit status; -N when the child was ended by signal N
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;   // the time-out struck and the process group was killed
};

struct ChildOptions {
  std::string cwd;                                 // empty: the server's working directory
  std::optional<std::chrono::milliseconds> timeout;  // none: wait for as long as it takes
  std::string stdin_data;                          // written to the child's stdin, then closed
};

// argv[0] without a "/" is looked up in the PATH of `env` (or "/usr/local/bin:/usr/bin:/bin").
// Throws std::system_error when the program cannot be started (missing, not executable).
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env,
                      const ChildOptions& options = {});

inline ChildResult run_child(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env, const std::string& cwd,
                             std::chrono::milliseconds timeout) {
  return run_child(argv, env, ChildOptions{cwd, timeout, {}});
}

}  // namespace qv::util
