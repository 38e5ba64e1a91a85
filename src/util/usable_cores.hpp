#pragma once
// How many cores this process may run on: the CPUs of its affinity mask (taskset, a container's
// cpuset), not every CPU the machine has online. Thread pools sized from the machine's count
// overcommit a pinned process, and the time slicing between their threads lengthens every
// request's wait.

namespace qv::util {

// At least 1; read once.
int usable_cores();

}  // namespace qv::util
