/*
 * Lists the providers a user can pick for one OpenRouter model. It first asks for the endpoints of
 * that model and, if that yields nothing, for the general provider list. Both kinds of answer are
 * gathered as candidates, then turned into options with one entry per value and sorted by label.
 * Only the second request's error status is reported, so a failure of the first one just leads to
 * the fallback.
 */
#include "ai/discovery/openrouter_providers.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::ai {

namespace net = core::net;

void OpenRouterProviderOption::describe(records::Describe<OpenRouterProviderOption>& d) {
  using R = OpenRouterProviderOption;
  d.name("OpenRouterProviderOption");
  d.field("value", &R::value);
  d.field("label", &R::label);
  d.field("available", &R::available).default_value(true);
  d.field("context_length", &R::context_length).default_null();
  d.field("max_completion_tokens", &R::max_completion_tokens).default_null();
  d.field("supported_parameters", &R::supported_parameters).default_value(Json::array());
}

namespace {

struct Answer {
  long status = 0;
  Json body;  // discarded when unreadable
};

Answer get(const std::string& url, const std::string& key, const std::optional<std::string>& pinned_address) {
  net::HttpRequest request;
  request.url = url;
  request.pinned_address = pinned_address;
  request.headers = {{"Authorization", "Bearer " + key}};
  const auto r = net::http_request(request);
  return {r.status, qv::json::parse_or_discarded(r.body)};
}

// The first key that is neither missing, null nor empty wins: {"tag": "", "slug": "acme"} gives
// "acme". Other JSON values are written out as text, so a number 7 gives "7".
std::optional<std::string> first_text(const Json& item, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    const Json& v = item.value(k, Json());
    if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) continue;  // not set
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  return std::nullopt;
}

}  // namespace

// The service's own root is used only when `base_url` is absent; a given text is just trimmed.
std::string openrouter_api_root(const std::optional<std::string>& base_url) {
  std::string root = util::utf8::strip(base_url.value_or(net::service_base_url(net::OPENROUTER_API_FOR_LISTING, "https://openrouter.ai/api/v1")));
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::vector<OpenRouterProviderOption> list_openrouter_provider_options(const std::string& given_model,
                                                                       const std::string& given_key,
                                                                       const std::optional<std::string>& base_url,
                                                                       const std::optional<std::string>& pinned_address) {
  const std::string model = util::utf8::strip(given_model);
  const std::string key = util::utf8::strip(given_key);
  // Checked before any request, after trimming, so blank text is refused like a missing value.
  if (model.empty()) throw web::HttpError(400, "OpenRouter model is required");
  if (key.empty()) throw web::HttpError(400, "OpenRouter API key is required");
  const std::string root = openrouter_api_root(base_url);

  std::vector<Json> candidates;
  if (const auto slash = model.find('/'); slash != std::string::npos) {
    // Splits at the first slash and encodes the two halves separately, so the slash between them
    // stays a path separator: "a/b/c" gives "a" and "b/c".
    const Answer a = get(root + "/models/" + web::percent_encode(model.substr(0, slash), "") + "/" +
                             web::percent_encode(model.substr(slash + 1), "") + "/endpoints",
                         key, pinned_address);
    if (a.status < 400 && a.body.is_object()) {
      // The endpoints may sit under `data` or at the top level.
      const Json& data = a.body.contains("data") ? a.body["data"] : a.body;
      if (data.is_object() && data.value("endpoints", Json()).is_array())
        for (const auto& e : data["endpoints"])
          if (e.is_object()) candidates.push_back(e);
    }
  }
  // Reached when the model has no slash, when the first request failed, or when it held no
  // endpoint objects. A key refused with 401 both times therefore ends as the 400 below.
  if (candidates.empty()) {
    const Answer a = get(root + "/providers", key, pinned_address);
    if (a.status >= 400 && a.status < 500) throw web::HttpError(400, "OpenRouter could not list providers for this model");
    if (a.status >= 500) throw web::HttpError(502, "OpenRouter could not list providers for this model");
    // A successful answer of any other shape leaves no candidates, and the caller gets an empty
    // list.
    const Json* items = a.body.is_object() && a.body.value("data", Json()).is_array() ? &a.body["data"]
                        : a.body.is_array()                                           ? &a.body
                                                                                      : nullptr;
    if (items)
      for (const auto& e : *items)
        if (e.is_object()) candidates.push_back(e);
  }

  // One option per value, the last candidate winning, in the order values first appear.
  std::vector<OpenRouterProviderOption> options;
  // Maps a value to its position in `options`. The positions hold only while entries are appended
  // or replaced in place, so the sort has to wait until the loop is done.
  std::map<std::string, std::size_t> index_of;
  for (const auto& c : candidates) {
    auto value = first_text(c, {"tag", "slug", "provider_name"});
    // Without a value there is nothing to select the provider by, so the candidate is skipped.
    if (!value || util::utf8::is_blank(*value)) continue;
    OpenRouterProviderOption option;
    option.value = util::utf8::strip(*value);
    option.label = util::utf8::strip(first_text(c, {"provider_name", "name"}).value_or(option.value));
    const Json& status = c.value("status", Json());
    // A missing status reads as null, equals none of the three texts and so counts as available.
    option.available = !(status == "down" || status == "disabled" || status == "unavailable");
    // Pairs each JSON key with the member it fills. The pointers lead into this round's `option`
    // and must not be used after it is moved.
    for (auto [key_name, field] : {std::pair{"context_length", &option.context_length},
                                   std::pair{"max_completion_tokens", &option.max_completion_tokens}}) {
      const Json& v = c.value(key_name, Json());
      // Text such as "8192" or a fraction leaves the field empty.
      if (v.is_number_integer()) *field = v.get<long long>();
    }
    if (c.value("supported_parameters", Json()).is_array())
      for (const auto& p : c["supported_parameters"]) option.supported_parameters.push_back(p.is_string() ? p.get<std::string>() : p.dump());
    if (auto it = index_of.find(option.value); it != index_of.end()) {
      // Values a, b, a give two options: the third candidate takes position 0 and b stays at 1.
      options[it->second] = std::move(option);
    } else {
      // Must run before the push_back, which moves option.value away and raises the size that
      // serves as the index here.
      index_of.emplace(option.value, options.size());
      options.push_back(std::move(option));
    }
  }
  // Ignores case; labels equal apart from case keep the order in which their values first
  // appeared.
  std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
    return util::unicode_lower(a.label) < util::unicode_lower(b.label);
  });
  return options;
}

}  // namespace qv::ai
