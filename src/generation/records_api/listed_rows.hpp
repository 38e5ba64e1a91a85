#pragma once
// The text of one listed deck and of one listed slide, written straight into the deck list's
// answer: the bytes of the records' compact JSON form (PresentationWithSlides, SlideRecord, as
// a deck's own page shows them) without building that form's tree first. Their short members
// are written from the typed row; the stored JSON members come as the database's own text and
// are rewritten in place (json/spaced_to_compact), through the memo of texts rewritten before
// (json/compact_memo). A list writes hundreds of these per answer, and the tree of each, built
// and written out again, cost more than everything else the list does.
// tests/unit/generation/listed_rows_test.cpp holds these to the records' own form.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/db/models/presentation_models.hpp"
#include "core/db/statement_cache.hpp"

namespace qv::generation {

// A deck's stored JSON members as the database holds them (none for a null column).
struct StoredDeckJson {
  core::db::CellView fonts;
  core::db::CellView theme;
  core::db::CellView community_design_ids;
};

// A slide's stored JSON members as the database holds them.
struct StoredSlideJson {
  core::db::CellView content;
  core::db::CellView properties;
  core::db::CellView ui;
};

// Appends the answer's text of a stored JSON value: "null" for none, the text rewritten when it
// is in the form the server stores, otherwise read (within the nesting limit) and written again.
// False when the text is not JSON at all, with `out` as it was.
bool append_stored_json(std::string& out, const core::db::CellView& stored);

// Appends the slide's object. A stored member that is not JSON is written as a string of its text,
// as a whole row's read shows it, and the first such member's column name is returned (for the
// caller's log line).
std::optional<std::string_view> append_listed_slide(std::string& out, const core::db::SlideModel& slide,
                                                    const StoredSlideJson& stored);

// Appends the deck's object once per text of `slides`, each with that one slide in its slide
// list, or once with an empty slide list when `slides` is none; every object is preceded by
// `separator` but the first, which is preceded by `first_separator`. A stored member that is not
// JSON is written and named as append_listed_slide does.
std::optional<std::string_view> append_listed_deck(std::string& out, const core::db::PresentationModel& deck,
                                                   const StoredDeckJson& stored,
                                                   std::optional<std::span<const std::string_view>> slides,
                                                   std::string_view first_separator, std::string_view separator);

}  // namespace qv::generation
