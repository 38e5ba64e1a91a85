/*
 * Turns chat-completions JSON into the library's own results, whole or chunk by chunk.
 * parse_chat_completion() reads a finished answer in one pass. For a stream there are two routes
 * into the same buffer: text_delta_of() picks a plain text delta out of the raw data, to be handed
 * to add_text(), and a chunk it declines is parsed and given to add(). Tool-call fragments, usage
 * and the finish reason build up inside the accumulator until completion() copies them out. Both
 * add() and the blocking reader look at the first choice and pass over further ones.
 */
#include "llm/openai_chat/chat_response.hpp"

#include "json/writers.hpp"
#include "llm/json_fields.hpp"
#include "llm/json_scan.hpp"
#include "llm/provider_errors.hpp"

namespace qv::llm::openai_chat {

namespace {

// Gives a pointer into `answer`, so the answer must outlive it. Null covers a missing, empty or
// non-array "choices" as well as a first entry that is no object; the blocking reader treats that
// as an error, the stream reader as a chunk without events.
const Json* first_choice(const Json& answer) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find("choices");
  if (it == answer.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return nullptr;
  return &(*it)[0];
}

// Arguments are JSON text on the wire; a few servers send the object itself.
std::string arguments_text(const Json& function) {
  auto it = function.find("arguments");
  if (it == function.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // An object sent as {"a": 1} is written back as JSON text, so ToolCall::arguments is text in
  // either case.
  return json::dumps_compact(*it, false);
}

// Null or absent content, usual for an answer made only of tool calls, becomes monostate and stays
// distinct from an empty string. In a list, bare strings stay strings, objects with a "text"
// string become TextPart, and other items are dropped.
Content message_content(const Json& message) {
  auto it = message.find("content");
  if (it == message.end() || it->is_null()) return std::monostate{};
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array()) throw unreadable_answer("message content is neither text nor a list");
  std::vector<ContentItem> items;
  for (const auto& item : *it) {
    if (item.is_string())
      items.emplace_back(item.get<std::string>());
    else if (const auto* text = string_at(item, "text"))
      items.emplace_back(TextPart{*text});
  }
  return items;
}

// Thinking arrives under a different key depending on the server.
const std::string* thinking_delta(const Json& delta) {
  if (const auto* t = string_at(delta, "reasoning_content")) return t;
  return string_at(delta, "reasoning");
}

}  // namespace

// The callbacks return false for a member they don't accept, which ends in none and the slow way.
// For example {"choices":[{"delta":{"content":"Hi"},"finish_reason":null}]} gives "Hi", while a
// "tool_calls" member in the delta or a finish reason of "stop" gives none.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at) {
  std::optional<std::string> text;
  int choices = 0;
  using json_scan::Cursor;
  // Every member this reader does not know sends the chunk the slow way.
  const auto read_delta = [&](Cursor& delta) {
    return delta.object([&](std::string_view k, Cursor& v) {
      if (k == "content") return (text = v.string(text_at)).has_value();
      return k == "role";
    });
  };
  const auto read_choice = [&](Cursor& choice) {
    ++choices;
    return choice.object([&](std::string_view k, Cursor& v) {
      if (k == "delta") return read_delta(v);
      // These may be present only as null: a real finish reason has to reach add(), which stores
      // it.
      if (k == "finish_reason" || k == "logprobs") return v.null();
      return k == "index";
    });
  };
  Cursor cursor(data);
  const bool read = cursor.object([&](std::string_view key, Cursor& value) {
    if (key == "choices") return value.array(read_choice);
    if (key == "usage") return value.null();
    return key == "id" || key == "object" || key == "created" || key == "model" || key == "system_fingerprint" ||
           key == "service_tier" || key == "obfuscation";
  });
  // With two choices `text` would hold the last one read, whereas add() takes the first, so only a
  // single choice is accepted. A delta with just a role passes this test but still gives none, as
  // `text` was never set.
  if (!read || !cursor.at_end() || choices != 1) return std::nullopt;
  return text;
}

