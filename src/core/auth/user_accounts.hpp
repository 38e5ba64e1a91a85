#pragma once
// Reading accounts from the `user` table.
#include <optional>
#include <string>
#include <string_view>

#include "core/db/models/user_models.hpp"

namespace qv::core {

// The user with this id (any usual UUID spelling); none for a missing user or a text that is no
// UUID.
std::optional<db::User> load_user_by_id(db::DbSession& session, std::string_view user_id);

// Whether the `user` table has any row (the server is set up).
bool any_user_exists(db::DbSession& session);

// Unicode full case folding, as user names are compared.
std::string casefold_username(std::string_view name);
// Unicode lower case of a stored name.
std::string lowercase_username(std::string_view name);

// The user whose stored name, lower-cased, equals the given name case-folded.
std::optional<db::User> find_user_by_username(db::DbSession& session, std::string_view name);

}  // namespace qv::core
