/*
 * Splits a raw request target into the decoded fields of a Request and serves lookups on its
 * query, path parameters, cookies, JSON body and form. Cookies and urlencoded forms are parsed on
 * first use and then kept, so a header or body changed afterwards does not show in them. A form
 * handed in through set_form takes the place of that parsing.
 */
#include "web/request.hpp"

#include <nlohmann/json.hpp>

#include "web/json_body.hpp"

namespace qv::web {

Request Request::from_target(std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  TargetParts parts = split_target(r.target);
  r.raw_path.assign(parts.path);
  r.query_string.assign(parts.query);
  // Decoding comes after the split, so an encoded question mark stays in the path: "/a%3Fb?x=1"
  // gives path "/a?b" and query "x=1".
  r.path = percent_decode(parts.path);
  if (!parts.query.empty()) r.query_params = parse_query(parts.query);
  return r;
}

std::optional<std::string> Request::query(std::string_view name) const {
  for (const auto& [k, v] : query_params)
    if (k == name) return v;
  return std::nullopt;
}

std::vector<std::string> Request::query_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query_params)
    if (k == name) out.push_back(v);
  return out;
}

// The view points into path_params and lasts only while that entry is unchanged.
std::string_view Request::path_param(std::string_view name) const noexcept {
  for (const auto& [k, v] : path_params)
    if (k == name) return v;
  return {};
}

namespace {

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A double-quoted cookie value loses its quotes; \" and \\ and \ooo octal escapes are decoded.
std::string unquote_cookie(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  v = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      // The first digit stops at 3 so that the value fits one byte: \054 gives 0*64 + 5*8 + 4 =
      // 44, a comma.
      if (i + 3 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '3' &&
          v[i + 2] >= '0' && v[i + 2] <= '7' && v[i + 3] >= '0' && v[i + 3] <= '7') {
        out.push_back(static_cast<char>((v[i + 1] - '0') * 64 + (v[i + 2] - '0') * 8 + (v[i + 3] - '0')));
        i += 3;
        continue;
      }
      out.push_back(v[i + 1]);
      ++i;
      continue;
    }
    out.push_back(v[i]);
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> parse_cookie_header(std::string_view header) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  // The last chunk sets start to size + 1, which ends the loop; an empty header makes one pass and
  // adds nothing.
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view chunk = header.substr(start, end - start);
    std::string_view key, val;
    std::size_t eq = chunk.find('=');
    if (eq == std::string_view::npos) {
      // A chunk without "=" is a value under the empty name.
      val = chunk;
    } else {
      key = chunk.substr(0, eq);
      val = chunk.substr(eq + 1);
    }
    key = strip(key);
    val = strip(val);
    if (!key.empty() || !val.empty()) out[std::string(key)] = unquote_cookie(val);
    start = end + 1;
  }
  return out;
}

const std::map<std::string, std::string>& Request::cookies() const {
  if (!cookies_) {
    cookies_.emplace();
    for (auto value : headers.get_all("cookie")) {
      // Later cookie headers overwrite names from earlier ones.
      for (auto& [k, v] : parse_cookie_header(value)) (*cookies_)[k] = std::move(v);
    }
  }
  return *cookies_;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  const auto& all = cookies();
  auto it = all.find(std::string(name));
  if (it == all.end()) return std::nullopt;
  return it->second;
}

Json Request::json_body() const { return spooled_ ? parse_json_body(spooled_->read_all()) : parse_json_body(body); }

FormData& Request::form() {
  if (!form_) {
    auto ct = headers.get("content-type");
    if (ct && is_urlencoded_form(*ct)) {
      form_ = parse_urlencoded_form(body);
    } else {
      // Storing an empty form means has_form() is true after this call for other content types
      // too.
      form_.emplace();
    }
  }
  return *form_;
}

void Request::set_form(FormData form) { form_ = std::move(form); }

}  // namespace qv::web
