/*
 * Maps a "$schema" identifier to a draft by exact comparison and gives no value for an unknown
 * one, which leaves the fallback to the caller.
 */
#include "ai/json_schema_drafts.hpp"

#include <array>
#include <utility>

namespace qv::ai {

std::optional<SchemaDraft> draft_for_identifier(std::string_view identifier) {
  static constexpr std::array<std::pair<std::string_view, SchemaDraft>, 5> known{{
      {"http://json-schema.org/draft-04/schema", SchemaDraft::draft4},
      {"http://json-schema.org/draft-06/schema", SchemaDraft::draft6},
      {"http://json-schema.org/draft-07/schema", SchemaDraft::draft7},
      {"https://json-schema.org/draft/2019-09/schema", SchemaDraft::draft2019_09},
      {"https://json-schema.org/draft/2020-12/schema", SchemaDraft::draft2020_12},
  }};
  // One trailing '#' is dropped; a fragment with text in it stays and matches nothing.
  if (!identifier.empty() && identifier.back() == '#') identifier.remove_suffix(1);
  for (const auto& [id, draft] : known)
    if (id == identifier) return draft;
  return std::nullopt;
}

}  // namespace qv::ai
