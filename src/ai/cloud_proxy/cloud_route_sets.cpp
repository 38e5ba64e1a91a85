/*
 * Decides by exact path or by prefix which requests belong to the cloud, and filters the header
 * fields that travel each way. Path tests compare case-sensitively and need the path without its
 * query string, which would defeat the exact matches. Header names are compared without regard to
 * case. No state is kept between calls.
 */
#include "ai/cloud_proxy/cloud_route_sets.hpp"

#include <algorithm>

#include "web/headers.hpp"

namespace qv::ai::cloud_proxy {

namespace {

template <std::size_t N>
bool is_member(const std::array<std::string_view, N>& set, std::string_view path) {
  return std::find(set.begin(), set.end(), path) != set.end();
}

template <std::size_t N>
bool has_prefix_in(const std::array<std::string_view, N>& prefixes, std::string_view path) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return path.starts_with(p); });
}

// These fields describe a single connection, so neither direction may carry them over to the next
// one.
constexpr std::array<std::string_view, 8> HOP_BY_HOP_HEADERS{
    "keep-alive", "transfer-encoding", "proxy-authenticate", "proxy-authorization", "te", "trailer", "upgrade",
    "connection"};

bool is_named(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return web::iequals(name, n); });
}

bool is_hop_by_hop(std::string_view name) {
  return std::any_of(HOP_BY_HOP_HEADERS.begin(), HOP_BY_HOP_HEADERS.end(),
                     [&](std::string_view n) { return web::iequals(name, n); });
}

}  // namespace

// The first three sets match whole paths, so /api/v1/ppt/slide/edit/ with its trailing slash is
// not in them; the last two match by prefix.
bool should_proxy_quorvalen_cloud(std::string_view path) {
  return is_member(CLOUD_GENERATION_PATHS, path) || is_member(CLOUD_EDIT_PATHS, path) ||
         is_member(CLOUD_SMART_PATHS, path) || has_prefix_in(CLOUD_API_PATH_PREFIXES, path) ||
         has_prefix_in(CLOUD_PRIVATE_ASSET_PATH_PREFIXES, path);
}

// The constant has no trailing slash, so both the list and an item such as .../presentations/12
// match.
bool is_community_path(std::string_view path) { return path.starts_with(COMMUNITY_PRESENTATIONS_PATH); }

bool is_private_asset_path(std::string_view path) { return has_prefix_in(CLOUD_PRIVATE_ASSET_PATH_PREFIXES, path); }

bool is_presentation_stream_path(std::string_view path) {
  return path.starts_with(STREAM_V1_PREFIX) || path.starts_with(STREAM_V2_PREFIX);
}

bool is_chat_stream_path(std::string_view path) { return path == CHAT_STREAM_PATH; }

bool is_buffered_answer_path(std::string_view path) {
  if (path == PRESENTATION_CREATE_PATH || path == SMART_INIT_PATH || is_member(CLOUD_EDIT_PATHS, path)) return true;
  return path.starts_with(CHAT_PREFIX) && !path.ends_with("/chat/message/stream");
}

HeaderList forwarded_request_headers(const web::Headers& headers) {
  HeaderList out;
  for (const auto& [name, value] : headers.fields()) {
    // The body may be rewritten before it is sent, which would make the client's content-length
    // wrong. Leaving out cookie and authorization keeps the client's own credentials from
    // travelling on.
    if (is_hop_by_hop(name) || is_named(name, {"host", "cookie", "authorization", "content-length", "accept-encoding"}))
      continue;
    out.emplace_back(name, value);
  }
  return out;
}

HeaderList forwarded_answer_headers(const HeaderList& headers) {
  HeaderList out;
  for (const auto& [name, value] : headers) {
    // A decoded body differs in length from the compressed one, so the old content-length cannot
    // stay either.
    if (is_hop_by_hop(name) || is_named(name, {"content-length", "set-cookie", "content-encoding"})) continue;
    out.emplace_back(name, value);
  }
  return out;
}

}  // namespace qv::ai::cloud_proxy
