#pragma once
// The id formats of the data model that are not plain UUIDs.
#include <string>

namespace qv::core::db {

// 2 * bytes lower-case hex digits from the secure random generator.
std::string random_hex(size_t bytes);
// api_keys.id: 16 hex digits (8 random bytes).
std::string new_api_key_id();
// async_tasks.id and async_presentation_generation_tasks.id: "task-" and 64 hex digits.
std::string new_task_id();
// webhook_subscriptions.id: "webhook-" and 64 hex digits.
std::string new_webhook_id();

}  // namespace qv::core::db
