#pragma once
// Every failure of a model call becomes one HTTP error with a safe detail. The error is returned,
// not raised: request handlers raise it, stream writers turn it into their error event.
#include <exception>
#include <string_view>

#include "web/http_error.hpp"

namespace qv::ai::calls {

// `error` is the failure being handled (std::current_exception() in a catch block). Under the
// ChatGPT provider a 401 or 403 becomes the re-sign-in error. core::SseCancelled (the client
// has gone) is raised again rather than mapped.
web::HttpError handle_llm_client_exceptions(std::exception_ptr error);

// 401 "CHATGPT_AUTH_REQUIRED: <message>" with the re-sign-in header; an empty message becomes the
// session-expired sentence, and a message that already holds the prefix is kept as it is.
web::HttpError codex_reauth_error(std::string_view message);

}  // namespace qv::ai::calls
