#include "server/application.hpp"

#include <mutex>
#include <stdexcept>

#include "ai/chatgpt_auth/codex_auth_routes.hpp"
#include "ai/cloud_link/quorvalen_oauth_routes.hpp"
#include "ai/cloud_proxy/cloud_forwarding.hpp"
#include "ai/cloud_proxy/mirrored_html_cleaner.hpp"
#include "ai/community/community_routes.hpp"
#include "ai/discovery/discovery_routes.hpp"
#include "ai/discovery/startup_availability_check.hpp"
#include "ai/generation_routes.hpp"
#include "ai/ollama/ollama_routes.hpp"
#include "assets/fonts/font_routes.hpp"
#include "assets/images/image_routes.hpp"
#include "assets/icons/icon_finder_service.hpp"
#include "assets/icons/icon_routes.hpp"
#include "chat/routes/chat_conversation_routes.hpp"
#include "chat/routes/message_routes.hpp"
#include "core/app.hpp"
#include "core/http/routers.hpp"
#include "generation/assets/slide_asset_services.hpp"
#include "generation/files_routes.hpp"
#include "generation/interactive/interactive_routes.hpp"
#include "generation/interactive/smart_stream_handover.hpp"
#include "generation/presentation/presentation_generation_routes.hpp"
#include "generation/records_api/presentation_routes.hpp"
#include "generation/slide_edit/slide_edit_routes.hpp"
#include "generation/smart_deck/smart_generation_routes.hpp"
#include "generation/smart_slide/smart_slide_sanitizer.hpp"
#include "server/slide_asset_wiring.hpp"
#include "template_creation/template_routes.hpp"
#include "web/app.hpp"

namespace qv::server {

void register_all_routes() {
  // Routers are process-wide: adding the same routes twice (a reload, a second assembly in
  // one process) would shadow nothing but duplicate the documentation.
  static std::once_flag once;
  std::call_once(once, [] {
    assets::register_font_routes(core::FONTS_ROUTER());
    assets::register_image_routes(core::IMAGES_ROUTER());
    assets::register_icon_routes(core::ICONS_ROUTER());
    ai::register_generation_routes();
    ai::register_ollama_routes();
    ai::chatgpt_auth::register_codex_auth_routes();
    ai::cloud_link::register_quorvalen_oauth_routes();
    ai::community::register_community_routes();
    ai::cloud_proxy::install_cloud_forwarding_hook();
    // Mirrored cloud decks are cleaned as every stored Smart slide is.
    ai::cloud_proxy::set_mirrored_html_cleaner(
        [](const std::string& html) { return generation::sanitize_smart_slide_html(html); });
    ai::register_model_discovery_routes();
    generation::register_files_routes(core::FILES_ROUTER());
    // Generation's fixed paths first: the records routes' "/{id}" would take "/status" otherwise.
    generation::register_presentation_generation_routes(core::PRESENTATION_ROUTER());
    generation::register_interactive_presentation_routes(core::PRESENTATION_ROUTER());
    generation::register_outline_routes(core::OUTLINES_ROUTER());
    // The slide stream route answers Smart decks with the Smart stream.
    generation::set_smart_presentation_stream(generation::smart_stream_response);
    generation::register_presentation_routes(core::PRESENTATION_ROUTER());
    generation::register_smart_generation_routes(core::PRESENTATION_V2_ROUTER());
    generation::register_slide_edit_routes(core::SLIDE_ROUTER());
    chat::register_chat_conversation_routes(core::CHAT_ROUTER());
    template_creation::register_template_routes(core::TEMPLATE_ROUTER());
    chat::register_message_routes(core::CHAT_ROUTER());
    core::set_provider_availability_check(ai::check_llm_and_image_provider_api_or_model_availability);
    install_slide_asset_services();
  });
}

void require_installed_hooks() {
  // Each of these has no answer of its own: a missing one would show only on the first request
  // that needs it, so the assembly refuses to start instead.
  if (!generation::smart_presentation_stream_installed())
    throw std::logic_error("server assembly: the Smart deck stream is not installed");
  if (!generation::slide_asset_services_installed())
    throw std::logic_error("server assembly: the slide asset services are not installed");
}

std::unique_ptr<web::App> assemble_server_application() {
  register_all_routes();
  require_installed_hooks();
  auto app = core::assemble_application();
  // Made at start, so its model cache folder exists before the first search; the index itself
  // is loaded by that search.
  (void)assets::ICON_FINDER_SERVICE();
  return app;
}

}  // namespace qv::server
