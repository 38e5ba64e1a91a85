/*
 * Turns a user's request and a template into one new slide layout written by a language model. The
 * words of the request rank the template's layouts and components, and the best of them go into a
 * JSON context of limited size that is sent along with fixed rules. The answer passes through a
 * validation loop that also runs check_prompted_layout, and its content image URLs are replaced at
 * the end. The layout is returned to the caller; nothing here adds it to the template.
 */
#include "template_creation/prompted_layout/prompted_layout_generation.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/validated_json/validation_retries.hpp"
#include "json/writers.hpp"
#include "template_creation/compiler/content_image_placeholders.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

// Each entry becomes one bullet of the system prompt. Long rules are split into adjacent literals,
// which the compiler joins, so a forgotten comma would merge two rules into one. The rules on the
// layout id and on decorative=false are also enforced by check_prompted_layout; keep the two in
// step.
constexpr const char* PROMPTED_LAYOUT_RULES[] = {
    "Return one complete SlideLayout JSON object and no prose.",
    "Create a unique structural snake_case layout id and a 10-300 character description.",
    "Compose within a 1280x720 canvas. Component positions are canvas-relative and element positions are local to their "
    "component.",
    "Prefer adapting supplied layouts and reusable components over inventing structure.",
    "Reuse decorative asset URLs only when they occur in the supplied template JSON. Never invent an asset URL.",
    "Mark replaceable semantic text, lists, images, icons, charts, tables, and metrics as decorative=false. Keep "
    "backgrounds, logos, frames, dividers, and ornaments fixed.",
    "Use /static/images/replaceable_template_image.png for new replaceable images and /static/icons/placeholder.svg for "
    "new replaceable icons.",
    "Include realistic neutral preview content, valid schema limits, unique component ids, and enough room for the "
    "maximum declared content.",
    "Use type=vector for scratch-built shapes, lines, dividers, connectors, and arrows.",
    "Do not copy topic-specific wording from a reference layout.",
};

// The JSON text form of the context, as the model sees it (non-ASCII kept).
std::string context_text(const Json& context) { return json::dumps_spaced(context, false); }

// Returns at most limit items, best score first. Items that match nothing are not filtered out, so
// they fill the remaining places. The results point into items, which must outlive them and stay
// unchanged.
template <class Item, class Texts>
std::vector<const Item*> ranked(const std::vector<Item>& items, const std::vector<std::string>& terms, Texts texts_of,
                                size_t limit) {
  std::vector<std::pair<long long, const Item*>> scored;
  for (const auto& item : items) scored.emplace_back(_template_context_match_score(texts_of(item), terms), &item);
  // The stable sort keeps template order among equal scores: scores 0, 2, 2 with a limit of 2 give
  // the second item, then the third. If no term matches, the first items of the template are
  // taken.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const Item*> out;
  for (size_t i = 0; i < scored.size() && i < limit; ++i) out.push_back(scored[i].second);
  return out;
}

// Searches the whole JSON tree, depth first, and stops at the first hit. An object counts only if
// it has both a string type and a decorative that is the boolean false; a missing decorative does
// not count. An object that fails the test still has its children searched.
bool has_editable_content(const Json& node) {
  if (node.is_object()) {
    auto decorative = node.find("decorative");
    auto type = node.find("type");
    if (decorative != node.end() && decorative->is_boolean() && !decorative->get<bool>() && type != node.end() &&
        type->is_string())
      return true;
    for (const auto& [key, value] : node.items())
      if (has_editable_content(value)) return true;
  } else if (node.is_array()) {
    for (const auto& item : node)
      if (has_editable_content(item)) return true;
  }
  return false;
}

}  // namespace

// The text is put together on the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::string& GENERATE_PROMPTED_TEMPLATE_LAYOUT_SYSTEM_PROMPT() {
  static const std::string prompt = [] {
    std::string out =
        "Create exactly one new editable Template V2 slide layout for the user's request.\n"
        "The result is an in-memory draft; do not modify the template or a presentation.\n\n"
        "Use the supplied reference layouts and reusable components to match the template's visual language: "
        "typography, colors, spacing, geometry, decorative assets, and component patterns.\n\n"
        "Rules:";
    for (const char* rule : PROMPTED_LAYOUT_RULES) out += std::string("\n- ") + rule;
    return out;
  }();
  return prompt;
}

// Splits the prompt into lowercase runs of ASCII letters and digits, keeps those of three or more
// characters, and returns them sorted without repeats. "Add a Q3 sales-chart" gives add, chart and
// sales; "a" and "q3" are too short. Any other byte ends a run, so an accented letter splits a
// word.
std::vector<std::string> _search_terms(const std::string& prompt) {
  const std::string lower = util::utf8::ascii_lower(prompt);
  std::set<std::string> terms;
  std::string run;
  auto flush = [&] {
    if (run.size() > 2) terms.insert(run);
    run.clear();
  };
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) run += c;
    else flush();
  }
  // A word at the very end has no separator after it, so it would be lost without this last flush.
  flush();
  return {terms.begin(), terms.end()};
}

// Counts how many terms occur anywhere in the texts, each at most once however often it appears.
// Matching is by substring, so "art" is also found in "chart". The texts are joined with a space
// so that no term can match across the border between two of them.
long long _template_context_match_score(const std::vector<std::string>& texts, const std::vector<std::string>& terms) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) joined += (i ? " " : "") + texts[i];
  joined = util::utf8::ascii_lower(joined);
  std::replace(joined.begin(), joined.end(), '_', ' ');
  long long score = 0;
  for (const auto& term : terms)
    if (joined.find(term) != std::string::npos) ++score;
  return score;
}

