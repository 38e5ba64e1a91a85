#pragma once
// The error record that failed background jobs, streams and webhooks carry.
#include <exception>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::records {
template <class T>
class Describe;
}

namespace qv::core {

struct APIErrorModel {
  int status_code = 500;
  std::string detail;

  // An HTTP error gives its status and its detail as text; anything else gives 500 and the
  // failure's message.
  static APIErrorModel from_exception(const std::exception& e);
  // The same for a caught failure of any type (one that is no std::exception gives 500 and
  // "Unknown error").
  static APIErrorModel from_exception(const std::exception_ptr& e);

  static void describe(records::Describe<APIErrorModel>& d);
};

// The text form of an HTTP error's detail: a text stays as it is; any other value (the
// community errors carry an object with code, message and retryable) becomes its compact JSON
// text, non-ASCII kept.
std::string http_detail_text(const Json& detail);

}  // namespace qv::core
