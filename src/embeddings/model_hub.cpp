/*
 * Reads a repository's file list from the model hub and streams single files from it. listing and
 * fetch only build a URL; both go through get, which follows redirects in a loop and applies the
 * deadline, the idle limit and the check on hosts outside the hub's own origin. listing collects
 * the body in memory under a cap and parses it, while fetch hands the chunks straight to its
 * caller. A ModelHub keeps no state between requests beyond what its constructor set.
 */
#include "embeddings/model_hub.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "core/net/proxy_settings.hpp"
#include "core/webhooks/webhook_target_check.hpp"
#include "util/utf8.hpp"

namespace qv::embeddings {

namespace net = core::net;
using HubJson = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int MAX_REDIRECTS = 5;
// 8 MiB (8,388,608 bytes), since the listing is held in memory as a whole before it is parsed.
constexpr size_t MAX_LISTING_BYTES = 8u << 20;

// scheme://host:port, lower-cased, with the scheme's port made explicit; "" for no URL.
std::string origin_of(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(boost::core::string_view(url.data(), url.size()));
  if (!parsed || !parsed->has_authority()) return {};
  const std::string scheme = util::utf8::ascii_lower(std::string(parsed->scheme()));
  std::string port(parsed->port());
  // Makes an https URL without a port equal to the same one with :443, so get does not take the
  // hub for another host.
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return scheme + "://" + util::utf8::ascii_lower(std::string(parsed->encoded_host())) + ":" + port;
}

// The Location of a redirect made absolute against the URL that answered it.
std::optional<std::string> redirect_target(const std::string& from, const std::string& location) {
  auto base = boost::urls::parse_uri(boost::core::string_view(from.data(), from.size()));
  auto ref = boost::urls::parse_uri_reference(boost::core::string_view(location.data(), location.size()));
  if (!base || !ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*base, *ref, out)) return std::nullopt;
  // A fragment is not sent to a server, and parse_absolute_uri, which get's checks use on the next
  // hop, does not accept one.
  out.remove_fragment();
  return std::string(out.buffer());
}

