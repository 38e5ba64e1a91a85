// The theme routes. Every one needs a signed-in caller, which the request gate ensures for
// these paths; each works on the caller's own store through the owner context.
#include "core/themes/theme_routes.hpp"

#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/themes/custom_themes.hpp"
#include "core/themes/theme_api_records.hpp"
#include "slides/palette_generator.hpp"
#include "slides/palette_theme.hpp"
#include "slides/theme_records.hpp"
#include "web/body_record.hpp"
#include "web/route_doc.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

using web::json_route_doc;

// A constant empty list: no session is opened and nothing is read from the caller's store.
web::Response default_themes(web::Request&) { return web::Response::json(200, Json::array()); }

web::Response all_themes(web::Request&) {
  auto session = db::open_session();
  return web::Response::json(200, records::dump(list_custom_themes(session)));
}

web::Response create_theme(web::Request& request) {
  // The body is parsed before the session is opened, so a refused body never gets as far as the
  // store.
  const auto body = web::body_record<ThemeRequest>(request);
  auto session = db::open_session();
  return web::Response::json(200, records::dump(create_custom_theme(session, body)));
}

web::Response update_theme(web::Request& request) {
  const auto body = web::body_record<ThemeUpdateRequest>(request);
  auto session = db::open_session();
  // An unknown id leaves update_custom_theme as a 404 HttpError, so the 200 here stands only for a
  // theme that was found.
  return web::Response::json(200, records::dump(update_custom_theme(session, std::string(request.path_param("theme_id")), body)));
}

// Answers 204 for an unknown id too, since the removal then changes nothing; repeating a delete
// therefore gives the same answer.
web::Response delete_theme(web::Request& request) {
  auto session = db::open_session();
  delete_custom_theme(session, std::string(request.path_param("theme_id")));
  return web::Response::empty(204);
}

web::Response generate_theme(web::Request& request) {
  // The colour checks run inside this parse, so a bad hex value ends the request before any
  // palette is generated.
  const auto body = records::parse<GenerateThemeRequestV3>(request.json_body());
  // The values are passed by position, and all six have the same type here, so keep this order in
  // step with the generator's input: a swapped pair would put a colour in the wrong role without a
  // type error.
  const auto palette = slides::generate_color_palette(
      {body.primary, body.background, body.accent_1, body.accent_2, body.text_1, body.text_2});
  return web::Response::json(200, records::dump(slides::theme_data_from_palette(palette)));
}

}  // namespace

void register_custom_theme_routes(web::Router& router) {
  // Both list routes share this schema, and create and update share the single-theme one below, so
  // a field added to ThemeResponse shows in the documentation of all four.
  const Json theme_list = records::json_schema<std::vector<ThemeResponse>>();
  const Json theme = records::json_schema<ThemeResponse>();
  router.get("/default", default_themes, json_route_doc("Get Default Themes", nullptr, theme_list));
  router.get("/all", all_themes, json_route_doc("Get All Themes", nullptr, theme_list));
  router.post("/create", create_theme, json_route_doc("Create Theme", records::json_schema<ThemeRequest>(), theme));
  router.patch("/update/{theme_id}", update_theme,
               json_route_doc("Update Theme", records::json_schema<ThemeUpdateRequest>(), theme));
  router.del("/delete/{theme_id}", delete_theme, json_route_doc("Delete Theme", nullptr, nullptr, 204));
}

// Kept apart from the custom theme routes so that the caller can mount it on a different router;
// it needs no session, as the palette comes from the request alone.
void register_theme_generate_route(web::Router& router) {
  router.post("/generate", generate_theme,
              json_route_doc("Generate Theme", records::json_schema<GenerateThemeRequestV3>(),
                  records::json_schema<slides::ThemeData>()));
}

}  // namespace qv::core
