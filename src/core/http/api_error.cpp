/*
 * Turns a caught failure into a status and a text. The exception_ptr overload unwraps its pointer
 * and hands the result to the reference overload, which tells HTTP errors from others by their
 * dynamic type.
 */
#include "core/http/api_error.hpp"

#include "json/writers.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"

namespace qv::core {

std::string http_detail_text(const Json& detail) {
  if (detail.is_string()) return detail.get<std::string>();
  return json::dumps_compact(detail, /*ensure_ascii=*/false);
}

APIErrorModel APIErrorModel::from_exception(const std::exception& e) {
  if (const auto* http = dynamic_cast<const web::HttpError*>(&e))
    return APIErrorModel{http->status, http_detail_text(http->detail)};
  return APIErrorModel{500, e.what()};
}

APIErrorModel APIErrorModel::from_exception(const std::exception_ptr& e) {
  try {
    // Rethrowing a null pointer is undefined, so an empty one skips to the fallback at the end.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& error) {
    return from_exception(error);
  } catch (...) {
  }
  return APIErrorModel{500, "Unknown error"};
}

void APIErrorModel::describe(records::Describe<APIErrorModel>& d) {
  d.name("APIErrorModel");
  d.field("status_code", &APIErrorModel::status_code);
  d.field("detail", &APIErrorModel::detail);
}

}  // namespace qv::core