// Repository names and paths are ours, but encoded all the same: only their plain characters
// pass as they are.
std::string encode_path(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A URL whose host is an IP address (or "localhost") must name a public one.
void check_literal_host(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(boost::core::string_view(url.data(), url.size()));
  if (!parsed) throw core::WebhookTargetRefused("The address is not a valid absolute URL");
  std::string host = util::utf8::ascii_lower(std::string(parsed->encoded_host()));
  // An IPv6 host stands in brackets in a URL, but inet_pton expects it without them.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Sixteen bytes, enough for either address family; only inet_pton's return value is used.
  in6_addr probe{};
  const bool literal = inet_pton(AF_INET, host.c_str(), &probe) == 1 || inet_pton(AF_INET6, host.c_str(), &probe) == 1;
  // Any other host name passes, because nothing is resolved here.
  if (host == "localhost" || host.ends_with(".localhost") || (literal && core::is_non_public_address(host))) {
    throw core::WebhookTargetRefused("The address must not point to a local, private or link-local address");
  }
}

// The commit id becomes a folder name in the cache, so only letters and digits are let through: a
// "/" or ".." from the hub could lead out of the snapshots folder.
bool plain_commit(const std::string& id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Capital letters are refused, so the caller lower-cases the text first.
bool lower_hex_sha256(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Compares the path exactly, case included, and returns the first match. The pointer is into files
// and holds only while that vector is unchanged and alive.
const HubFile* HubListing::find(std::string_view path) const {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// origin_ is computed from base_url_, so base_url_ must stay declared before it in the class:
// members are initialised in declaration order.
ModelHub::ModelHub(std::string base_url, Clock::time_point deadline, std::chrono::milliseconds idle_limit)
    : base_url_(std::move(base_url)), origin_(origin_of(base_url_)), deadline_(deadline), idle_limit_(idle_limit) {}

void ModelHub::get(const std::string& first_url, const std::string& what,
                   const std::function<bool(std::string_view)>& on_data) const {
  std::string url = first_url;
  // Each pass makes one request, and a redirect sets url for the next pass. Only the body of a 200
  // answer reaches on_data, because the head callback ends the others before their body.
  for (int hop = 0;; ++hop) {
    net::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "quorvalen-server"}};
    // Worked out anew on each hop, so redirects do not extend the deadline. With 100 s left a
    // connection attempt gets 15 s; with 4 s left it gets 4 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) throw ModelHubError("The model hub took longer than the download time limit for " + what);
    request.timeout = left;
    request.connect_timeout = std::min<std::chrono::milliseconds>(left, std::chrono::seconds(15));
    const std::string scheme = net::url_scheme(url);
    // Compared on every hop, so a second redirect from one outside host to another is checked
    // again.
    if (origin_of(url) != origin_) {
      // Not the hub itself: only a public address, as a hub's content host always has.
      try {
        if (net::configured_proxy(scheme)) {
          // The proxy resolves the name and connects (this machine may resolve nothing itself):
          // only an address written into the URL can be judged here.
          check_literal_host(url);
        } else {
          // Connecting to the very address that was checked matters because a second lookup of the
          // name could give a different one.
          request.pinned_address = core::check_outgoing_target(url, "The address", false).address;
        }
      } catch (const core::WebhookTargetRefused& e) {
        throw ModelHubError("The model hub sent the download of " + what + " elsewhere, and that is refused: " + e.what() +
                            " (" + origin_of(url) + ")");
      }
    }

    // Idle limit: the cancel predicate is asked at least every 50 ms while nothing arrives.
    auto last_activity = Clock::now();
    // Lets the catch block tell an idle cancel from other failures.
    bool idle = false;
    request.cancelled = [&] {
      if (Clock::now() - last_activity <= idle_limit_) return false;
      idle = true;
      return true;
    };
    long status = 0;
    std::optional<std::string> location;
    bool stopped_by_caller = false;
    try {
      net::http_stream(
          request,
          [&](const net::HttpResponse& head) {
            last_activity = Clock::now();
            status = head.status;
            // These are the redirects that carry a new address; another 3xx status such as 304
            // ends as an error below.
            if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
              location = head.header("location");
              return false;
            }
            return status == 200;
          },
          [&](std::string_view chunk) {
            last_activity = Clock::now();
            if (on_data(chunk)) return true;
            stopped_by_caller = true;
            return false;
          });
    } catch (const net::HttpClientError& e) {
      // The order of these tests matters: a stop by the caller or by the idle limit can also come
      // with status 200 and would otherwise be reported as a broken-off download. A status of 0
      // means that no response head arrived.
      if (stopped_by_caller) throw ModelHubError("The download of " + what + " was stopped");
      if (idle) {
        throw ModelHubError("The model hub sent nothing for " + std::to_string(idle_limit_.count() / 1000) +
                            " s while answering " + what);
      }
      if (e.timed_out()) throw ModelHubError("The model hub took longer than the download time limit for " + what);
      if (status == 0) throw ModelHubError("The model hub could not be reached for " + what + ": " + e.what());
      if (status == 200) throw ModelHubError("The download of " + what + " broke off: " + e.what());
      // The head callback stopped it: a redirect or an error status, read below.
    }
    if (status == 200) return;
    // A redirect status without a Location header skips this block and is reported by its number
    // at the end.
    if (location) {
      // hop counts from 0, so five redirects are followed and the sixth, met at hop 5, throws; one
      // call makes at most six requests.
      if (hop + 1 > MAX_REDIRECTS) throw ModelHubError("The model hub redirected " + what + " too many times");
      auto next = redirect_target(url, util::utf8::strip(*location));
      if (!next) throw ModelHubError("The model hub redirected " + what + " to an address that is not a URL");
      // Checked after resolving, since a relative Location takes its scheme from the URL that
      // answered.
      const std::string next_scheme = net::url_scheme(*next);
      if (next_scheme != "http" && next_scheme != "https") {
        throw ModelHubError("The model hub redirected " + what + " to a " +
                            (next_scheme.empty() ? std::string("non-web") : next_scheme) + " address, which is refused");
      }
      url = *next;
      continue;
    }
    if (status == 401 || status == 403 || status == 404) {
      throw ModelHubError("The model hub answered " + std::to_string(status) + " for " + what +
                          " (a repository or file that is missing, private or gated)");
    }
    throw ModelHubError("The model hub answered " + std::to_string(status) + " for " + what);
  }
}

HubListing ModelHub::listing(const std::string& repo, const std::string& revision) const {
  const std::string what = "the file list of " + repo;
  std::string body;
  bool too_large = false;
  try {
    get(base_url_ + "/api/models/" + encode_path(repo) + "/revision/" + encode_path(revision) + "?blobs=true", what,
        [&](std::string_view chunk) {
          // Tested before appending, so body does not grow past the cap.
          if (body.size() + chunk.size() > MAX_LISTING_BYTES) {
            too_large = true;
            return false;
          }
          body.append(chunk);
          return true;
        });
  } catch (const ModelHubError&) {
    // get reports only that the transfer was stopped; the flag gives the caller the real cause.
    if (too_large) throw ModelHubError("The model hub answered more than a file list for " + repo);
    throw;
  }
  auto garbage = [&](const std::string& detail) {
    return ModelHubError("The model hub answered something that is not the file list of " + repo + " (" + detail + ")");
  };
  // With exceptions off, bad JSON comes back as a discarded value, which the next line turns into
  // a ModelHubError.
  HubJson data = HubJson::parse(body, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) throw garbage("not JSON");
  if (!data.is_object()) throw garbage("not a JSON object");
  HubListing listing;
  const auto sha = data.find("sha");
  if (sha == data.end() || !sha->is_string() || !plain_commit(sha->get<std::string>())) throw garbage("no commit id");
  listing.commit = sha->get<std::string>();
  const auto siblings = data.find("siblings");
  if (siblings == data.end() || !siblings->is_array()) throw garbage("no file list");
  for (const auto& entry : *siblings) {
    // An entry without a usable name is skipped rather than failing the whole listing; if it was a
    // file the caller needs, find then returns null for it.
    if (!entry.is_object() || !entry.contains("rfilename") || !entry["rfilename"].is_string()) continue;
    HubFile file;
    file.path = entry["rfilename"].get<std::string>();
    // A negative or fractional size is ignored and leaves the size unset.
    if (entry.contains("size") && entry["size"].is_number_unsigned()) file.size = entry["size"].get<std::uint64_t>();
    if (entry.contains("lfs") && entry["lfs"].is_object()) {
      const HubJson& lfs = entry["lfs"];
      // The size in the LFS record replaces the one on the entry itself.
      if (lfs.contains("size") && lfs["size"].is_number_unsigned()) file.size = lfs["size"].get<std::uint64_t>();
      // "sha256" is preferred, and "oid" is read only when the former is absent or not a string. A
      // malformed hash fails the listing, because dropping it would silently skip the check after
      // the download.
      for (const char* key : {"sha256", "oid"}) {
        if (lfs.contains(key) && lfs[key].is_string()) {
          const std::string hash = util::utf8::ascii_lower(lfs[key].get<std::string>());
          if (!lower_hex_sha256(hash)) throw garbage("a malformed SHA-256 for " + file.path);
          file.sha256 = hash;
          break;
        }
      }
    }
    listing.files.push_back(std::move(file));
  }
  return listing;
}

// Leaves size and hash checks to the caller. Chunks already handed over are not taken back when
// the transfer fails later, so the caller must discard them.
void ModelHub::fetch(const std::string& repo, const std::string& commit, const std::string& path,
                     const std::function<bool(std::string_view)>& on_data) const {
  get(base_url_ + "/" + encode_path(repo) + "/resolve/" + encode_path(commit) + "/" + encode_path(path),
      path + " of " + repo, on_data);
}

}  // namespace qv::embeddings
