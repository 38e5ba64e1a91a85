/*
 * Brings a database up to the newest schema revision at start-up. The stored revision id is put
 * right first: an unknown id, or none on a populated database, is replaced by one inferred from
 * the tables. Then the revisions after that id run in chain order, each committing together with
 * its own id, so a later start resumes after the last one that finished. Column order and indexes
 * are settled last, once the model's tables exist. The steps share no session; the database itself
 * carries the state between them.
 */
#include "core/db/migrations/runner.hpp"

#include <stdexcept>

#include "core/db/connection.hpp"
#include "core/db/errors.hpp"
#include "core/db/migrations/inference.hpp"
#include "core/db/migrations/migration_context.hpp"
#include "core/db/migrations/revisions.hpp"
#include "core/db/model_registry.hpp"
#include "core/db/schema.hpp"

namespace qv::core::db::migrations {
namespace {

std::string revision_table() { return quote_identifier(REVISION_TABLE); }

void ensure_revision_table(DbSession& session) {
  SchemaInspector inspector(session);
  if (inspector.has_table(REVISION_TABLE)) return;
  session.execute("CREATE TABLE " + revision_table() +
                  " (version_num VARCHAR(32) NOT NULL, CONSTRAINT alembic_version_pkc PRIMARY KEY (version_num))");
}

// Writes the stored id inside the caller's transaction.
void write_revision(DbSession& session, std::string_view revision) {
  // The table has to exist before the read and the INSERT below; once it does, a result of none
  // from current_revision means that it has no row.
  ensure_revision_table(session);
  const auto stored = current_revision(session);
  if (!stored) {
    session.execute("INSERT INTO " + revision_table() + " (version_num) VALUES (?)", {std::string(revision)});
    return;
  }
  // The id is the table's key, so extra rows go before the remaining one is rewritten.
  session.execute("DELETE FROM " + revision_table() + " WHERE version_num <> ?", {*stored});
  session.execute("UPDATE " + revision_table() + " SET version_num = ?", {std::string(revision)});
}

// Turns the stored id into the index of the next revision to run. Nothing stored gives 0, the
// first id gives 1, and the head gives the chain's size, which leaves nothing to run. An id
// outside the chain throws, because there is no place to continue from.
size_t position_after(std::optional<std::string> stored) {
  const auto& chain = revision_chain();
  if (!stored) return 0;
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i].id == *stored) return i + 1;
  throw DbError("Can't locate revision identified by '" + *stored + "'");
}

void run_revisions(DbSession& session, size_t from, size_t to_inclusive) {
  const auto& chain = revision_chain();
  // Nothing runs when `from` is past the target. With REVISION_CHAT_HISTORY stored (index 3),
  // `from` is 4, so a target at index 2 ends the loop at once; there is no downgrade.
  for (size_t i = from; i <= to_inclusive && i < chain.size(); ++i) {
    const Revision& revision = chain[i];
    Transaction tx(session);
    MigrationContext context(session);
    try {
      revision.upgrade(context);
    } catch (const std::exception& e) {
      // The error is rethrown with the revision's id and description. Neither the new id nor the
      // commit is reached, so the stored revision stays the previous one.
      throw DbError("Revision " + std::string(revision.id) + " (" + std::string(revision.description) +
                    ") failed: " + e.what());
    }
    // Written before the commit, so that the schema change and its id become visible together. Two
    // commits could leave a finished revision that would run again.
    write_revision(session, revision.id);
    tx.commit();
  }
}

void legacy_stamp(const DatabaseAddress& address, const Printer& print) {
  DbSession session = open_migration_session(address);
  SchemaInspector inspector(session);
  // Leaves a database alone unless it has content and no revision; otherwise the upgrade would
  // start at the baseline for tables that are already further on.
  if (!is_unversioned_and_populated(inspector)) return;
  const std::string revision(infer_applied_revision(inspector));
  print("Detected legacy database without migration reference. Stamping revision to " + revision +
        " before upgrading.");
  Transaction tx(session);
  write_revision(session, revision);
  tx.commit();
}

