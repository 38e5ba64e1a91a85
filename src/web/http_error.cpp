/*
 * Builds the exceptions that carry an error answer, and the texts inside them. http_error takes
 * its detail from reason_phrase, while the validation helpers produce lists of entries that name
 * the place of each problem. raise_validation throws by itself; http_error and the missing-field
 * helpers return the exception, so the caller has to throw it.
 */
#include "web/http_error.hpp"

#include "records/errors.hpp"

namespace qv::web {

HttpError::HttpError(int status_code, Json detail_value,
                     std::vector<std::pair<std::string, std::string>> extra_headers)
    : status(status_code), detail(std::move(detail_value)), headers(std::move(extra_headers)) {
  // Uses the members, since the parameters have been moved from by now. A string detail is shown
  // without JSON quotes, as in "HTTP 404: Not Found"; other values are dumped as JSON.
  what_ = "HTTP " + std::to_string(status) + ": " +
          (detail.is_string() ? detail.get<std::string>() : detail.dump());
}

// The views point at string literals, so they stay valid for the whole run of the program.
std::string_view reason_phrase(int status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// A status that reason_phrase does not list gives an HttpError whose detail is an empty string.
HttpError http_error(int status) { return HttpError(status, std::string(reason_phrase(status))); }

void raise_validation(const records::ValidationError& error, std::string_view part) {
  // The part is passed as a one-element array, the prefix for the locations inside the error's
  // entries.
  throw RequestValidationError(error.detail(Json::array({std::string(part)})));
}

// For ("query", "page") the detail is a single entry with loc ["query","page"] and a null input,
// as there is no received value to show.
RequestValidationError missing_request_field(std::string_view location, std::string_view name) {
  return RequestValidationError(Json::array(
      {Json{{"type", "missing"}, {"loc", Json::array({location, name})}, {"msg", "Field required"}, {"input", nullptr}}}));
}

RequestValidationError missing_body_field(std::string_view name) { return missing_request_field("body", name); }

}  // namespace qv::web
