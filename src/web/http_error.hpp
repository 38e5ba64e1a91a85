#pragma once
// Errors that handlers and middlewares throw to answer a request with an error status.
// HttpError becomes {"detail": detail} with its extra headers; RequestValidationError becomes
// 422 {"detail": [...]} (the records' error-list form, locations already prefixed).
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::records {
class ValidationError;
}

namespace qv::web {

using Json = nlohmann::ordered_json;

struct HttpError : std::exception {
  int status = 500;
  Json detail;
  std::vector<std::pair<std::string, std::string>> headers;

  HttpError(int status_code, Json detail_value,
            std::vector<std::pair<std::string, std::string>> extra_headers = {});
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// Mixed into an exception whose cause passes by itself (a lock that another request holds): the
// same request can succeed a moment later. Wherever it is thrown from, it is answered 503 with
// Retry-After and this detail, not as a fault of the server.
class TemporaryFailure {
 public:
  virtual ~TemporaryFailure() = default;
  virtual int retry_after_seconds() const noexcept = 0;
  // For the caller: says what is busy, without paths or other details of the machine.
  virtual std::string public_detail() const = 0;
};

// The standard reason phrase of a status ("Not Found"); "" when unknown.
std::string_view reason_phrase(int status) noexcept;
// HttpError whose detail is the reason phrase of the status, as for 404 "Not Found".
HttpError http_error(int status);

struct RequestValidationError;
// The 422 answer for a required field that the request lacks: `location` "body" (a form field
// or file) or "query" (a query parameter).
RequestValidationError missing_request_field(std::string_view location, std::string_view name);
RequestValidationError missing_body_field(std::string_view name);

struct RequestValidationError : std::exception {
  Json detail;  // list of error entries
  explicit RequestValidationError(Json detail_list) : detail(std::move(detail_list)) {}
  const char* what() const noexcept override { return "request validation failed"; }
};

// Re-throws a records validation error with each location prefixed by the request part it came
// from ("body", "query", "path", "header", "cookie"). A ValidationError thrown as such from a
// handler is answered as if it came from "body".
[[noreturn]] void raise_validation(const records::ValidationError& error, std::string_view part);

}  // namespace qv::web
