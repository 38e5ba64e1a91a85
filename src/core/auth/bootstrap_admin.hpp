#pragma once
// The start-up bootstrap of the one primary administrator.
//
// Run at every start with no owner context. It creates the administrator from AUTH_USERNAME and
// AUTH_PASSWORD (or from the older single-account settings in the user-configuration file) on
// an empty database, resets it from the environment with RESET_AUTH / AUTH_OVERRIDE_FROM_ENV,
// and gives every row that has no owner yet to it. Any inconsistency stops start-up with its
// message (std::runtime_error).
#include <string_view>

#include "core/db/session.hpp"

namespace qv::core {

void bootstrap_database_admin();

// Gives the rows without an owner to the administrator, in one transaction: every owner-scoped
// table, user-made templates (built-in ones stay ownerless) and the shared custom-theme row.
void assign_ownerless_rows(db::DbSession& session, std::string_view admin_id);

}  // namespace qv::core
