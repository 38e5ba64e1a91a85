/*
 * Formats the current local time in a 64-byte buffer; a result that does not fit gives empty text,
 * because strftime then returns 0.
 */
#include "generation/local_time_text.hpp"

#include <ctime>

namespace qv::generation {

std::string local_time_text(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

}  // namespace qv::generation
