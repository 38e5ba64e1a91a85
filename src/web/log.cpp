/*
 * Hands out one "web" logger, taking a registered one or cloning the default on the first call.
 */
#include "web/log.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace qv::web {

spdlog::logger& web_log() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get("web")) return existing;
    auto created = spdlog::default_logger()->clone("web");
    try {
      spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
      // Another registration came first; that logger wins.
      if (auto existing = spdlog::get("web")) return existing;
    }
    return created;
  }();
  return *logger;
}

}  // namespace qv::web
