/*
 * Runs the sign-in check before the lock check, so a caller without an administrator session gets
 * that error even while keys are locked.
 */
#include "core/provider_settings/settings_admin_check.hpp"

#include "core/auth/current_user.hpp"
#include "core/settings/settings_registry.hpp"
#include "web/http_error.hpp"

namespace qv::core {

void require_settings_admin(const web::Request& request) {
  if (!settings::is_disable_auth_enabled()) (void)get_current_admin(request);
  if (settings::is_can_change_keys_locked())
    throw web::HttpError(403, "You are not allowed to access this resource");
}

}  // namespace qv::core
