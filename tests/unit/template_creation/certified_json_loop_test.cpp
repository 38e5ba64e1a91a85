// The certified JSON loop: strict reading, the repair message each kind of failure gets, the
// growth of the conversation, the attempt limit, and the envelope path of Gemini models.
#include "template_creation/certified_loop/certified_json_loop.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "template_creation/certified_loop/template_model_providers.hpp"
#include "template_creation/certified_loop/visual_data_envelope.hpp"
#include "template_creation/plan/plan_response_schemas.hpp"
#include "scripted_template_model.hpp"

namespace qv::template_creation {
namespace {

using test::is_assistant;
using test::message_text;
using test::ScriptedAnswer;
using test::ScriptedTemplateModel;

// The smallest plan that passes: an empty region list. It comes back equal to what was sent, so
// certifying adds no keys to it.
const Json VALID_FLEXIBLE_PLAN = Json{{"regions", Json::array()}};

// Every request opens with two messages, one system and one user, and the message counts in the
// tests build on that. The label reappears inside the repair text, and the response name is passed
// on to the model call.
CertifiedLoopRequest request_for(const ScriptedTemplateModel& model, std::string response_name = "FlexibleSlidePlanResponse") {
  CertifiedLoopRequest request;
  request.messages = {llm::SystemMessage{"You plan flows."}, llm::UserMessage::of_text("payload")};
  request.label = "slide 1 flexible regions";
  request.response_name = std::move(response_name);
  request.providers = model.providers();
  return request;
}

// After a failed attempt the repair is the last message of the next call, whether or not an answer
// was placed before it.
std::string last_user_text(const std::vector<llm::Message>& messages) { return message_text(messages.back()); }

TEST(CertifiedJsonLoop, EachFailureGetsItsRepairMessage) {
  struct Case {
    const char* name;
    ScriptedAnswer first;
    bool shows_answer;             // an assistant message with the answer precedes the repair
    const char* repair_opening;    // first line of the repair message
    const char* expected_fragment; // in the repair message
  };
  // The first two cases fail while the text is read, the third brings no text at all, and the
  // fourth is valid JSON that breaks a record rule. Only the last gets the schema opening. The
  // fenced case shows that the loop does not strip a markdown fence to rescue the JSON inside.
  const Case cases[] = {
      {"fenced JSON", ScriptedAnswer::raw("```json\n{\"regions\": []}\n```"), true,
       "The previous slide 1 flexible regions response was not valid for this task.", "\"type\": \"JSONDecodeError\""},
      {"a JSON array", ScriptedAnswer::raw("[1, 2]"), true,
       "The previous slide 1 flexible regions response was not valid for this task.",
       "\"msg\": \"LLM response must be a JSON object\""},
      {"a failed call", ScriptedAnswer::failure(), false,
       "The previous slide 1 flexible regions response was not valid for this task.", "\"type\": \"LlmError\""},
      {"a broken record check", ScriptedAnswer::json({{"regions", Json::array({Json{{"component_id", "Bad Id"}}})}}), true,
       "The previous slide 1 flexible regions JSON did not match the required schema.", "required_json_schema:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second scripted answer is valid, so one repair is enough and the loop must stop after
    // exactly two calls.
    ScriptedTemplateModel model({c.first, ScriptedAnswer::json(VALID_FLEXIBLE_PLAN)});
    const Json plan = generate_certified_plan<FlexibleSlidePlan>(request_for(model));
    EXPECT_EQ(plan, VALID_FLEXIBLE_PLAN);
    ASSERT_EQ(model.calls().size(), 2u);
    const auto& second = model.calls()[1].messages;
    // Two opening messages plus the answer and the repair make four. A failed call has no answer
    // to show, which leaves three.
    ASSERT_EQ(second.size(), c.shows_answer ? 4u : 3u);
    // Index 2 is the first message the loop added: the assistant turn if there was an answer,
    // otherwise the repair itself.
    EXPECT_EQ(is_assistant(second[2]), c.shows_answer);
    const std::string repair = last_user_text(second);
    EXPECT_EQ(repair.substr(0, repair.find('\n')), c.repair_opening);
    EXPECT_NE(repair.find(c.expected_fragment), std::string::npos) << repair;
    // The flexible plan's correction rules travel with every repair message.
    EXPECT_NE(repair.find("- Every flow items array must contain at least two items; collapse unary helper flows."),
              std::string::npos);
    // With no answer to quote, the repair must leave out the whole section instead of showing an
    // empty one.
    if (!c.shows_answer) {
      EXPECT_EQ(repair.find("invalid_response:"), std::string::npos);
    }
  }
}

TEST(CertifiedJsonLoop, AValidationRepairShowsATextAnswerAsAResponseObjectAndTheSchema) {
  const std::string answer = R"({"regions": [{"component_id": "Bad Id"}]})";
  ScriptedTemplateModel model({ScriptedAnswer::raw(answer), ScriptedAnswer::json(VALID_FLEXIBLE_PLAN)});
  generate_certified_plan<FlexibleSlidePlan>(request_for(model));
  const auto& second = model.calls()[1].messages;
  // The assistant turn is the raw text written as a JSON string.
  EXPECT_EQ(message_text(second[2]), Json(answer).dump());
  const std::string repair = last_user_text(second);
  // A text answer is not pasted in as it stands: it becomes the string value of a "response" key,
  // with its inner quotes escaped, so the quoted section remains valid JSON.
  EXPECT_NE(repair.find("invalid_response:\n{\n  \"response\": " + Json(answer).dump()), std::string::npos) << repair;
  EXPECT_NE(repair.find("Task-specific correction rules:\n- Omit a component"), std::string::npos);
  EXPECT_NE(repair.find("Return raw JSON only, with no markdown, comments, or explanation."), std::string::npos);
  EXPECT_NE(repair.find("\"loc\""), std::string::npos) << "field errors list their location";
  EXPECT_EQ(repair.find("\"input\""), std::string::npos) << "field errors leave out the rejected input";
  EXPECT_NE(repair.find("required_json_schema:\n" + std::string("{")), std::string::npos);
}

TEST(CertifiedJsonLoop, AnExtraValidatorRejectionIsAJsonRepairWithItsMessage) {
  // One scripted answer serves both calls. The model repeats itself, and only the validator's
  // verdict changes between the attempts.
  ScriptedTemplateModel model({ScriptedAnswer::json(VALID_FLEXIBLE_PLAN)});
  int checks = 0;
  const Json plan = generate_certified_plan<FlexibleSlidePlan>(request_for(model), [&](FlexibleSlidePlan&) {
    // The validator sees a plan that has already passed the record checks. Its first call throws
    // and its second accepts, so an exception from here costs one attempt and does not end the
    // loop.
    if (++checks == 1) throw records::ValueError("flexible region references unknown component hero");
  });
  EXPECT_EQ(plan, VALID_FLEXIBLE_PLAN);
  const std::string repair = last_user_text(model.calls()[1].messages);
  EXPECT_NE(repair.find("\"type\": \"ValueError\""), std::string::npos);
  EXPECT_NE(repair.find("flexible region references unknown component hero"), std::string::npos);
  EXPECT_NE(repair.find("task_specific_correction_rules:"), std::string::npos);
}

TEST(CertifiedJsonLoop, ALoopThatNeverCertifiesStopsAtTheAttemptLimitWithTheLastError) {
  ScriptedTemplateModel model({ScriptedAnswer::raw("```json\n{}\n```")});
  // The parse error of the final attempt reaches the caller with its own type, not wrapped in a
  // general loop error.
  EXPECT_THROW(generate_certified_plan<FlexibleSlidePlan>(request_for(model)), Json::parse_error);
  // The request leaves validation_retries alone, so five is the default number of calls in total,
  // the first one included.
  ASSERT_EQ(model.calls().size(), 5u);
  // Each failed attempt adds its answer and a repair message: 2, 4, 6, 8, 10 messages.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(model.calls()[i].messages.size(), 2 + 2 * i);
}

TEST(CertifiedJsonLoop, AttemptsAndTokenLimitsHaveFloors) {
  ScriptedTemplateModel model({ScriptedAnswer::failure()});
  CertifiedLoopRequest request = request_for(model);
  // Zero would mean no call at all; the loop raises it to one, and the failure of that single call
  // is what gets thrown.
  request.validation_retries = 0;
  EXPECT_THROW(generate_certified_plan<FlexibleSlidePlan>(request), llm::LlmError);
  ASSERT_EQ(model.calls().size(), 1u);
  // request_for sets no token limit, yet the call carries this constant.
  EXPECT_EQ(model.calls()[0].max_tokens, TEMPLATE_GENERATION_MAX_COMPLETION_TOKENS);
  EXPECT_EQ(model.calls()[0].response_name, "FlexibleSlidePlanResponse");
  // The schema is not part of the request: it follows from the plan type given as the template
  // argument.
  EXPECT_EQ(model.calls()[0].schema, flexible_slide_plan_llm_json_schema());
}

// The style keys are present but null, so a cell may state that it has no colour, font or
// alignment of its own.
const Json TABLE_CELL = Json{{"text", "Q1"}, {"color", nullptr}, {"font", nullptr}, {"alignment", nullptr}};

// Builds one table replacement whose columns and rows are missing from the typed fields and must
// come out of data_json. The argument is taken as it is, so a caller may pass encoded text, broken
// text or a plain object.
Json table_envelope(const Json& data_json) {
  return Json{{"replacements", Json::array({Json{{"kind", "table"},
                                                 {"path", "elements.0"},
                                                 {"consumed_paths", Json::array()},
                                                 {"position", {{"x", 0}, {"y", 0}}},
                                                 {"size", {{"width", 100}, {"height", 50}}},
                                                 {"data_json", data_json}}})}};
}

TEST(CertifiedJsonLoop, VisualDataEnvelopesAreDecodedForEveryModel) {
  // Decoded keys win over keys beside the envelope.
  Json answer = table_envelope(Json{{"columns", {TABLE_CELL}}, {"rows", {{TABLE_CELL}}}, {"kind", "table"}}.dump());
  answer["replacements"][0]["rows"] = "stale";
  const Json decoded = normalize_visual_data_replacement_response(answer);
  EXPECT_FALSE(decoded["replacements"][0].contains("data_json"));
  EXPECT_EQ(decoded["replacements"][0]["rows"], Json::array({{TABLE_CELL}}));

  // The script names no model here, unlike the Gemini test, and the loop still decodes the
  // envelope before it checks the record.
  ScriptedTemplateModel model({ScriptedAnswer::json(answer)});
  const Json plan = generate_certified_plan<VisualDataReplacementPlan>(request_for(model, "VisualDataReplacementPlanResponse"));
  EXPECT_EQ(plan["replacements"][0]["columns"][0]["text"], "Q1");
}

TEST(CertifiedJsonLoop, BadEnvelopesAreRepaired) {
  struct Case {
    const char* name;
    Json data_json;
    const char* expected_fragment;
  };
  // The first two fail while the envelope is decoded: one is unreadable, the other reads as an
  // array. The third gets past decoding and fails later, at the record check, which is why its
  // repair carries the schema.
  const Case cases[] = {
      {"text that is no JSON", "{not json", "JSONDecodeError"},
      {"JSON that is no object", "[1]", "visual replacement data_json must encode an object"},
      // An object is dropped undecoded; the table then lacks its cells.
      {"an object instead of text", Json{{"columns", {TABLE_CELL}}, {"rows", Json::array()}}, "required_json_schema:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty replacement list is a valid plan, so the second answer ends the loop whatever went
    // wrong in the first.
    ScriptedTemplateModel model({ScriptedAnswer::json(table_envelope(c.data_json)),
                                 ScriptedAnswer::json(Json{{"replacements", Json::array()}})});
    generate_certified_plan<VisualDataReplacementPlan>(request_for(model, "VisualDataReplacementPlanResponse"));
    ASSERT_EQ(model.calls().size(), 2u);
    EXPECT_NE(last_user_text(model.calls()[1].messages).find(c.expected_fragment), std::string::npos);
  }
}

TEST(CertifiedJsonLoop, GeminiModelsGetTheEnvelopeSchemaAndInstructionInTheVisualPassOnly) {
  struct Case {
    const char* model;
    const char* response_name;
    bool envelope;
  };
  // Both conditions must hold. The first model name shows that "gemini" is matched in any letter
  // case and anywhere in the name; the second fails on the response name, the third on the model.
  const Case cases[] = {
      {"openrouter/Google/GEMINI-2.5-Pro", "VisualDataReplacementPlanResponse", true},
      {"gemini-2.5-flash", "SemanticSlideManifestResponse", false},
      {"gpt-4.1", "VisualDataReplacementPlanResponse", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ScriptedTemplateModel model({ScriptedAnswer::failure()}, c.model);
    CertifiedLoopRequest request = request_for(model, c.response_name);
    // Placed between the system and user messages, so it sits at index 1 when the call is
    // inspected.
    request.messages.insert(request.messages.begin() + 1, llm::SystemMessage{"Second system message."});
    // The scripted call fails by design and a single attempt is enough, because this test looks at
    // what was sent and not at what came back. The exception is therefore swallowed.
    request.validation_retries = 1;
    try {
      generate_certified_plan<VisualDataReplacementPlan>(request);
    } catch (const llm::LlmError&) {
    }
    const auto& call = model.calls().at(0);
    // The plan type is the same in all three cases, so the response name and the model alone
    // decide which schema goes out.
    EXPECT_EQ(call.schema == visual_data_replacement_plan_llm_json_schema(), c.envelope);
    const std::string first_system = message_text(call.messages[0]);
    // The instruction is appended to the original system text after a blank line; a position of 0
    // proves that the original text still comes first.
    EXPECT_EQ(first_system.find("You plan flows.\n\n# Gemini complex visual-data response encoding:") == 0, c.envelope)
        << first_system;
    EXPECT_EQ(message_text(call.messages[1]), "Second system message.") << "only the first system message grows";
  }
}

TEST(CertifiedJsonLoop, TheGeminiInstructionKeepsItsElevenRules) {
  const std::string& prompt = gemini_visual_data_table_encoding_prompt();
  size_t rules = 0;
  // A rule is a line that starts with a dash. Searching from at + 1 moves past the current match,
  // so none is counted twice.
  for (size_t at = prompt.find("\n- "); at != std::string::npos; at = prompt.find("\n- ", at + 1)) ++rules;
  EXPECT_EQ(rules, 11u);
  EXPECT_NE(prompt.find("This section overrides the table and infographic response shapes above for Gemini only. "
                        "Chart and text-list replacements still use their typed fields directly."),
            std::string::npos);
}

TEST(CertifiedJsonLoop, ASlideImageThatIsAnApplicationFileTravelsAsItsBytes) {
  const llm::ImagePart part = slide_image_part("/static/images/placeholder.jpg");
  ASSERT_FALSE(part.is_url());
  EXPECT_EQ(part.mime_type, "image/jpeg");
  // A JPEG file starts with the bytes FF D8 FF. Base64 text of the same file would start with
  // "/9j/", so this also shows that the data is held raw, not encoded.
  EXPECT_EQ(part.data.substr(0, 3), std::string("\xFF\xD8\xFF")) << "the JPEG file's own bytes";
}

TEST(CertifiedJsonLoop, ASlideImageThatIsNoApplicationFileTravelsAsItsUrl) {
  // An outside address is kept unchanged as a URL.
  const llm::ImagePart part = slide_image_part("https://images.example.test/slide-1.png");
  EXPECT_TRUE(part.is_url());
  EXPECT_EQ(part.url, "https://images.example.test/slide-1.png");
}

}  // namespace
}  // namespace qv::template_creation
