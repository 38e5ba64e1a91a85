#pragma once
// The outline part of getTemplateSummary: one titled section per slide, read from the deck's
// slide rows, or from the stored outline draft when the deck has no slides yet.
#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr size_t OUTLINE_SECTION_TITLE_CHARS = 120;

// {found, slide_count, sections: [{index, slide_number, title}], source}, or {found: false,
// message, sections: []} when there is no outline or it has no slides.
Json outline_summary(const PresentationContextStore& store);

// The title of one outline section: the first non-blank line of its text (a Markdown heading's
// words, else the line's first 120 characters), else "Slide {slide number}".
std::string outline_section_title(const Json& slide, long long slide_number);

}  // namespace qv::chat
