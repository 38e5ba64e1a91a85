#pragma once
// Requests to the gallery API (QUORVALEN_COMMUNITY_API_URL, by default the cloud origin's
// /api/v3/community/presentations): GET only, 30 seconds in all, every failure one of the
// community errors.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::ai::community {

// The gallery API URL: the setting trimmed with trailing "/" removed, else the default.
std::string community_api_url();

struct CommunityListQuery {
  long long page = 1;
  long long page_size = 8;
  std::optional<std::string> created_at_gt, created_at_lt;
  std::optional<long long> views, views_gt, views_lt, likes, likes_gt, likes_lt;
  std::string order_by = "priority";
  std::string order = "desc";
};

// The gallery's list object.
Json list_community_presentations(const CommunityListQuery& query);
// The gallery's presentation object; 422 "community_presentation_id_invalid" for an id below 1.
Json get_community_presentation(long long community_id);

}  // namespace qv::ai::community
