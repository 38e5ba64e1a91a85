#pragma once
// Large answers are built from many small allocations on whichever worker thread runs them;
// freed, that memory stays with the allocator's per-thread arenas, so a burst of concurrent
// large answers leaves the process hundreds of MiB larger for good. Routes that build large
// answers report their size here; once enough has passed since the last release, the
// allocator is asked to hand its free pages back. Trimming walks every arena, so it runs at most
// once per batch of answers, on one thread at a time, never per request.
//
// What stays warm for the next answer during a burst (the database readers' page caches) is
// given back once the burst is over: a second after the last large answer, the hooks registered
// here run once, and the allocator is trimmed after them.
#include <cstddef>
#include <functional>

namespace qv::util {

void release_freed_memory(std::size_t answer_bytes);

// Runs `release` once after each burst of large answers, on a thread of its own; the returned
// number takes it off again (waiting for a run in progress to end).
std::size_t add_release_after_burst(std::function<void()> release);
void remove_release_after_burst(std::size_t id);

}  // namespace qv::util
