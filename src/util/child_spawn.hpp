#pragma once
// The pieces every way of running an outside program shares: starting it in a process group of
// its own with an explicit environment and chosen standard streams, and holding it until it is
// reaped. run_child (one run to completion) and PipedChild (a long-lived helper spoken to over
// pipes) are both built from these, so both end a program and its group the same way.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qv::util::spawn {

// An owned file descriptor; -1 when empty.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  void reset(int fd);
  void close();
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end, write_end;
};

// Both ends close-on-exec, so children started concurrently by other threads do not inherit them.
void make_pipe(Pipe& p);

// argv[0] without a "/" is looked up in the PATH of `env` (or "/usr/local/bin:/usr/bin:/bin").
// Throws std::system_error(ENOENT) when no executable file is found.
std::string resolve_program(const std::string& program, const std::map<std::string, std::string>& env);

// Starts `argv` with exactly `env`, in `cwd` when not empty, as the leader of a new process
// group, with an empty signal mask and default SIGPIPE, and no descriptor beyond its three
// standard streams. A descriptor of -1 gives /dev/null for
// stdin and is an error for the outputs. Throws std::system_error when the program cannot start.
pid_t spawn_in_own_group(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& cwd, int stdin_fd, int stdout_fd, int stderr_fd);

// The started program until it is reaped. It is left unreaped (a zombie) while we work: that
// keeps its pid, and so its process-group id, from being reused, so signalling the group never
// reaches a stranger. Whatever way the scope is left, the group is killed and the child reaped.
class StartedChild {
 public:
  explicit StartedChild(pid_t pid);
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;
  ~StartedChild();

  pid_t pid() const { return pid_; }
  // Readable once the program has exited; -1 when unknown (old kernels) or already exited.
  int pidfd() const { return exited_ ? -1 : pidfd_.get(); }
  // Whether the program has exited, without reaping it.
  bool exited();
  // The whole group, and the program itself in case it left the group.
  void signal_all(int sig) const;
  // Waits for the program and gives its status: the exit code, or -N for signal N.
  int reap();
  bool reaped() const { return reaped_; }

 private:
  pid_t pid_;
  Fd pidfd_;
  bool exited_ = false;
  bool reaped_ = false;
};

// Blocks SIGPIPE in this thread while we write to a child that may already be gone, and
// discards a SIGPIPE raised by our own writes before restoring the mask.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_set_{};
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

// Milliseconds from now until `when` for poll(), rounded up (a wait never ends just before the
// moment it waits for), 0 once it has passed, at most a minute.
int millis_until(std::chrono::steady_clock::time_point when);

}  // namespace qv::util::spawn
