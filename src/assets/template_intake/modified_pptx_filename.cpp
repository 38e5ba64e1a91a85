/*
 * Derives the download name in stages: drop any folder, split at the last dot, take off an earlier
 * marker and trailing separators, then append "-modified" and the extension.
 */
#include "assets/template_intake/modified_pptx_filename.hpp"

#include <array>

#include "core/temp_files/file_names.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace {

// Must stay in lower case, because the comparison lowers only the file name's side.
constexpr std::array<std::string_view, 3> MODIFIED_SUFFIXES{"-modified", "_modified", " modified"};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && util::utf8::ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

}  // namespace

std::string _build_modified_pptx_filename(std::string_view filename) {
  std::string name = util::utf8::strip(core::clean_file_name_text(filename));
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);

  std::string stem = name;
  std::string extension;
  if (const auto dot = name.rfind('.'); dot != std::string::npos) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  // A trailing dot alone names no extension.
  if (extension.size() <= 1) extension = ".pptx";

  std::string base = stem;
  // One marker at most is removed: "Deck-modified_modified" loses "_modified" and ends as
  // "Deck-modified-modified".
  for (std::string_view suffix : MODIFIED_SUFFIXES) {
    if (ends_with_ignoring_case(base, suffix)) {
      base.resize(base.size() - suffix.size());
      break;
    }
  }
  while (!base.empty() && (base.back() == ' ' || base.back() == '-' || base.back() == '_')) base.pop_back();
  // A stem that was nothing but a marker or separators is restored, so "-modified.pptx" gives
  // "-modified-modified.pptx".
  if (base.empty()) base = util::utf8::strip(stem);
  if (base.empty()) base = "presentation";
  return base + "-modified" + extension;
}

}  // namespace qv::assets
