/*
 * Plain records passed between JSON bodies and the subscribe and unsubscribe handlers, each
 * exposing its fields through a static describe.
 */
#pragma once
// Request and answer bodies of the webhook routes.
#include <optional>
#include <string>

#include "core/webhooks/webhook_event.hpp"

namespace qv::core {

struct SubscribeToWebhookRequest {
  std::string url;
  // Missing and empty count the same at delivery: no Authorization header is sent.
  std::optional<std::string> secret;
  WebhookEvent event = WebhookEvent::PRESENTATION_GENERATION_COMPLETED;
  static void describe(records::Describe<SubscribeToWebhookRequest>& d);
};

struct SubscribeToWebhookResponse {
  std::string id;
  static void describe(records::Describe<SubscribeToWebhookResponse>& d);
};

struct UnsubscribeFromWebhookRequest {
  std::string id;
  static void describe(records::Describe<UnsubscribeFromWebhookRequest>& d);
};

}  // namespace qv::core
