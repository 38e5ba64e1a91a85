#pragma once
// A request body read as a typed record; its validation errors are answered as the body's (422,
// each location under "body").
#include "records/record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::web {

template <class T>
T body_record(const Request& request) {
  try {
    return records::parse<T>(request.json_body());
  } catch (const records::ValidationError& e) {
    raise_validation(e, "body");
  }
}

}  // namespace qv::web
