#pragma once
namespace qv::web {
class Router;
}

namespace qv::core {

// POST /subscribe and DELETE /unsubscribe on the webhook router.
void register_webhook_routes(web::Router& router);
// The two sample payload routes on the mock router.
void register_mock_routes(web::Router& router);

}  // namespace qv::core
