#pragma once
// A model client that answers each call with the next scripted reply and keeps every request,
// for the loops whose behaviour depends on a sequence of different answers.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "llm/llm_client.hpp"
#include "llm/llm_error.hpp"

namespace qv::ai::test {

// A reply: the content of one answer, or the failure the call raises.
struct ScriptedReply {
  llm::Content content;
  std::function<void()> fail;  // when set, the call throws through it
  static ScriptedReply text(std::string t) { return {llm::Content(std::move(t)), {}}; }
  static ScriptedReply error(int status, std::string message) {
    return {{}, [status, message] { throw llm::LlmError(status, message); }};
  }
};

class ScriptedLlmClient : public llm::LlmClient {
 public:
  explicit ScriptedLlmClient(std::vector<ScriptedReply> replies) : llm::LlmClient({}), replies_(replies.begin(), replies.end()) {}

  llm::GenerationResult generate(const llm::GenerateRequest& request) override {
    ScriptedReply reply = take(request);
    if (reply.fail) reply.fail();
    llm::GenerationResult result;
    result.content = reply.content;
    return result;
  }

  // The reply's text as one content chunk, then the completion.
  llm::GenerationStream stream(const llm::GenerateRequest& request) override {
    ScriptedReply reply = take(request);
    return llm::GenerationStream::start([reply](llm::EventSink& sink) {
      if (reply.fail) reply.fail();
      const std::string text = llm::content_text(reply.content);
      if (!text.empty()) sink.push(llm::ContentEvent{text});
      llm::CompletionEvent completion;
      completion.content = reply.content;
      sink.push(std::move(completion));
    });
  }

  std::vector<llm::GenerateRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  ScriptedReply take(const llm::GenerateRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (replies_.empty()) throw std::logic_error("no scripted reply left");
    ScriptedReply reply = replies_.front();
    if (replies_.size() > 1) replies_.pop_front();  // the last reply repeats
    return reply;
  }

  std::mutex mutex_;
  std::deque<ScriptedReply> replies_;
  std::vector<llm::GenerateRequest> requests_;
};

// The text of a user or assistant message ("" for others).
inline std::string message_text(const llm::Message& message) {
  if (const auto* user = std::get_if<llm::UserMessage>(&message)) {
    std::string out;
    for (const auto& part : user->parts)
      if (const auto* t = std::get_if<llm::TextPart>(&part)) out += t->text;
    return out;
  }
  if (const auto* assistant = std::get_if<llm::AssistantMessage>(&message)) {
    std::string out;
    if (assistant->texts)
      for (const auto& t : *assistant->texts) out += t;
    return out;
  }
  if (const auto* system = std::get_if<llm::SystemMessage>(&message)) return system->text;
  return {};
}

}  // namespace qv::ai::test
