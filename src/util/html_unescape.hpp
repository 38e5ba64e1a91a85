#pragma once
// HTML character references ("&amp;", "&#39;", "&eacute;", "&nbsp" without ";") decoded as a
// browser decodes them in text, with the full HTML named-reference table.
#include <string>
#include <string_view>

namespace qv::util {

std::string html_unescape(std::string_view text);

}  // namespace qv::util
