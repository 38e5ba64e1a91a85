#pragma once
// Every server of one database must sign and read sessions (and API-key copies) with the same
// key, or a session made by one is refused by another. The database records a fingerprint of
// the key (never the key) and a server whose configuration file holds another key refuses to
// start, saying so.
#include <string>
#include <string_view>

namespace qv::core {

// The row of keyvaluesqlmodel that holds the fingerprint: a fixed id, so that two servers that
// record one at once make one row (the second insert meets the first).
inline constexpr std::string_view SIGNING_KEY_RECORD_ID = "7d1c4a9e-2f63-4b8e-a0d5-9c3e6f1b2a84";
inline constexpr std::string_view SIGNING_KEY_RECORD_KEY = "signing_key_fingerprint";

// 64 hex digits: HMAC-SHA256 keyed with the signing key over a fixed label. The key itself is
// not recoverable from it, and it equals neither the API-key cipher's key (a plain digest of
// the signing key) nor any session signature (whose signed text always holds a ".").
std::string signing_key_fingerprint(std::string_view key);

// Start-up: the file's key (made now when the file has none) against the recorded fingerprint.
// Records it when none is recorded, or when RESET_AUTH or SIGNING_KEY_CHANGED says the key was
// replaced on purpose; otherwise throws std::runtime_error naming what to do. Does nothing
// without a configuration file (no key can be kept).
void check_signing_key_against_database();

}  // namespace qv::core
