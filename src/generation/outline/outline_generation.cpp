/*
 * Streams a presentation outline from the model to a sink, with optional web research beforehand.
 * The search route is settled first, because it decides how the client is configured and whether
 * the model gets a search tool or finds research text in its prompt. The sink then receives
 * statuses and text chunks, and an error item if drafting fails. A second entry point runs the
 * same generation and gathers the chunks into one string, throwing the error instead.
 */
#include "generation/outline/outline_generation.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "ai/calls/content_readers.hpp"
#include "ai/calls/generate_arguments.hpp"
#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/stream_bridge.hpp"
#include "ai/calls/structured_output.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/json_schema_utils.hpp"
#include "ai/web_search/web_search.hpp"
#include "ai/web_search/web_search_route.hpp"
#include "ai/web_search/web_search_text.hpp"
#include "core/streams/sse_stream.hpp"
#include "generation/outline/outline_schema.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

// At most one of the two flags is set. Both stay false when search is off or cannot be had, and
// external_name is filled only for the external route.
struct SearchRoute {
  bool native = false;
  bool external = false;
  std::string external_name;
};

// Resolved on every call, with or without web search, so an unsupported choice always fails.
SearchRoute resolve_search_route(bool web_search) {
  const auto choice = ai::get_selected_web_search_provider();
  SearchRoute route;
  if (!web_search) {
    spdlog::info("Outline web search routing: enabled=false");
    return route;
  }
  // Native search wins: the external tool is considered only when the model cannot or should not
  // search by itself, so research is never done twice.
  route.native = ai::should_use_native_web_search();
  route.external = !route.native && ai::should_expose_external_web_search_tool();
  if (route.native) {
    spdlog::info("Outline web search routing: enabled=true route=native provider={}",
                 web_search_provider_display_name("model-native"));
  } else if (route.external) {
    route.external_name = std::string(core::settings::value(choice));
    spdlog::info("Outline web search routing: enabled=true route=external provider={}",
                 web_search_provider_display_name(route.external_name));
  } else {
    // Not an error: the route goes back with both flags false, and the outline is drafted without
    // research.
    spdlog::warn("Outline web search requested but unavailable: choice={}", core::settings::value(choice));
  }
  return route;
}

// The outside research, appended to the context; statuses on the way.
std::string research_context(llm::LlmClient& client, const std::string& model, const OutlineRequest& request,
                             const SearchRoute& route, const std::function<void(OutlineGenerationStatus)>& status) {
  status(OutlineGenerationStatus{"Analyzing your topic for web research"});
  // Built before the model is asked, so a query is at hand when the model's attempt fails or comes
  // back empty.
  std::string query = ai::build_web_search_query(request.prompt.content, request.prompt.instructions);
  try {
    if (auto generated = generate_web_search_query(client, model, request.prompt.content, request.prompt.instructions,
                                                   request.disconnect_checker)) {
      spdlog::info("Outline web search query generated: {}", *generated);
      query = *generated;
    } else {
      spdlog::info("Outline web search query empty; using the fallback query");
    }
  } catch (const core::SseCancelled&) {
    // Without this clause a cancelled request could be taken for a failed query and go on to
    // search with the fallback.
    throw;
  } catch (const std::exception& e) {
    spdlog::warn("Outline web search query generation failed; using the fallback query: {}", e.what());
  }
  // Nothing to search for: the caller's context is returned unchanged, and no search status is
  // sent.
  if (query.empty()) return request.prompt.additional_context;
  status(OutlineGenerationStatus{"Searching with " + web_search_provider_display_name(route.external_name) + ": " + query});
  const std::string found = ai::get_web_search_context(query);
  status(OutlineGenerationStatus{"Web research complete"});
  // The caller assigns the result over the old context, so each path has to return that context
  // too. It stands first, with a blank line before the findings.
  if (found.empty()) return request.prompt.additional_context;
  if (request.prompt.additional_context.empty()) return found;
  return request.prompt.additional_context + "\n\n" + found;
}

}  // namespace

// A name not listed is shown as it is, so a new provider still gets a readable status before it is
// added here.
std::string web_search_provider_display_name(const std::string& name) {
  if (name == "searxng") return "SearXNG";
  if (name == "tavily") return "Tavily";
  if (name == "exa") return "Exa";
  if (name == "brave") return "Brave";
  if (name == "serper") return "Serper";
  if (name == "model-native") return "model-native web search";
  return name;
}

