/*
 * Cleans the given HTML through the sanitizer and turns both outcomes that forbid storing, a
 * fragment that cannot be read and a non-empty list of script notes, into one exception type that
 * callers can catch.
 */
#include "generation/smart_slide/smart_html_store.hpp"

#include "generation/smart_slide/chart_script.hpp"
#include "generation/smart_slide/smart_slide_sanitizer.hpp"

namespace qv::generation {

std::string smart_slide_html_to_store(std::string_view html) {
  ChartScriptNotes script_notes;
  std::string cleaned;
  try {
    cleaned = sanitize_smart_slide_html(html);
  } catch (const HtmlFragmentRefused& e) {
    throw SmartHtmlNotStored(e.what());
  }
  if (!script_notes.notes().empty())
    throw SmartHtmlNotStored("The slide's chart script cannot be kept as given: " + script_notes.joined() +
                             ". Nothing was stored; send the script without these parts.");
  return cleaned;
}

}  // namespace qv::generation
