/*
 * Runs one chat turn per request and answers it as a single JSON body or as a stream of
 * server-sent events. Both ways build a PresentationChatService from the same body fields on a
 * session of their own. The plain route waits for generate_reply; the streaming route hands the
 * body to a callback, where stream_turn turns each service event into a frame. Both report a
 * finished turn through chat_message_response, so its JSON has the same shape either way.
 */
#include "chat/routes/message_routes.hpp"

#include <nlohmann/json.hpp>

#include "chat/routes/message_models.hpp"
#include "chat/turn/chat_turn_service.hpp"
#include "core/db/engine.hpp"
#include "core/logging/logging.hpp"
#include "core/streams/sse.hpp"
#include "core/streams/sse_stream.hpp"
#include "records/record.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::chat {

namespace {

Json chat_message_response(const ChatTurnResult& result) {
  return records::dump(ChatMessageResponse{result.conversation_id, result.response_text, result.tool_calls});
}

// An empty string means there is nothing to send; the emit wrapper in stream_turn drops it.
std::string event_frame(const ChatStreamEvent& event) {
  switch (event.kind) {
    case ChatStreamEvent::Kind::status: return core::SSEStatusResponse{event.text}.to_string();
    case ChatStreamEvent::Kind::chunk:
      return core::SSEResponse::from_object(Json{{"type", "chunk"}, {"chunk", event.text}}).to_string();
    case ChatStreamEvent::Kind::trace: return core::SSETraceResponse{event.trace}.to_string();
    case ChatStreamEvent::Kind::complete:
      // A complete event without a result gives no frame, as there is nothing to dereference.
      return event.result ? core::SSECompleteResponse{"chat", chat_message_response(*event.result)}.to_string() : "";
  }
  return "";
}

// The detail can be any JSON value. A string goes out as its bare text, without quotes; an object
// or list goes out as its serialised JSON.
std::string error_detail_text(const web::HttpError& error) {
  return error.detail.is_string() ? error.detail.get<std::string>() : error.detail.dump();
}

// The turn runs on the stream's own thread under the request's owner, with a session of its own
// (the request's thread has moved on once the stream started).
void stream_turn(const ChatMessageRequest& body, const core::SseEmit& write,
                 const core::SseClientGone& client_gone) {
  auto emit = [&write](const std::string& frame) {
    if (!frame.empty()) write(frame);
  };
  // The session is opened inside the try, so a failure to open it is also handled here and does
  // not escape the stream's thread. A client that leaves ends the turn quietly: SseCancelled is
  // dropped with no frame and no log entry.
  try {
    auto session = core::db::open_session();
    PresentationChatService service(session, body.presentation_id, body.conversation_id, body.presentation_type.value);
    service.stream_reply(
        body.message, body.attachments, [&](const ChatStreamEvent& event) { emit(event_frame(event)); },
        client_gone);
  } catch (const core::SseCancelled&) {
  } catch (const web::HttpError& error) {
    // Sending the error can itself find the client gone. The handlers beside this one do not catch
    // what is thrown inside it, so it needs a try of its own.
    try {
      core::SSEErrorResponse frame;
      frame.detail = error_detail_text(error);
      emit(frame.to_string());
    } catch (const core::SseCancelled&) {
    }
  } catch (const std::exception& error) {
    core::get_logger("chat.routes")->error("Chat stream failed: {}", error.what());
  }
}

web::Response send_message(web::Request& request) {
  const auto body = web::body_record<ChatMessageRequest>(request);
  auto session = core::db::open_session();
  PresentationChatService service(session, body.presentation_id, body.conversation_id, body.presentation_type.value);
  return web::Response::json(200, chat_message_response(service.generate_reply(body.message, body.attachments)));
}

web::Response stream_message(web::Request& request) {
  // Parsed before the stream is started, so a bad body is still refused with an ordinary HTTP
  // answer. It is not const because the callback below takes it by move.
  auto body = web::body_record<ChatMessageRequest>(request);
  return core::client_sse_response(
      [body = std::move(body)](const core::SseEmit& emit, const core::SseClientGone& client_gone) {
        // The callback owns the body, since stream_turn holds it by reference and may still be
        // running after this handler has returned.
        stream_turn(body, emit, client_gone);
      });
}

web::RouteDoc message_doc(std::string summary, bool stream) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.request_body_schema = records::json_schema<ChatMessageRequest>();
  // A stream is documented by its content type alone; only the plain route has a JSON answer to
  // describe.
  if (stream) d.response_content_type = std::string(core::SSE_MEDIA_TYPE);
  else d.response_schema = records::json_schema<ChatMessageResponse>();
  return d;
}

}  // namespace

void register_message_routes(web::Router& router) {
  router.post("/message", send_message, message_doc("Send Chat Message", false));
  router.post("/message/stream", stream_message, message_doc("Stream Chat Message", true));
}

}  // namespace qv::chat
