#pragma once
// The owner context: whom the current request or background job works for.
//
// Two values per thread: the current owner id (a user id in hyphenated UUID form, or none) and
// whether that owner is an administrator. The request gate sets them for the request's worker
// thread; the data layer reads them to filter every read of an owned table and to stamp the
// owner on inserts. Work handed to another thread carries the context along:
//
//   auto snapshot = qv::core::capture_owner_context();
//   pool.submit([snapshot, job] { qv::core::OwnerScope scope(snapshot); job(); });
//
// or simply pool.submit(qv::core::bind_owner_context(job)). Setting a value inside a task never
// changes it for the task that started it, because each thread has its own copy.
#include <optional>
#include <string>
#include <utility>

namespace qv::core {

struct OwnerContextSnapshot {
  std::optional<std::string> owner_id;
  bool is_admin = false;
};

std::optional<std::string> get_current_owner_id();
bool get_current_owner_is_admin();
OwnerContextSnapshot capture_owner_context();

// Token style, for code that cannot hold a scope object: each set returns the value it replaced,
// and the matching reset puts it back. Whoever sets a value resets it, also on errors.
struct OwnerIdToken {
  std::optional<std::string> previous;
};
struct OwnerIsAdminToken {
  bool previous = false;
};
OwnerIdToken set_current_owner_id(std::optional<std::string> owner_id);
void reset_current_owner_id(OwnerIdToken token);
OwnerIsAdminToken set_current_owner_is_admin(bool is_admin);
void reset_current_owner_is_admin(OwnerIsAdminToken token);

// Sets both values for its lifetime and restores the previous ones when it ends.
class OwnerScope {
 public:
  OwnerScope(std::optional<std::string> owner_id, bool is_admin);
  explicit OwnerScope(const OwnerContextSnapshot& snapshot);
  ~OwnerScope();
  OwnerScope(const OwnerScope&) = delete;
  OwnerScope& operator=(const OwnerScope&) = delete;

 private:
  OwnerContextSnapshot previous_;
};

// A callable that runs `fn` under the context captured now, wherever it is later invoked.
template <class F>
auto bind_owner_context(F fn) {
  return [snapshot = capture_owner_context(), fn = std::move(fn)](auto&&... args) mutable {
    OwnerScope scope(snapshot);
    return fn(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace qv::core
