#pragma once
// One description per wire protocol for the adapter conformance suite: how to make the
// adapter against a fake at a base URL, how its provider answers (whole and streamed), and
// where each request field must land in that provider's body (JSON pointer -> value).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"

namespace qv::llm::test {

// A field that must not be in the body.
inline const Json ABSENT = "<absent>";
using Expect = std::vector<std::pair<std::string, Json>>;

struct StreamScript {
  std::vector<std::string> chunks;
  std::string thinking;
  bool cut = false;  // the output limit ended the answer
};

// The offsets just past each "\n\n" of a text event stream.
std::vector<size_t> sse_event_ends(const std::string& stream);

struct Wire {
  std::string name;
  std::string model;  // thinks, and its thinking can be switched off where the provider allows
  std::function<std::unique_ptr<LlmClient>(const qv::test::FakeHttpServer&, const GenerationDefaults&)> make;
  std::string blocking_target, stream_target;  // request path with query
  std::pair<std::string, std::string> auth;    // header that carries the key, and its value
  // Checks a request's credentials instead of `auth` (a signature that changes with the time).
  std::function<void(const qv::test::RecordedRequest&)> check_auth;
  std::string secret;                          // must never appear in an error text

  std::function<Json(const std::string& text, bool cut)> text_answer;
  // The events of a stream, each as the SSE text the provider writes (event names included).
  std::function<std::string(const StreamScript&)> stream_answer;
  std::function<Json(const ToolCall&)> tool_call_answer;
  std::function<Json(const std::string& json_text)> json_answer;
  std::function<Json(int status, const std::string& message)> error_body;
  std::string answered_call_id;  // the id the adapter gives the answered tool call

  // A stream event of a kind the adapter does not know, and the stream's closing events that
  // a truncated stream lacks (empty when the protocol has none).
  std::string unknown_event;
  bool has_closing_event = true;

  // Framing: where each event of a stream ends, an event whose payload is broken JSON, and
  // what keeps a held-open stream alive. The defaults are those of text event streams.
  std::function<std::vector<size_t>(const std::string& stream)> event_ends = sse_event_ends;
  std::string broken_event = "data: {\"oops\n\n";
  std::string keep_alive = ": keep-alive\n\n";
  // How a blocking call's answer is sent (as JSON unless the provider only streams).
  std::function<qv::test::CannedReply(const Json& answer)> blocking_reply;

  // What the protocol cannot carry is refused with a 400 rather than sent wrongly.
  bool takes_image_urls = true;
  bool has_web_search = true;
  // A web search and a JSON-schema answer go in two calls: the search first, then the answer.
  bool searches_before_schema_answer = false;
  std::string model_without_thinking = "gpt-4o";

  Expect plain, image, tool_round, json_schema, reasoning_on, reasoning_off, web_search;
};

std::vector<Wire> all_wires();

}  // namespace qv::llm::test
