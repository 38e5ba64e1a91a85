#include "core/app.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/app_data/installation_paths.hpp"
#include "core/app_data/app_data_serving_rule.hpp"
#include "core/auth/auth_routes.hpp"
#include "core/auth/bootstrap_admin.hpp"
#include "core/auth/gate_paths.hpp"
#include "core/credentials/session_tokens.hpp"
#include "core/auth/host_guard.hpp"
#include "core/http/config_and_task_routes.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/credentials/signing_key_record.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/startup_lock.hpp"
#include "core/logging/error_reporting.hpp"
#include "core/provider_settings/provider_settings_follow.hpp"
#include "core/logging/logging.hpp"
#include "core/http/middlewares.hpp"
#include "core/records/presentation_records.hpp"
#include "core/http/routers.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/tasks/task_lease.hpp"
#include "core/templates/builtin_templates.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "core/themes/theme_routes.hpp"
#include "core/user_config/env_refresh.hpp"
#include "core/user_config/user_config_store.hpp"
#include "util/utf8.hpp"
#include "web/app.hpp"
#include "web/cors.hpp"
#include "web/mime_types.hpp"
#include "web/request.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

void create_app_data_directory() {
  auto dir = settings::get_app_data_directory_env();
  if (!dir || dir->empty()) throw std::runtime_error("APP_DATA_DIRECTORY environment variable is not set");
  fs::create_directories(*dir);
}

// The routers in their fixed order of inclusion. The nested ones are included once, whatever
// how often the assembly runs in one process (tests assemble several apps).
void include_routers(web::App& app) {
  static const bool nested = [] {
    web::Router* ppt[] = {
        &FILES_ROUTER(),        &FONTS_ROUTER(),      &OUTLINES_ROUTER(),   &SLIDE_ROUTER(),
        &IMAGES_ROUTER(),       &ICONS_ROUTER(),      &OLLAMA_ROUTER(),     &OPENAI_ROUTER(),
        &OPENROUTER_ROUTER(),   &ANTHROPIC_ROUTER(),  &GOOGLE_ROUTER(),     &GENERATION_ROUTER(),
        &CODEX_AUTH_ROUTER(),   &PRESENTATION_ROUTER(), &THEMES_ROUTER(),   &THEME_ROUTER(),
        &CHAT_ROUTER(),         &TEMPLATE_ROUTER(),   &COMMUNITY_ROUTER(),
    };
    for (auto* r : ppt) API_V1_PPT_ROUTER().include(*r);
    register_auth_routes(API_V1_AUTH_ROUTER());
    API_V1_AUTH_ROUTER().include(QUORVALEN_OAUTH_ROUTER());
    API_V2_PPT_ROUTER().include(PRESENTATION_V2_ROUTER());
    API_V2_ROUTER().include(API_V2_PPT_ROUTER());
    register_config_and_task_routes();
    register_custom_theme_routes(THEMES_ROUTER());
    register_theme_generate_route(THEME_ROUTER());
    return true;
  }();
  (void)nested;
  app.include(API_V1_PPT_ROUTER());
  app.include(API_V1_WEBHOOK_ROUTER());
  app.include(API_V1_MOCK_ROUTER());
  app.include(API_V1_AUTH_ROUTER());
  app.include(API_V1_ADMIN_ROUTER());
  app.include(API_V1_ASYNC_TASKS_ROUTER());
  app.include(API_V2_ROUTER());
}

web::CorsOptions cors_options() {
  auto origin = settings::get("NEXT_PUBLIC_URL");
  std::string trimmed = origin ? util::utf8::strip(*origin) : std::string();
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (!trimmed.empty()) return web::cors_single_origin(trimmed);
  // Without a front-end origin every origin may read answers; with authentication off as well,
  // any web page could then read and change this server's settings, so only loopback pages may.
  auto options = web::cors_any_origin();
  options.origin_allowed = [](std::string_view origin) {
    return !settings::is_disable_auth_enabled() || is_loopback_origin(origin);
  };
  return options;
}

// Held from the first start-up write of the database to the last, so that servers started
// together on one database take turns: the second finds the schema, the administrator and the
// built-in templates the first made, instead of racing it to make them.
std::optional<db::StartupLock>& database_startup_lock() {
  static std::optional<db::StartupLock> lock;
  return lock;
}

std::function<void()>& provider_availability_check() {
  static std::function<void()> check;
  return check;
}

}  // namespace

void set_provider_availability_check(std::function<void()> check) { provider_availability_check() = std::move(check); }

