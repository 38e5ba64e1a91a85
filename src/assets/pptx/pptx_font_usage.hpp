#pragma once
// Which typefaces the visible text of a PPTX deck uses, and in which variants (regular, bold,
// italic, bold italic), following PresentationML inheritance: slide placeholders take their
// text styles from the slide layout and master, and theme font references resolve through the
// theme. Synchronous; an unreadable deck gives an empty answer, and the one failure is
// archive::PackageRefused for a deck that breaks the unpacking limits.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv::assets {

// The run-property children that name a typeface, one per script group.
inline constexpr std::array<std::string_view, 3> FONT_TAGS{"latin", "ea", "cs"};

// Typeface -> the variants it is used in; typefaces in the order the analysis met them.
class UsedFontVariants {
 public:
  void add(const std::string& typeface, const std::string& variant);
  void merge(const UsedFontVariants& other);
  bool empty() const noexcept { return order_.empty(); }
  const std::vector<std::string>& typefaces() const noexcept { return order_; }
  const std::set<std::string>& variants_of(const std::string& typeface) const;

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::set<std::string>> variants_;
};

struct ThemeFonts {
  std::optional<std::string> major_latin;
  std::optional<std::string> minor_latin;
};

UsedFontVariants extract_used_font_variants_from_pptx(const std::filesystem::path& deck);
std::vector<std::string> extract_used_fonts_from_pptx(const std::filesystem::path& deck);

// The typefaces named by one text-style element (a:rPr, a:defRPr, a:endParaRPr).
std::vector<std::string> _extract_typefaces_from_text_style_node(const pugi::xml_node& node, const ThemeFonts& theme);

// The variant of a run in `typeface`: bold and italic from the first of the run properties and
// then the defaults that carries `b` (or `i`), plus what the typeface name itself says.
std::string _font_style_variant(std::string_view typeface, const pugi::xml_node& run_properties,
                                const std::vector<pugi::xml_node>& default_run_properties);

}  // namespace qv::assets
