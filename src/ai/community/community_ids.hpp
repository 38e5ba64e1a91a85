#pragma once
// The community gallery decks a request names as design references: which ids are usable.
#include <optional>
#include <string_view>
#include <vector>

namespace qv::ai {

inline constexpr std::size_t MAX_COMMUNITY_REFERENCES = 3;
inline constexpr std::string_view COMMUNITY_IDS_NOT_POSITIVE = "Community reference IDs must be positive integers";
inline constexpr std::string_view TOO_MANY_COMMUNITY_REFERENCES = "A maximum of 3 community references can be used";

// The ids in their first order with repeats dropped; empty for none. web::HttpError 422 when an
// id is 0 or less, or when more than three distinct ids remain.
std::vector<long long> normalize_community_ids(const std::optional<std::vector<long long>>& values);

}  // namespace qv::ai
