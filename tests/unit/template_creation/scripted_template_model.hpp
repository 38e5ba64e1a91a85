/*
 * Lets a test drive template generation without a real model: the test lists answers, hands the
 * provider list to the code under test, then reads back what was asked. The provider closure and
 * the model object share one state block, so calls made through a provider show up in the model
 * that created it. A call is recorded before its answer is chosen, so failing calls are counted
 * too. At least one answer must be given before the first call. The free helpers let tests inspect
 * recorded messages without first working out which kind of message they hold.
 */
#pragma once
// A template model whose answers are scripted: each call gets the next answer (the last one
// repeats) and every call's conversation, schema, response name and output limit are kept.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/llm_error.hpp"
#include "template_creation/certified_loop/certified_json_loop.hpp"

namespace qv::template_creation::test {

struct ScriptedCall {
  std::vector<llm::Message> messages;
  Json schema;
  std::string response_name;
  int max_tokens = 0;
};

// An answer: text content, or a failing call.
struct ScriptedAnswer {
  std::string text;
  bool fails = false;
  static ScriptedAnswer json(const Json& value) { return {value.dump(), false}; }
  static ScriptedAnswer raw(std::string text) { return {std::move(text), false}; }
  static ScriptedAnswer failure() { return {"", true}; }
};

class ScriptedTemplateModel {
 public:
  explicit ScriptedTemplateModel(std::vector<ScriptedAnswer> answers, std::string name = "scripted-model")
      : state_(std::make_shared<State>()) {
    state_->answers = std::move(answers);
    state_->name = std::move(name);
  }

  std::vector<TemplateStructuredProvider> providers() const {
    // The closure captures its own shared_ptr, so the state outlives the ScriptedTemplateModel if
    // the provider does.
    auto state = state_;
    return {TemplateStructuredProvider{
        state->name, [state](const std::vector<llm::Message>& messages, const Json& schema, const std::string& response_name,
                             int max_tokens) -> llm::Content {
          state->calls.push_back({messages, schema, response_name, max_tokens});
          // The call was just appended, so calls.size() is at least 1. With 2 answers, call 1
          // picks index 0, call 2 index 1, and call 5 picks min(5, 2) - 1 = 1. With no answers, 0
          // - 1 wraps around and at() throws std::out_of_range.
          const size_t i = std::min(state->calls.size(), state->answers.size()) - 1;
          const ScriptedAnswer& answer = state->answers.at(i);
          if (answer.fails) throw llm::LlmError(502, "provider unreachable");
          return llm::Content(answer.text);
        }}};
  }

  const std::vector<ScriptedCall>& calls() const { return state_->calls; }

 private:
  struct State {
    std::string name;
    std::vector<ScriptedAnswer> answers;
    std::vector<ScriptedCall> calls;
  };
  std::shared_ptr<State> state_;
};

// The text of a message (texts of its text parts; "" for other parts).
inline std::string message_text(const llm::Message& message) {
  if (const auto* system = std::get_if<llm::SystemMessage>(&message)) return system->text;
  if (const auto* user = std::get_if<llm::UserMessage>(&message)) {
    std::string out;
    for (const auto& part : user->parts)
      if (const auto* text = std::get_if<llm::TextPart>(&part)) out += text->text;
    return out;
  }
  if (const auto* assistant = std::get_if<llm::AssistantMessage>(&message)) {
    std::string out;
    if (assistant->texts)
      for (const auto& t : *assistant->texts) out += t;
    return out;
  }
  return {};
}

inline bool is_assistant(const llm::Message& message) { return std::holds_alternative<llm::AssistantMessage>(message); }

}  // namespace qv::template_creation::test
