#pragma once
// From the model's streamed outline text to an outline record, and the facts taken from an
// outline afterwards: its word counts and the deck title.
#include <optional>
#include <string>
#include <string_view>

#include "core/records/presentation_records.hpp"

namespace qv::generation {

inline constexpr std::string_view OUTLINE_UNREADABLE_ERROR = "Failed to generate presentation outlines. Please try again.";
inline constexpr std::string_view OUTLINE_TOO_SHORT_ERROR =
    "Failed to generate presentation outlines with requested number of slides. Please try again.";

// The number of maximal runs of non-white-space characters.
size_t count_outline_words(std::string_view text);

// The concatenated stream read leniently as one object and normalised (at most 50 items, each
// within the word limit); with a count, cut to it. web::HttpError 400 OUTLINE_UNREADABLE_ERROR
// when the text holds no object or no usable `slides` list, OUTLINE_TOO_SHORT_ERROR when fewer
// items than the count came back.
core::PresentationOutlineModel read_generated_outline(std::string_view text, std::optional<int> count);

// The second half of read_generated_outline, for callers that read the object themselves: the
// object normalised, read as an outline and held to the count, with the same 400 errors.
core::PresentationOutlineModel outline_from_generated_object(const Json& object, std::optional<int> count);

// The deck title of deck_title.hpp taken from the outline's first item; "Untitled Presentation"
// for an outline without items.
std::string presentation_title_from_outline(const core::PresentationOutlineModel& outline);

}  // namespace qv::generation
