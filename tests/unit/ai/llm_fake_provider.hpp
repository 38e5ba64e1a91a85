#pragma once
// Settings that point the configured provider at a fake OpenAI-compatible server, so the real
// client configuration and chat-completions client are used against it.
#include <string>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "json/json_fwd.hpp"
#include "llm_settings_scope.hpp"

namespace qv::ai::test {

inline void use_fake_provider(SettingsScope& scope, const qv::test::FakeHttpServer& server) {
  scope.apply({{"LLM", "custom"}, {"CUSTOM_LLM_URL", server.url("/v1")}, {"CUSTOM_MODEL", "fake-model"}});
}

// One streamed chat-completions chunk carrying content.
inline Json content_chunk(const std::string& text, Json finish_reason = nullptr) {
  return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", std::move(finish_reason)}}})}};
}

// An event stream that answers `text` in one chunk and ends.
inline qv::test::CannedReply streamed_answer(const std::string& text) {
  return qv::test::CannedReply::sse({content_chunk(text, "stop")});
}

}  // namespace qv::ai::test
