/*
 * Turns a caught failure into one HTTP error by rethrowing it and catching by type. The pointer is
 * rethrown first to let a cancellation through, then to log the failure, then to map it.
 * Authentication failures of most kinds leave through the re-sign-in error when Codex is the
 * selected provider.
 */
#include "ai/calls/llm_error_map.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "ai/calls/image_errors.hpp"
#include "ai/calls/provider_api_errors.hpp"
#include "ai/calls/safe_error_text.hpp"
#include "ai/config/chatgpt_auth_error.hpp"
#include "ai/config/provider_config.hpp"
#include "core/logging/secret_masking.hpp"
#include "core/streams/sse_stream.hpp"
#include "llm/llm_error.hpp"

namespace qv::ai::calls {
namespace {

// Reading the provider setting can itself throw. Answering false then keeps a configuration error
// from replacing the failure that is being mapped.
bool under_codex() {
  try {
    return config::get_llm_provider() == core::settings::LLMProvider::CODEX;
  } catch (...) {
    return false;
  }
}

// An absent status equals neither number, so it does not count as an authentication failure.
bool is_auth_status(std::optional<int> status) { return status == 401 || status == 403; }

// No stack trace exists to print in C++; the failure's kind and text stand in for it so the
// server log still shows what went wrong before it was turned into a safe sentence. The text is
// masked: an error made outside the model client may still quote a key.
void log_failure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const web::HttpError& e) {
    std::cerr << "LLM call failed: HTTP " << e.status << ": " << core::mask_secrets(e.what()) << '\n';
  } catch (const llm::LlmError& e) {
    std::cerr << "LLM call failed: LlmError " << e.status_code() << ": " << e.message() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "LLM call failed: " << core::mask_secrets(e.what()) << '\n';
  } catch (...) {
    std::cerr << "LLM call failed: unknown error\n";
  }
}

}  // namespace

web::HttpError codex_reauth_error(std::string_view message) {
  std::string text(message);
  if (text.empty()) text = std::string(config::CHATGPT_SESSION_EXPIRED_MESSAGE);
  // The whole text is searched, not just its start, so a message that was wrapped in other words
  // after getting the prefix does not get it twice.
  if (text.find(config::CHATGPT_AUTH_REQUIRED_PREFIX) == std::string::npos)
    text = std::string(config::CHATGPT_AUTH_REQUIRED_PREFIX) + " " + text;
  return web::HttpError(401, text, {{std::string(config::CHATGPT_AUTH_ACTION_HEADER), std::string(config::CHATGPT_AUTH_ACTION)}});
}

web::HttpError handle_llm_client_exceptions(std::exception_ptr error) {
  // This pass comes before logging so that a departed client leaves no failure line in the log.
  // Other failures are dropped here and rethrown from the same pointer below.
  try {
    std::rethrow_exception(error);
  } catch (const core::SseCancelled&) {
    // A departed client is no provider failure: the cancellation keeps unwinding.
    throw;
  } catch (...) {
  }
  log_failure(error);
  try {
    // The specific handlers must stay ahead of std::exception: OpenAiApiError and GoogleApiError
    // derive from it and would otherwise lose their status and code.
    std::rethrow_exception(error);
  } catch (const web::HttpError& e) {
    if (is_auth_status(e.status) && under_codex())
      return codex_reauth_error(core::mask_secrets(e.detail.is_string() ? e.detail.get<std::string>() : error_value_text(e.detail)));
    // The copy is a plain HttpError, so what a derived class adds, such as provider_code, is not
    // carried on. Masking the copy leaves the caught exception as it was.
    web::HttpError passed = e;
    if (passed.detail.is_string()) passed.detail = core::mask_secrets(passed.detail.get<std::string>());
    return passed;
  } catch (const llm::LlmError& e) {
    if (is_auth_status(e.status_code()) && under_codex()) return codex_reauth_error(e.message());
    return web::HttpError(e.status_code(), safe_llm_provider_error_detail(e.status_code(), e.message()));
  } catch (const OpenAiApiError& e) {
    // A call that failed without a status is answered as 500, which also keeps it away from the
    // re-sign-in error.
    const int status = e.status_code().value_or(500);
    std::string detail = openai_error_detail(e, "API request");
    if (is_auth_status(status) && under_codex()) return codex_reauth_error(detail);
    return web::HttpError(status, std::move(detail));
  } catch (const GoogleApiError& e) {
    // The answer is 500 whatever code Google gave. The code only shapes the detail, so a 403 from
    // Google does not ask a ChatGPT user to sign in again.
    return web::HttpError(500, safe_llm_provider_error_detail(e.code().value_or(500), "Google API error: " + e.message()));
  } catch (const std::exception& e) {
    return web::HttpError(500, safe_llm_provider_error_detail(std::nullopt, std::string("LLM API error: ") + e.what()));
  } catch (...) {
    return web::HttpError(500, safe_llm_provider_error_detail(std::nullopt, "LLM API error: unknown error"));
  }
}

}  // namespace qv::ai::calls