std::vector<LifespanStep> app_lifespan_steps() {
  return {
      {"configure logging", {}, [] { configure_logging(); }},
      {"create application-data folder", {}, create_app_data_directory},
      // Before anything writes the configuration: a write killed last time may have left a
      // copy of every secret beside it.
      {"remove abandoned user-configuration files", [] { return settings::get_user_config_path_env().has_value(); },
       [] { remove_abandoned_user_config_files(*settings::get_user_config_path_env()); }},
      {"lock the database for start-up", {}, [] { database_startup_lock().emplace(db::current_database_address()); }},
      {"migrate database", [] { return settings::is_migrate_database_on_startup_enabled(); },
       db::migrate_database_on_startup},
      {"create database tables", [] { return !settings::is_migrate_database_on_startup_enabled(); },
       db::create_db_and_tables},
      {"bootstrap administrator", {}, bootstrap_database_admin},
      // After the bootstrap, which may have replaced the key on purpose (RESET_AUTH).
      {"check the signing key", {}, check_signing_key_against_database},
      {"fail interrupted tasks and import provider settings", {}, fail_interrupted_tasks_and_import_provider_settings},
      {"keep background task leases", {}, start_task_lease_keeper},
      {"import built-in templates", {}, [] {
         require_installation_templates();
         import_default_templates_on_startup();
       }},
      {"unlock the database", {}, [] { database_startup_lock().reset(); }},
      {"merge user configuration", [] { return !settings::is_can_change_keys_locked(); }, update_env_with_user_config},
      {"follow provider settings", [] { return !settings::is_can_change_keys_locked(); },
       start_following_provider_settings},
      {"check provider availability", {}, [] {
         if (provider_availability_check()) provider_availability_check()();
       }},
  };
}

void app_lifespan() {
  for (const auto& step : app_lifespan_steps()) {
    if (step.runs_when && !step.runs_when()) continue;
    if (!step.run) continue;
    try {
      step.run();
    } catch (const std::exception& e) {
      spdlog::critical("Start-up failed at step \"{}\": {}", step.name, e.what());
      database_startup_lock().reset();
      throw;
    }
  }
}

void load_application_services() {
  // Read once, before anything serves: a bad MAX_OUTLINE_WORDS stops the start with its message.
  init_outline_limits();
  // Validates the database address and prepares the SQLite folder; connections open on use.
  db::create_engine();
  // Empties and recreates the temporary root (it refuses a root that holds other data).
  (void)TEMP_FILE_SERVICE();
}

std::unique_ptr<web::App> assemble_application() {
  auto app = std::make_unique<web::App>();
  web::init_sandbox_safe_mimetypes();
  init_error_reporting();
  app->openapi_info().title = "Quorvalen";
  // The document says of each operation what the request gate asks of its caller.
  app->openapi_info().session_cookie = std::string(SESSION_COOKIE_NAME);
  app->openapi_info().access = [](std::string_view method, std::string_view path) {
    if (!path_requires_auth(path, path) || is_public_auth_path(path)) return web::OperationAccess::open;
    return is_admin_only_path(method, path) ? web::OperationAccess::admin_session : web::OperationAccess::signed_in;
  };
  app->on_startup(app_lifespan);
  app->on_shutdown(app_shutdown);

  include_routers(*app);
  report_missing_installation_data();

  if (auto data = settings::get_app_data_directory_env(); data && !data->empty()) {
    std::error_code ec;
    fs::create_directories(*data, ec);
    // Whatever the gate decided, the mount answers only files the serving rule accepts: with
    // sign-in off, or under the public prefixes, it is the only check a request meets.
    app->mount("/app_data", *data, "app_data", /*serve_on_io_thread=*/true,
               [](const web::Request& request, std::string_view relative, int fd) {
                 return app_data_mount_accepts(request.raw_path, relative, fd);
               });
  }
  const fs::path static_root = installation_static_root();
  if (std::error_code ec; fs::is_directory(static_root, ec)) app->mount("/static", static_root, "static", /*serve_on_io_thread=*/true);
  // The packaged font files: the front end serves them under the same path when it runs.
  if (std::error_code ec; fs::is_directory(installation_public_root() / "vendor" / "fonts", ec)) {
    app->mount("/vendor/fonts", installation_public_root() / "vendor" / "fonts", "vendor_fonts", /*serve_on_io_thread=*/true);
  }

  // Static files and public answers run on the I/O threads when every middleware agrees; the
  // icon fallback and the configuration refresh only touch local files.
  app->add_middleware(UserConfigSnapshotPinMiddleware(), web::never_blocks());
  app->add_middleware(static_icon_fallback_middleware(static_root / "icons" / "placeholder.svg"),
                      web::never_blocks());
  app->add_middleware(SessionAuthMiddleware(), request_gate_never_blocks);
  app->add_middleware(UserConfigEnvUpdateMiddleware(), web::never_blocks());
  app->add_middleware(web::cors_middleware(cors_options()), web::never_blocks());
  return app;
}

void app_shutdown() noexcept {
  stop_task_lease_keeper();
  stop_following_provider_settings();
  try {
    db::dispose_engines();
  } catch (const std::exception& e) {
    spdlog::error("Closing the database failed: {}", e.what());
  }
}

}  // namespace qv::core
