#pragma once
// What the chat model reads of a deck: the outline view, slide search, one slide, the Smart
// deck context, the layouts and their schemas, the editable elements of a slide, and the deck
// memory. Every result goes into the model's context as it stands, so previews are capped and
// full content comes only when asked for. Missing rows give `found` false, null or an empty
// list, never a failure.
#include <optional>
#include <string>
#include <string_view>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr size_t SEARCH_SNIPPET_CHARS = 320;
inline constexpr size_t SLIDE_CONTENT_PREVIEW_CHARS = 420;
inline constexpr size_t SMART_TEXT_PREVIEW_CHARS = 1200;
inline constexpr size_t SMART_SLIDE_TITLE_CHARS = 200;

// The outline view for "presentation_outline"; null for any other key.
Json get(const PresentationChatMemoryLayer& store, std::string_view key);
// Slides scored against the query (8 for the whole query, 1 per word of two or more letters
// or digits), best first, ties by index; at most max(1, limit).
Json search(const PresentationChatMemoryLayer& store, std::string_view query, long long limit = 5);
// The slide whose index is exactly `index`; null when none.
Json get_slide_at_index(const PresentationChatMemoryLayer& store, long long index, bool include_full_content = false);
Json get_smart_presentation_context(const PresentationChatMemoryLayer& store, bool include_slide_html = false,
                                    long long html_chars_per_slide = 0);
// {id, name, description} of every catalogue layout; [] without a catalogue.
Json get_available_layouts(const PresentationChatMemoryLayer& store);
// The layout's content schema; null when the catalogue has no such layout.
Json get_content_schema_from_layout_id(const PresentationChatMemoryLayer& store, std::string_view layout_id);
// The editable-element listing of the slide at max(0, index).
Json get_slide_ui_elements(const PresentationChatMemoryLayer& store, long long index, bool include_full_json = false);
// The deck memory's text for the query ("" when off or nothing matches).
std::string retrieve_context(const PresentationChatMemoryLayer& store, const std::string& query);

// The text a slide is searched by: "slide_index=", "layout_id=", the body (HTML as plain text,
// else the content as compact JSON) and the speaker note, one per line.
std::string serialize_slide(const core::db::SlideModel& slide);
// Script elements removed, tags made spaces, white space collapsed, trimmed; entities kept.
std::string html_to_text(std::string_view html);
// `data-slide-title`, else the first heading's text (cut to 200), else "Slide {index + 1}".
std::string smart_slide_title(std::string_view html, long long index);
// A window of `width` characters around the query's first match (a third before it), else the
// beginning of the text.
std::string build_snippet(std::string_view text, std::string_view query, size_t width = SEARCH_SNIPPET_CHARS);

}  // namespace qv::chat
