#pragma once
// The table of contents of a generated deck: how many slides it takes, the outline items that
// list the other slides with their page numbers, and which layout of the catalogue shows it.
#include <optional>
#include <string>
#include <vector>

#include "core/records/presentation_records.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

// T(N, t) = ceil((N - ceil(M / 10)) / 10) with M = N - 1 for a deck with a title slide, else N;
// 0 for N of 0 or less.
int toc_slide_count(int n_slides, bool include_title_slide);

// With a table of contents N - T(N, t), else N: outline items plus table-of-contents slides
// then make exactly N.
int get_no_of_outlines_to_generate_for_n_slides(int n_slides, bool include_table_of_contents, bool include_title_slide);

// With a target: T(max(target, outline count), t). Without: ceil(M' / 10), M' the outline count
// less the title slide (0 for no items).
int get_no_of_toc_required_for_n_outlines(int outline_count, bool include_title_slide, std::optional<int> target_slides);

// A copy with `toc_count` table-of-contents items inserted after the title slide (or first):
// the items after it are split into near-equal sections, one table-of-contents item each,
// listing "- Page number: <p>, Title: <title>" lines.
core::PresentationOutlineModel get_presentation_outline_model_with_toc(const core::PresentationOutlineModel& outline,
                                                                      int toc_count, bool include_title_slide);

// The title a table-of-contents line shows for one item: its first heading, else its first
// sentence, else its first non-blank line, else "Slide".
std::string toc_item_title(const std::string& content);

// The layout for table-of-contents slides: the first layout that the first matching
// table-of-contents pattern finds, else the same for list patterns; -1 for none.
int select_toc_or_list_slide_layout_index(const slides::PresentationLayoutModel& catalog);

// The first layout (by id, name, description or schema title, case-insensitively) matched by
// the first pattern that matches any layout; -1 for none.
int find_slide_layout_index_by_regex(const slides::PresentationLayoutModel& catalog, const std::vector<std::string>& patterns);

}  // namespace qv::generation
