#include "util/process_identity.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

namespace qv::util {

namespace {

std::optional<std::string> first_line_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<unsigned long long> process_start_ticks(long long pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = first_line_of("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so fields are counted
  // from its last ")"; the start time is field 22, the 20th after the name.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  for (int i = 0; i < 20; ++i)
    if (!(fields >> field)) return std::nullopt;
  try {
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

ProcessIdentity current_process_identity() {
  ProcessIdentity self;
  self.pid = static_cast<long long>(::getpid());
  self.start_ticks = process_start_ticks(self.pid);
  self.boot_id = first_line_of("/proc/sys/kernel/random/boot_id");
  self.host = host_name();
  return self;
}

bool process_is_gone(const ProcessIdentity& holder) {
  if (holder.pid <= 0 || holder.pid > INT_MAX) return false;
  const ProcessIdentity self = current_process_identity();
  // A process of another machine cannot be seen from here; nor can one of another process-id
  // namespace, which has another host name as well.
  if (holder.host && self.host && *holder.host != *self.host) return false;
  if (holder.boot_id && self.boot_id && *holder.boot_id != *self.boot_id) return true;
  if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH) return true;
  if (holder.start_ticks) {
    auto running = process_start_ticks(holder.pid);
    if (running && *running != *holder.start_ticks) return true;
  }
  return false;
}

}  // namespace qv::util
