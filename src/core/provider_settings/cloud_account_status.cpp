#include "core/provider_settings/cloud_account_status.hpp"

#include "core/db/models/settings_models.hpp"
#include "core/settings_registry.hpp"

namespace qv::core {

CloudAccountStatus read_cloud_account_status(db::DbSession& session) {
  CloudAccountStatus status;
  auto row = db::Query<db::QuorvalenCloudProvider>()
                 .where("\"quorvalen_cloud_provider\".\"id\" = ? AND \"quorvalen_cloud_provider\".\"issuer\" = ?",
                        {1, settings::get_quorvalen_oauth_issuer()})
                 .first(session);
  if (!row) return status;
  status.email = row->email;
  status.connected = row->access_token_encrypted && !row->access_token_encrypted->empty() &&
                     row->token_expires_at && *row->token_expires_at > db::get_current_utc_datetime();
  return status;
}

}  // namespace qv::core
