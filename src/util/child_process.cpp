#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

  // Our copies of the child's ends must be closed, or EOF would never come.
  out.write_end.close();
  err.write_end.close();
  in.read_end.close();
  if (feed_stdin) ::fcntl(in.write_end.get(), F_SETFL, O_NONBLOCK);

  ChildResult result;
  const auto deadline = options.timeout ? std::optional(Clock::now() + *options.timeout)
                                        : std::nullopt;
  size_t stdin_offset = 0;
  char buffer[65536];
  while (out.read_end.get() >= 0 || err.read_end.get() >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out.read_end.get() >= 0) {
      out_index = static_cast<int>(count);
      fds[count++] = {out.read_end.get(), POLLIN, 0};
    }
    if (err.read_end.get() >= 0) {
      err_index = static_cast<int>(count);
      fds[count++] = {err.read_end.get(), POLLIN, 0};
    }
    if (in.write_end.get() >= 0) {
      in_index = static_cast<int>(count);
      fds[count++] = {in.write_end.get(), POLLOUT, 0};
    }
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 1000 * 60));
    }
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, Fd& fd, std::string& sink) {
      if (index < 0 || fds[index].revents == 0) return;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.close();
      }
    };
    drain(out_index, out.read_end, result.stdout_text);
    drain(err_index, err.read_end, result.stderr_text);
    if (in_index >= 0 && fds[in_index].revents != 0) {
      const ssize_t n = ::write(in.write_end.get(), options.stdin_data.data() + stdin_offset,
                                options.stdin_data.size() - stdin_offset);
      if (n > 0) stdin_offset += static_cast<size_t>(n);
      // A child that closed its stdin (or exited) just does not get the rest.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
          stdin_offset >= options.stdin_data.size())
        in.write_end.close();
    }
  }
  in.write_end.close();

  if (result.timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case the program left its group
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = decode_status(status);
  return result;
}

}  // namespace qv::util
