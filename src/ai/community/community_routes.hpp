#pragma once
// The gallery routes under /api/v1/ppt/community/presentations: the list and one presentation,
// both read-only and passed through from the gallery service.
namespace qv::ai::community {

// Adds the two routes to COMMUNITY_ROUTER() (once).
void register_community_routes();

}  // namespace qv::ai::community
