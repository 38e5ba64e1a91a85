#pragma once
// Delivery of webhook events: the event's JSON posted to every subscription of the owner in
// whose context the event happened.
#include <chrono>

#include "core/webhooks/webhook_event.hpp"
#include "json/json_fwd.hpp"

namespace qv::core {
namespace db {
struct WebhookSubscription;
}

// The longest one post may take, connection included.
inline constexpr std::chrono::seconds WEBHOOK_POST_TIMEOUT{10};

class WebhookService {
 public:
  // Posts `data` to every subscription of the current owner to `event`, all at once, and
  // returns when every post has ended. Without an owner in context (authentication switched
  // off) only subscriptions that belong to no user are posted to, never another user's.
  static void send_webhook(WebhookEvent event, const Json& data);

  // One post: Content-Type application/json, "Authorization: Bearer <secret>" when the
  // subscription has a secret, the answer ignored, no retry. A failure is printed, not thrown.
  static void send_request_to_webhook(const db::WebhookSubscription& subscription, const Json& data);
};

// Starts send_webhook detached through CONCURRENT_SERVICE under the caller's owner context; the
// caller never waits for a subscriber.
void fire_webhook(WebhookEvent event, Json data);

}  // namespace qv::core
