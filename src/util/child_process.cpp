#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qv::util {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end, write_end;
};

void make_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec: children started concurrently by other threads must not inherit these.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  p.read_end.reset(fds[0]);
  p.write_end.reset(fds[1]);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string resolve_program(const std::string& program,
                            const std::map<std::string, std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  const auto it = env.find("PATH");
  const std::string path = it != env.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  throw_errno(ENOENT, "cannot find program " + program);
}

// Blocks SIGPIPE in this thread while we write to a child that may already be gone, and
// discards a SIGPIPE raised by our own writes before restoring the mask.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_set_{};
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// Rounded up, so that a wait never ends just before the moment it waits for.
int millis_until(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 60 * 1000));
}

// The started program until it is reaped. It is left unreaped (a zombie) while we work: that
// keeps its pid, and so its process-group id, from being reused, so signalling the group never
// reaches a stranger. Whatever way the scope is left, the group is killed and the child reaped.
class StartedChild {
 public:
  explicit StartedChild(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
    // Readable once the program has exited; without it (old kernels) exit is checked by polling.
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  }
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;
  ~StartedChild() {
    if (reaped_) return;
    signal_all(SIGKILL);
    reap();
  }

  pid_t pid() const { return pid_; }
  int pidfd() const { return exited_ ? -1 : pidfd_.get(); }

  // Whether the program has exited, without reaping it.
  bool exited() {
    if (exited_) return true;
    siginfo_t info{};
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    // ECHILD: reaped behind our back (SIGCHLD ignored), so nothing is left to wait for.
    if ((rc == 0 && info.si_pid == pid_) || (rc < 0 && errno == ECHILD)) exited_ = true;
    return exited_;
  }

  // The whole group, and the program itself in case it left the group.
  void signal_all(int sig) const {
    ::kill(-pid_, sig);
    ::kill(pid_, sig);
  }

  int reap() {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return got == pid_ ? decode_status(status) : -1;
  }

 private:
  pid_t pid_;
  Fd pidfd_;
  bool exited_ = false;
  bool reaped_ = false;
};

// Moves bytes between the server and the child's pipes, one poll at a time.
class PipePump {
 public:
  PipePump(Pipe& out, Pipe& err, Pipe& in, const ChildOptions& options, ChildResult& result)
      : out_(out.read_end), err_(err.read_end), in_(in.write_end), options_(options), result_(result) {}

  bool outputs_open() const { return out_.get() >= 0 || err_.get() >= 0; }

  // Waits up to `wait_ms` (-1: no limit) for output, room on stdin or the child's exit, and
  // handles what came.
  void step(StartedChild& child, int wait_ms) {
    pollfd fds[4];
    nfds_t count = 0;
    const int out_index = add(fds, count, out_.get(), POLLIN);
    const int err_index = add(fds, count, err_.get(), POLLIN);
    const int in_index = add(fds, count, in_.get(), POLLOUT);
    add(fds, count, child.pidfd(), POLLIN);
    // Without a pidfd the exit is noticed by checking now and then.
    if (child.pidfd() < 0 && !child.exited() && (wait_ms < 0 || wait_ms > 20)) wait_ms = 20;
    if (::poll(fds, count, wait_ms) < 0) {
      if (errno == EINTR) return;
      throw_errno(errno, "poll");
    }
    drain(out_index, fds, out_, ChildStream::out);
    drain(err_index, fds, err_, ChildStream::err);
    if (in_index >= 0 && fds[in_index].revents != 0) feed_stdin();
  }

  // What the pipes hold right now, without waiting for writers that may never close them.
  void drain_ready() {
    for (int round = 0; round < 1024 && outputs_open(); ++round) {
      pollfd fds[2];
      nfds_t count = 0;
      const int out_index = add(fds, count, out_.get(), POLLIN);
      const int err_index = add(fds, count, err_.get(), POLLIN);
      if (::poll(fds, count, 0) <= 0) break;
      drain(out_index, fds, out_, ChildStream::out);
      drain(err_index, fds, err_, ChildStream::err);
    }
  }

  void close_all() {
    out_.close();
    err_.close();
    in_.close();
  }