// Gives nothing when the answer has no usable query text, which lets the caller keep its fallback.
// Errors of the model call are not caught here; research_context catches them.
std::optional<std::string> generate_web_search_query(llm::LlmClient& client, const std::string& model,
                                                     const std::string& content,
                                                     const std::optional<std::string>& instructions,
                                                     const ai::calls::DisconnectChecker& disconnect_checker) {
  const std::string system =
      "Write one concise web search query that finds useful factual context for a presentation.\n\n"
      "Steps:\n"
      "1. Analyse CONTENT and INSTRUCTIONS for the topic and the information the presentation needs.\n"
      "2. Consider today's date when the request needs current or time-sensitive information.\n"
      "3. Return one search-engine-style query.\n\n"
      "Rules:\n"
      "- Keep the query focused and at most 12 words.\n"
      "- Preserve important names, places, dates, products and technical terms.\n"
      "- Include terms such as \"latest\", the relevant year, statistics, trends or examples when they would help.\n"
      "- Do not answer the user's request.\n"
      "- Do not include explanations, quotation marks, search operators, or multiple queries.\n";
  // The model is told to consider the date for time-sensitive topics, so it has to be supplied
  // with the request.
  const std::string user = "TODAY'S DATE: " + today_iso_date() + "\n\nCONTENT: " + content + "\n\nINSTRUCTIONS: " +
                           instructions.value_or("");
  const Json schema = web_search_query_schema();
  const std::vector<llm::Message> messages{llm::SystemMessage{system}, llm::UserMessage::of_text(user)};
  const Json answer = ai::calls::generate_structured_with_schema_retries(
      client, model, messages, llm::JsonSchemaFormat{"web_search_query", schema, false}, schema, disconnect_checker);
  // The retry loop may return an answer that still misses the schema, so the shape is checked by
  // hand before the text is read.
  auto query = answer.is_object() ? answer.find("query") : answer.end();
  if (!answer.is_object() || query == answer.end() || !query->is_string()) return std::nullopt;
  // White space is collapsed first, so that line breaks and runs of spaces do not use up the 200
  // characters. The cut can fall right after a word and leave a space at the end, which the strip
  // below removes.
  std::string text = util::utf8::prefix(util::utf8::collapse_whitespace(query->get<std::string>()), 200);
  text = util::utf8::strip(text);
  if (text.empty()) return std::nullopt;
  return text;
}

// Failures while drafting arrive at the sink as an item. Those from choosing the route, making the
// client or the research come before the try block and are thrown to the caller, so a caller has
// to handle both.
void generate_ppt_outline(const OutlineRequest& request, const std::function<void(OutlineStreamItem)>& sink) {
  // Statuses pass through this one gate, so the code below can report progress without asking
  // whether the caller wants it.
  const std::function<void(OutlineGenerationStatus)> status = [&](OutlineGenerationStatus s) {
    if (request.emit_statuses) sink(std::move(s));
  };
  // Has to come before the client is made, as the client's configuration depends on whether native
  // search is used.
  const SearchRoute route = resolve_search_route(request.web_search);
  const std::string model = ai::config::get_model().value_or("");
  auto client = ai::calls::make_llm_client(ai::config::get_llm_config(route.native));

  // The request is const, so the research goes into a copy of its prompt.
  OutlinePromptInput prompt = request.prompt;
  if (route.external) prompt.additional_context = research_context(*client, model, request, route, status);

  try {
    status(OutlineGenerationStatus{route.native ? "Searching with model-native web search and drafting outlines"
                                                : "Drafting your presentation outline"});
    const Json schema = ai::prepare_schema_for_validation(outline_response_schema(prompt.n_slides));
    std::vector<llm::Tool> tools;
    // Only the native route needs a tool; external findings are already part of the prompt text.
    if (route.native) tools.push_back(llm::WebSearchTool{});
    auto generate = ai::calls::get_generate_kwargs(model, outline_messages(prompt), std::nullopt, std::move(tools),
                                                   llm::JsonSchemaFormat{"response", schema, false});
    auto stream = ai::calls::stream_generate_events(*client, request.disconnect_checker, generate);
    // Keeps the text from being sent twice. After the chunks "ab" and "cd", the completion event's
    // content is skipped; when no chunk came, that content is sent once as a whole.
    bool any_chunk = false;
    while (auto event = stream.next()) {
      if (const auto* content = std::get_if<llm::ContentEvent>(&*event)) {
        // An empty chunk does not count as text, so a stream of nothing but empty chunks still
        // falls back to the completion's content.
        if (content->chunk.empty()) continue;
        any_chunk = true;
        sink(content->chunk);
      } else if (const auto* done = std::get_if<llm::CompletionEvent>(&*event)) {
        if (any_chunk) continue;
        if (auto text = ai::calls::serialize_structured_content(done->content)) {
          any_chunk = true;
          sink(*text);
        }
      }
    }
  } catch (const core::SseCancelled&) {
    throw;
  } catch (...) {
    // Chunks sent earlier cannot be taken back, so a sink may hold part of an outline when the
    // error item arrives.
    sink(ai::calls::handle_llm_client_exceptions(std::current_exception()));
  }
}

// The error is only stored inside the callback and thrown once the generation has returned, so the
// caller gets either the whole text or an exception, never a partial outline.
std::string generate_ppt_outline_text(const OutlineRequest& request) {
  std::string text;
  std::optional<web::HttpError> failure;
  generate_ppt_outline(request, [&](OutlineStreamItem item) {
    // Status items match neither branch and are dropped, so emit_statuses makes no difference to
    // the result.
    if (auto* chunk = std::get_if<std::string>(&item)) text += *chunk;
    else if (auto* error = std::get_if<web::HttpError>(&item)) failure = std::move(*error);
  });
  if (failure) throw *failure;
  return text;
}

}  // namespace qv::generation
