#include "core/logging/logging.hpp"

#include <mutex>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core {
namespace {

constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v";

std::mutex& logging_mutex() {
  static std::mutex m;
  return m;
}

// The sinks every logger shares; created once so named loggers made before and after
// configure_logging() write to the same place.
std::shared_ptr<spdlog::sinks::sink> shared_sink() {
  static const auto sink = [] {
    // Registering a logger re-applies the registry's pattern to its sinks, so the registry is
    // given the same pattern.
    spdlog::set_pattern(kPattern);
    auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    s->set_pattern(kPattern);
    return std::shared_ptr<spdlog::sinks::sink>(s);
  }();
  return sink;
}

}  // namespace

std::optional<spdlog::level::level_enum> known_log_level(std::string_view text) {
  const std::string name = util::utf8::ascii_upper(util::utf8::strip(text));
  using spdlog::level::level_enum;
  if (name == "DEBUG") return level_enum::debug;
  if (name == "INFO") return level_enum::info;
  if (name == "WARNING" || name == "WARN") return level_enum::warn;
  if (name == "ERROR") return level_enum::err;
  if (name == "CRITICAL" || name == "FATAL") return level_enum::critical;
  if (name == "NOTSET") return level_enum::trace;
  return std::nullopt;
}

spdlog::level::level_enum parse_log_level(std::string_view text) {
  return known_log_level(text).value_or(spdlog::level::level_enum::info);
}

void configure_logging() {
  std::lock_guard lock(logging_mutex());
  const auto level = parse_log_level(settings::get("LOG_LEVEL").value_or("INFO"));
  auto root = std::make_shared<spdlog::logger>("", shared_sink());
  root->set_level(level);
  spdlog::set_default_logger(root);
  spdlog::set_level(level);  // every registered named logger, and those registered later
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  std::lock_guard lock(logging_mutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  spdlog::initialize_logger(logger);  // registers it at the global level
  return logger;
}

}  // namespace qv::core
