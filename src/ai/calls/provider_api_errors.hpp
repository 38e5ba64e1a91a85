#pragma once
// Failures of the provider-specific HTTP calls made outside the model client (OpenAI image
// generation, Google's image and embedding calls). Their code throws these so the error map and
// the image-error functions can tell a provider's refusal from a fault of our own.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/logging/secret_masking.hpp"
#include "json/json_fwd.hpp"

namespace qv::ai::calls {

// An answer of the OpenAI API that is not a success, or a call to it that failed.
class OpenAiApiError : public std::runtime_error {
 public:
  // The message is masked (core/logging/secret_masking.hpp): it goes on to the user and the log.
  OpenAiApiError(std::optional<int> status_code, const std::string& message, Json body = nullptr)
      : std::runtime_error(core::mask_secrets(message)), status_code_(status_code), message_(what()), body_(std::move(body)) {}
  std::optional<int> status_code() const { return status_code_; }
  const std::string& message() const { return message_; }
  // The parsed error body ({"error": {"message", "type", "code"}}), or null.
  const Json& body() const { return body_; }

 private:
  std::optional<int> status_code_;
  std::string message_;
  Json body_;
};

// The `code` of the body's "error" object, else of the body itself, as text when not empty.
std::optional<std::string> openai_error_code(const OpenAiApiError& error);
// The same under "type".
std::optional<std::string> openai_error_type(const OpenAiApiError& error);

// A failure of a Google Gen AI call.
class GoogleApiError : public std::runtime_error {
 public:
  GoogleApiError(std::optional<int> code, const std::string& message)
      : std::runtime_error(core::mask_secrets(message)), code_(code), message_(what()) {}
  std::optional<int> code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::optional<int> code_;
  std::string message_;
};

}  // namespace qv::ai::calls
