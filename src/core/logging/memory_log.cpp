/*
 * Reads the process's peak memory use, logs it with the caller's fields and hands both, merged, to
 * a replaceable hook. One snapshot serves the log line and the breadcrumb, so the two agree. The
 * hook is shared state, read and replaced under hook_mutex.
 */
#include "core/logging/memory_log.hpp"

#include <sys/resource.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/logging/error_reporting.hpp"
#include "json/writers.hpp"

namespace qv::core {
namespace {

// Peak resident set size in KiB: getrusage's ru_maxrss (KiB on Linux), else VmHWM.
std::optional<long long> peak_rss_kib() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0 && usage.ru_maxrss > 0) return usage.ru_maxrss;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    try {
      // stoll skips the blanks after the label and stops at the unit: "VmHWM:  186368 kB" gives
      // 186368.
      return std::stoll(line.substr(6));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void default_breadcrumb(std::string_view category, std::string_view message, std::string_view level,
                        const Json& data) {
  add_breadcrumb(category, message, level, data);
}

std::mutex hook_mutex;
MemoryBreadcrumbHook& hook_slot() {
  static MemoryBreadcrumbHook hook = default_breadcrumb;
  return hook;
}

// Returns a copy, so the hook runs with the lock released and may itself replace the hook without
// deadlock.
MemoryBreadcrumbHook current_hook() {
  std::lock_guard lock(hook_mutex);
  return hook_slot();
}

}  // namespace

Json memory_snapshot_mb() {
  Json snapshot = Json::object();
  // Whole division drops the remainder: 186900 KiB gives 182.
  if (auto kib = peak_rss_kib(); kib && *kib >= 0) snapshot["rss_mb"] = *kib / 1024;
  return snapshot;
}

void log_memory(const std::shared_ptr<spdlog::logger>& logger, std::string_view label,
                const Json& fields) {
  const Json snapshot = memory_snapshot_mb();
  const Json extra = fields.is_null() ? Json::object() : fields;
  spdlog::logger& log = logger ? *logger : *spdlog::default_logger();
  log.info("[memory] {} {} extra={}", label, json::dumps_spaced(snapshot, false),
           json::dumps_spaced(extra, false));
  try {
    Json data = snapshot;
    // On equal names the caller's value wins, so a field named rss_mb replaces the measured one;
    // fields that are not an object reach only the log line.
    if (extra.is_object()) data.update(extra);
    if (auto hook = current_hook()) hook("memory", label, "info", data);
  } catch (...) {
    // A breadcrumb is a nicety; it never fails the job that logs memory.
  }
}

void set_memory_breadcrumb_hook(MemoryBreadcrumbHook hook) {
  std::lock_guard lock(hook_mutex);
  hook_slot() = hook ? std::move(hook) : MemoryBreadcrumbHook(default_breadcrumb);
}

}  // namespace qv::core
