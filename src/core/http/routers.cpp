/*
 * Defines the accessor functions that hand out the application's shared routers, one router object
 * per function. The first call builds the router with its URL prefix and optional tag; later calls
 * return a reference to that same object, so features and the assembly work on one instance.
 * Nothing here connects routers to each other or adds routes.
 */
#include "core/http/routers.hpp"

#include "web/router.hpp"

namespace qv::core {

// Each router is a function-local static so that it exists before any feature adds routes,
// whatever the order of static initialisation.
#define QV_ROUTER(NAME, PREFIX, ...)                       \
  web::Router& NAME() {                                    \
    static web::Router router(PREFIX, {__VA_ARGS__});      \
    return router;                                         \
  }

// An entry without a tag leaves the braces empty, so its router starts with no tags. A prefix
// covers only the router's own part of the URL and need not be unique: "/presentation" appears
// twice, for routers with different parents.
QV_ROUTER(API_V1_PPT_ROUTER, "/api/v1/ppt")
QV_ROUTER(API_V1_WEBHOOK_ROUTER, "/api/v1/webhook", "Webhook")
QV_ROUTER(API_V1_MOCK_ROUTER, "/api/v1/mock", "Mock")
QV_ROUTER(API_V1_AUTH_ROUTER, "/api/v1/auth", "Auth")
QV_ROUTER(QUORVALEN_OAUTH_ROUTER, "/quorvalen", "Quorvalen Provider")
QV_ROUTER(API_V1_ADMIN_ROUTER, "/api/v1/admin", "Admin")
QV_ROUTER(API_V1_ASYNC_TASKS_ROUTER, "/api/v1/async-tasks", "Async Tasks")
QV_ROUTER(API_V2_ROUTER, "/api/v2")
QV_ROUTER(API_V2_PPT_ROUTER, "/ppt")
QV_ROUTER(PRESENTATION_V2_ROUTER, "/presentation", "Presentation V2")

QV_ROUTER(FILES_ROUTER, "/files", "Files")
QV_ROUTER(FONTS_ROUTER, "/fonts", "fonts")
QV_ROUTER(OUTLINES_ROUTER, "/outlines", "Outlines")
QV_ROUTER(SLIDE_ROUTER, "/slide", "Slide")
QV_ROUTER(IMAGES_ROUTER, "/images", "Images")
QV_ROUTER(ICONS_ROUTER, "/icons", "Icons")
QV_ROUTER(OLLAMA_ROUTER, "/ollama", "Ollama")
QV_ROUTER(OPENAI_ROUTER, "/openai", "OpenAI")
QV_ROUTER(OPENROUTER_ROUTER, "/openrouter", "OpenRouter")
QV_ROUTER(ANTHROPIC_ROUTER, "/anthropic", "Anthropic")
QV_ROUTER(GOOGLE_ROUTER, "/google", "Google")
QV_ROUTER(GENERATION_ROUTER, "/generation", "Generation")
QV_ROUTER(CODEX_AUTH_ROUTER, "/codex/auth", "Codex OAuth")
QV_ROUTER(PRESENTATION_ROUTER, "/presentation", "Presentation")
QV_ROUTER(THEMES_ROUTER, "/themes", "Themes")
QV_ROUTER(THEME_ROUTER, "/theme", "V3 Theme")
QV_ROUTER(CHAT_ROUTER, "/chat", "Chat")
QV_ROUTER(TEMPLATE_ROUTER, "/template", "Templates")
QV_ROUTER(COMMUNITY_ROUTER, "/community/presentations", "Community")

#undef QV_ROUTER

}  // namespace qv::core
