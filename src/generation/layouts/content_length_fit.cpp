#include "generation/layouts/content_length_fit.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/json_schema_utils.hpp"
#include "slides/text_size_fit.hpp"
#include "util/utf8.hpp"
#include "util/word_cut.hpp"

namespace qv::generation {

namespace {

constexpr const char* SPEAKER_NOTE = "__speaker_note__";
// Schemas are the layouts' own and shallow; the bound keeps a walk over a model's answer finite
// whatever its shape.
constexpr int MAX_SCHEMA_DEPTH = 32;

// A count of a schema: a whole number not below 0, whether parsed (unsigned) or built in
// memory (signed); nothing else counts.
bool is_count(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0); }

size_t annotation(const Json& schema, std::string_view key) {
  const auto it = schema.find(std::string(key));
  return it != schema.end() && is_count(*it) ? it->get<size_t>() : 0;
}

// Every object of a schema, at any depth, its children before it.
template <class Visit>
void each_schema_object(Json& node, int depth, const Visit& visit) {
  if (depth > MAX_SCHEMA_DEPTH) return;
  if (node.is_object()) {
    for (auto& [key, child] : node.items()) each_schema_object(child, depth + 1, visit);
    visit(node);
  } else if (node.is_array()) {
    for (auto& child : node) each_schema_object(child, depth + 1, visit);
  }
}

void fit_node(Json& value, const Json& schema, int depth, std::vector<std::string>& cut) {
  if (depth > MAX_SCHEMA_DEPTH || !schema.is_object()) return;
  if (value.is_string()) {
    const auto limit = schema.find("maxLength");
    if (limit == schema.end() || !is_count(*limit)) return;
    const std::string& text = value.get_ref<const std::string&>();
    const size_t max_chars = limit->get<size_t>();
    const size_t length = util::utf8::code_point_count(text);
    if (max_chars == 0 || length <= max_chars) return;
    // What a smaller type size holds stays whole; the fill sets it smaller.
    const size_t fitted = std::max(max_chars, annotation(schema, slides::FIT_MAX_LENGTH_KEY));
    if (length <= fitted) return;
    if (util::utf8::split_whitespace(text).size() == 1 &&
        length <= annotation(schema, slides::FIT_MAX_WORD_KEY))
      return;
    std::string kept = fit_text_at_word(text, fitted);
    if (kept == text) return;
    cut.push_back(text);
    value = std::move(kept);
    return;
  }
  if (value.is_object()) {
    const auto props = schema.find("properties");
    if (props == schema.end() || !props->is_object()) return;
    for (auto& [key, child] : value.items()) {
      if (key == SPEAKER_NOTE) continue;
      const auto sub = props->find(key);
      if (sub != props->end()) fit_node(child, *sub, depth + 1, cut);
    }
  } else if (value.is_array()) {
    const auto items = schema.find("items");
    if (items == schema.end()) return;
    for (auto& child : value) fit_node(child, *items, depth + 1, cut);
  }
}

}  // namespace

std::string fit_text_at_word(const std::string& text, size_t max_chars) { return util::cut_at_word(text, max_chars); }

Json fitted_limits_schema(const Json& schema) {
  Json out = schema;
  each_schema_object(out, 0, [](Json& node) {
    const auto limit = node.find("maxLength");
    if (limit == node.end() || !is_count(*limit)) return;
    const size_t raised = std::max({limit->get<size_t>(), annotation(node, slides::FIT_MAX_LENGTH_KEY),
                                    annotation(node, slides::FIT_MAX_WORD_KEY)});
    node["maxLength"] = raised;
  });
  return out;
}

ai::calls::StructuredFit slide_content_fit(const Json& schema) {
  return [schema, limits = fitted_limits_schema(schema)](Json& object) {
    fit_content_lengths(object, schema);
    return ai::get_schema_validation_errors(limits, object);
  };
}

Json without_fit_annotations(const Json& schema) {
  Json out = schema;
  each_schema_object(out, 0, [](Json& node) {
    node.erase(std::string(slides::FIT_MAX_LENGTH_KEY));
    node.erase(std::string(slides::FIT_MAX_WORD_KEY));
  });
  return out;
}

std::vector<std::string> fit_content_lengths(Json& content, const Json& schema) {
  std::vector<std::string> cut;
  fit_node(content, schema, 0, cut);
  if (cut.empty() || !content.is_object()) return cut;
  const auto props = schema.find("properties");
  if (props == schema.end() || !props->is_object() || !props->contains(SPEAKER_NOTE)) return cut;
  std::string note;
  if (auto it = content.find(SPEAKER_NOTE); it != content.end() && it->is_string()) note = it->get<std::string>();
  std::string full_texts;
  for (const auto& full : cut) full_texts += (full_texts.empty() ? "" : "\n") + full;
  // The note keeps its own limit: the full texts come first, the model's note gives way.
  const auto& note_schema = (*props)[SPEAKER_NOTE];
  const size_t note_max = note_schema.is_object() && note_schema.contains("maxLength") &&
                                  is_count(note_schema["maxLength"])
                              ? note_schema["maxLength"].get<size_t>()
                              : std::string::npos;
  const size_t needed = util::utf8::code_point_count(full_texts);
  // The note is read by the presenter, not drawn: a word longer than its room may be cut there.
  const auto note_cut = [](const std::string& text, size_t max) { return util::cut_at_word_within(text, max); };
  if (needed >= note_max) {
    content[SPEAKER_NOTE] = note_cut(full_texts, note_max);
  } else {
    const size_t room = note_max == std::string::npos ? note_max : note_max - needed - 1;
    const std::string kept = note.empty() ? "" : note_cut(note, room);
    content[SPEAKER_NOTE] = kept.empty() ? full_texts : kept + "\n" + full_texts;
  }
  return cut;
}

}  // namespace qv::generation
