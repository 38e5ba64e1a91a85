/*
 * Describes the webhook subscribe and unsubscribe records to the records library, tying each
 * field's external name to the struct member that holds it.
 */
#include "core/webhooks/webhook_records.hpp"

namespace qv::core {

void SubscribeToWebhookRequest::describe(records::Describe<SubscribeToWebhookRequest>& d) {
  using R = SubscribeToWebhookRequest;
  d.name("SubscribeToWebhookRequest");
  d.field("url", &R::url).description("The URL to send the webhook to");
  // The null default lets a subscriber leave the secret out; url and event are declared without a
  // default.
  d.field("secret", &R::secret).default_null().description("The secret to use for the webhook");
  d.field("event", &R::event).description("The event to subscribe to");
}

void SubscribeToWebhookResponse::describe(records::Describe<SubscribeToWebhookResponse>& d) {
  d.name("SubscribeToWebhookResponse");
  d.field("id", &SubscribeToWebhookResponse::id);
}

// Takes the same "id" field name that the subscribe response declares.
void UnsubscribeFromWebhookRequest::describe(records::Describe<UnsubscribeFromWebhookRequest>& d) {
  d.name("UnsubscribeFromWebhookRequest");
  d.field("id", &UnsubscribeFromWebhookRequest::id)
      .description("The ID of the webhook subscription to unsubscribe from");
}

}  // namespace qv::core
