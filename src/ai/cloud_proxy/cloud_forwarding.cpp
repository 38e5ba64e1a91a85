/*
 * Answers eligible requests from the cloud and copies the decks that come back into the local
 * tables. The gate function runs its checks in order, returning none to leave a request to the
 * local routes or an error answer to end it, and collects what later steps need in one shared
 * Forwarding. Once the cloud call is open, buffered paths are read whole, rewritten where needed
 * and mirrored, while the rest are streamed by a producer that scans deck and chat events. Deck
 * copies that fail are logged and do not change what the client receives.
 */
#include "ai/cloud_proxy/cloud_forwarding.hpp"

#include <memory>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "ai/cloud_proxy/cloud_asset_owners.hpp"
#include "ai/cloud_proxy/cloud_mirror.hpp"
#include "ai/cloud_proxy/cloud_path_guard.hpp"
#include "ai/cloud_proxy/cloud_request_plan.hpp"
#include "ai/cloud_proxy/cloud_route_sets.hpp"
#include "ai/cloud_proxy/completion_scanner.hpp"
#include "ai/cloud_proxy/forwarded_body.hpp"
#include "ai/community/community_errors.hpp"
#include "core/auth/cloud_forwarding_hook.hpp"
#include "core/cloud_link/cloud_api.hpp"
#include "core/cloud_link/quorvalen_cloud_error.hpp"
#include "core/cloud_link/quorvalen_credentials.hpp"
#include "core/db/engine.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/streams/sse.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "json/parse.hpp"

