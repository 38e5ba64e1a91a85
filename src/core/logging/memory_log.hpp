#pragma once
// The memory log line that long jobs (exports, document extraction) write at their start and
// end, e.g. "[memory] presentation.export.start {"rss_mb": 182} extra={"slides": 12}".
#include <functional>
#include <memory>
#include <string_view>

#include <spdlog/fwd.h>

#include "json/json_fwd.hpp"

namespace qv::core {

// {"rss_mb": peak resident set size in whole MiB}, or {} where the system gives no figure.
Json memory_snapshot_mb();

// Logs at info "[memory] <label> <snapshot> extra=<fields>" (both maps as JSON text with ", "
// and ": ") and leaves a "memory" breadcrumb with the snapshot merged with `fields`. A failure of
// the breadcrumb is ignored. A null logger means the default logger.
void log_memory(const std::shared_ptr<spdlog::logger>& logger, std::string_view label,
                const Json& fields);

// Where memory breadcrumbs go: (category, message, level, data). By default they join error
// reporting's breadcrumb trail (dropped while reporting is off); tests install their own hook.
// An empty hook restores the default.
using MemoryBreadcrumbHook = std::function<void(std::string_view category, std::string_view message,
                                                std::string_view level, const Json& data)>;
void set_memory_breadcrumb_hook(MemoryBreadcrumbHook hook);

}  // namespace qv::core