// An error object is looked for first, so that it is reported as the provider's error and not as a
// missing choice. The `messages` of the result are left for the client to fill in.
GenerationResult parse_chat_completion(const Json& answer) {
  if (answer.is_object() && answer.contains("error")) throw error_from_payload(answer);
  const Json* choice = first_choice(answer);
  if (!choice) throw unreadable_answer("no choices");
  auto message_it = choice->find("message");
  if (message_it == choice->end() || !message_it->is_object()) throw unreadable_answer("no message");
  const Json& message = *message_it;

  GenerationResult result;
  result.content = message_content(message);
  if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
    for (const auto& call : *calls) {
      const Json function = call.value("function", Json::object());
      result.tool_calls.push_back(ToolCall{call.value("id", ""), function.value("name", ""), arguments_text(function)});
    }
  }
  if (auto usage = answer.find("usage"); usage != answer.end() && usage->is_object()) result.usage = *usage;
  if (const auto* reason = string_at(*choice, "finish_reason")) result.finish_reason = *reason;
  return result;
}

std::vector<StreamEvent> ChatStreamAccumulator::add(const Json& chunk) {
  if (!chunk.is_object()) throw unreadable_answer("a stream chunk is not a JSON object");
  if (chunk.contains("error")) throw error_from_payload(chunk);
  // Usage is taken before the choice is looked up, because the chunk that carries it may have no
  // choices and returns early below.
  if (auto usage = chunk.find("usage"); usage != chunk.end() && usage->is_object()) usage_ = *usage;

  std::vector<StreamEvent> events;
  const Json* choice = first_choice(chunk);
  if (!choice) return events;  // the closing usage chunk has no choices
  if (const auto* reason = string_at(*choice, "finish_reason")) finish_reason_ = *reason;
  auto delta_it = choice->find("delta");
  if (delta_it == choice->end() || !delta_it->is_object()) return events;
  const Json& delta = *delta_it;

  if (const auto* thinking = thinking_delta(delta); thinking && !thinking->empty()) events.push_back(ThinkingEvent{*thinking});
  if (const auto* text = string_at(delta, "content"); text && !text->empty()) {
    content_.append(*text);
    has_content_ = true;
    events.push_back(ContentEvent{*text});
  }
  if (auto calls = delta.find("tool_calls"); calls != delta.end() && calls->is_array()) {
    for (const auto& fragment : *calls) {
      // The index ties the fragments of one call together; servers that leave it out send
      // each call whole, so such a fragment starts a new call.
      long long index = fragment.contains("index") && fragment["index"].is_number_integer()
                            ? fragment["index"].get<long long>()
                            : (tool_calls_.empty() ? 0 : tool_calls_.rbegin()->first + 1);
      // The first fragment of an index creates an empty call here. With calls 0 and 1 held, a
      // fragment without an index goes to 2.
      ToolCall& call = tool_calls_[index];
      // The first non-empty id and name win, so fragments that repeat them change nothing.
      if (const auto* id = string_at(fragment, "id"); id && call.id.empty()) call.id = *id;
      if (auto fn = fragment.find("function"); fn != fragment.end() && fn->is_object()) {
        if (const auto* name = string_at(*fn, "name"); name && call.name.empty()) call.name = *name;
        // Arguments are appended in order of arrival: {"a" followed by :1} makes {"a":1}. The
        // pieces need not be valid JSON by themselves.
        call.arguments += arguments_text(*fn);
      }
    }
  }
  return events;
}

CompletionEvent ChatStreamAccumulator::completion(double duration_seconds) const {
  CompletionEvent done;
  // Without any text the content keeps its default value instead of becoming an empty string.
  if (has_content_) done.content = content_.str();
  for (const auto& [index, call] : tool_calls_) done.tool_calls.push_back(call);
  done.usage = usage_;
  done.finish_reason = finish_reason_;
  done.duration_seconds = duration_seconds;
  return done;
}

}  // namespace qv::llm::openai_chat