void orphan_repair(const DatabaseAddress& address, const Printer& print) {
  // The repair is only attempted while the chain has a single head.
  if (revision_heads().size() != 1) return;
  DbSession session = open_migration_session(address);
  Transaction tx(session);
  SchemaInspector inspector(session);
  if (!inspector.has_table(REVISION_TABLE)) return;
  const auto stored = current_revision(session);
  // A missing id is left to legacy_stamp and a known one is already usable. Only an unknown id
  // goes on, since position_after would throw on it.
  if (!stored || stored->empty() || is_known_revision(*stored)) return;
  const std::string inferred(infer_applied_revision(inspector));
  print("Stored database revision '" + *stored +
        "' is missing from the known revisions; inferring the applied revisions from the schema and "
        "re-stamping to " + inferred + ".");
  write_revision(session, inferred);
  tx.commit();
}

// Not a revision: the stored order of a table's columns and the indexes the server's own
// queries use are no part of the schema's revisions, and every start-up can check them cheaply.
// Databases written before large columns were kept last get their tables rebuilt once here,
// and those written before an index was added get it; a new table already has both.
void arrange_storage(const DatabaseAddress& address) {
  DbSession session = open_migration_session(address);
  Transaction tx(session);
  // One transaction covers all tables, so a failure on one of them leaves none rearranged.
  MigrationContext context(session);
  for (const TableInfo* table : model_tables()) {
    context.store_large_columns_last(table->schema);
    context.ensure_indexes(table->schema);
  }
  tx.commit();
}

}  // namespace

DbSession open_migration_session(const DatabaseAddress& address) {
  return DbSession(open_connection(address, ConnectionPurpose::migration), address.dialect);
}

std::optional<std::string> current_revision(DbSession& session) {
  // A new inspector for each call: a cached table list would miss a revision table created since
  // the last look.
  SchemaInspector inspector(session);
  if (!inspector.has_table(REVISION_TABLE)) return std::nullopt;
  auto value = session.select_value("SELECT version_num FROM " + revision_table());
  if (!value) return std::nullopt;
  return value;
}

void stamp_revision(DbSession& session, std::string_view revision) {
  Transaction tx(session);
  write_revision(session, revision);
  tx.commit();
}

void upgrade_to_head(DbSession& session) {
  run_revisions(session, position_after(current_revision(session)), revision_chain().size() - 1);
}

void upgrade_to(DbSession& session, std::string_view target) {
  const auto& chain = revision_chain();
  // The target is looked up before anything runs, so an unknown one throws with the database
  // untouched.
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].id != target) continue;
    run_revisions(session, position_after(current_revision(session)), i);
    return;
  }
  throw DbError("Can't locate revision identified by '" + std::string(target) + "'");
}

void run_startup_migrations(const DatabaseAddress& address, const Printer& print) {
  // Both repairs come before the upgrade, which trusts the stored id to choose its first revision.
  orphan_repair(address, print);
  legacy_stamp(address, print);
  try {
    DbSession session = open_migration_session(address);
    upgrade_to_head(session);
  } catch (const std::exception&) {
    // The failed upgrade's session is already closed here. A new one looks at what the database
    // now holds, and the inner block closes it before legacy_stamp opens its own.
    bool retry = false;
    {
      DbSession session = open_migration_session(address);
      SchemaInspector inspector(session);
      retry = is_unversioned_and_populated(inspector);
    }
    // With a revision stored, or with no content, a stamp would change nothing, so the original
    // error goes to the caller. A failure in the second attempt below isn't caught either.
    if (!retry) throw;
    legacy_stamp(address, print);
    DbSession session = open_migration_session(address);
    upgrade_to_head(session);
  }
  arrange_storage(address);
}

}  // namespace qv::core::db::migrations
