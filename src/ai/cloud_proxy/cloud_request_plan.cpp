/*
 * Turns a local request into the call sent to the cloud, in two steps.
 * resolve_presentation_context finds the deck and its generation mode from the body, the query,
 * the path or local records; plan_cloud_call then uses that context to choose the cloud path and
 * method and, for some updates, a new body. The context has to come first, because one local path
 * can map to a v1 or a v2 endpoint depending on the mode. While planning, only a single-slide
 * update reads from the cloud.
 */
#include "ai/cloud_proxy/cloud_request_plan.hpp"

#include <nlohmann/json.hpp>

#include "ai/cloud_proxy/cloud_mirror.hpp"
#include "ai/cloud_proxy/cloud_route_sets.hpp"
#include "core/cloud_link/cloud_api.hpp"
#include "core/ids/uuid_text.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::ai::cloud_proxy {

namespace {

// The result points into `object` and is valid only while that object lives unchanged. A body that
// is no object, null included, reads as having no fields. A field that holds null still gives a
// non-null pointer; given() tells that case apart.
const Json* plan_field(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An empty string counts as absent, so a client sending presentation_id "" falls through to the
// next source of the id. Values such as 0 or false count as given.
bool given(const Json* value) {
  return value && !value->is_null() && !(value->is_string() && value->get<std::string>().empty());
}

std::optional<std::string> query_uuid(const web::Request& request, const char* name) {
  auto value = request.query(name);
  return value ? core::parse_uuid(*value) : std::nullopt;
}

std::string last_segment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string replaced_prefix(const std::string& path, std::string_view prefix, std::string_view replacement) {
  if (!path.starts_with(prefix)) return path;
  return std::string(replacement) + path.substr(prefix.size());
}

// A value as Python's str() writes it, which is how slide ids are compared.
std::string text_form(const Json& value) {
  // Returned without the quotes dump() would add, so the id "7" and the number 7 compare equal.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return value.dump();
}

// Starts from an empty object, so body fields other than the ones copied here do not reach the
// cloud. A field the client left out stays out instead of becoming null, and n_slides is passed on
// as sent, not counted.
Json smart_update_body(const Json& body, const std::string& id) {
  Json out = Json::object();
  out["id"] = id;
  if (const Json* n = plan_field(body, "n_slides")) out["n_slides"] = *n;
  if (const Json* t = plan_field(body, "title")) out["title"] = *t;
  if (const Json* slides = plan_field(body, "slides"); slides && slides->is_array()) {
    Json list = Json::array();
    for (const auto& slide : *slides)
      if (slide.is_object()) list.push_back(smart_slide(slide, id));
    out["slides"] = std::move(list);
  }
  return out;
}

// Fetches the current deck, puts the one changed slide in place of the slide with the same id and
// returns the whole deck as the update body. A slide whose id matches none is appended at the end.
Json merged_deck(core::db::DbSession& session, const std::string& issuer, const Json& body,
                 const PresentationContext& context) {
  const Json* slide = plan_field(body, "slide");
  if (!context.presentation_id || !slide || !slide->is_object())
    throw web::HttpError(400, "A valid presentation slide is required");
  const std::string& id = *context.presentation_id;
  const bool smart = context.generation_mode == "smart";
  const Json deck = core::read_cloud_json(session, issuer, cloud_deck_path(id, context.generation_mode));
  Json slides = deck.contains("slides") && deck["slides"].is_array() ? deck["slides"] : Json::array();
  // In smart mode the incoming slide is reshaped, while the fetched slides go back as the cloud
  // gave them.
  const Json replacement = smart ? smart_slide(*slide, id) : *slide;
  const std::string replacement_id = text_form(replacement.value("id", Json()));
  bool replaced = false;
  for (auto& existing : slides) {
    const Json existing_id = existing.is_object() ? existing.value("id", Json()) : Json();
    if (text_form(existing_id) == replacement_id) {
      existing = replacement;
      replaced = true;
      break;
    }
  }
  if (!replaced) slides.push_back(replacement);
  Json out = Json::object();
  out["id"] = id;
  // Counted after a possible append and before `slides` is moved from below: three fetched slides
  // and one new one give 4.
  out["n_slides"] = slides.size();
  out["title"] = deck.value("title", Json());
  out["slides"] = std::move(slides);
  if (!smart && deck.contains("theme") && deck["theme"].is_object()) out["theme"] = deck["theme"];
  return out;
}

}  // namespace

std::string cloud_deck_path(const std::string& presentation_id, const std::string& generation_mode) {
  return std::string(generation_mode == "smart" ? "/api/v2" : "/api/v1") + "/ppt/presentation/" + presentation_id +
         "/ui";
}

// `slide` must be an object, because value() throws on other types; the callers here check that
// first. A missing index becomes 0, and html_content stands in when html is missing, null or
// empty.
Json smart_slide(const Json& slide, const std::string& presentation_id) {
  Json out = Json::object();
  out["id"] = slide.value("id", Json());
  out["presentation_id"] = presentation_id;
  out["index"] = slide.contains("index") ? slide["index"] : Json(0);
  const Json* html = plan_field(slide, "html");
  out["html"] = given(html) ? *html : slide.value("html_content", Json());
  out["speaker_note"] = slide.value("speaker_note", Json());
  return out;
}

PresentationContext resolve_presentation_context(const web::Request& request, const std::string& path,
                                                 const Json& body, const std::optional<std::string>& owner_id) {
  PresentationContext context;
  // The two create paths return without an id, as the plan needs nothing but the mode for them.
  if (path == SMART_INIT_PATH) {
    context.generation_mode = "smart";
    return context;
  }
  if (path == PRESENTATION_CREATE_PATH) {
    const Json* mode = plan_field(body, "generation_mode");
    context.generation_mode = mode && *mode == "smart" ? "smart" : "standard";
    return context;
  }
  std::optional<std::string> id;
  if (path == SLIDE_EDIT_PATH) {
    // Here the body's id names a slide; its deck is looked up locally.
    const Json* presentation_id = plan_field(body, "presentation_id");
    if (given(presentation_id)) id = uuid_of(*presentation_id);
    else if (const Json* slide_id = plan_field(body, "id"))
      if (auto slide = uuid_of(*slide_id)) id = get_local_slide_presentation_id(owner_id, *slide);
  } else {
    const Json* presentation_id = plan_field(body, "presentation_id");
    // Outside slide edits the body's id names the deck itself. It is read only when
    // presentation_id is missing, null or empty: a presentation_id that is given but is no UUID
    // skips it and goes on to the slide's own "presentation" field.
    const Json* candidate = given(presentation_id) ? presentation_id : plan_field(body, "id");
    if (candidate) id = uuid_of(*candidate);
    if (!id)
      if (const Json* slide = plan_field(body, "slide"); slide && slide->is_object())
        if (const Json* deck = plan_field(*slide, "presentation")) id = uuid_of(*deck);
  }
  // From here on each source is tried only while no id was found, so the body wins over the query
  // and the query over the path.
  if (!id) id = query_uuid(request, "presentation_id");
  if (!id && (is_presentation_stream_path(path) || path.starts_with(OUTLINES_PREFIX)))
    id = core::parse_uuid(last_segment(path));
  context.presentation_id = id;

  std::optional<std::string> type;
  if (const Json* t = plan_field(body, "presentation_type"); t && t->is_string()) type = t->get<std::string>();
  else type = request.query("presentation_type");
  // A v2 stream path or the type "smart" settles the mode alone. A type of "standard" does not:
  // the local record is still asked, and can answer smart. Without an id, or without a record, the
  // mode stays standard.
  if (path.starts_with(STREAM_V2_PREFIX) || type == "smart") context.generation_mode = "smart";
  else if (id) context.generation_mode = get_local_presentation_generation_mode(owner_id, *id).value_or("standard");
  return context;
}

// Starts from a call that repeats the local path and method, so a path matched by no branch goes
// out as it came. A body left unset means that none was rewritten.
CloudCall plan_cloud_call(core::db::DbSession& session, const std::string& issuer, const std::string& path,
                          const std::string& method, const Json& body, const PresentationContext& context) {
  const bool smart = context.generation_mode == "smart";
  CloudCall call{path, method, std::nullopt};
  if (path == PRESENTATION_CREATE_PATH) {
    if (smart) call.path = SMART_INIT_PATH;
  } else if (path.starts_with(STREAM_V1_PREFIX)) {
    if (smart) call.path = replaced_prefix(path, STREAM_V1_PREFIX, STREAM_V2_PREFIX);
  } else if (path == PRESENTATION_UPDATE_PATH) {
    if (smart) {
      call.path = SMART_UPDATE_PATH;
      call.method = "PUT";
      if (context.presentation_id && body.is_object()) call.body = smart_update_body(body, *context.presentation_id);
    }
  } else if (path == SLIDE_UPDATE_PATH) {
    // Built before the path and method change; if it throws, no call is returned at all.
    call.body = merged_deck(session, issuer, body, context);
    call.path = smart ? SMART_UPDATE_PATH : PRESENTATION_UPDATE_PATH;
    call.method = smart ? "PUT" : "PATCH";
  } else if (path == CHAT_STREAM_PATH) {
    call.path = "/api/v3/chat/message/stream";
  } else if (path == CHAT_MESSAGE_PATH) {
    call.path = "/api/v3/chat/message";
  } else if (path.starts_with(CHAT_PREFIX)) {
    call.path = replaced_prefix(path, CHAT_PREFIX, "/api/v3/chat/");
  } else if (path.starts_with(ASYNC_TASKS_PREFIX)) {
    // Replaces the plural prefix and keeps the rest: /api/v1/async-tasks/42 becomes
    // /api/v3/async-task/42.
    call.path = replaced_prefix(path, ASYNC_TASKS_PREFIX, "/api/v3/async-task");
  } else if (is_community_path(path)) {
    call.path = replaced_prefix(path, COMMUNITY_PRESENTATIONS_PATH, "/api/v3/community/presentations");
  }
  return call;
}

}  // namespace qv::ai::cloud_proxy
