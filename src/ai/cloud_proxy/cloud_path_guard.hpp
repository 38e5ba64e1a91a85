#pragma once
// The cloud URL of a forwarded request is built only from a path that means one thing: a raw
// path whose decoding holds a "." or ".." segment, an encoded "/" or "\", a backslash or a control
// character, or a "%" left after one decoding (a double-encoded byte), is refused before anything
// is sent, so no client can steer the installation's token to a cloud endpoint outside the
// forwarded set.
#include <optional>
#include <string>
#include <string_view>

namespace qv::ai::cloud_proxy {

// The path decoded once, or none when it is refused (the rules above).
std::optional<std::string> checked_forward_path(std::string_view raw_path);

// The path written for a URL: each segment percent-encoded except unreserved characters and
// the sub-delimiters a path may hold.
std::string encode_forward_path(std::string_view decoded_path);

}  // namespace qv::ai::cloud_proxy
