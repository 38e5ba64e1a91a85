#include "generation/outline/outline_images.hpp"

#include <algorithm>

#include "util/regex.hpp"

namespace qv::generation {

std::vector<std::vector<std::string>> get_images_for_slides_from_outline(const std::vector<core::SlideOutlineModel>& items) {
  // The body is the shortest run of URL characters that reaches an image ending, so a link
  // followed by punctuation or more text still ends at its extension.
  static const util::Regex image_url(R"(https?://[A-Za-z0-9_\-./%~:!$&'()*+,;=]+?\.(?:jpe?g|png|webp)(?:\?[^\s"'\\]*)?)",
                                     util::REGEX_IGNORECASE);
  std::vector<std::vector<std::string>> out;
  for (const auto& item : items) {
    std::vector<std::string> urls;
    for (const auto& match : image_url.find_all(item.content)) {
      const std::string url = match.groups[0].value_or("");
      if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    }
    out.push_back(std::move(urls));
  }
  return out;
}

}  // namespace qv::generation
