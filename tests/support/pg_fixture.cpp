/*
 * Keeps one throw-away PostgreSQL server per system user, shared by the test processes, and makes
 * and drops databases on it. acquire() finds the server programs, then under a file lock reuses
 * the running server or starts one, and registers the process by a file named after its id. At
 * process exit the static Registration removes that file under the same lock and stops the server
 * when no live user is left. The port file tells later processes where the server listens.
 */
#include "pg_fixture.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "core/db/connection.hpp"
#include "core/db/session.hpp"
#include "util/child_process.hpp"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The cluster serves every test process running at once and the last one stops it: the marker
// tells the test runner's leftover guard that it may outlive the test that started it.
const std::map<std::string, std::string> kEnv{{"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
                                              {"LANG", "C"},
                                              {"LC_ALL", "C"},
                                              {"QV_TEST_SHARED_SERVICE", "postgresql"}};

fs::path state_dir() { return fs::path("/tmp") / ("qv-pg-test-" + std::to_string(::getuid())); }
fs::path lock_path() { return fs::path("/tmp") / ("qv-pg-test-" + std::to_string(::getuid()) + ".lock"); }
fs::path data_dir() { return state_dir() / "data"; }
fs::path users_dir() { return state_dir() / "users"; }
fs::path port_file() { return state_dir() / "port"; }

// The newest installed server version's programs, else those on the PATH.
std::optional<fs::path> find_bin_dir() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl"))
      candidates.push_back(entry.path() / "bin");
  std::sort(candidates.begin(), candidates.end());
  if (!candidates.empty()) return candidates.back();
  for (const char* dir : {"/usr/local/bin", "/usr/bin"})
    if (fs::exists(fs::path(dir) / "initdb") && fs::exists(fs::path(dir) / "pg_ctl")) return fs::path(dir);
  return std::nullopt;
}

bool running_as_root() { return ::geteuid() == 0; }

// Runs a server program, as the postgres user when we are root (the server refuses root).
util::ChildResult run_pg(const fs::path& bin, const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> argv;
  if (running_as_root()) argv = {"runuser", "-u", "postgres", "--"};
  argv.push_back((bin / program).string());
  argv.insert(argv.end(), args.begin(), args.end());
  util::ChildOptions options;
  // The postgres user may have no right to enter the folder the tests were started in.
  options.cwd = "/";
  options.timeout = std::chrono::minutes(2);
  return util::run_child(argv, kEnv, options);
}

void give_to_postgres(const fs::path& path) {
  if (!running_as_root()) return;
  const passwd* pw = ::getpwnam("postgres");
  if (pw && ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    // Left to fail visibly in initdb.
  }
}

// Binds to port 0 so that the system picks a free port, reads the number back and closes the
// socket, because the server has to bind the port itself. Gives 0 when that fails.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it does exist but
// belongs to another user.
bool pid_alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Lists the registered processes still alive and, on the way, deletes the files of those that
// ended without leaving, as well as names that are not a positive number. A missing folder gives
// an empty list.
std::vector<long> live_users() {
  std::vector<long> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(users_dir(), ec)) {
    const long pid = std::strtol(entry.path().filename().c_str(), nullptr, 10);
    if (pid > 0 && pid_alive(pid)) pids.push_back(pid);
    else fs::remove(entry.path(), ec);
  }
  return pids;
}

