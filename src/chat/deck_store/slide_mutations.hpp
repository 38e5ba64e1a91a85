#pragma once
// Slide edits of the chat: a blank slide, a standard slide saved from layout content, a Smart
// HTML slide, and deleting a slide. Slide indexes stay dense and 0-based; a deck never becomes
// empty (deleting its only slide leaves a blank one).
//
// Everything that can fail (validation, asset fill, tree building, the HTML check) runs before
// the first write, and the writes of one edit (index shifts, the slide, its image assets,
// `n_slides`) commit in one transaction, so a refused or failed edit leaves every row as it was.
#include <optional>
#include <string>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::string_view SMART_HTML_LAYOUT = "smart-html";
// The HTML of the slide left in a Smart deck whose last slide was deleted.
extern const char* const SMART_FALLBACK_SLIDE_HTML;

Json add_blank_slide(PresentationChatMemoryLayer& store, std::optional<long long> index);
Json save_slide(PresentationChatMemoryLayer& store, const Json& content, const std::string& layout_id, long long index,
                bool replace);
Json save_html_slide(PresentationChatMemoryLayer& store, const std::string& html, long long index, bool replace,
                     const std::optional<std::string>& speaker_note);
Json delete_slide(PresentationChatMemoryLayer& store, long long index);

}  // namespace qv::chat
