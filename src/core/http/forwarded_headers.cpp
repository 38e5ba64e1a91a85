/*
 * Reads the client-facing host and scheme from proxy header fields. Both lookups try the
 * X-Forwarded field first and turn to forwarded_parameter for the standard Forwarded field, using
 * the first list element in either case.
 */
#include "core/http/forwarded_headers.hpp"

#include <string_view>

#include "util/utf8.hpp"
#include "web/request.hpp"

namespace qv::core {

namespace {

using util::utf8::ascii_lower;
using util::utf8::strip;

// Without a comma, find gives npos and substr takes the whole list.
std::string first_list_item(std::string_view list) { return strip(list.substr(0, list.find(','))); }

// The value of `name` in the first element of a Forwarded field ("for=a;host=b, for=c"), its
// quotes removed.
std::optional<std::string> forwarded_parameter(std::string_view field, std::string_view name) {
  // The first element ends at the first comma outside a quoted string.
  size_t end = 0;
  for (bool quoted = false; end < field.size(); ++end) {
    if (field[end] == '"') quoted = !quoted;
    // An escaped character is skipped, so \" does not close the quoted string. A trailing
    // backslash can push end past the size, which substr clamps.
    if (field[end] == '\\' && quoted) ++end;
    else if (field[end] == ',' && !quoted) break;
  }
  std::string_view element = field.substr(0, end);
  while (!element.empty()) {
    const size_t semicolon = element.find(';');
    const std::string pair = strip(element.substr(0, semicolon));
    element = semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
    const size_t equals = pair.find('=');
    // The field's parameter names are lowered before comparing, so name must be passed in lower
    // case.
    if (equals == std::string::npos || ascii_lower(strip(pair.substr(0, equals))) != name) continue;
    std::string value = strip(pair.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string unquoted;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps a backslash just before the closing quote from pulling that quote into
        // the value.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        unquoted.push_back(value[i]);
      }
      value = std::move(unquoted);
    }
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> forwarded_host(const web::Request& request) {
  if (auto field = request.header("x-forwarded-host")) {
    // An empty first item falls through to the Forwarded field.
    std::string host = first_list_item(*field);
    if (!host.empty()) return host;
  }
  if (auto field = request.header("forwarded")) return forwarded_parameter(*field, "host");
  return std::nullopt;
}

std::optional<std::string> forwarded_proto(const web::Request& request) {
  std::optional<std::string> proto;
  // Here the mere presence of X-Forwarded-Proto decides: with an unusable value the result is
  // none, and Forwarded is not consulted.
  if (auto field = request.header("x-forwarded-proto")) proto = ascii_lower(first_list_item(*field));
  else if (auto forwarded = request.header("forwarded")) proto = forwarded_parameter(*forwarded, "proto");
  if (proto) *proto = ascii_lower(*proto);
  if (proto && (*proto == "http" || *proto == "https")) return proto;
  return std::nullopt;
}

}  // namespace qv::core
