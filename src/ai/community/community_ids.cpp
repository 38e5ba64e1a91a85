/*
 * Filters a request's gallery ids in one pass and stops at the first id that is not positive.
 */
#include "ai/community/community_ids.hpp"

#include <algorithm>
#include <string>

#include "web/http_error.hpp"

namespace qv::ai {

std::vector<long long> normalize_community_ids(const std::optional<std::vector<long long>>& values) {
  std::vector<long long> ids;
  if (!values) return ids;
  for (long long id : *values) {
    if (id <= 0) throw web::HttpError(422, std::string(COMMUNITY_IDS_NOT_POSITIVE));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  // Counted after repeats are dropped: [5, 5, 7, 9] passes, [5, 6, 7, 8] is refused.
  if (ids.size() > MAX_COMMUNITY_REFERENCES) throw web::HttpError(422, std::string(TOO_MANY_COMMUNITY_REFERENCES));
  return ids;
}

}  // namespace qv::ai
