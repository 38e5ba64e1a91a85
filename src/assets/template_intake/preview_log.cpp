/*
 * Writes tagged log lines to standard output; the three levels differ only in the prefix they hand
 * to one shared, locked writer.
 */
#include "assets/template_intake/preview_log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace qv::assets {

namespace {

void write_line(std::string_view prefix, std::string_view line) {
  static std::mutex m;  // intakes on several worker threads must not interleave their lines
  // Built before the lock is taken, so other threads wait only for the write and the flush.
  std::string text = std::string("[fonts-preview] ") + std::string(prefix) + std::string(line) + "\n";
  std::lock_guard lock(m);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void _PreviewLogger::info(std::string_view line) const { write_line("", line); }
void _PreviewLogger::warning(std::string_view line) const { write_line("WARNING: ", line); }
void _PreviewLogger::error(std::string_view line) const { write_line("ERROR: ", line); }

}  // namespace qv::assets
