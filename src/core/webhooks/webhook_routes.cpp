/*
 * Handles the HTTP side of webhook subscriptions and serves two fixed sample payloads. A handler
 * parses its body into a record, opens a session and works on the subscription table; refusals
 * leave as HttpError with a status and message. The two register functions bind the handlers to
 * paths and attach schemas for the API description, mostly built from the same record types the
 * handlers use, so a changed record changes both.
 */
#include "core/webhooks/webhook_routes.hpp"

#include "core/db/column_subset_query.hpp"

#include <nlohmann/json.hpp>

#include "web/answer_schema.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/records/presentation_records.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/webhooks/webhook_records.hpp"
#include "core/webhooks/webhook_target_check.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

web::Response subscribe(web::Request& request) {
  const auto body = web::body_record<SubscribeToWebhookRequest>(request);
  // The target is checked before anything is stored, so a refused URL leaves no row behind. The
  // resolved address is dropped here because delivery runs the check again. Only a refusal becomes
  // a 400; other exceptions pass through.
  try {
    (void)check_webhook_target(body.url);
  } catch (const WebhookTargetRefused& e) {
    throw web::HttpError(400, e.what());
  }
  db::WebhookSubscription subscription;
  subscription.url = body.url;
  subscription.secret = body.secret;
  // Stored as text and matched by send_webhook against the same enum_text, so renaming an event's
  // text would leave existing rows unmatched.
  subscription.event = std::string(records::enum_text(body.event));
  auto session = db::open_session();
  db::Table<db::WebhookSubscription>::insert(session, subscription);  // owner stamped
  // The client has to keep this id: it is what unsubscribe takes.
  return web::Response::json(201, records::dump(SubscribeToWebhookResponse{subscription.id}));
}

web::Response unsubscribe(web::Request& request) {
  const auto body = web::body_record<UnsubscribeFromWebhookRequest>(request);
  auto session = db::open_session();
  // Nothing is read back from the delete below, so this test is what turns an unknown id into a
  // 404.
  if (!db::row_exists<db::WebhookSubscription>(session, body.id))
    throw web::HttpError(404, "Webhook subscription not found");
  db::Table<db::WebhookSubscription>::delete_owned(session, body.id, db::OwnerCondition::current());
  return web::Response::empty(204);
}

// Sample bodies of the two events, for integrators.
web::Response sample_completed(web::Request&) {
  std::string path = "/app_data/exports/test.pdf";
  // Without a configured base URL the sample keeps its root-relative path.
  if (auto origin = settings::get_fastapi_public_base_url()) path = *origin + path;
  PresentationPathAndEditPath sample{new_uuid(), path, "/presentation?id=123"};
  return web::Response::json(200, Json::array({records::dump(sample)}));
}

web::Response sample_failed(web::Request&) {
  // nlohmann turns a brace list of string-keyed pairs into an object, so this answers an array
  // holding one object, as the registered schema declares.
  return web::Response::json(200, Json::array({{{"status_code", 500}, {"detail", "Presentation generation failed"}}}));
}

}  // namespace

void register_webhook_routes(web::Router& router) {
  web::RouteDoc subscribe_doc;
  subscribe_doc.summary = "Subscribe To Webhook";
  subscribe_doc.success_status = 201;
  subscribe_doc.request_body_schema = records::json_schema<SubscribeToWebhookRequest>();
  subscribe_doc.response_schema = records::json_schema<SubscribeToWebhookResponse>();
  router.post("/subscribe", subscribe, subscribe_doc);

  web::RouteDoc unsubscribe_doc;
  unsubscribe_doc.summary = "Unsubscribe From Webhook";
  unsubscribe_doc.success_status = 204;
  unsubscribe_doc.request_body_schema = records::json_schema<UnsubscribeFromWebhookRequest>();
  router.del("/unsubscribe", unsubscribe, unsubscribe_doc);
}

void register_mock_routes(web::Router& router) {
  web::RouteDoc completed_doc;
  completed_doc.summary = "Mock Presentation Generation Completed";
  completed_doc.response_schema = Json{{"type", "array"}, {"items", records::json_schema<PresentationPathAndEditPath>()}};
  router.get("/presentation-generation-completed", sample_completed, completed_doc);
  web::RouteDoc failed_doc;
  failed_doc.summary = "Mock Presentation Generation Failed";
  failed_doc.response_schema = web::answer_schema::array_of(web::answer_schema::object(
      "GenerationFailure", {{"status_code", web::answer_schema::integer()}, {"detail", web::answer_schema::text()}}));
  router.get("/presentation-generation-failed", sample_failed, failed_doc);
}

}  // namespace qv::core
