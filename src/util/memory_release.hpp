#pragma once
// Large answers are built from many small allocations on whichever worker thread runs them;
// freed, that memory stays with the allocator's per-thread arenas, so a burst of concurrent
// large answers leaves the process hundreds of MiB larger for good. Routes that build large
// answers report their size here; once enough has passed since the last release, the
// allocator is asked to hand its free pages back. Trimming walks every arena, so it runs at most
// once per batch of answers, on one thread at a time, never per request.
#include <cstddef>

namespace qv::util {

void release_freed_memory(std::size_t answer_bytes);

}  // namespace qv::util
