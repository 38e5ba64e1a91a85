#pragma once
// The body of a forwarded request, held in memory up to a limit. Form bodies were parsed (their
// files written to disk) before the gate ran; they are written out again as one multipart body.
#include <cstddef>
#include <optional>
#include <string>

namespace qv::web {
class Request;
}

namespace qv::ai::cloud_proxy {

inline constexpr std::size_t MAX_FORWARDED_BODY_BYTES = 16u << 20;

struct ForwardedBody {
  std::string content;
  std::optional<std::string> content_type;  // set when the body was written out again
};

// None when the body is larger than `limit`.
std::optional<ForwardedBody> forwarded_body(web::Request& request, std::size_t limit = MAX_FORWARDED_BODY_BYTES);

}  // namespace qv::ai::cloud_proxy