 private:
  static int add(pollfd* fds, nfds_t& count, int fd, short events) {
    if (fd < 0) return -1;
    fds[count] = {fd, events, 0};
    return static_cast<int>(count++);
  }

  void drain(int index, const pollfd* fds, Fd& fd, ChildStream stream) {
    if (index < 0 || fds[index].revents == 0) return;
    const ssize_t n = ::read(fd.get(), buffer_, sizeof buffer_);
    if (n > 0) {
      const std::string_view chunk(buffer_, static_cast<size_t>(n));
      if (options_.on_output) {
        options_.on_output(stream, chunk);
      } else {
        (stream == ChildStream::out ? result_.stdout_text : result_.stderr_text).append(chunk);
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.close();
    }
  }

  void feed_stdin() {
    const std::string& data = options_.stdin_data;
    const ssize_t n = ::write(in_.get(), data.data() + stdin_offset_, data.size() - stdin_offset_);
    if (n > 0) stdin_offset_ += static_cast<size_t>(n);
    // A child that closed its stdin (or exited) just does not get the rest.
    if ((n < 0 && errno != EAGAIN && errno != EINTR) || stdin_offset_ >= data.size()) in_.close();
  }

  Fd& out_;
  Fd& err_;
  Fd& in_;
  const ChildOptions& options_;
  ChildResult& result_;
  size_t stdin_offset_ = 0;
  char buffer_[65536];
};

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const ChildOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_child: empty argv");
  const std::string program = resolve_program(argv[0], env);

  std::vector<std::string> env_storage;
  env_storage.reserve(env.size());
  for (const auto& [name, value] : env) env_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_storage(argv);
  std::vector<char*> argvp;
  for (auto& arg : argv_storage) argvp.push_back(arg.data());
  argvp.push_back(nullptr);

  Pipe out, err, in;
  make_pipe(out);
  make_pipe(err);
  const bool feed_stdin = !options.stdin_data.empty();
  if (feed_stdin) make_pipe(in);

  SpawnSetup setup;
  if (feed_stdin) {
    posix_spawn_file_actions_adddup2(&setup.actions, in.read_end.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), STDERR_FILENO);
  if (!options.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
  // Own process group, so a time-out can end the program together with its descendants; an
  // empty signal mask and default SIGPIPE, whatever the calling thread had.
  sigset_t empty_mask, default_signals;
  sigemptyset(&empty_mask);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  SigpipeGuard sigpipe_guard;
  pid_t pid = -1;
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argvp.data(), envp.data());
  if (spawn_error != 0) throw_errno(spawn_error, "cannot start " + argv[0]);
  StartedChild child(pid);

  // Our copies of the child's ends must be closed, or EOF would never come.
  out.write_end.close();
  err.write_end.close();
  in.read_end.close();
  if (feed_stdin) ::fcntl(in.write_end.get(), F_SETFL, O_NONBLOCK);

  ChildResult result;
  result.pid = pid;
  if (options.on_started) options.on_started(pid);
  PipePump pump(out, err, in, options, result);

  // The program's time: until it has exited and both pipes are closed, within the deadline.
  const auto deadline = options.timeout ? std::optional(Clock::now() + *options.timeout)
                                        : std::nullopt;
  while (!child.exited() || pump.outputs_open()) {
    if (deadline && Clock::now() >= *deadline) {
      result.timed_out = true;
      break;
    }
    pump.step(child, deadline ? millis_until(*deadline) : -1);
  }

  if (result.timed_out) {
    child.signal_all(SIGTERM);
    const auto grace_end = Clock::now() + options.kill_grace;
    while (!child.exited() && Clock::now() < grace_end) pump.step(child, millis_until(grace_end));
  }
  // Whatever the program left in its group (on time-out, or started and abandoned) goes now,
  // while its unreaped pid still holds the group id.
  child.signal_all(SIGKILL);
  result.exit_code = child.reap();
  // A process that left the group may still hold a pipe: take what is there, then stop.
  pump.drain_ready();
  pump.close_all();
  return result;
}

}  // namespace qv::util
