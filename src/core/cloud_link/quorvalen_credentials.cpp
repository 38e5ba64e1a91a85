/*
 * Keeps a cloud access token encrypted in a single database row and hands it out decrypted while
 * it is valid. Storing encrypts first, then inserts or overwrites the row in a transaction;
 * reading checks issuer, presence and expiry before it decrypts. The key is derived again from the
 * auth secret on each call, so a token can be read only under the secret it was stored with.
 */
#include "core/cloud_link/quorvalen_credentials.hpp"

#include <algorithm>
#include <chrono>

#include "core/cloud_link/quorvalen_cloud_error.hpp"
#include "core/credentials/auth_secret.hpp"
#include "core/credentials/fernet.hpp"
#include "core/db/session.hpp"
#include "core/db/table.hpp"
#include "util/crypto.hpp"

namespace qv::core {

namespace {

// Fixed for the life of the product: changing it makes every stored token unreadable.
constexpr std::string_view CLOUD_TOKEN_KEY_LABEL = "quorvalen-cloud-token-cipher-v1";
// Stops the build when an edit adds or drops a character; a change that keeps the length is not
// noticed.
static_assert(CLOUD_TOKEN_KEY_LABEL.size() == 31);

constexpr const char* UNDECRYPTABLE_DETAIL = "Stored Quorvalen credentials cannot be decrypted; reconnect the account";

Fernet cloud_token_cipher() {
  auto cipher = Fernet::from_key(quorvalen_token_fernet_key());
  // A SHA-256 digest in padded base64 has the form of a Fernet key, so failing here means a
  // programming error, not bad stored data. Hence logic_error rather than a 401.
  if (!cipher) throw std::logic_error("the cloud token key is not a Fernet key");
  return *cipher;
}

// PostgreSQL needs an explicit row lock; SQLite's transaction already holds the write lock.
void lock_provider_row(db::DbSession& session) {
  if (session.dialect() == db::Dialect::postgresql)
    session.select("SELECT id FROM quorvalen_cloud_provider WHERE id = ? FOR UPDATE", {GLOBAL_PROVIDER_ID}, 1);
}

// Looks the row up by id alone, whatever its issuer, so that storing a link to another issuer
// overwrites the row instead of inserting a second one with the same id.
std::optional<db::QuorvalenCloudProvider> provider_row(db::DbSession& session) {
  return db::Query<db::QuorvalenCloudProvider>()
      .where("\"quorvalen_cloud_provider\".\"id\" = ?", {GLOBAL_PROVIDER_ID})
      .first(session);
}

}  // namespace

std::string quorvalen_token_fernet_key() {
  std::string material(CLOUD_TOKEN_KEY_LABEL);
  // The order of label and secret, with nothing between them, is part of the key: changing it has
  // the same effect as changing the label.
  material += get_or_create_auth_secret();
  return util::crypto::base64url_encode(util::crypto::sha256(material), true);
}

std::string encrypt_quorvalen_access_token(std::string_view token) { return cloud_token_cipher().encrypt(token); }

std::string decrypt_quorvalen_access_token(std::string_view stored) {
  auto plain = cloud_token_cipher().decrypt(stored);
  if (!plain) throw QuorvalenCloudError(401, UNDECRYPTABLE_DETAIL);
  return *plain;
}

std::optional<db::QuorvalenCloudProvider> get_quorvalen_provider(db::DbSession& session, const std::string& issuer,
                                                                 bool for_update) {
  if (for_update) lock_provider_row(session);
  return db::Query<db::QuorvalenCloudProvider>()
      .where("\"quorvalen_cloud_provider\".\"id\" = ? AND \"quorvalen_cloud_provider\".\"issuer\" = ?",
             {GLOBAL_PROVIDER_ID, issuer})
      .first(session);
}

bool has_cloud_credentials(const std::optional<db::QuorvalenCloudProvider>& row) {
  // The presence tests must come before the dereferences. A token that expires exactly now already
  // counts as expired.
  return row && row->access_token_encrypted && !row->access_token_encrypted->empty() && row->token_expires_at &&
         *row->token_expires_at > db::get_current_utc_datetime();
}

db::QuorvalenCloudProvider store_quorvalen_credentials(db::DbSession& session, const std::string& issuer,
                                                       const std::string& subject, const std::string& email,
                                                       std::string_view access_token, long long expires_in) {
  const std::string encrypted = encrypt_quorvalen_access_token(access_token);
  // A life of 0 or -5 becomes one second, so the stored expiry always lies after the moment it was
  // computed.
  const auto expires_at = db::get_current_utc_datetime() + std::chrono::seconds(std::max(1LL, expires_in));
  {
    db::Transaction transaction(session);
    // The lock comes before the read, so that on PostgreSQL a second writer waits for an existing
    // row and then sees the first one's values.
    lock_provider_row(session);
    auto row = provider_row(session);
    if (!row) {
      db::QuorvalenCloudProvider fresh;
      fresh.id = GLOBAL_PROVIDER_ID;
      fresh.issuer = issuer;
      fresh.subject = subject;
      fresh.email = email;
      fresh.access_token_encrypted = encrypted;
      fresh.token_expires_at = expires_at;
      db::Table<db::QuorvalenCloudProvider>::insert(session, fresh);
    } else {
      row->issuer = issuer;
      row->subject = subject;
      row->email = email;
      row->access_token_encrypted = encrypted;
      row->token_expires_at = expires_at;
      db::Table<db::QuorvalenCloudProvider>::save(session, *row);
    }
    transaction.commit();
  }
  // Read again after the commit, so the caller gets the row as the database holds it rather than
  // the values assembled above.
  auto stored = provider_row(session);
  if (!stored) throw std::runtime_error("the cloud credentials were not stored");
  return *stored;
}

std::pair<std::string, db::QuorvalenCloudProvider> get_valid_quorvalen_access_token(db::DbSession& session,
                                                                                    const std::string& issuer) {
  auto row = get_quorvalen_provider(session, issuer);
  if (!has_cloud_credentials(row)) throw QuorvalenCloudError(401, "Connect the global Quorvalen provider first");
  // has_cloud_credentials has vouched for the optional, but only for the encrypted text being
  // non-empty. That text can still decrypt to an empty token, hence the check that follows.
  std::string token = decrypt_quorvalen_access_token(*row->access_token_encrypted);
  if (token.empty()) throw QuorvalenCloudError(401, "Reconnect your Quorvalen account");
  return {std::move(token), std::move(*row)};
}

void clear_quorvalen_provider(db::DbSession& session) {
  db::Table<db::QuorvalenCloudProvider>::remove(session, GLOBAL_PROVIDER_ID);
}

}  // namespace qv::core
