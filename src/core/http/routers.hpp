#pragma once
// The application's routers, created empty with their prefixes and documentation tags. The
// assembly includes them in a fixed order; each feature adds its routes to its own router before
// the server starts (routers nest by reference, so routes added later still count).
namespace qv::web {
class Router;
}

namespace qv::core {

// Top level, in order of inclusion.
web::Router& API_V1_PPT_ROUTER();
web::Router& API_V1_WEBHOOK_ROUTER();
web::Router& API_V1_MOCK_ROUTER();
web::Router& API_V1_AUTH_ROUTER();
web::Router& QUORVALEN_OAUTH_ROUTER();  // inside the auth router
web::Router& API_V1_ADMIN_ROUTER();
web::Router& API_V1_ASYNC_TASKS_ROUTER();
web::Router& API_V2_ROUTER();
web::Router& API_V2_PPT_ROUTER();       // inside API_V2_ROUTER
web::Router& PRESENTATION_V2_ROUTER();  // inside API_V2_PPT_ROUTER

// The nineteen routers under /api/v1/ppt, in order of inclusion.
web::Router& FILES_ROUTER();
web::Router& FONTS_ROUTER();
web::Router& OUTLINES_ROUTER();
web::Router& SLIDE_ROUTER();
web::Router& IMAGES_ROUTER();
web::Router& ICONS_ROUTER();
web::Router& OLLAMA_ROUTER();
web::Router& OPENAI_ROUTER();
web::Router& OPENROUTER_ROUTER();
web::Router& ANTHROPIC_ROUTER();
web::Router& GOOGLE_ROUTER();
web::Router& GENERATION_ROUTER();
web::Router& CODEX_AUTH_ROUTER();
web::Router& PRESENTATION_ROUTER();
web::Router& THEMES_ROUTER();
web::Router& THEME_ROUTER();
web::Router& CHAT_ROUTER();
web::Router& TEMPLATE_ROUTER();
web::Router& COMMUNITY_ROUTER();

}  // namespace qv::core