// Holds off other test processes, waiting until the lock is free; the system drops the lock if its
// holder dies. The lock file lies beside state_dir(), not in it, so stop_and_remove() can delete
// that folder while the lock is held.
class FileLock {
 public:
  FileLock() : fd_(::open(lock_path().c_str(), O_RDWR | O_CREAT, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

 private:
  int fd_;
};

bool server_running(const fs::path& bin) {
  // Saves running a program when there is no pid file. The file alone proves nothing, since a
  // crashed server leaves it behind, so pg_ctl decides.
  if (!fs::exists(data_dir() / "postmaster.pid")) return false;
  return run_pg(bin, "pg_ctl", {"-D", data_dir().string(), "status"}).exit_code == 0;
}

void stop_and_remove(const fs::path& bin) {
  // An immediate stop skips the orderly shutdown, which data about to be deleted does not need; -w
  // waits for the end so that the folder is not removed under a running server.
  if (fs::exists(data_dir())) run_pg(bin, "pg_ctl", {"-D", data_dir().string(), "-m", "immediate", "-w", "stop"});
  std::error_code ec;
  fs::remove_all(state_dir(), ec);
}

std::string start_server(const fs::path& bin, int& port) {
  std::error_code ec;
  fs::create_directories(state_dir(), ec);
  fs::permissions(state_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  // As root, initdb runs as postgres and must be able to create the data folder in here. The users
  // folder made next stays with the current user, who writes the process files.
  give_to_postgres(state_dir());
  fs::create_directories(users_dir(), ec);
  if (!fs::exists(data_dir() / "PG_VERSION")) {
    // initdb refuses a folder that is not empty, so the remains of an unfinished one go first.
    fs::remove_all(data_dir(), ec);
    auto init = run_pg(bin, "initdb", {"-D", data_dir().string(), "-A", "trust", "-U", "postgres", "-E", "UTF8",
                                       "--locale=C", "--no-sync"});
    if (init.exit_code != 0) return "initdb failed: " + init.stderr_text + init.stdout_text;
  }
  port = free_port();
  // -k puts the Unix socket in the state folder instead of the system's default one. The settings
  // switched off protect data against a crash, which a throw-away server can do without for speed.
  // The 200 connections are shared by all test processes.
  const std::string options = "-p " + std::to_string(port) + " -k " + state_dir().string() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                              " -c full_page_writes=off -c max_connections=200";
  auto start = run_pg(bin, "pg_ctl", {"-D", data_dir().string(), "-o", options, "-l",
                                      (state_dir() / "server.log").string(), "-w", "-t", "60", "start"});
  if (start.exit_code != 0) {
    std::ifstream log(state_dir() / "server.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return "pg_ctl start failed: " + start.stderr_text + start.stdout_text + text;
  }
  // Written only once the server is up, because acquire() takes a running server with a port file
  // as ready for use.
  std::ofstream(port_file()) << port;
  return {};
}

struct Registration {
  std::optional<fs::path> bin;
  bool registered = false;
  ~Registration() {
    if (!registered) return;
    FileLock lock;
    std::error_code ec;
    // This process is still alive here, so its own file must go before live_users() is asked;
    // otherwise it would count itself and the server would never be stopped.
    fs::remove(users_dir() / std::to_string(::getpid()), ec);
    if (live_users().empty()) stop_and_remove(*bin);
  }
};

Registration& registration() {
  static Registration r;
  return r;
}

core::db::DbSession admin_session(int port) {
  core::db::DatabaseAddress address;
  address.dialect = core::db::Dialect::postgresql;
  address.pg_conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " user=postgres dbname=postgres";
  address.redacted_url = "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
  return core::db::DbSession(core::db::open_connection(address), core::db::Dialect::postgresql);
}

}  // namespace

// The first outcome holds for the whole process: a later call gets the same cluster or the same
// failure text, without trying again. The mutex orders threads, the file lock orders processes.
PgCluster* PgCluster::acquire(std::string* why_not) {
  static std::mutex mutex;
  static PgCluster instance;
  static PgCluster* cluster = nullptr;
  static std::string failure;
  std::lock_guard guard(mutex);
  if (cluster) return cluster;
  if (!failure.empty()) {
    if (why_not) *why_not = failure;
    return nullptr;
  }
  const auto bin = find_bin_dir();
  if (!bin) {
    failure = "PostgreSQL server programs (initdb, pg_ctl) are not installed; PostgreSQL tests skipped";
    if (why_not) *why_not = failure;
    return nullptr;
  }
  // Held until the return, past the registration below. Otherwise the last other user could leave
  // in between and stop the server this process has just found running.
  FileLock lock;
  int port = 0;
  live_users();  // forget processes that ended without leaving
  if (server_running(*bin) && fs::exists(port_file())) {
    std::ifstream(port_file()) >> port;
  } else {
    std::error_code ec;
    // A server may be running without its port file; it has to stop before a new one can start on
    // the same data folder.
    if (fs::exists(data_dir())) run_pg(*bin, "pg_ctl", {"-D", data_dir().string(), "-m", "immediate", "stop"});
    fs::remove(port_file(), ec);
    failure = start_server(*bin, port);
    if (!failure.empty()) {
      if (why_not) *why_not = failure;
      return nullptr;
    }
  }
  std::ofstream(users_dir() / std::to_string(::getpid())) << ::getpid();
  // The destructor reads bin when registered is true, so both are set, and only after the server
  // is known to run.
  registration().bin = bin;
  registration().registered = true;
  instance.port_ = port;
  cluster = &instance;
  return cluster;
}

std::string PgCluster::url(const std::string& database) const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PgCluster::create_database(std::string* name_out) {
  static std::atomic<int> counter{0};
  // Process 4711 names its first database qvtest_4711_1. The server can outlive a process and ids
  // come round again, hence the DROP before the CREATE.
  const std::string name = "qvtest_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  auto session = admin_session(port_);
  session.execute("DROP DATABASE IF EXISTS \"" + name + "\"");
  // FILE_COPY is several times faster than the default for the small template database.
  session.execute("CREATE DATABASE \"" + name + "\" STRATEGY FILE_COPY");
  if (name_out) *name_out = name;
  return url(name);
}

void PgCluster::drop_database(const std::string& name) {
  auto session = admin_session(port_);
  // FORCE ends sessions still connected to the database; without it one forgotten connection would
  // make the drop fail.
  session.execute("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

}  // namespace qv::test