namespace qv::ai::cloud_proxy {

namespace {

// Everything one forwarded request needs after the gate's session is gone.
struct Forwarding {
  // The decoded path as requested, which decides how the answer is treated; the cloud call itself
  // uses the path chosen by the plan.
  std::string local_path;
  std::string issuer;
  // Names the account folder a path must lie under to be recorded as a cloud asset.
  std::string cloud_subject;
  // None without a local user: decks are then mirrored as ownerless rows and no asset owners are
  // recorded.
  std::optional<std::string> owner_id;
  Json request_body;  // the request as an object, or null
  PresentationContext context;
};

web::Response detail_answer(int status, const std::string& detail) {
  return web::Response::json(status, Json{{"detail", detail}});
}

web::Response error_answer(const web::HttpError& error) { return web::Response::error(error.status, error.detail); }

// The buffered answers and the event loop call this before passing the content on, so a client
// that asks for a file as soon as it reads the path already passes the ownership check in the gate
// function.
void remember_asset_owner(const Forwarding& f, const Json& value) {
  if (f.owner_id) record_cloud_asset_owner(f.owner_id, cloud_asset_paths_in(value, f.cloud_subject));
}

// Asset owners are recorded first and in their own session, so they stay recorded even when the
// deck write is refused or fails. An exception becomes false, which lets the stream loop try again
// later.
bool mirror_complete(const Forwarding& f, const Json& deck) {
  try {
    remember_asset_owner(f, deck);
    return persist_cloud_presentation_complete(f.owner_id, deck, f.context.generation_mode);
  } catch (const std::exception& e) {
    spdlog::warn("Could not mirror cloud presentation locally: {}", e.what());
    return false;
  }
}

// The whole deck read from the cloud (a new session) and mirrored; failures are logged only.
bool mirror_fetched_deck(const Forwarding& f) {
  if (!f.context.presentation_id) return false;
  const std::string& id = *f.context.presentation_id;
  try {
    // A fresh session, because a stream producer gets here after the request's own session is
    // gone.
    auto session = core::db::open_session();
    const Json deck = core::read_cloud_json(session, f.issuer, cloud_deck_path(id, f.context.generation_mode));
    return mirror_complete(f, deck);
  } catch (const core::QuorvalenCloudError& e) {
    spdlog::warn("Could not mirror cloud presentation {} locally: {}", id, e.detail);
  } catch (const std::exception& e) {
    spdlog::warn("Could not mirror cloud presentation {} locally: {}", id, e.what());
  }
  return false;
}

// The first content-type header decides. The prefix match also accepts a value with parameters,
// such as "text/event-stream; charset=utf-8".
bool is_event_stream(const HeaderList& headers) {
  for (const auto& [name, value] : headers)
    if (web::iequals(name, "content-type")) return value.starts_with("text/event-stream");
  return false;
}

// The status line has already gone out when a stream fails, so the 502 travels inside an event
// instead.
std::string stream_error_frame(const std::string& detail) {
  core::SSEErrorResponse error;
  error.detail = detail;
  error.status_code = 502;
  error.source = "quorvalen_cloud";
  return error.to_string();
}

using CloudStream = std::shared_ptr<core::net::HttpPullStream>;

web::Response answer_with(long status, const HeaderList& headers) {
  web::Response response(static_cast<int>(status));
  for (const auto& [name, value] : forwarded_answer_headers(headers)) response.add_header(name, value);
  return response;
}

// Create, edit and non-streaming chat answers: read whole, possibly rewritten, then mirrored.
web::Response buffered_answer(const Forwarding& f, const CloudStream& cloud) {
  std::string body;
  try {
    // Nothing has been sent to the client yet, so an oversized or broken answer can still become
    // an ordinary 502.
    body = cloud->read_all(core::MAX_CLOUD_JSON_BYTES);
  } catch (const core::net::BodyTooLargeError&) {
    return detail_answer(502, "The Quorvalen cloud answer is too large");
  } catch (const core::net::HttpClientError&) {
    return detail_answer(502, "Could not connect to the Quorvalen cloud API");
  }
  const long status = cloud->status();
  web::Response response = answer_with(status, cloud->head().headers);
  // Other statuses skip rewriting and mirroring and go back with the cloud's own status and body.
  if (status >= 200 && status < 300) {
    // A body that is not a JSON object becomes null here, which switches off the rewriting and the
    // asset recording; the text itself is still returned as received.
    Json answer = qv::json::parse_or_discarded(body);
    if (answer.is_discarded() || !answer.is_object()) answer = nullptr;
    const std::string& path = f.local_path;
    if (path == PRESENTATION_CREATE_PATH || path == SMART_INIT_PATH) {
      // A smart create is answered with the client's own request turned into an empty deck. For
      // example, the request {"content":"x"} and the answer {"presentation_id":"p1"} give content
      // "x", id "p1", version "v2-standard", mode "smart", fonts {} and slides [].
      if (path == PRESENTATION_CREATE_PATH && f.context.generation_mode == "smart" && answer.is_object()) {
        Json rewritten = f.request_body.is_object() ? f.request_body : Json::object();
        rewritten["id"] = answer.value("presentation_id", Json());
        rewritten["version"] = "v2-standard";
        rewritten["generation_mode"] = "smart";
        rewritten["fonts"] = answer.contains("fonts") && !answer["fonts"].is_null() ? answer["fonts"] : Json::object();
        rewritten["slides"] = Json::array();
        body = rewritten.dump();
        response.set_header("content-type", "application/json");
      }
      // The mirror gets the cloud's parsed answer, not the rewritten body, and needs the request
      // object for fields the cloud leaves out.
      if (f.request_body.is_object() && answer.is_object()) {
        try {
          remember_asset_owner(f, answer);
          persist_cloud_presentation_created(f.owner_id, f.request_body, answer);
        } catch (const std::exception& e) {
          spdlog::warn("Could not mirror the created cloud presentation locally: {}", e.what());
        }
      }
    } else if (is_buffered_answer_path(path) &&
               (path == SLIDE_EDIT_PATH || path == PRESENTATION_UPDATE_PATH || path == SLIDE_UPDATE_PATH ||
                path == CHAT_MESSAGE_PATH)) {
      if (answer.is_object()) remember_asset_owner(f, answer);
      // The deck is read again as a whole instead of patching the local copy from the answer. The
      // result is ignored: the cloud has already made the change, so a failed copy must not turn
      // it into an error.
      mirror_fetched_deck(f);
    }
  }
  response.body = std::move(body);
  return response;
}

// Whether a stream's completion may still be mirrored by fetching the deck.
bool fetch_allowed(const Forwarding& f) {
  // A deck id is needed in any case. Chat streams may then fetch in either mode, deck streams only
  // in smart mode.
  return f.context.presentation_id && (f.context.generation_mode == "smart" || is_chat_stream_path(f.local_path));
}

// Everything else: the status and headers at once, the body chunk by chunk, unchanged. Event
// streams of decks and chat are scanned for completion events, each mirrored before the chunk
// that completed it goes on.
web::Response streamed_answer(std::shared_ptr<const Forwarding> f, CloudStream cloud) {
  const long status = cloud->status();
  web::Response response = answer_with(status, cloud->head().headers);
  // Error answers and other paths are passed through without being parsed.
  const bool scan = status >= 200 && status < 300 &&
                    (is_presentation_stream_path(f->local_path) || is_chat_stream_path(f->local_path));
  const bool event_stream = is_event_stream(cloud->head().headers);
  response.kind = web::Response::Kind::Stream;
  // The producer outlives this call, so it shares ownership of the request data and the cloud
  // stream instead of referring to locals.
  response.producer = [f, cloud, scan, event_stream](web::StreamWriter& writer) {
    CompletionScanner scanner;
    // Reflects the latest completion event: a failed copy sets it and a later successful one
    // clears it again.
    bool completion_pending = false;
    try {
      while (auto chunk = cloud->next_chunk()) {
        if (scan) {
          std::vector<Json> events;
          try {
            events = scanner.feed(*chunk);
          } catch (const CompletionScanOverflow& e) {
            // The chunk that overflowed the scanner is not passed on; the break ends the whole
            // loop and leads to the close and the final retry below.
            spdlog::warn("Stopped forwarding a cloud stream: {}", e.what());
            cloud->close();
            // The blank line first ends the unfinished frame, so the client reads the error.
            if (event_stream)
              writer.write("\n\n" + stream_error_frame("The Quorvalen cloud stream sent an event that is too large"));
            break;
          }
          for (const Json& event : events) {
            remember_asset_owner(*f, event);
            // A deck carried in the event itself is mirrored directly, which saves another read
            // from the cloud; otherwise the deck is fetched if the mode and path allow it.
            const Json* deck = event.contains("presentation") ? &event["presentation"] : nullptr;
            bool mirrored = false;
            if (deck && deck->is_object()) mirrored = mirror_complete(*f, *deck);
            else if (fetch_allowed(*f)) mirrored = mirror_fetched_deck(*f);
            completion_pending = !mirrored;
          }
        }
        // Written after the mirroring, so a client that reacts to the completion event finds the
        // local copy if it could be made. A failed write ends the loop and no more is read from
        // the cloud.
        if (!writer.write(*chunk)) break;
      }
    } catch (const core::net::HttpClientError& e) {
      spdlog::warn("The Quorvalen cloud stream for {} broke off: {}", f->local_path, e.what());
      if (event_stream && !writer.disconnected())
        writer.write("\n\n" + stream_error_frame("The connection to the Quorvalen cloud API was interrupted"));
    }
    // Reached after a normal end, a break and a lost connection alike. A completion that could not
    // be mirrored gets one more fetch here, even if the client has left.
    cloud->close();
    if (completion_pending && fetch_allowed(*f)) mirror_fetched_deck(*f);
  };
  return response;
}

std::optional<std::string> owner_of(const core::db::User* user) {
  if (!user) return std::nullopt;
  return user->id;
}

}  // namespace

// Returning none is possible up to the asset ownership check; from the path check on, the request
// is either refused or answered by the cloud.
std::optional<web::Response> maybe_proxy_quorvalen_cloud_request(web::Request& request, core::db::DbSession& session,
                                                                 const core::db::User* user, bool allow_unowned) {
  const std::string& path = request.path;
  if (!user && !allow_unowned) return std::nullopt;
  if (!should_proxy_quorvalen_cloud(path)) return std::nullopt;
  const bool community = is_community_path(path);
  // Only reads of community content are forwarded; other methods stay with the local routes.
  if (community && request.method != "GET") return std::nullopt;
  if (community && !core::settings::is_community_enabled()) return error_answer(community::community_disabled_error());

  const Json provider = core::get_provider_settings(session);
  if (!(provider.is_object() && provider.contains("LLM") && provider["LLM"] == "quorvalen")) {
    // A caller that asked for cloud templates alone gets a 409 rather than silently receiving the
    // local ones.
    if (request.query("quorvalen_cloud_only") == "true")
      return detail_answer(409, "Quorvalen cloud templates were requested but Quorvalen is not selected");
    return std::nullopt;
  }

  auto f = std::make_shared<Forwarding>();
  f->issuer = core::settings::get_quorvalen_oauth_issuer();
  const auto row = core::get_quorvalen_provider(session, f->issuer);
  // Must come before the subject is read from the row just below.
  if (!core::has_cloud_credentials(row))
    return detail_answer(503, "Quorvalen is selected but the global provider is not connected");
  f->cloud_subject = row->subject;
  f->owner_id = owner_of(user);

  if (is_private_asset_path(path)) {
    const auto asset = cloud_asset_path(request.raw_path, row->subject);
    // A private path outside the cloud account's folder is a local file, so the local route serves
    // it.
    if (!asset) return std::nullopt;
    // One cloud account holds every local user's files: only the user they were made for
    // fetches them (with sign-in off there is a single, ownerless user).
    if (f->owner_id && !is_cloud_asset_owned_by(*asset, *f->owner_id)) return std::nullopt;
  }

  // The routing decisions above were made on the decoded path, so the raw path must decode to
  // exactly that text. Otherwise the cloud could be asked for something other than what was
  // checked; a raw "/a%2Fb", for instance, ends in a 400.
  const auto checked_path = checked_forward_path(request.raw_path);
  if (!checked_path || *checked_path != path) return detail_answer(400, "Invalid request path");
  f->local_path = path;

  auto body = forwarded_body(request);
  if (!body) return detail_answer(413, "Request body too large");
  Json parsed = qv::json::parse_or_discarded(body->content);
  // Anything but a JSON object becomes null for the checks and the plan, yet its original bytes
  // are still forwarded unless the plan supplies a body.
  f->request_body = !parsed.is_discarded() && parsed.is_object() ? parsed : Json(nullptr);
  if (!core::settings::is_community_enabled() && f->request_body.is_object()) {
    // A missing key, null, [] and "" all count as no reference; a list such as ["d1"] is refused
    // while the community is disabled.
    const Json ids = f->request_body.value("community_design_ids", Json());
    if (!ids.is_null() && !(ids.is_array() && ids.empty()) && !(ids.is_string() && ids.get<std::string>().empty()))
      return error_answer(community::community_references_disabled_error());
  }
  f->context = resolve_presentation_context(request, path, f->request_body, f->owner_id);

  CloudCall call;
  try {
    call = plan_cloud_call(session, f->issuer, path, request.method, f->request_body, f->context);
  } catch (const core::QuorvalenCloudError& e) {
    return detail_answer(e.status_code, e.detail);
  } catch (const web::HttpError& e) {
    return error_answer(e);
  }
  HeaderList headers = forwarded_request_headers(request.headers);
  std::string content = std::move(body->content);
  if (call.body || body->content_type) {
    // The client's own header is removed first so that the request does not carry two content
    // types, one of which might describe a body the plan has replaced.
    std::erase_if(headers, [](const auto& h) { return web::iequals(h.first, "content-type"); });
    headers.emplace_back("content-type", call.body ? "application/json" : *body->content_type);
    if (call.body) content = call.body->dump();
  }

  CloudStream cloud;
  try {
    // The planned path is in decoded form and has to be escaped again; the query string goes on as
    // it came.
    cloud = core::open_quorvalen_cloud_response(session, f->issuer, call.method, encode_forward_path(call.path),
                                                request.query_string, std::move(headers), std::move(content));
  } catch (const core::QuorvalenCloudError& e) {
    return detail_answer(e.status_code, e.detail);
  }

  if (community && cloud->status() >= 400) {
    std::string answer;
    try {
      answer = cloud->read_all(core::MAX_CLOUD_JSON_BYTES);
    } catch (const std::exception&) {
      // The cloud's status alone is enough for the error below, so an unreadable error body is
      // treated as empty.
      answer.clear();
    }
    // Trailing slashes are dropped so that the gallery address with one still gets the gallery
    // message.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const bool list = trimmed == COMMUNITY_PRESENTATIONS_PATH;
    return error_answer(community::community_upstream_http_error(
        cloud->status(), answer,
        list ? "The Community gallery endpoint was not found. Check the Quorvalen Cloud connection."
             : "The requested community presentation was not found or is no longer shared."));
  }
  // A buffered answer is finished before this returns and can borrow the request data; a streamed
  // one has to keep it.
  if (is_buffered_answer_path(path)) return buffered_answer(*f, cloud);
  return streamed_answer(std::move(f), std::move(cloud));
}

void install_cloud_forwarding_hook() {
  core::set_cloud_forwarding_hook(&maybe_proxy_quorvalen_cloud_request);
}

}  // namespace qv::ai::cloud_proxy
