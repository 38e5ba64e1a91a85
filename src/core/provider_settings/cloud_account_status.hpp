#pragma once
// Whether the linked cloud account has usable credentials, and its e-mail address, as the admin
// settings answer reports them.
#include <optional>
#include <string>

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

struct CloudAccountStatus {
  bool connected = false;
  std::optional<std::string> email;  // none without an account row
};

// Row 1 of quorvalen_cloud_provider for the configured issuer: connected when it holds a
// non-empty encrypted token whose expiry lies in the future.
CloudAccountStatus read_cloud_account_status(db::DbSession& session);

}  // namespace qv::core
