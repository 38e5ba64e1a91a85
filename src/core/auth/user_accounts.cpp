#include "core/auth/user_accounts.hpp"

#include "core/db/table.hpp"
#include "util/unicode_case.hpp"

namespace qv::core {

std::optional<db::User> load_user_by_id(db::DbSession& session, std::string_view user_id) {
  return db::Table<db::User>::get(session, user_id);
}

bool any_user_exists(db::DbSession& session) {
  return session.select_value("SELECT 1 FROM \"user\" LIMIT 1").has_value();
}

std::string casefold_username(std::string_view name) { return util::unicode_casefold(name); }

std::string lowercase_username(std::string_view name) { return util::unicode_lower(name); }

std::optional<db::User> find_user_by_username(db::DbSession& session, std::string_view name) {
  const std::string wanted = casefold_username(name);
  // Folding is done here, not in SQL: the two databases lower-case non-ASCII text differently.
  // Names are compared in full, so the table is read once per login; it holds few accounts.
  for (auto& user : db::Query<db::User>().order_by("\"user\".\"created_at\"").all(session))
    if (lowercase_username(user.username) == wanted) return std::move(user);
  return std::nullopt;
}

}  // namespace qv::core
