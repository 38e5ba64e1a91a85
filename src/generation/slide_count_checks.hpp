#pragma once
// The slide-count rules of every road that takes a slide count (one-shot generation, the
// interactive create route, the Smart routes, deck updates), so each refusal has one text.
// Each check throws web::HttpError 400 with its detail.
#include <cstddef>
#include <optional>

namespace qv::generation {

// A requested count: at least 1 and at most MAX_NUMBER_OF_SLIDES.
void check_requested_slide_count(long long n_slides);
// Slides given one by one (Markdown slides, a deck's stored slides): at most MAX_NUMBER_OF_SLIDES.
void check_given_slide_count(std::size_t slides);
// A table of contents takes a slide of its own, so a requested count below 3 leaves no room for
// it; a count left to the model is not checked.
void check_table_of_contents_room(bool include_table_of_contents, std::optional<long long> n_slides);

}  // namespace qv::generation
