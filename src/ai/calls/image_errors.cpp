/*
 * Sorts image generation failures, held as exception pointers, by rethrowing them and catching by
 * type. The warning takes its code from the original failure and its status and detail from the
 * normalised one, so both outputs word a failure the same way.
 */
#include "ai/calls/image_errors.hpp"

#include "ai/calls/safe_error_text.hpp"

namespace qv::ai::calls {
namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::string openai_error_detail(const OpenAiApiError& error, std::string_view operation) {
  // The whole parsed body goes in when there is one; the error's message serves only when it is
  // null.
  const Json message = !error.body().is_null() ? error.body() : Json(error.message());
  return safe_provider_error_detail("OpenAI", operation, error.status_code(), optional_text(openai_error_code(error)),
                                    optional_text(openai_error_type(error)), message);
}

std::exception_ptr normalize_image_generation_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const web::HttpError&) {
    // Returning the same pointer keeps the derived type and its provider_code, which a copy made
    // from the base reference would lose.
    return error;
  } catch (const OpenAiApiError& e) {
    return std::make_exception_ptr(ImageGenerationHTTPException(
        e.status_code().value_or(500), openai_error_detail(e, "image generation"), openai_error_code(e)));
  } catch (...) {
    return std::make_exception_ptr(ImageGenerationHTTPException(500, std::string(IMAGE_GENERATION_FAILED_MESSAGE)));
  }
}

Json image_generation_warning(std::exception_ptr error) {
  // Stays null for failures other than the two types below.
  Json code = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const OpenAiApiError& e) {
    code = optional_text(openai_error_code(e));
  } catch (const ImageGenerationHTTPException& e) {
    code = optional_text(e.provider_code);
  } catch (...) {
  }
  Json warning = Json::object();
  // Normalising gives an HttpError or its subclass in each branch, so one handler is enough here.
  try {
    std::rethrow_exception(normalize_image_generation_error(error));
  } catch (const web::HttpError& e) {
    warning["status_code"] = e.status;
    warning["detail"] = e.detail.is_string() ? e.detail : Json(error_value_text(e.detail));
  }
  warning["code"] = code;
  return warning;
}

}  // namespace qv::ai::calls
