#pragma once
// What tests of child processes need to see: whether a process still runs, and what runs in a
// process group. A zombie counts as ended: an orphan's zombie stays until the system's init
// reaps it, which some containers' init never does.
#include <sys/types.h>

#include <vector>

namespace qv::test {

bool process_running(pid_t pid);
std::vector<pid_t> processes_running_in_group(pid_t pgrp);

// SIGKILL is delivered asynchronously, so a process just killed may need a moment to be gone:
// these wait a few seconds at most.
bool process_ends(pid_t pid);
bool process_group_ends(pid_t pgrp);

}  // namespace qv::test
