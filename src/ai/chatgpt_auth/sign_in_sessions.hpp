#pragma once
// The ChatGPT sign-ins in progress, in process memory: session id (a random UUID) to the PKCE
// verifier, the state and the loopback listener. A session leaves the table when its code is
// exchanged (successfully or not) or when it expires; its listener is closed then.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ai/chatgpt_auth/oauth_callback_server.hpp"

namespace qv::ai::chatgpt_auth {

struct SignInSession {
  std::string verifier;
  std::string state;
  std::unique_ptr<OAuthCallbackServer> listener;  // null when it never started
  std::chrono::steady_clock::time_point expires;
};

class SignInSessions {
 public:
  enum class Found { yes, missing, expired };
  struct Peek {
    Found found = Found::missing;
    std::string state;
    std::optional<std::string> code;  // what the listener captured
  };

  // Stores the session under a new id and returns the id.
  std::string add(SignInSession session);
  // What the table knows of `id`; an expired session is removed (and its listener closed).
  Peek peek(const std::string& id);
  // Removes and returns the session; none when another request took it first.
  std::optional<SignInSession> take(const std::string& id);

 private:
  void drop_expired_locked(std::chrono::steady_clock::time_point now);
  std::mutex mutex_;
  std::map<std::string, SignInSession> sessions_;
};

// The one table of the process.
SignInSessions& sign_in_sessions();

}  // namespace qv::ai::chatgpt_auth
