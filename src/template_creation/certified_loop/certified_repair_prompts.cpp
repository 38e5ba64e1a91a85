/*
 * Turns a caught exception into text a model can act on: a JSON list of errors and, for broken
 * records, a full repair message. Exceptions are sorted by rethrowing them into typed catch
 * clauses, so the pointer passed in must hold an exception, not null.
 */
#include "template_creation/certified_loop/certified_repair_prompts.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ai/validated_json/repair_prompts.hpp"
#include "llm/llm_error.hpp"
#include "records/errors.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"

namespace qv::template_creation {

namespace vj = qv::ai::validated_json;

Json format_error_for_prompt(std::exception_ptr error) {
  // Clauses are tried from top to bottom, so a derived type must stand before its base.
  // Json::parse_error is a Json::exception, and moving the general clause above it would report
  // unreadable JSON as "JSONError".
  try {
    std::rethrow_exception(error);
  } catch (const records::ValidationError& e) {
    return vj::validation_error_list(e);
  } catch (const Json::parse_error& e) {
    return vj::json_decode_error_list(e.what());
  } catch (const records::ValueError& e) {
    return vj::named_error_list("ValueError", e.what());
  } catch (const std::invalid_argument& e) {
    return vj::named_error_list("ValueError", e.what());
  } catch (const llm::LlmError& e) {
    return vj::named_error_list("LlmError", e.what());
  } catch (const web::HttpError& e) {
    // The detail may be structured JSON. A string is used bare, without quotes; other values are
    // dumped as JSON text.
    return vj::named_error_list("HTTPException", e.detail.is_string() ? e.detail.get<std::string>() : e.detail.dump());
  } catch (const Json::exception& e) {
    return vj::named_error_list("JSONError", e.what());
  } catch (const std::exception& e) {
    return vj::named_error_list("Exception", e.what());
  } catch (...) {
    return vj::named_error_list("Exception", "unknown error");
  }
}

// Chooses between the loop's two repair messages. A JSON parse error gives false and so leads to
// the plain JSON repair.
bool is_record_validation_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const records::ValidationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string model_validation_repair_prompt(const std::string& label, const Json& errors, const Json& invalid_response,
                                           const Json& required_schema, const std::vector<std::string>& rules,
                                           bool slide_layout) {
  std::string text = vj::schema_repair_opening(label);
  if (slide_layout) {
    text += "Return id, description, and the complete components list.\n";
    text += "Each component must include position and local-coordinate elements.\n";
  }
  // Without rules the heading is left out too, so no empty section appears before the closing
  // instructions and the evidence.
  if (!rules.empty()) {
    text += "\nTask-specific correction rules:\n";
    for (const auto& rule : rules) text += "- " + rule + "\n";
  }
  text += "Return raw JSON only, with no markdown, comments, or explanation.\n";
  return text + vj::schema_repair_evidence(errors, invalid_response, required_schema);
}

}  // namespace qv::template_creation
