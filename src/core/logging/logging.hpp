#pragma once
// Logging set-up: the default logger's level comes from LOG_LEVEL, every named logger writes
// through the default logger's sinks (standard error) and follows its level.
#include <memory>
#include <optional>
#include <spdlog/fwd.h>
#include <string>
#include <string_view>

namespace qv::core {

// LOG_LEVEL text to a level: trimmed and upper-cased; DEBUG, INFO, WARNING, WARN, ERROR,
// CRITICAL, FATAL and NOTSET are known (NOTSET lets everything through), anything else is INFO.
spdlog::level::level_enum parse_log_level(std::string_view text);
// The same for a level that must be one of those names: none for anything else.
std::optional<spdlog::level::level_enum> known_log_level(std::string_view text);

// Installs the default logger (standard error) at the level of the LOG_LEVEL setting (INFO when
// unset) and moves every named logger to that level. Safe to call again.
void configure_logging();

// The named logger `name`, created on first use with the default logger's sinks and level.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

}  // namespace qv::core
