#pragma once
// Image generation failures as the image service reports them: an HTTP error with a safe detail
// and the provider's code, and the warning object collected when a slide falls back to the
// placeholder image.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/calls/provider_api_errors.hpp"
#include "json/json_fwd.hpp"
#include "web/http_error.hpp"

namespace qv::ai::calls {

inline constexpr std::string_view IMAGE_GENERATION_FAILED_MESSAGE =
    "Image generation failed. Please try again or use a different prompt.";

class ImageGenerationHTTPException : public web::HttpError {
 public:
  ImageGenerationHTTPException(int status_code, std::string detail, std::optional<std::string> provider_code = std::nullopt)
      : web::HttpError(status_code, std::move(detail)), provider_code(std::move(provider_code)) {}
  std::optional<std::string> provider_code;
};

// safe_provider_error_detail("OpenAI", operation, ...) of the error's status, code, type and
// body (else its message).
std::string openai_error_detail(const OpenAiApiError& error, std::string_view operation);

// An HTTP error stays as it is (an ImageGenerationHTTPException keeps its provider code); an
// OpenAI failure gets its safe detail; anything else becomes 500 with the generic sentence.
// The result is what the image service raises.
std::exception_ptr normalize_image_generation_error(std::exception_ptr error);

// {"status_code", "detail", "code"}; "code" is null when there is none.
Json image_generation_warning(std::exception_ptr error);

}  // namespace qv::ai::calls
