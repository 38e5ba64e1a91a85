/*
 * Collects errors and breadcrumbs and posts them to a Sentry server from a background thread. One
 * process-wide reporter holds the settings, the trail and a bounded queue, all under one mutex. A
 * captured error is turned into a complete request under that lock, then a worker thread, started
 * by the first event, posts it with the lock released. Until initialisation finds a usable DSN,
 * errors and breadcrumbs are dropped. Capturing and recording swallow exceptions, so the code that
 * reports a failure is not disturbed by it.
 */
#include "core/logging/error_reporting.hpp"

#include <cxxabi.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/logging/logging.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/ids/uuid_hex.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"

namespace qv::core {
namespace {

constexpr long kConnectTimeoutMs = 2000;
constexpr long kTotalTimeoutMs = 5000;
constexpr size_t kMaxBreadcrumbs = 100;  // the trail sent with an event keeps the latest ones
constexpr size_t kMaxQueuedEvents = 64;  // beyond this a burst of errors is dropped, not queued

// Empty text is refused, so a missing project id or an empty port fails here.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string iso_utc_now() {
  using namespace std::chrono;
  // Seconds and milliseconds come from one clock reading, so they cannot disagree across a second
  // boundary; 7 ms is written as .007Z.
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
  return text;
}

std::string demangled_type_name(const std::exception& error) {
  // For a reference to a polymorphic class typeid gives the dynamic type, so the report names the
  // derived exception, not std::exception.
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// One POST of an envelope through the shared client (proxies from the settings, time-outs set).
bool post_envelope(const std::string& url, const std::string& auth, const std::string& body,
                   std::string& error) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", auth}};
  request.body = body;
  request.connect_timeout = std::chrono::milliseconds(kConnectTimeoutMs);
  request.timeout = std::chrono::milliseconds(kTotalTimeoutMs);
  try {
    const auto response = net::http_request(request);
    if (response.status < 200 || response.status >= 300) {
      error = "status " + std::to_string(response.status);
      return false;
    }
    return true;
  } catch (const net::HttpClientError& e) {
    error = e.what();
    return false;
  }
}

// A request complete with address and key, so the worker needs no settings and a later configure
// does not change events already queued.
struct PendingEvent {
  std::string url;
  std::string auth;
  std::string body;
};

class Reporter {
 public:
  // Taking the logger here also makes the logging registry outlive this object at exit.
  Reporter() : logger_(get_logger("error_reporting")) {}

  // Events still queued are dropped, but a post in progress is waited for. The lock must be
  // released before the join, because the worker takes it again to finish.
  ~Reporter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  // Old breadcrumbs go with the old settings; an empty config turns reporting off.
  void configure(std::optional<ErrorReportingConfig> config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    breadcrumbs_.clear();
  }

  std::optional<ErrorReportingConfig> config() {
    std::lock_guard lock(mutex_);
    return config_;
  }

  void enqueue(std::string_view type, std::string_view message, std::string_view context) {
    std::lock_guard lock(mutex_);
    if (!config_ || stopping_ || queue_.size() >= kMaxQueuedEvents) return;
    queue_.push_back(build_event(*config_, type, message, context, breadcrumbs_));
    // The worker starts with the first event, so a process that reports nothing has no extra
    // thread. It blocks on the mutex until this call releases it.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    wake_.notify_one();
  }

  void add_breadcrumb(Json crumb) {
    std::lock_guard lock(mutex_);
    if (!config_) return;
    if (breadcrumbs_.size() >= kMaxBreadcrumbs) breadcrumbs_.pop_front();
    breadcrumbs_.push_back(std::move(crumb));
  }

  // Waits until the queue is empty and no post is running; false means the time ran out first.
  // With nothing pending it returns true at once.
  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return queue_.empty() && !sending_; });
  }

 private:
  // Called with the mutex held. The breadcrumbs are copied in, so ones added later do not reach
  // this event, and the trail stays for the next.
  static PendingEvent build_event(const ErrorReportingConfig& config, std::string_view type,
                                  std::string_view message, std::string_view context,
                                  const std::deque<Json>& breadcrumbs) {
    const std::string event_id = uuid4_hex();
    const std::string now = iso_utc_now();
    Json envelope_header = Json::object();
    envelope_header["event_id"] = event_id;
    envelope_header["sent_at"] = now;
    Json item_header = Json::object();
    item_header["type"] = "event";
    Json exception = Json::object();
    exception["type"] = std::string(type);
    exception["value"] = std::string(message);
    Json event = Json::object();
    event["event_id"] = event_id;
    event["timestamp"] = now;
    event["level"] = "error";
    event["platform"] = "native";
    event["logger"] = "quorvalen";
    if (!context.empty()) event["transaction"] = std::string(context);
    event["exception"] = Json::object({{"values", Json::array({exception})}});
    if (!breadcrumbs.empty()) {
      Json values = Json::array();
      for (const auto& crumb : breadcrumbs) values.push_back(crumb);
      event["breadcrumbs"] = Json::object({{"values", std::move(values)}});
    }
    event["sdk"] = Json::object({{"name", "quorvalen"}, {"version", "1.0"}});
    PendingEvent pending;
    pending.url = config.dsn.envelope_url();
    pending.auth = "Sentry sentry_version=7, sentry_key=" + config.dsn.public_key +
                   ", sentry_client=quorvalen/1.0";
    // The envelope format is line-based: its header, the item header and the event each take one
    // line, so the JSON is written compactly.
    pending.body = json::dumps_compact(envelope_header) + "\n" + json::dumps_compact(item_header) +
                   "\n" + json::dumps_compact(event) + "\n";
    return pending;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      PendingEvent event = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the removal, so flush cannot see an empty queue and take the
      // work as finished while the post still runs.
      sending_ = true;
      // The post can take seconds; callers that capture errors meanwhile must not wait for it.
      lock.unlock();
      std::string error;
      if (!post_envelope(event.url, event.auth, event.body, error)) {
        // The host is safe to name; the key travels only in the header.
        logger_->debug("error report not delivered: {}", error);
      }
      lock.lock();
      sending_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::shared_ptr<spdlog::logger> logger_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<ErrorReportingConfig> config_;
  std::deque<PendingEvent> queue_;
  std::deque<Json> breadcrumbs_;
  bool sending_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

Reporter& reporter() {
  static Reporter instance;
  return instance;
}

}  // namespace

