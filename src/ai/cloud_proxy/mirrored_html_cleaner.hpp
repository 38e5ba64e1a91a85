#pragma once
// Smart slide HTML mirrored from the cloud is stored like HTML from any other road: through the
// server's Smart slide cleaner, so the export page can draw every stored fragment as it is. The
// cleaner belongs to generation, which builds on this library, so the assembly hands it in.
#include <functional>
#include <optional>
#include <string>

namespace qv::ai::cloud_proxy {

// The cleaned fragment; throws when the fragment cannot be read.
using MirroredHtmlCleaner = std::function<std::string(const std::string& html)>;

// Installs the cleaner (an empty function removes it). Call before the server starts serving.
void set_mirrored_html_cleaner(MirroredHtmlCleaner cleaner);

// The HTML as it may be stored: cleaned, or none when it cannot be read or no cleaner is
// installed (a mirror never stores HTML that no cleaner has seen).
std::optional<std::string> cleaned_mirrored_html(const std::optional<std::string>& html);

}  // namespace qv::ai::cloud_proxy
