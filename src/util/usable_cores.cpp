/*
 * Counts the CPUs in the calling thread's affinity mask on first use, or the hardware threads if
 * that call fails.
 */
#include "util/usable_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace qv::util {

int usable_cores() {
  static const int cores = [] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  return cores;
}

}  // namespace qv::util
