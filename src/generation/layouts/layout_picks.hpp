#pragma once
// Bringing the model's layout picks into shape: one pick per outline item, each a valid index
// into the catalogue, and the table-of-contents picks put in place.
#include <vector>

namespace qv::generation {

// Cut to `outline_count`; missing picks appended and picks outside 0 .. layout_count - 1
// replaced, each by a uniformly random index. `layout_count` is taken as at least 1.
std::vector<long long>& normalize_presentation_structure(std::vector<long long>& picks, size_t outline_count,
                                                         size_t layout_count);

// `toc_count` copies of `toc_layout_index` at position 1 with a title slide, else 0; nothing
// for a count of 0 or less or an index of -1.
void insert_toc_layouts(std::vector<long long>& picks, int toc_count, bool include_title_slide, int toc_layout_index);

}  // namespace qv::generation
