#pragma once
// Request ids on the answers of the server's own failures (5xx): the answer carries the id in
// an X-Request-ID field and, when it is the usual {"detail": ...} object, in a "request_id"
// member beside the detail; the log line of the failure names the same id.
#include <string>

namespace qv::web {

class Request;
class Response;

// 16 hex digits from the secure random source: unique across servers and restarts.
std::string new_request_id();

// For an answer of status 500 and above: names the request's id in the answer and logs one line
// with the id, the request and the answer's detail. Other answers are left as they are.
void mark_server_failure(const Request& request, Response& response);

}  // namespace qv::web
