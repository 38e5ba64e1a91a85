/*
 * Keeps the open sign-ins in one table under a mutex. A session enters through add, is looked at
 * with peek and leaves through take or by expiring; each session owns its listener, so dropping it
 * also closes the port.
 */
#include "ai/chatgpt_auth/sign_in_sessions.hpp"

#include <vector>

#include "core/ids/uuid_text.hpp"

namespace qv::ai::chatgpt_auth {

std::string SignInSessions::add(SignInSession session) {
  std::string id = core::new_uuid();
  std::lock_guard lock(mutex_);
  drop_expired_locked(std::chrono::steady_clock::now());
  sessions_.emplace(id, std::move(session));
  return id;
}

SignInSessions::Peek SignInSessions::peek(const std::string& id) {
  std::vector<SignInSession> closing;  // listeners are closed outside the lock
  Peek peek;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    auto it = sessions_.find(id);
    if (it != sessions_.end() && it->second.expires <= now) {
      // Moved out before the erase, because the listener's destructor joins a thread; it runs when
      // closing is destroyed, after the lock is released.
      closing.push_back(std::move(it->second));
      sessions_.erase(it);
      peek.found = Found::expired;
    } else if (it != sessions_.end()) {
      peek.found = Found::yes;
      peek.state = it->second.state;
      if (it->second.listener) peek.code = it->second.listener->get_code_nowait();
    }
  }
  return peek;
}

// Does not check the expiry, so callers peek first. Finding and erasing under one lock gives the
// session to a single caller.
std::optional<SignInSession> SignInSessions::take(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  SignInSession session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

void SignInSessions::drop_expired_locked(std::chrono::steady_clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.expires <= now) it = sessions_.erase(it);
    else ++it;
  }
}

SignInSessions& sign_in_sessions() {
  static SignInSessions table;
  return table;
}

}  // namespace qv::ai::chatgpt_auth
