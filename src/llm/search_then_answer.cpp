/*
 * Derives two requests from one that pairs web search with a response format. Both builders work
 * on copies, so a caller can pass the same original to each and carry the first reply's text into
 * the second as findings.
 */
#include "llm/search_then_answer.hpp"

#include <algorithm>

namespace qv::llm {

namespace {

bool is_search(const Tool& tool) { return std::holds_alternative<WebSearchTool>(tool); }

}  // namespace

bool needs_search_first(const GenerateRequest& request) {
  return request.response_format && std::any_of(request.tools.begin(), request.tools.end(), is_search);
}

GenerateRequest search_request(const GenerateRequest& request) {
  GenerateRequest search = request;
  search.tools = {WebSearchTool{}};
  // The list above now holds no function tools, so allowed names kept from the original choice
  // could point at tools this call lacks.
  search.tool_choice.reset();
  search.response_format.reset();
  search.messages.push_back(UserMessage::of_text(
      "Before answering, search the web for current facts this request needs. Reply with the findings only, "
      "as short notes that name their sources."));
  return search;
}

GenerateRequest answer_request(const GenerateRequest& request, const std::string& findings) {
  GenerateRequest answer = request;
  answer.tools.erase(std::remove_if(answer.tools.begin(), answer.tools.end(), is_search), answer.tools.end());
  // With empty findings the conversation goes out unchanged, still without the search tool.
  if (!findings.empty())
    answer.messages.push_back(UserMessage::of_text("Findings of a web search made for this request:\n\n" + findings +
                                                   "\n\nUse them where they apply."));
  return answer;
}

}  // namespace qv::llm
