#pragma once
// Which local user a cloud-made file belongs to. The cloud keeps every file of this
// installation under its one account (`/app_data/<kind>/users/<cloud subject>/...`), so the path
// alone says nothing about the local user: the local owner is recorded whenever such a path
// arrives in a deck mirrored for that user or in an answer forwarded to them, and only that
// user may fetch the file through the cloud.
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::ai::cloud_proxy {

// The normalised private asset path ("/app_data/images/users/<subject>/a.png") when `text` is
// one under the cloud account's folder; none otherwise.
std::optional<std::string> cloud_asset_path(std::string_view text, const std::string& cloud_subject);

// Every cloud asset path named in the texts of `value` (searched through objects and lists).
std::vector<std::string> cloud_asset_paths_in(const Json& value, const std::string& cloud_subject);

// Records `owner_id` for each path (own database session); nothing for an ownerless caller.
void record_cloud_asset_owner(const std::optional<std::string>& owner_id, const std::vector<std::string>& paths);

bool is_cloud_asset_owned_by(const std::string& path, const std::string& owner_id);

}  // namespace qv::ai::cloud_proxy
