/*
 * Keeps one hook for the whole process and hands requests to it, answering none while it is empty.
 */
#include "core/auth/cloud_forwarding_hook.hpp"

#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

namespace {

CloudForwardingHook& installed_hook() {
  // Built on first use. No lock guards a later assignment, so installing a hook while requests are
  // running would be a data race.
  static CloudForwardingHook hook;
  return hook;
}

}  // namespace

void set_cloud_forwarding_hook(CloudForwardingHook hook) { installed_hook() = std::move(hook); }

bool has_cloud_forwarding_hook() { return static_cast<bool>(installed_hook()); }

std::optional<web::Response> maybe_proxy_quorvalen_cloud_request(web::Request& request, db::DbSession& session,
                                                                 const db::User* user, bool allow_ownerless) {
  const auto& hook = installed_hook();
  if (!hook) return std::nullopt;
  return hook(request, session, user, allow_ownerless);
}

}  // namespace qv::core
