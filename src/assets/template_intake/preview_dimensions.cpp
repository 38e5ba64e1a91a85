/*
 * Computes the preview canvas by reading the slide size from the deck and scaling it to the fixed
 * preview width. Problems in the deck surface either as an empty result or as an exception, and
 * both end in the default size, so callers need no error path.
 */
#include "assets/template_intake/preview_dimensions.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "archive/zip_package.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "core/settings/zip_limit_settings.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace {

// An integer as the deck writes it: optional surrounding white space and sign, decimal digits.
std::optional<long long> integer_value(std::string_view text) {
  const std::string trimmed = util::utf8::strip(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Demands a digit right after the sign, since from_chars accepts a minus itself and would let
  // "+-5" through.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Refuses numbers beyond long long and texts with a remainder, such as "12.5".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::pair<long long, long long>> slide_size_emu(const std::filesystem::path& deck) {
  archive::ZipPackage package(deck, core::settings::zip_limits());
  auto bytes = package.read_if_present("ppt/presentation.xml");
  if (!bytes) return std::nullopt;
  auto doc = ooxml::parse_part(*bytes);
  if (!doc) return std::nullopt;
  pugi::xml_node size = ooxml::child(doc->document_element(), ooxml::NS_P, "sldSz");
  if (!size) return std::nullopt;
  auto cx = integer_value(size.attribute("cx").value());
  auto cy = integer_value(size.attribute("cy").value());
  if (!cx || !cy) return std::nullopt;
  return std::pair{*cx, *cy};
}

}  // namespace

std::pair<int, int> _preview_dimensions_from_pptx(const std::filesystem::path& deck) {
  const std::pair<int, int> fallback{PREVIEW_WIDTH, PREVIEW_HEIGHT};
  std::optional<std::pair<long long, long long>> emu;
  try {
    emu = slide_size_emu(deck);
  } catch (const std::exception&) {
    return fallback;
  }
  // Also keeps the division by width below from meeting zero.
  if (!emu || emu->first <= 0 || emu->second <= 0) return fallback;
  // For example 9144000 by 6858000 is 960 by 720 pixels, and 720 * 1280 / 960 gives a height of
  // 960.
  const double width = static_cast<double>(emu->first) / EMU_PER_PIXEL;
  const double height = static_cast<double>(emu->second) / EMU_PER_PIXEL;
  // nearbyint rounds in the default mode: to nearest, halves to the even neighbour.
  const double scaled = std::nearbyint(height * PREVIEW_WIDTH / width);
  // A height no canvas could have (a degenerate width) is no usable size either.
  if (!(scaled <= std::numeric_limits<int>::max())) return fallback;
  // An extremely wide slide can round to 0, which becomes 1 so that the canvas keeps an area.
  return {PREVIEW_WIDTH, scaled < 1 ? 1 : static_cast<int>(scaled)};
}

}  // namespace qv::assets
