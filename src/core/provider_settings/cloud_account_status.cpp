/*
 * Reads the provider row for the configured issuer into a status. Without a row the defaults
 * stand; with one, the e-mail is filled even when not connected.
 */
#include "core/provider_settings/cloud_account_status.hpp"

#include "core/cloud_link/quorvalen_credentials.hpp"
#include "core/settings/settings_registry.hpp"

namespace qv::core {

CloudAccountStatus read_cloud_account_status(db::DbSession& session) {
  CloudAccountStatus status;
  const auto row = get_quorvalen_provider(session, settings::get_quorvalen_oauth_issuer());
  if (!row) return status;
  status.email = row->email;
  status.connected = has_cloud_credentials(row);
  return status;
}

}  // namespace qv::core
