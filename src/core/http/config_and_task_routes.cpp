/*
 * Two start-up steps: attaching route groups to their shared routers, and settling leftover tasks
 * and provider settings through one database session.
 */
#include "core/http/config_and_task_routes.hpp"

#include "core/admin/admin_routes.hpp"
#include "core/db/engine.hpp"
#include "core/provider_settings/provider_settings_routes.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/http/routers.hpp"
#include "core/tasks/async_task_routes.hpp"
#include "core/tasks/fail_interrupted_async_tasks.hpp"
#include "core/webhooks/webhook_routes.hpp"
#include "json/json_fwd.hpp"
#include <nlohmann/json.hpp>

namespace qv::core {

void register_config_and_task_routes() {
  // The initializer of a local static runs once even when threads call together, so no route is
  // added twice. If a registration throws, the static stays unset and the next call starts again
  // from the first one.
  static const bool registered = [] {
    register_webhook_routes(API_V1_WEBHOOK_ROUTER());
    register_mock_routes(API_V1_MOCK_ROUTER());
    register_admin_api_key_routes(API_V1_ADMIN_ROUTER());
    register_provider_settings_routes(API_V1_ADMIN_ROUTER());
    register_admin_user_routes(API_V1_ADMIN_ROUTER());
    register_async_task_routes(API_V1_ASYNC_TASKS_ROUTER());
    return true;
  }();
  (void)registered;
}

void fail_interrupted_tasks_and_import_provider_settings() {
  auto session = db::open_session();
  fail_interrupted_async_tasks(session);
  (void)migrate_provider_settings_from_file(session);
}

}  // namespace qv::core
