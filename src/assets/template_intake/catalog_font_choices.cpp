/*
 * Turns the parallel lists of a request into two ordered maps by walking them with one index. The
 * list sizes are checked before any text is read, so a mismatch ends in a 400 and never in a
 * partial result.
 */
#include "assets/template_intake/catalog_font_choices.hpp"

#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

CatalogFontChoices _selected_google_font_maps(const FontNameList& original_names, const FontNameList& replacement_names,
                                              const FontNameList& names, const FontNameList& urls) {
  const FontNameList& chosen = replacement_names.empty() ? names : replacement_names;
  // Two empty lists pass and give empty maps, unless original names were sent, which the third
  // check then refuses.
  if (chosen.empty() != urls.empty()) {
    throw web::HttpError(400, "Both Google font replacement names and URLs must be provided together");
  }
  if (chosen.size() != urls.size()) {
    throw web::HttpError(400, "Number of Google font replacement names must match number of Google font URLs");
  }
  if (!original_names.empty() && original_names.size() != chosen.size()) {
    throw web::HttpError(400, "Number of Google font original names must match number of Google font replacements");
  }
  CatalogFontChoices out;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const std::string name = util::utf8::strip(chosen[i]);
    const std::string url = util::utf8::strip(urls[i]);
    // A blank entry drops only its own pair; the shared index keeps later names, URLs and deck
    // fonts lined up.
    if (name.empty() || url.empty()) continue;
    if (!original_names.empty()) {
      const std::string deck_name = util::utf8::strip(original_names[i]);
      if (deck_name.empty()) continue;
      out.urls.set(name, url);
      out.replacements.set(deck_name, name);  // a later pair for a deck font replaces an earlier one
    } else {
      out.urls.set(name, url);
    }
  }
  return out;
}

}  // namespace qv::assets
