#pragma once
// Owner scoping of the data model's tables.
//
// Reads: every read of an owned table through db::Table / db::Query gets the condition that its
// owner is the current owner (owner_context.hpp), on every appearance of the table in the
// statement (joins included); for template_v2 rows without an owner that are marked is_default
// (built-in templates) are visible too. Nothing is added when the context has no owner (start-up,
// authentication switched off, background work without an owner). The administrator flag plays
// no part: an administrator reads only the administrator's own rows.
//
// Writes: inserts get the current owner (replacing whatever the row held) when the context has
// one. Updates and deletes of owned rows take an OwnerCondition argument, so that the condition
// is always stated by the caller.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/db/param.hpp"

namespace qv::core::db {

enum class OwnerRule {
  shared,            // everyone's table
  owned,             // rows belong to owner_id
  owned_or_builtin,  // owned, and rows with no owner and is_default true are everyone's
};

// An SQL condition with its bound values.
struct Condition {
  std::string sql;
  Params params;
};

// The read filter for a table appearing as `qualifier` (a quoted table name or alias), for the
// current owner context; none when nothing is to be added.
std::optional<Condition> read_filter(OwnerRule rule, std::string_view qualifier);

class OwnerCondition {
 public:
  // The current owner of the context, taken now; every row when the context has no owner
  // (the same reach as reads in that context).
  static OwnerCondition current();
  // Rows of this owner only.
  static OwnerCondition owner(std::string owner_id);
  // Rows without an owner only (the hand-over of ownerless rows to the first administrator).
  static OwnerCondition ownerless();
  // Rows of exactly this owner: the owner's when there is one, else the ownerless rows (a row's
  // own owner, so that a write reaches that row and no other owner's).
  static OwnerCondition exactly(const std::optional<std::string>& owner_id);
  // Every row: start-up and maintenance work that acts for no user.
  static OwnerCondition unrestricted();

  // The condition on `qualifier`."owner_id"; none when unrestricted.
  std::optional<Condition> sql(std::string_view qualifier) const;

 private:
  enum class Kind { owner, ownerless, unrestricted };
  OwnerCondition(Kind kind, std::string owner_id) : kind_(kind), owner_id_(std::move(owner_id)) {}
  Kind kind_;
  std::string owner_id_;
};

}  // namespace qv::core::db
