#pragma once
// The cloud forwarding hook: when the cloud is the selected text provider and the installation
// is linked, generation, editing, chat and template requests are answered by forwarding them to
// the cloud. Streams pass through unchanged while their completion events are watched, and the
// decks the cloud made or changed are mirrored into the local tables.
#include <optional>

#include "core/db/models/user_models.hpp"

namespace qv::web {
class Request;
class Response;
}

namespace qv::ai::cloud_proxy {

// An answer for the request, or none to let it go on to the local routes.
std::optional<web::Response> maybe_proxy_quorvalen_cloud_request(web::Request& request, core::db::DbSession& session,
                                                                 const core::db::User* user, bool allow_unowned);

// Installs the hook into the request gate.
void install_cloud_forwarding_hook();

}  // namespace qv::ai::cloud_proxy
