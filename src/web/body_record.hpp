#pragma once
// A request body read as a typed record; its validation errors are answered as the body's (422,
// each location under "body").
#include "records/record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::web {

template <class T>
T body_record_of(const Json& body) {
  try {
    return records::parse<T>(body);
  } catch (const records::ValidationError& e) {
    raise_validation(e, "body");
  }
}

template <class T>
T body_record(const Request& request) {
  return body_record_of<T>(request.json_body());
}

// For records whose fields may all be left out: a request sent with no body reads as {}.
template <class T>
T body_record_or_empty(const Request& request) {
  Json body = request.json_body();
  if (body.is_null()) body = Json::object();
  return body_record_of<T>(body);
}

}  // namespace qv::web
