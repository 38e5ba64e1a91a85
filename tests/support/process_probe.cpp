/*
 * Answers from Linux's /proc whether a process, or a member of a process group, is still running.
 * Both questions go through one parser of the stat line and count state Z as ended. The waiting
 * functions repeat them in a shared polling loop, and nothing is remembered between calls.
 */
#include "process_probe.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace qv::test {
namespace {

struct ProcInfo {
  char state = 0;
  pid_t pgrp = 0;
};

// From /proc/<pid>/stat; none once the process is gone.
std::optional<ProcInfo> proc_info(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "pid (comm) state ppid pgrp ...": comm may hold anything, so read after its last ")".
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcInfo info;
  long ppid = 0, pgrp = 0;
  // The parent's pid is read only to step over it: "42 (a) b) S 7 42 ..." gives state S and group
  // 42.
  if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &info.state, &ppid, &pgrp) != 3) return std::nullopt;
  info.pgrp = static_cast<pid_t>(pgrp);
  return info;
}

template <class Done>
bool within_a_few_seconds(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, about 5 seconds in (500 times 10 ms).
  return done();
}

}  // namespace

bool process_running(pid_t pid) {
  const auto info = proc_info(std::to_string(pid));
  return info && info->state != 'Z';
}

std::vector<pid_t> processes_running_in_group(pid_t pgrp) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto info = proc_info(name);
    // A process may vanish between the listing and the read; it then has no info and is passed
    // over.
    if (info && info->pgrp == pgrp && info->state != 'Z') found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

bool process_ends(pid_t pid) {
  return within_a_few_seconds([&] { return !process_running(pid); });
}

bool process_group_ends(pid_t pgrp) {
  return within_a_few_seconds([&] { return processes_running_in_group(pgrp).empty(); });
}

}  // namespace qv::test
