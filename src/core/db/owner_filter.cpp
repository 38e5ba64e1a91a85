/*
 * Turns the owner of the current context, or one the caller names, into an SQL condition on
 * owner_id with its value bound. An empty optional means no condition and so reaches every row,
 * while kNothing reaches none; mixing them up would expose other owners' rows. read_filter looks
 * up the context at each call, whereas an OwnerCondition fixes its owner when built and renders it
 * later.
 */
#include "core/db/owner_filter.hpp"

#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {
namespace {

// An owner id that is not a UUID can own nothing: the condition matches no row (rather than
// failing the statement, or matching every row).
std::optional<Param> owner_value(const std::string& owner_id) {
  if (!parse_uuid(owner_id)) return std::nullopt;
  return uuid_param(owner_id);
}

const Condition kNothing{"1 = 0", {}};

}  // namespace

std::optional<Condition> read_filter(OwnerRule rule, std::string_view qualifier) {
  if (rule == OwnerRule::shared) return std::nullopt;
  const auto owner = get_current_owner_id();
  if (!owner) return std::nullopt;
  const std::string column = std::string(qualifier) + ".\"owner_id\"";
  const auto value = owner_value(*owner);
  const std::string builtin = "(" + column + " IS NULL AND " + std::string(qualifier) + ".\"is_default\" = ?)";
  if (rule == OwnerRule::owned) return value ? Condition{column + " = ?", {*value}} : kNothing;
  // A malformed owner id loses only the owner half here; the built-in rows stay visible.
  if (!value) return Condition{builtin, {Param(true)}};
  // The values follow the order of the placeholders, owner first. The outer parentheses keep the
  // OR together when further conditions are joined with AND.
  return Condition{"(" + column + " = ? OR " + builtin + ")", {*value, Param(true)}};
}

OwnerCondition OwnerCondition::current() {
  if (auto owner = get_current_owner_id()) return OwnerCondition(Kind::owner, std::move(*owner));
  return unrestricted();
}

OwnerCondition OwnerCondition::owner(std::string owner_id) { return OwnerCondition(Kind::owner, std::move(owner_id)); }
OwnerCondition OwnerCondition::ownerless() { return OwnerCondition(Kind::ownerless, {}); }
OwnerCondition OwnerCondition::exactly(const std::optional<std::string>& owner_id) {
  return owner_id ? owner(*owner_id) : ownerless();
}
OwnerCondition OwnerCondition::unrestricted() { return OwnerCondition(Kind::unrestricted, {}); }

std::optional<Condition> OwnerCondition::sql(std::string_view qualifier) const {
  const std::string column = std::string(qualifier) + ".\"owner_id\"";
  switch (kind_) {
    case Kind::owner: {
      const auto value = owner_value(owner_id_);
      return value ? Condition{column + " = ?", {*value}} : kNothing;
    }
    case Kind::ownerless: return Condition{column + " IS NULL", {}};
    case Kind::unrestricted: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv::core::db
