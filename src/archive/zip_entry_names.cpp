/*
 * Decides from the text of an entry name alone, without touching the disk, whether it can serve as
 * a relative path.
 */
#include "archive/zip_entry_names.hpp"

namespace qv::archive {

namespace {

bool has_drive_letter(std::string_view name) noexcept {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool entry_name_stays_inside(std::string_view name) noexcept {
  if (name.empty() || name.front() == '/' || has_drive_letter(name)) return false;
  if (name.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Compares whole steps, so "a/../b" fails but "a..b" passes. After a trailing slash, start
  // equals the size and the last step is empty.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace qv::archive