std::string SentryDsn::envelope_url() const {
  return scheme + "://" + host + path + "/api/" + project_id + "/envelope/";
}

// Splits the text into scheme, key, host, path and project id, and refuses it whole when a
// required part is missing or malformed. The scheme is compared as written, so upper case is
// refused.
std::optional<SentryDsn> parse_sentry_dsn(std::string_view dsn) {
  SentryDsn out;
  const auto scheme_end = dsn.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  out.scheme = std::string(dsn.substr(0, scheme_end));
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  std::string_view rest = dsn.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  if (path_start == std::string_view::npos) return std::nullopt;
  const std::string_view authority = rest.substr(0, path_start);
  std::string_view path = rest.substr(path_start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userinfo = authority.substr(0, at);
  // With no colon, find gives npos and the whole user part is the key; with one, the text after it
  // is discarded.
  out.public_key = std::string(userinfo.substr(0, userinfo.find(':')));
  out.host = std::string(authority.substr(at + 1));
  if (out.public_key.empty() || out.host.empty()) return std::nullopt;
  // Key and host go unescaped into a header and a URL, so blanks, control characters and URL
  // separators are refused.
  for (const char c : out.public_key + out.host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' || c == '\x7f')
      return std::nullopt;
  // A bracketed IPv6 host contains colons of its own, so its port is not examined.
  if (const auto colon = out.host.rfind(':');
      colon != std::string::npos && out.host.find(']') == std::string::npos) {
    if (!all_digits(std::string_view(out.host).substr(colon + 1))) return std::nullopt;
  }
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  // The path starts with a slash, so one is always found. For /base/42 the id is 42 and the path
  // /base; for /42 the path is empty.
  const auto last_slash = path.rfind('/');
  out.project_id = std::string(path.substr(last_slash + 1));
  out.path = std::string(path.substr(0, last_slash));
  if (!all_digits(out.project_id)) return std::nullopt;
  return out;
}

double parse_traces_sample_rate(const std::optional<std::string>& text) {
  if (!text) return 1.0;
  std::string s = util::utf8::strip(*text);
  // from_chars takes no leading plus sign, so one is removed: +0.5 gives 0.5, while ++0.5 falls
  // back to 1.0.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty() || s[0] == '+') return 1.0;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be a number; 0.5x stops before the x and yields the default 1.0.
  if (ec != std::errc() || end != s.data() + s.size()) return 1.0;
  return value;
}

// A missing or unusable DSN configures the reporter with nothing, which turns off reporting that
// an earlier call had turned on.
bool init_error_reporting() {
  try {
    const auto dsn_text = settings::get_sentry_dsn_env();
    std::optional<ErrorReportingConfig> config;
    if (dsn_text && !dsn_text->empty()) {
      if (auto dsn = parse_sentry_dsn(*dsn_text)) {
        config.emplace();
        config->dsn = std::move(*dsn);
        config->traces_sample_rate =
            parse_traces_sample_rate(settings::get_sentry_traces_sample_rate_env());
        const auto pii = settings::get_sentry_send_default_pii_env();
        config->send_default_pii = pii && util::utf8::ascii_lower(*pii) == "true";
      }
    }
    const bool enabled = config.has_value();
    reporter().configure(std::move(config));
    return enabled;
  } catch (...) {
    return false;  // reporting must never stop start-up
  }
}

bool is_error_reporting_enabled() { return reporter().config().has_value(); }

std::optional<ErrorReportingConfig> error_reporting_config() { return reporter().config(); }

void add_breadcrumb(std::string_view category, std::string_view message, std::string_view level,
                    const Json& data) {
  try {
    Json crumb = Json::object();
    crumb["timestamp"] = iso_utc_now();
    crumb["category"] = std::string(category);
    crumb["message"] = std::string(message);
    crumb["level"] = std::string(level);
    if (data.is_object() && !data.empty()) crumb["data"] = data;
    reporter().add_breadcrumb(std::move(crumb));
  } catch (...) {
  }
}

void capture_error(std::string_view type, std::string_view message, std::string_view context) {
  try {
    reporter().enqueue(type, message, context);
  } catch (...) {
    // A report that cannot even be queued is dropped; the caller's own failure matters more.
  }
}

void capture_exception(const std::exception& error, std::string_view context) {
  try {
    // Building the type name can itself throw, before the guard inside capture_error applies,
    // hence the try here.
    capture_error(demangled_type_name(error), error.what(), context);
  } catch (...) {
  }
}

bool flush_error_reporting(std::chrono::milliseconds timeout) { return reporter().flush(timeout); }

}  // namespace qv::core
