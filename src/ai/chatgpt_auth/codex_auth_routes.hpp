#pragma once
// The routes of the ChatGPT sign-in under /api/v1/ppt/codex/auth: initiate, poll a sign-in
// (status/{session_id}), exchange a pasted code, refresh, the stored status, and sign-out. The
// request gate lets only an administrator's browser session reach them.
#include <chrono>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace qv::ai::chatgpt_auth {

struct InitiateResponse {
  std::string session_id;
  std::string url;
  std::string instructions;
  static void describe(records::Describe<InitiateResponse>& d);
};

struct StatusResponse {
  std::string status;
  std::optional<std::string> account_id;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<bool> is_pro;
  std::optional<std::string> detail;
  static void describe(records::Describe<StatusResponse>& d);
};

struct ExchangeRequest {
  std::string session_id;
  std::string code;  // the pasted redirect URL or code
  static void describe(records::Describe<ExchangeRequest>& d);
};

struct ExchangeResponse {
  std::optional<std::string> account_id;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<bool> is_pro;
  static void describe(records::Describe<ExchangeResponse>& d);
};

struct RefreshResponse {
  std::optional<std::string> account_id;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<bool> is_pro;
  std::string detail;
  static void describe(records::Describe<RefreshResponse>& d);
};

// How long a sign-in may take before its session expires and its listener gives the port
// back: CODEX_OAUTH_TIMEOUT_SECONDS, default 600.
std::chrono::milliseconds sign_in_lifetime();

// Adds the six routes to CODEX_AUTH_ROUTER() (once, however often it is called).
void register_codex_auth_routes();

}  // namespace qv::ai::chatgpt_auth
