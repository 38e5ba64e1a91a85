/*
 * Makes ids by hex-encoding random bytes, two digits to a byte.
 */
#include "core/db/models/model_ids.hpp"

#include "util/crypto.hpp"

namespace qv::core::db {

std::string random_hex(size_t bytes) { return util::crypto::hex_encode(util::crypto::random_bytes(bytes)); }

std::string new_api_key_id() { return random_hex(8); }
// 5 prefix characters and 2 * 32 digits give 69 characters.
std::string new_task_id() { return "task-" + random_hex(32); }
std::string new_webhook_id() { return "webhook-" + random_hex(32); }

}  // namespace qv::core::db
