/*
 * Keeps one cleaner for the whole process and runs mirrored HTML through it; a missing cleaner or
 * a standard exception from it ends in a logged warning and no HTML.
 */
#include "ai/cloud_proxy/mirrored_html_cleaner.hpp"

#include <spdlog/spdlog.h>

#include <exception>

namespace qv::ai::cloud_proxy {

namespace {

// Built on first use, so it exists whenever the setter is called.
MirroredHtmlCleaner& installed_cleaner() {
  static MirroredHtmlCleaner cleaner;
  return cleaner;
}

}  // namespace

void set_mirrored_html_cleaner(MirroredHtmlCleaner cleaner) { installed_cleaner() = std::move(cleaner); }

std::optional<std::string> cleaned_mirrored_html(const std::optional<std::string>& html) {
  if (!html) return std::nullopt;
  const MirroredHtmlCleaner& clean = installed_cleaner();
  if (!clean) {
    spdlog::warn("Mirrored Smart slide HTML left out: no cleaner is installed");
    return std::nullopt;
  }
  try {
    return clean(*html);
  } catch (const std::exception& e) {
    spdlog::warn("Mirrored Smart slide HTML left out: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace qv::ai::cloud_proxy
