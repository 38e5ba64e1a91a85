// Runs one test command and fails it when it leaves a process behind.
//
//   leftover_guard PROGRAM [ARGS...]
//
// The guard makes itself the "child subreaper" of everything the test starts, so a process that
// outlives its parent (a server a test forgot to stop, a runner or browser whose parent was
// killed, a daemon that detached with setsid) is handed to the guard instead of the system's
// init. Once the test has exited, whatever is still running below the guard gets a few seconds
// to end by itself; what remains is listed on stderr, killed and reaped, and the guard exits 1
// (a service shared between test processes, marked as below, is left to its last user).
// Otherwise it exits with the test's own status. It prints nothing on stdout, so test discovery
// (which reads the list of tests there) runs through it unchanged.
//
// With QV_TEST_USAGE_LOG set to a file, the guard appends one line per test to it: the CPU
// seconds (user, system) of everything the test ran, its wall seconds, the largest resident set
// of one process in MB, and the command. Every process of the test ends below the guard and is
// reaped by it or by a reaped parent, so the children's usage covers the whole test.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// How long processes still below the guard after the test may take to end on their own: a
// server told to stop just before the test returned is not a leftover.
constexpr auto kSettleTime = std::chrono::seconds(5);

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  char state = 0;
};

std::vector<Proc> all_processes() {
  std::vector<Proc> procs;
  DIR* dir = ::opendir("/proc");
  if (!dir) return procs;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    Proc p;
    p.pid = static_cast<pid_t>(std::stol(name));
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &p.state, &ppid) != 2) continue;
    p.ppid = static_cast<pid_t>(ppid);
    procs.push_back(p);
  }
  ::closedir(dir);
  return procs;
}

// A service that several test processes share (one database cluster for every test binary
// running at once) is started with this variable in its environment; the last test process
// that uses it stops it, so it may outlive the test that started it.
constexpr std::string_view kSharedServiceMarker = "QV_TEST_SHARED_SERVICE=";

bool is_shared_service(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(in, entry, '\0'))
    if (entry.starts_with(kSharedServiceMarker)) return true;
  return false;
}

// Every process below the guard that has not exited (zombies are only waiting to be reaped),
// shared services and their own children aside.
std::vector<pid_t> running_descendants() {
  std::multimap<pid_t, const Proc*> children;
  const auto procs = all_processes();
  for (const auto& p : procs) children.emplace(p.ppid, &p);
  std::vector<pid_t> found;
  std::vector<pid_t> todo{::getpid()};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    const auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      const pid_t pid = it->second->pid;
      if (it->second->state == 'Z') continue;
      if (is_shared_service(pid)) continue;
      found.push_back(pid);
      todo.push_back(pid);
    }
  }
  return found;
}

std::string command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  for (char& c : text)
    if (c == '\0') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "?" : text;
}

// Reaps what has exited; whether the guard still has children. Every process still below the
// guard has a chain of living parents up to one of its children, so "no child" means "nothing
// left", and that is known without reading /proc.
bool reap_exited() {
  pid_t got;
  while ((got = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
  }
  return !(got < 0 && errno == ECHILD);
}

// Appends the test's usage line to QV_TEST_USAGE_LOG (see above); one write, so lines of tests
// running at once do not mix.
void log_usage(std::chrono::steady_clock::time_point started, int argc, char** argv) {
  const char* path = std::getenv("QV_TEST_USAGE_LOG");
  if (!path || !*path) return;
  rusage usage{};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char head[128];
  std::snprintf(head, sizeof head, "%.2f %.2f %.2f %ld", seconds(usage.ru_utime), seconds(usage.ru_stime), wall,
                usage.ru_maxrss / 1024);
  std::string line = head;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  if (FILE* out = std::fopen(path, "a")) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::fprintf(stderr, "leftover_guard: cannot become a subreaper: %s\n", std::strerror(errno));
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t test = ::fork();
  if (test < 0) {
    std::perror("leftover_guard: fork");
    return 2;
  }
  if (test == 0) {
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "leftover_guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
    ::_exit(127);
  }

  // Orphans handed to the guard while the test runs are reaped as they come.
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(-1, &status, 0);
    if (got == test) break;
    if (got < 0 && errno != EINTR) {
      std::perror("leftover_guard: waitpid");
      return 2;
    }
  }
  const int test_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  if (!reap_exited()) {
    log_usage(started, argc, argv);
    return test_code;
  }
  const auto settle_end = std::chrono::steady_clock::now() + kSettleTime;
  std::vector<pid_t> left;
  while (!(left = running_descendants()).empty() && std::chrono::steady_clock::now() < settle_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reap_exited();
  }
  if (left.empty()) {
    log_usage(started, argc, argv);
    return test_code;
  }

  std::ostringstream report;
  report << "leftover_guard: the test left " << left.size() << " process(es) running:\n";
  for (const pid_t pid : left) report << "  pid " << pid << ": " << command_line(pid) << "\n";
  std::fputs(report.str().c_str(), stderr);
  // Killed processes' own children come to the guard in turn; repeat until none is left.
  while (!(left = running_descendants()).empty()) {
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reap_exited();
  }
  reap_exited();
  log_usage(started, argc, argv);
  return 1;
}
