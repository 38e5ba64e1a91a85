/*
 * Fixes how provider failures turn into the status, sentence and headers of an HTTP error. Two
 * tests call the sentence rules directly with tables of inputs. Two more pass exceptions through
 * handle_llm_client_exceptions, where the exception type and the configured LLM decide the
 * outcome, so they set LLM before mapping anything. Image failures take a path of their own, which
 * ends in an exception or a JSON warning. Sentences are compared word for word, so a change of
 * wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/calls/image_errors.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/provider_api_errors.hpp"
#include "ai/calls/safe_error_text.hpp"
#include "core/streams/sse_stream.hpp"
#include "llm/llm_error.hpp"
#include "llm_settings_scope.hpp"

namespace qv::ai::calls {
namespace {

using test::SettingsScope;

// The first six fields are the arguments of safe_provider_error_detail in call order, and the last
// is the sentence it must return.
struct SafeCase {
  const char* provider;
  const char* operation;
  // Empty when the failure came without an HTTP status; the code or type alone must then be enough
  // to find a rule.
  std::optional<int> status;
  Json code;
  Json type;
  // Code, type and message are Json because a provider may leave them null or, as in the "Image
  // Edit" row, send an object in place of text.
  Json message;
  const char* expected;
};

TEST(SafeProviderErrorDetail, FirstMatchingRuleGivesTheSentence) {
  // Case and separators do not matter: "invalid-api-key", "Authentication Error" and "Rate Limit
  // Exceeded" all match. The operation matters too: moderation_blocked gives the placeholder
  // sentence for an image operation and the request to revise for others. In the "Image Edit" row
  // the match is found inside the nested message object. An empty provider and operation read as
  // "AI provider" and "request", and a failure that fits no rule gets the "failed" sentence.
  const std::vector<SafeCase> cases = {
      {"OpenAI", "API request", std::nullopt, "invalid-api-key", nullptr, nullptr,
       "Invalid API key. Please verify your API key and try again."},
      {"OpenAI", "API request", std::nullopt, nullptr, "Authentication Error", nullptr,
       "Invalid API key. Please verify your API key and try again."},
      {"OpenAI", "API request", 400, nullptr, nullptr, "Incorrect API key provided: sk-***",
       "Invalid API key. Please verify your API key and try again."},
      // The key test wins over the quota code.
      {"OpenAI", "API request", 401, "insufficient_quota", nullptr, nullptr,
       "Invalid API key. Please verify your API key and try again."},
      {"OpenAI", "image generation", 400, "moderation_blocked", nullptr, nullptr,
       "An image request was blocked by the safety system. A placeholder image was used for that slide."},
      {"OpenAI", "API request", 400, "moderation_blocked", nullptr, nullptr,
       "The request was blocked by the provider's safety system. Please revise it and try again."},
      {"OpenAI", "Image Edit", 400, nullptr, nullptr,
       Json{{"error", {{"message", "Rejected by the safety system"}, {"param", "image_generation"}}}},
       "An image request was blocked by the safety system. A placeholder image was used for that slide."},
      {" OpenAI ", " chat ", 429, "insufficient_quota", nullptr, nullptr,
       "OpenAI chat failed because API quota is unavailable. Check  OpenAI  API billing and the limits for the "
       "project that owns this API key."},
      {"Gemini", "", 403, nullptr, nullptr, "forbidden",
       "Gemini rejected the request because the configured API key does not have access. Check the key permissions "
       "and selected model."},
      {"", "", 429, nullptr, nullptr, nullptr, "AI provider request is temporarily rate limited. Please wait and try again."},
      {"Groq", "call", 400, "Rate Limit Exceeded", nullptr, nullptr,
       "Groq call is temporarily rate limited. Please wait and try again."},
      {"OpenAI", "API request", 404, nullptr, nullptr, "The model `gpt-9` does not exist",
       "The selected OpenAI model is not available. Choose another model or check model access."},
      {"OpenAI", "API request", 400, "model-not-found", nullptr, nullptr,
       "The selected OpenAI model is not available. Choose another model or check model access."},
      // "model" in the type alone does not count.
      {"OpenAI", "API request", 400, nullptr, "model error", "not found", "OpenAI API request failed. Please try again."},
      {"OpenAI", "image generation", 500, nullptr, nullptr, "boom", "OpenAI image generation failed. Please try again."},
  };
  // The streamed values identify the row, since a failure inside a loop reports the same source
  // position for every case.
  for (const auto& c : cases)
    EXPECT_EQ(safe_provider_error_detail(c.provider, c.operation, c.status, c.code, c.type, c.message), c.expected)
        << c.provider << "/" << c.operation << " " << c.code.dump() << " " << c.message.dump();
}

TEST(SafeLlmProviderErrorDetail, PlainMessagesPassRawPayloadsAreHidden) {
  const std::vector<std::tuple<std::optional<int>, Json, std::string>> cases = {
      {500, "Something broke", "Something broke"},
      {500, "  Model is loading, retry soon  ", "Model is loading, retry soon"},
      {502, "", "The AI provider returned an error. Please try again."},
      {502, nullptr, "The AI provider returned an error. Please try again."},
      {401, "whatever", "Invalid API key. Please verify your API key and try again."},
      {500, "no api key was given", "Invalid API key. Please verify your API key and try again."},
      {429, R"({"error": {"message": "slow down"}})", "AI provider API request is temporarily rate limited. Please wait and try again."},
      {500, "[1, 2]", "AI provider API request failed. Please try again."},
      {500, "Error code: 500 - {'error': 'x'}", "AI provider API request failed. Please try again."},
      {500, R"(upstream said "error" loudly)", "AI provider API request failed. Please try again."},
      {502, "could not reach HTTPS://10.0.0.1/v1", "AI provider API request failed. Please try again."},
      {404, "see http://x: model not found", "The selected AI provider model is not available. Choose another model or check model access."},
  };
  for (const auto& [status, message, expected] : cases)
    EXPECT_EQ(safe_llm_provider_error_detail(status, message), expected) << message.dump();
}

// Shortens the calls below. The handler normally returns the mapped error, but a cancellation
// leaves it as an exception.
web::HttpError mapped(std::exception_ptr error) { return handle_llm_client_exceptions(std::move(error)); }

// Compares names exactly and returns the first match. A missing header gives an empty string, so a
// comparison with a real value fails as it should.
std::string header_value(const web::HttpError& error, const std::string& name) {
  for (const auto& [k, v] : error.headers)
    if (k == name) return v;
  return {};
}

TEST(HandleLlmClientExceptions, MapsEachKindOfFailure) {
  SettingsScope scope;
  // The provider is fixed to openai because codex maps the same 401 and 403 errors differently.
  scope.apply({{"LLM", "openai"}});

  // The JSON text is not shown to the client, while the provider's status 429 is kept.
  auto e = mapped(std::make_exception_ptr(llm::LlmError(429, R"({"error":{"code":"rate_limit"}})")));
  EXPECT_EQ(e.status, 429);
  EXPECT_EQ(e.detail, "AI provider API request is temporarily rate limited. Please wait and try again.");

  e = mapped(std::make_exception_ptr(llm::LlmError(500, "Something broke")));
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.detail, "Something broke");

  e = mapped(std::make_exception_ptr(llm::LlmError(401, "nope")));
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.detail, "Invalid API key. Please verify your API key and try again.");
  // Outside codex an invalid key must not carry the header that asks for a new sign-in.
  EXPECT_TRUE(e.headers.empty());

  // An error that is already an HttpError passes through with its status and detail unchanged.
  e = mapped(std::make_exception_ptr(web::HttpError(404, "Presentation not found")));
  EXPECT_EQ(e.status, 404);
  EXPECT_EQ(e.detail, "Presentation not found");

  // An exception of no special type becomes a 500, with its what() text after a prefix.
  e = mapped(std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.detail, "LLM API error: boom");

  // The status 400 is not carried over for this type: the result is a 500 with the original text
  // after the prefix.
  e = mapped(std::make_exception_ptr(GoogleApiError(400, "quota exceeded for model")));
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.detail, "Google API error: quota exceeded for model");

  // The quota sentence comes from the code inside the body, because the message "Error code: 400"
  // says nothing about billing. Here the status is kept.
  e = mapped(std::make_exception_ptr(
      OpenAiApiError(400, "Error code: 400", Json{{"error", {{"code", "insufficient_quota"}, {"type", "billing"}}}})));
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.detail,
            "OpenAI API request failed because API quota is unavailable. Check OpenAI API billing and the limits for "
            "the project that owns this API key.");

  // Without a status the result falls back to 500, and "connection reset" is left out of the
  // detail.
  e = mapped(std::make_exception_ptr(OpenAiApiError(std::nullopt, "connection reset")));
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.detail, "OpenAI API request failed. Please try again.");

  // A departed client keeps unwinding as a cancellation.
  EXPECT_THROW(mapped(std::make_exception_ptr(core::SseCancelled{})), core::SseCancelled);
}

TEST(HandleLlmClientExceptions, CodexAuthFailuresAskForANewSignIn) {
  SettingsScope scope;
  scope.apply({{"LLM", "codex"}});

  // Under codex a 403 is reported as 401. The prefix in the detail and the header both mark it as
  // a sign-in problem.
  auto e = mapped(std::make_exception_ptr(llm::LlmError(403, "forbidden")));
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.detail, "CHATGPT_AUTH_REQUIRED: forbidden");
  EXPECT_EQ(header_value(e, "X-Quorvalen-Auth-Action"), "codex-reauth");

  // An empty message is replaced by a fixed sentence, so the prefix is not left standing alone.
  e = mapped(std::make_exception_ptr(llm::LlmError(401, "")));
  EXPECT_EQ(e.detail, "CHATGPT_AUTH_REQUIRED: Your ChatGPT session expired. Please sign in again from Settings.");

  // A detail that already has the prefix is not given a second one, but the header is still added.
  e = mapped(std::make_exception_ptr(web::HttpError(401, "CHATGPT_AUTH_REQUIRED: sign in first")));
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.detail, "CHATGPT_AUTH_REQUIRED: sign in first");
  EXPECT_EQ(header_value(e, "X-Quorvalen-Auth-Action"), "codex-reauth");

  // For this exception type the text after the prefix is the general access sentence and not the
  // raw "denied".
  e = mapped(std::make_exception_ptr(OpenAiApiError(403, "denied")));
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.detail,
            "CHATGPT_AUTH_REQUIRED: OpenAI rejected the request because the configured API key does not have access. "
            "Check the key permissions and selected model.");

  // Other statuses are not about the sign-in.
  e = mapped(std::make_exception_ptr(llm::LlmError(500, "Something broke")));
  EXPECT_EQ(e.status, 500);
  EXPECT_TRUE(e.headers.empty());

  // The same 403 outside codex is a key problem, not a sign-in.
  scope.apply({{"LLM", "custom"}});
  e = mapped(std::make_exception_ptr(llm::LlmError(403, "forbidden")));
  EXPECT_EQ(e.status, 403);
  EXPECT_EQ(e.detail, "forbidden");
  // An unreadable provider setting is not codex either.
  scope.apply({{"LLM", "nonsense"}});
  // The provider setting is consulted while another error is being mapped. A value that cannot be
  // read must not replace that error, so the 403 survives.
  e = mapped(std::make_exception_ptr(llm::LlmError(403, "forbidden")));
  EXPECT_EQ(e.status, 403);
}

TEST(ImageGenerationErrors, NormaliseAndWarn) {
  // Kept as a named object because it is used twice; make_exception_ptr stores a copy, so both
  // calls start from the same error.
  const OpenAiApiError blocked(400, "Your request was rejected",
                               Json{{"error", {{"code", "moderation_blocked"}, {"message", "Your request was rejected"}}}});
  auto normalized = normalize_image_generation_error(std::make_exception_ptr(blocked));
  // An exception_ptr has to be rethrown before its content can be read. Another exception type
  // would not be caught here and would fail the test.
  try {
    std::rethrow_exception(normalized);
  } catch (const ImageGenerationHTTPException& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.detail, std::string(IMAGE_MODERATION_MESSAGE));
    EXPECT_EQ(e.provider_code, "moderation_blocked");
  }
  // The warning accepts the raw provider error and reaches the same status, sentence and code as
  // the normalised exception above.
  EXPECT_EQ(image_generation_warning(std::make_exception_ptr(blocked)),
            (Json{{"status_code", 400}, {"detail", std::string(IMAGE_MODERATION_MESSAGE)}, {"code", "moderation_blocked"}}));

  // The text "disk full" does not reach the warning. The code key is present with null, so readers
  // find the same three keys in each warning.
  EXPECT_EQ(image_generation_warning(std::make_exception_ptr(std::runtime_error("disk full"))),
            (Json{{"status_code", 500},
                  {"detail", "Image generation failed. Please try again or use a different prompt."},
                  {"code", nullptr}}));

  // An HTTP error keeps its status and detail; its provider code is reported when it has one.
  EXPECT_EQ(image_generation_warning(std::make_exception_ptr(ImageGenerationHTTPException(429, "slow", "rate_limit"))),
            (Json{{"status_code", 429}, {"detail", "slow"}, {"code", "rate_limit"}}));
  // A plain HttpError has no provider code to report, which again gives null.
  EXPECT_EQ(image_generation_warning(std::make_exception_ptr(web::HttpError(404, "gone"))),
            (Json{{"status_code", 404}, {"detail", "gone"}, {"code", nullptr}}));

  // Code found on the body itself when there is no error object; empty codes count as absent.
  EXPECT_EQ(openai_error_code(OpenAiApiError(400, "x", Json{{"code", "c1"}})), "c1");
  // The code in the error object is looked at first. Being empty it is skipped, and the outer one
  // is used.
  EXPECT_EQ(openai_error_code(OpenAiApiError(400, "x", Json{{"error", {{"code", ""}}}, {"code", "outer"}})), "outer");
  // With no body given there is no code, and the result is nullopt, not an empty string.
  EXPECT_EQ(openai_error_code(OpenAiApiError(400, "x")), std::nullopt);
}

}  // namespace
}  // namespace qv::ai::calls
