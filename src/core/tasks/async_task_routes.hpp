#pragma once
namespace qv::web {
class Router;
}

namespace qv::core {

// GET "" (the list) and GET /status/{id} on the async-tasks router.
void register_async_task_routes(web::Router& router);

}  // namespace qv::core
