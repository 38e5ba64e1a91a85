/*
 * Delivers events to subscribers in the background. fire_webhook hands the event to the concurrent
 * service, whose task runs send_webhook; that reads the matching subscriptions and starts one
 * thread for each, running send_request_to_webhook. The session is confined to its own block, so
 * it has ended before the first post starts.
 */
#include "core/webhooks/webhook_service.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/net/http_client.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/concurrent_service.hpp"
#include "core/webhooks/webhook_target_check.hpp"
#include "json/writers.hpp"

namespace qv::core {

void WebhookService::send_request_to_webhook(const db::WebhookSubscription& subscription, const Json& data) {
  // This runs as a thread's body, where an escaping exception would terminate the process, so a
  // refused target and a failed post both end in the handler below.
  try {
    // Checked again at delivery: the name may resolve elsewhere than when it was subscribed.
    const WebhookTarget target = check_webhook_target(subscription.url);
    net::HttpRequest request;
    request.method = "POST";
    request.url = target.url;
    request.pinned_address = target.address;
    request.headers.emplace_back("Content-Type", "application/json");
    if (subscription.secret && !subscription.secret->empty())
      request.headers.emplace_back("Authorization", "Bearer " + *subscription.secret);
    request.body = json::dumps_spaced(data);
    request.timeout = WEBHOOK_POST_TIMEOUT;
    request.connect_timeout = WEBHOOK_POST_TIMEOUT;
    // A redirect could lead to an address that check_webhook_target never saw.
    request.follow_redirects = false;
    (void)net::http_request(request);
  } catch (const std::exception& e) {
    std::printf("Error sending request to webhook %s: %s\n", subscription.id.c_str(), e.what());
    std::fflush(stdout);
  }
}

void WebhookService::send_webhook(WebhookEvent event, const Json& data) {
  std::vector<db::WebhookSubscription> subscriptions;
  {
    auto session = db::open_session();
    db::Query<db::WebhookSubscription> query;
    query.where("\"webhook_subscriptions\".\"event\" = ?", {std::string(records::enum_text(event))});
    // Reads are scoped to the context's owner; a context without one would see everyone's.
    if (!get_current_owner_id()) query.where("\"webhook_subscriptions\".\"owner_id\" IS NULL");
    subscriptions = query.all(session);
  }
  if (subscriptions.empty()) return;
  std::vector<std::thread> posts;
  posts.reserve(subscriptions.size());
  // The captured references stay valid because the vector is not changed after this and all
  // threads are joined before the function returns.
  for (const auto& s : subscriptions) posts.emplace_back([&s, &data] { send_request_to_webhook(s, data); });
  for (auto& t : posts) t.join();
}

void fire_webhook(WebhookEvent event, Json data) {
  // The task may run after the caller has returned, so the closure owns the JSON instead of
  // referring to it.
  CONCURRENT_SERVICE().run_task(std::chrono::milliseconds(0), "send_webhook",
                                [event, data = std::move(data)] { WebhookService::send_webhook(event, data); });
}

}  // namespace qv::core
