#pragma once
// The one error of the model client. Every adapter turns provider answers that are not a
// success, and transfers that fail, into this type so callers map a single kind of failure.
#include <stdexcept>
#include <string>
#include <utility>

#include "core/logging/secret_masking.hpp"

namespace qv::llm {

// The message is masked when the error is made: providers may quote the key or token they
// were sent, and the message goes on to the user and the log.
class LlmError : public std::runtime_error {
 public:
  LlmError(int status_code, const std::string& message) : LlmError(status_code, core::mask_secrets(message), 0) {}
  // The provider's HTTP status; 502 when the provider could not be reached or answered
  // something unreadable, 504 when it did not answer in time, 400 when the request holds
  // something the provider's protocol cannot carry.
  int status_code() const noexcept { return status_code_; }
  const std::string& message() const noexcept { return message_; }

 private:
  LlmError(int status_code, std::string masked, int)
      : std::runtime_error(masked), status_code_(status_code), message_(std::move(masked)) {}
  int status_code_;
  std::string message_;
};

}  // namespace qv::llm
