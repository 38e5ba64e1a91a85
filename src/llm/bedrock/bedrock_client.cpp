/*
 * Sends requests to Bedrock's Converse endpoints and reads the answers. The constructor settles
 * region, base URL and the means of authentication once; afterwards credentials_ decides, set
 * meaning a signed request and unset meaning the API key. http_request_for() builds the request
 * for both generate() and stream(). A blocking answer is parsed whole, while a streamed one goes
 * through a ConverseStreamDecoder, which splits the bytes into messages and passes their events to
 * the sink.
 */
#include "llm/bedrock/bedrock_client.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "llm/anthropic/messages_request.hpp"
#include "llm/bedrock/aws_profile.hpp"
#include "llm/bedrock/converse_request.hpp"
#include "llm/bedrock/converse_response.hpp"
#include "llm/bedrock/event_stream.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"
#include "llm/repeated_framing.hpp"
#include "util/utf8.hpp"

namespace qv::llm::bedrock {

namespace net = core::net;

namespace {

// Claude's smallest thinking budget.
constexpr int MIN_THINKING_BUDGET = 1024;

// The region becomes part of the default host name and of the signature, so only lower-case ASCII
// letters, digits and "-" may appear: "us-east-1" passes, "US-East-1", "us.east" and an empty text
// do not.
bool plain_region(const std::string& region) {
  return !region.empty() && std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string json_tool_of(const GenerateRequest& request) {
  return request.response_format ? anthropic::json_tool_name(*request.response_format) : std::string();
}

// Where the URL's path starts, and the host with its port, as the signature needs them.
struct UrlParts {
  std::string host;
  std::string path;
  std::string query;
};

UrlParts split_url(const std::string& url) {
  UrlParts parts;
  const size_t scheme_end = url.find("://");
  const size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t path_start = url.find('/', host_start);
  parts.host = url.substr(host_start, path_start == std::string::npos ? std::string::npos : path_start - host_start);
  std::string rest = path_start == std::string::npos ? "/" : url.substr(path_start);
  if (const size_t q = rest.find('?'); q != std::string::npos) {
    parts.query = rest.substr(q + 1);
    rest.erase(q);
  }
  parts.path = rest;
  return parts;
}

// The binary event messages of a streamed answer, turned into events.
class ConverseStreamDecoder final : public StreamDecoder {
 public:
  explicit ConverseStreamDecoder(std::string json_tool) : accumulator_(std::move(json_tool)) {}

  // The callback answers false as soon as the sink refuses an event, and the remaining events of
  // that message are then not pushed.
  bool feed(std::string_view bytes, EventSink& sink) override {
    return messages_.feed(bytes, [&](const EventMessageView& message) {
      // Most messages of a long answer are one text delta: read without a JSON tree.
      if (!message.same_headers)
        delta_headers_ = message.header(":message-type") == "event" && message.header(":event-type") == "contentBlockDelta";
      // When a message repeats the previous headers, the flag from then still holds and the two
      // header lookups are saved. If no text delta is found, the message takes the full path
      // below.
      if (delta_headers_)
        if (std::optional<std::string_view> text = framing_.text_delta(message.payload, text_delta_of)) {
          if (text->empty()) return true;
          // Stored before it is pushed, since this path bypasses accumulator_.add() and the final
          // completion must still contain the text.
          accumulator_.add_text(*text);
          return sink.push_content(*text);
        }
      for (auto& event : accumulator_.add(message))
        if (!sink.push(std::move(event))) return false;
      return true;
    });
  }

  // Leftover bytes of a partial message, or an accumulator that is not finished, mean the stream
  // broke off. Throwing here keeps a cut answer from being reported as complete.
  void finish(EventSink& sink) override {
    if (messages_.partial() || !accumulator_.finished()) throw truncated_stream();
    sink.push(accumulator_.completion(seconds_since(started_)));
  }

 private:
  // Set when the decoder is built, before the transport is started, so the reported duration
  // includes the wait for the first bytes.
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  ConverseStreamAccumulator accumulator_;
  EventStreamDecoder messages_;
  RepeatedFraming framing_;  // of the last text delta
  bool delta_headers_ = false;  // the last message's headers were those of a content delta
};

}  // namespace

// Checks the region itself because it can be called without a client, and the text goes straight
// into a host name.
std::string default_bedrock_base_url(const std::string& region) {
  if (!plain_region(region)) throw LlmError(400, "BEDROCK_REGION is not a valid AWS region name");
  return net::service_base_url(net::BEDROCK_API, "https://bedrock-runtime." + region + ".amazonaws.com");
}

// The base class is initialised first and so reads config.generation before config is moved. The
// body must use config_ from then on.
BedrockClient::BedrockClient(BedrockConfig config) : LlmClient(config.generation, "bedrock"), config_(std::move(config)) {
  if (!plain_region(config_.region)) throw LlmError(400, "BEDROCK_REGION is not a valid AWS region name");
  if (util::utf8::is_blank(config_.base_url)) config_.base_url = default_bedrock_base_url(config_.region);
  // A non-empty API key wins over key pair and profile. Returning here leaves credentials_ unset,
  // which authorize() takes as the sign to use the key; the other branches set credentials_ or
  // throw, so one of the two is there in a constructed client.
  if (config_.api_key && !config_.api_key->empty()) return;
  // Keys given directly win over a profile, as in every AWS tool.
  if (config_.aws_access_key_id && config_.aws_secret_access_key)
    credentials_ = AwsCredentials{*config_.aws_access_key_id, *config_.aws_secret_access_key, config_.aws_session_token.value_or("")};
  else if (config_.profile_name)
    credentials_ = credentials_of_profile(*config_.profile_name);
  else
    throw LlmError(400, "Bedrock needs an API key or an AWS access key pair");
}

net::HttpRequest BedrockClient::http_request_for(const GenerateRequest& request, bool stream) const {
  ConverseBodyOptions options;
  options.max_tokens = effective_max_tokens(request);
  // Claude thinks only when asked; not with a forced tool (a JSON answer), not inside a tool
  // loop whose earlier turns carry no thinking blocks, and within the output limit.
  const ThinkingPlan plan = thinking_plan(request);
  // The output limit must exceed 1024 also for the clamp's sake: its upper bound, max_tokens - 1,
  // would otherwise fall below its lower one.
  if (plan.mode == ThinkingPlan::Mode::on && capabilities_of(request.model).thinking_control == ThinkingControl::budget &&
      !request.response_format && !anthropic::inside_tool_loop(request.messages) && options.max_tokens > MIN_THINKING_BUDGET) {
    const int wanted = plan.budget_tokens ? *plan.budget_tokens : thinking_budget_for(plan.effort);
    // With max_tokens 4096 a wish for 8000 becomes 4095 and one for 500 becomes 1024, so at least
    // one token is left for the answer.
    options.thinking_budget = std::clamp(wanted, MIN_THINKING_BUDGET, options.max_tokens - 1);
  }

  net::HttpRequest http;
  http.method = "POST";
  // The path alone selects streaming; the body options carry no stream flag, unlike those of the
  // Messages protocol.
  http.url = join_url(config_.base_url, "/model/" + model_path_segment(request.model) + (stream ? "/converse-stream" : "/converse"));
  http.body = json::dumps_compact(converse_body(request, options), false);
  http.timeout = config_.timeout;
  http.connect_timeout = config_.connect_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", stream ? "application/vnd.amazon.eventstream" : "application/json");
  // Must stay last: the signature is computed from the URL, headers and body as they stand, so a
  // later change to the body would invalidate it.
  authorize(http);
  return http;
}

void BedrockClient::authorize(net::HttpRequest& http) const {
  if (!credentials_) {
    http.headers.emplace_back("Authorization", "Bearer " + *config_.api_key);
    return;
  }
  // The Host header is set here so that the one signed is the one sent.
  const UrlParts url = split_url(http.url);
  // Read once, because the X-Amz-Date header and the signature must carry the same time. Two
  // readings could fall on different seconds.
  const std::string amz_date = amz_date_now();
  http.headers.emplace_back("Host", url.host);
  http.headers.emplace_back("X-Amz-Date", amz_date);
  if (!credentials_->session_token.empty()) http.headers.emplace_back("X-Amz-Security-Token", credentials_->session_token);
  // Takes the headers after host, date and session token were added, so that the signing sees
  // them, and before Authorization, which holds the result.
  SigningInput input{http.method, url.path, url.query, http.headers, http.body};
  http.headers.emplace_back("Authorization", sign_v4(input, *credentials_, config_.region, BEDROCK_SIGNING_SERVICE, amz_date).authorization);
}

GenerationResult BedrockClient::generate(const GenerateRequest& request) {
  // Parsing comes first, since the conversation built next needs the content and tool calls of the
  // answer.
  GenerationResult result = parse_converse(call_provider(http_request_for(request, false)), json_tool_of(request));
  result.messages = conversation_with_answer(request.messages, result.content, result.tool_calls);
  return result;
}

// Each stream gets a decoder of its own, as it holds the partial bytes, text and start time of a
// single answer.
GenerationStream BedrockClient::stream(const GenerateRequest& request) {
  return start_provider_stream(http_request_for(request, true), std::make_unique<ConverseStreamDecoder>(json_tool_of(request)));
}

}  // namespace qv::llm::bedrock
