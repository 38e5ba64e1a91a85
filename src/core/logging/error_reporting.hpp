#pragma once
// Optional error reporting to a Sentry-compatible service.
//
// Off unless SENTRY_DSN is set and non-empty; a DSN that cannot be parsed also leaves it off,
// silently. Reports are sent from one background thread, so the caller never waits on the
// network; a report that cannot be delivered is dropped. The DSN's key is never logged.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core {

// <scheme>://<public_key>[:<secret>]@<host>[:<port>]/[<path>/]<project_id>
struct SentryDsn {
  std::string scheme;      // "http" or "https"
  std::string public_key;
  std::string host;        // host[:port]
  std::string path;        // prefix before the project id, "" or "/a/b"
  std::string project_id;  // decimal digits
  // <scheme>://<host><path>/api/<project_id>/envelope/
  std::string envelope_url() const;
};

std::optional<SentryDsn> parse_sentry_dsn(std::string_view dsn);

struct ErrorReportingConfig {
  SentryDsn dsn;
  double traces_sample_rate = 1.0;  // SENTRY_TRACES_SAMPLE_RATE; 1.0 when unset or not a number
  bool send_default_pii = false;    // SENTRY_SEND_DEFAULT_PII == "true" in any case
};

// A decimal number as a float() conversion reads it (blanks around allowed); 1.0 otherwise.
double parse_traces_sample_rate(const std::optional<std::string>& text);

// Reads the settings and turns reporting on or off; returns whether it is on. Never throws.
bool init_error_reporting();
bool is_error_reporting_enabled();
std::optional<ErrorReportingConfig> error_reporting_config();

// Queues one error event: exception type and message, and an optional context (for example the
// request's method and path) sent as the event's transaction. No-op while reporting is off.
void capture_exception(const std::exception& error, std::string_view context = {});
void capture_error(std::string_view type, std::string_view message, std::string_view context = {});

// Adds a step to the trail sent with the next events (the latest 100 are kept). No-op while
// reporting is off.
void add_breadcrumb(std::string_view category, std::string_view message, std::string_view level,
                    const Json& data);

// Waits until every queued event has been sent (or dropped); false on time-out.
bool flush_error_reporting(std::chrono::milliseconds timeout);

}  // namespace qv::core