Json _prompted_layout_context(const std::string& prompt, const PromptedLayoutTemplate& source) {
  const auto terms = _search_terms(prompt);
  Json fonts = Json::array();
  for (const auto& [name, url] : source.fonts) fonts.push_back(name);  // the map is sorted by name
  Json ids = Json::array();
  // Lists the ids of all layouts, including those that do not make it into the references, because
  // the new id must differ from every one of them.
  for (const auto& layout : source.layouts.layouts) ids.push_back(layout.id);

  Json references = Json::array();
  for (const auto* layout : ranked(source.layouts.layouts, terms,
                                   [](const slides::SlideLayout& l) {
                                     // A layout is judged by its component descriptions as well as
                                     // its own id and description, so a request that names a part
                                     // of a slide can still find it.
                                     std::vector<std::string> texts{l.id, l.description};
                                     for (const auto& c : l.components) texts.push_back(c.description);
                                     return texts;
                                   },
                                   PROMPTED_LAYOUT_MAX_REFERENCE_LAYOUTS))
    references.push_back(records::dump(*layout, records::DumpOptions{.exclude_none = true}));
  // Stays an empty array when the template has no merged components, so the key is present in the
  // context either way.
  Json components = Json::array();
  if (source.merged_components)
    for (const auto* component : ranked(source.merged_components->components, terms,
                                        [](const slides::MergedComponent& c) { return std::vector<std::string>{c.id, c.description}; },
                                        PROMPTED_LAYOUT_MAX_REUSABLE_COMPONENTS))
      components.push_back(records::dump(*component, records::DumpOptions{.exclude_none = true}));

  Json context = Json::object();
  context["template"] = Json{{"name", source.name ? Json(*source.name) : Json(nullptr)},
                             {"description", source.description ? Json(*source.description) : Json(nullptr)},
                             {"fonts", fonts},
                             {"existing_layout_ids", ids}};
  context["reference_layouts"] = std::move(references);
  context["reusable_components"] = std::move(components);
  // Both lists are ordered best first, so removing from the end drops the weakest match.
  // Components go first, then layouts down to the last one, which is kept even if the context is
  // still over the limit. The size is counted in code points of the same text that is sent to the
  // model, and is measured again after each removal.
  while (util::utf8::code_point_count(context_text(context)) > PROMPTED_LAYOUT_MAX_CONTEXT_CHARS) {
    if (!context["reusable_components"].empty()) context["reusable_components"].erase(context["reusable_components"].size() - 1);
    else if (context["reference_layouts"].size() > 1) context["reference_layouts"].erase(context["reference_layouts"].size() - 1);
    else break;
  }
  return context;
}

// Holds the rules that depend on the template or on the layout as a whole. The retry loop calls it
// as its extra validator, and the first broken rule ends it with a ValueError.
void check_prompted_layout(const slides::SlideLayout& layout, const std::vector<std::string>& existing_ids) {
  if (!util::regex_search(PROMPTED_LAYOUT_ID_PATTERN, layout.id))
    throw records::ValueError("layout.id must be snake_case and begin with a lowercase letter");
  if (std::find(existing_ids.begin(), existing_ids.end(), layout.id) != existing_ids.end())
    throw records::ValueError("layout.id '" + layout.id + "' already exists; create a unique layout id");
  if (layout.components.empty()) throw records::ValueError("layout.components must contain at least one component");
  // The layout is dumped to JSON so that one generic search reaches elements at any depth,
  // whatever their type.
  if (!has_editable_content(records::dump(layout, records::DumpOptions{.exclude_none = true})))
    throw records::ValueError("layout must contain at least one semantic element with decorative=false");
}

slides::SlideLayout generate_prompted_slide_layout(llm::LlmClient& client, const std::string& model, const std::string& prompt,
                                                   const PromptedLayoutTemplate& source) {
  // Stripping comes first so that a prompt of blanks alone counts as empty and throws before any
  // model call is made.
  const std::string request = util::utf8::strip(prompt);
  if (request.empty()) throw records::ValueError("Prompt is required");
  const Json context = _prompted_layout_context(request, source);
  std::vector<std::string> existing_ids;
  for (const auto& layout : source.layouts.layouts) existing_ids.push_back(layout.id);

  // The validator captures its own copy of the ids and so does not depend on the local vector. The
  // client is passed by pointer and must stay alive until this function returns.
  ai::validated_json::ValidationRetryRequest<slides::SlideLayout> loop{
      .client = &client,
      .model = model,
      .messages = {llm::SystemMessage{GENERATE_PROMPTED_TEMPLATE_LAYOUT_SYSTEM_PROMPT()},
                   llm::UserMessage::of_text("User request:\n" + request + "\n\nTemplate context:\n" + context_text(context))},
      .label = "prompted template layout",
      .response_name = "PromptedTemplateLayoutResponse",
      .validation_retries = PROMPTED_LAYOUT_VALIDATION_RETRIES,
      .extra_validator = [existing_ids](const slides::SlideLayout& layout) { check_prompted_layout(layout, existing_ids); },
      .max_tokens = PROMPTED_LAYOUT_MAX_TOKENS};
  const auto layout = records::parse<slides::SlideLayout>(ai::validated_json::generate_with_validation_retries(std::move(loop)));
  // This comes after validation, so the checks have run on the model's answer as it was, before
  // any image URL is replaced.
  return replace_content_image_urls(layout);
}

// Builds the client from the configuration and hands over to the overload above. If no model is
// configured, an empty name is passed on. The client is owned here and lives until the layout has
// been made.
slides::SlideLayout generate_prompted_slide_layout(const std::string& prompt, const PromptedLayoutTemplate& source) {
  auto client = ai::calls::make_configured_llm_client();
  return generate_prompted_slide_layout(*client, ai::config::get_model().value_or(""), prompt, source);
}

}  // namespace qv::template_creation
