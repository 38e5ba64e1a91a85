#pragma once
// The process-wide memory store client and the one lock every store operation runs under.
//
// The client is built once, at the first request for it: MEM0_ENABLED (read at every request)
// hides it without discarding it; otherwise the start gate checks that the embedder's model
// files are present, fetching them from the model hub when downloads are on (unless
// MEM0_REQUIRE_SPACY_MODEL is false), the memory folders are made and
// the store is opened. A failure is logged once and never retried: memory stays off until the
// process restarts. Operations run on the caller's thread, which is always a worker of the
// request pool or a background task, never an I/O thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "memory/memory_settings.hpp"
#include "memory/memory_store.hpp"

namespace qv::memory {

// The store, or nullptr when memory is switched off, the start gate failed or building failed.
std::shared_ptr<MemoryStore> get_shared_mem0_client();

// The one re-entrant lock that serialises every memory operation of the process.
std::recursive_mutex& memory_operation_lock();

// Runs `operation` while holding the memory operation lock and gives its result; errors pass
// through.
template <class F>
auto run_shared_mem0_operation(F&& operation) -> std::invoke_result_t<F> {
  std::lock_guard lock(memory_operation_lock());
  return std::forward<F>(operation)();
}

// Creates `telemetry_base` (the store's own working folder) and opens a store from `config`.
std::shared_ptr<MemoryStore> memory_from_config(const MemoryStoreConfig& config,
                                                const std::filesystem::path& telemetry_base);

// The configuration the settings give.
MemoryStoreConfig memory_config_from_settings(const MemoryStoreSettings& settings);

// Forgets the client and whether building was tried, so that a test can build again with other
// settings.
void reset_shared_mem0_client_for_tests();

}  // namespace qv::memory
