/*
 * Keeps the owner id and admin flag in one thread-local value, which the getters copy and the
 * setters replace. Tokens and scopes each carry the earlier value back, so nested changes must be
 * undone in reverse order, on the thread that made them.
 */
#include "core/owner/owner_context.hpp"

namespace qv::core {
namespace {

thread_local OwnerContextSnapshot current;

}  // namespace

std::optional<std::string> get_current_owner_id() { return current.owner_id; }
bool get_current_owner_is_admin() { return current.is_admin; }
OwnerContextSnapshot capture_owner_context() { return current; }

OwnerIdToken set_current_owner_id(std::optional<std::string> owner_id) {
  // The moved-from id is left in an unspecified state, so it must be assigned right after.
  OwnerIdToken token{std::move(current.owner_id)};
  current.owner_id = std::move(owner_id);
  return token;
}

void reset_current_owner_id(OwnerIdToken token) { current.owner_id = std::move(token.previous); }

OwnerIsAdminToken set_current_owner_is_admin(bool is_admin) {
  OwnerIsAdminToken token{current.is_admin};
  current.is_admin = is_admin;
  return token;
}

void reset_current_owner_is_admin(OwnerIsAdminToken token) { current.is_admin = token.previous; }

// previous_ copies the context before the body overwrites it.
OwnerScope::OwnerScope(std::optional<std::string> owner_id, bool is_admin) : previous_(current) {
  current.owner_id = std::move(owner_id);
  current.is_admin = is_admin;
}

OwnerScope::OwnerScope(const OwnerContextSnapshot& snapshot) : OwnerScope(snapshot.owner_id, snapshot.is_admin) {}

OwnerScope::~OwnerScope() { current = std::move(previous_); }

}  // namespace qv::core
