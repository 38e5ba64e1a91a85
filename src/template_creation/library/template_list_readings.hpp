#pragma once
// What a template list item shows of a template's large stored JSON: its number of layouts and
// its thumbnail. A list shows every template, and their stored layouts and assets together are
// a few hundred kB for an answer of about a kilobyte per item, so these are read from the stored
// text through the memo of readings (json/compact_memo.hpp): the trees are built once per text,
// then a list only compares the texts with those it met before. The values are those of
// _count_layouts and _get_template_thumbnail_from_assets on the columns read whole.
#include <optional>
#include <string>

#include "core/db/statement_cache.hpp"

namespace qv::template_creation {

long long stored_layout_count(const core::db::CellView& layouts);
std::optional<std::string> stored_thumbnail(const core::db::CellView& assets);

}  // namespace qv::template_creation
