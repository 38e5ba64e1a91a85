#pragma once
// Telling whether the process that left a file behind (a lock, a half-written file) still runs.
//
// A process id alone is not enough: ids are reused, and a container restarted after a kill
// gives its server the same small id again. So a process is named by its id, its start time
// (clock ticks since boot, from /proc/<pid>/stat), the boot it ran in and the host it ran on.
#include <optional>
#include <string>

namespace qv::util {

struct ProcessIdentity {
  long long pid = 0;
  std::optional<unsigned long long> start_ticks;  // /proc/<pid>/stat field 22
  std::optional<std::string> boot_id;            // /proc/sys/kernel/random/boot_id
  std::optional<std::string> host;               // gethostname
};

ProcessIdentity current_process_identity();

// The start time of a running process, or none when it does not run (or /proc cannot say).
std::optional<unsigned long long> process_start_ticks(long long pid);

// True only when the process named certainly no longer runs: it ran on this host and in an
// earlier boot, or no process has its id, or the process with its id started at another time.
// Anything uncertain (another host, which may share the file over the network; no id) is false.
bool process_is_gone(const ProcessIdentity& holder);

}  // namespace qv::util
