/*
 * Starts a program through posix_spawn in its own process group, then watches, signals and reaps
 * it. run_child makes the pipes, passes the child's ends to spawn_in_own_group and gives the pid
 * to StartedChild, which from then on owes the reaping. Noticing the exit and reaping are separate
 * steps, so that the group can still be signalled in between. Failed system calls while starting a
 * program are thrown as std::system_error with their error code.
 */
#include "util/child_spawn.hpp"
#include "util/concat.hpp"

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace qv::util::spawn {
namespace {

[[noreturn]] void throw_errno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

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

// Exit status 3 gives 3; an end by SIGKILL gives -9.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

}  // namespace

void Fd::reset(int fd) {
  close();
  fd_ = fd;
}

// Setting -1 makes a second close() do nothing, so a descriptor number reused elsewhere is not
// closed by mistake.
void Fd::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void make_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec is set in the same call that creates the pipe, so a program started by another
  // thread meanwhile cannot inherit an end and hold off EOF.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  p.read_end.reset(fds[0]);
  p.write_end.reset(fds[1]);
}

// Searches the PATH of the child's environment, not the server's. A name with a "/" is returned
// unchecked, so a bad one fails only at the spawn.
std::string resolve_program(const std::string& program, const std::map<std::string, std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  const auto it = env.find("PATH");
  const std::string path = it != env.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // "<=" lets a trailing colon count as an empty last entry: "/opt/x:" tries /opt/x, then the
  // current directory.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string_view dir = std::string_view(path).substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = concat(dir, "/", program);
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  throw_errno(ENOENT, "cannot find program " + program);
}

pid_t spawn_in_own_group(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& cwd, int stdin_fd, int stdout_fd, int stderr_fd) {
  if (argv.empty()) throw std::invalid_argument("spawn: empty argv");
  if (stdout_fd < 0 || stderr_fd < 0) throw std::invalid_argument("spawn: output descriptors are required");
  const std::string program = resolve_program(argv[0], env);

  std::vector<std::string> env_storage;
  env_storage.reserve(env.size());
  for (const auto& [name, value] : env) env_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is full: growth could move the strings, and short ones
  // keep their characters inside the object. Both storage vectors must outlive the posix_spawn
  // call.
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_storage(argv);
  std::vector<char*> argvp;
  for (auto& arg : argv_storage) argvp.push_back(arg.data());
  argvp.push_back(nullptr);

  SpawnSetup setup;
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, stderr_fd, STDERR_FILENO);
  // Only the three standard streams go with it: not the listening socket, client connections or
  // files that some thread opened without close-on-exec (a helper that kept the server's port
  // open would hold it after the server ended).
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
  // Own process group, so a time-out can end the program together with its descendants; an
  // empty signal mask and default SIGPIPE, whatever the calling thread had.
  sigset_t empty_mask, default_signals;
  sigemptyset(&empty_mask);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
  // Each attribute set above takes effect only if its flag is given here.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int spawn_error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argvp.data(), envp.data());
  // posix_spawn returns its error code instead of setting errno.
  if (spawn_error != 0) throw_errno(spawn_error, "cannot start " + argv[0]);
  return pid;
}

StartedChild::StartedChild(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
  // Readable once the program has exited; without it (old kernels) exit is checked by polling.
  pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
}

// Reached without reap() when an exception, say from a callback, unwinds run_child. Killing first
// keeps the blocking reap() from waiting on a program that would run on.
StartedChild::~StartedChild() {
  if (reaped_) return;
  signal_all(SIGKILL);
  reap();
}

bool StartedChild::exited() {
  if (exited_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the exited child unreaped, so its pid and group id cannot be reused before
  // reap(). While it still runs, WNOHANG makes the call return 0 with si_pid 0, hence the
  // comparison.
  const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  // ECHILD: reaped behind our back (SIGCHLD ignored), so nothing is left to wait for.
  if ((rc == 0 && info.si_pid == pid_) || (rc < 0 && errno == ECHILD)) exited_ = true;
  return exited_;
}

// Signals the group, then the child itself in case it moved to another group. Call it before
// reap(), since afterwards the number may belong to a different process.
void StartedChild::signal_all(int sig) const {
  ::kill(-pid_, sig);
  ::kill(pid_, sig);
}

// Blocks until the child has ended, retrying when a signal interrupts the wait. A failed wait
// gives -1.
int StartedChild::reap() {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  exited_ = true;
  return got == pid_ ? decode_status(status) : -1;
}

// While SIGPIPE is blocked, writing to a child that closed its stdin fails with EPIPE instead of
// ending the server. The mask belongs to the thread, so the guard must be destroyed on the thread
// that created it.
SigpipeGuard::SigpipeGuard() {
  sigemptyset(&pipe_set_);
  sigaddset(&pipe_set_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
}

SigpipeGuard::~SigpipeGuard() {
  // A SIGPIPE raised during the scope is taken off before the old mask returns, or it would be
  // delivered at that moment. One that was already pending is left for its owner.
  if (!was_pending_) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set_, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

// Rounds up, so 0.3 ms left gives 1 and a poll loop does not spin on zero. The cap of 60000 keeps
// the value within int; with 90 s left the caller wakes after 60 s and asks again.
int millis_until(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 60 * 1000));
}

}  // namespace qv::util::spawn
