/*
 * Turns a loose colour and font payload into a complete theme record, and puts finished records
 * into the owner's stored list. The builder picks a base theme, gathers the payload's usable
 * colours, settles one text font, works out id, name and description, and lays the colours over
 * the base's; it gives null as soon as a needed part is unusable. Building stores nothing: the
 * upsert is a separate call that matches a finished record by id. The helpers share no state, and
 * the pointers they use borrow from the payload or from the builder's own copy of the base.
 */
#include "chat/themes/custom_theme_payload.hpp"

#include <nlohmann/json.hpp>

#include "chat/themes/chat_builtin_themes.hpp"
#include "chat/themes/theme_colors.hpp"
#include "chat/themes/theme_text.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Applied to bytes, which equal characters here because an id holds only a-z, 0-9 and "-".
constexpr size_t kThemeIdMaxChars = 64;

// Gives a copy, independent of the arguments' lifetime. The id test is exact, without trimming or
// case folding, and the first available theme is taken without a look at its colours, so the
// caller has to check the base for colours again.
Json base_theme_for_payload(const Json& current_theme, const Json& available) {
  if (theme_data_colors(current_theme)) return current_theme;
  if (available.is_array()) {
    for (const auto& theme : available)
      if (theme_member_text(theme, "id") == "professional-blue") return theme;
    if (!available.empty()) return available.front();
  }
  return fallback_base_theme();
}

// Each colour key whose value is text that normalises.
Json colour_overrides(const Json& block) {
  Json overrides = Json::object();
  const Json* colors = theme_object_member(block, "colors");
  if (!colors) return overrides;
  for (const auto key : THEME_COLOR_KEYS) {
    const auto it = colors->find(key);
    if (it == colors->end() || !it->is_string()) continue;
    // An unusable value is dropped silently, so one bad colour does not spoil the others; an empty
    // result means that none was usable.
    if (auto color = normalize_hex_color(it->get_ref<const std::string&>())) overrides[std::string(key)] = *color;
  }
  return overrides;
}

// Walks the fixed key list, so the result holds each theme colour key and no others, whatever the
// payload or base adds. An override wins over the base; a base value such as "#FFF" comes out as
// "#ffffff".
Json merged_colours(const Json& overrides, const Json& base_colors) {
  Json colors = Json::object();
  for (const auto key_view : THEME_COLOR_KEYS) {
    const std::string key(key_view);
    if (overrides.contains(key)) {
      colors[key] = overrides[key];
      continue;
    }
    const auto it = base_colors.find(key);
    if (it == base_colors.end()) {
      colors[key] = "#000000";
      continue;
    }
    std::optional<std::string> normalized;
    if (it->is_string()) normalized = normalize_hex_color(it->get_ref<const std::string&>());
    // A base value that does not normalise is kept as it stands, so a merged colour is not
    // guaranteed to be a hex string.
    colors[key] = normalized ? Json(*normalized) : *it;
  }
  return colors;
}

// The payload's text font, else the base theme's, else the default; null when its name or url
// is not non-blank text, with the reason in `problem`.
Json text_font_for_payload(const Json& block, const Json& base, std::string& problem) {
  // The search stops at the first textFont that is an object: fonts.textFont, then textFont
  // directly in the block, then the base's. A payload font with a name but no url is therefore
  // refused below, not completed from the base.
  const Json* font = nullptr;
  if (const Json* fonts = theme_object_member(block, "fonts")) font = theme_object_member(*fonts, "textFont");
  if (!font) font = theme_object_member(block, "textFont");
  if (!font) {
    if (const Json* data = theme_object_member(base, "data"))
      if (const Json* fonts = theme_object_member(*data, "fonts")) font = theme_object_member(*fonts, "textFont");
  }
  // A named local, because `font` may point to it until name and url have been copied out.
  const Json fallback = DEFAULT_THEME_FONT();
  if (!font) font = &fallback;
  const auto name = font->find("name");
  const auto url = font->find("url");
  const std::string n = name != font->end() && name->is_string() ? util::utf8::strip(name->get_ref<const std::string&>()) : "";
  const std::string u = url != font->end() && url->is_string() ? util::utf8::strip(url->get_ref<const std::string&>()) : "";
  if (n.empty() || u.empty()) {
    if (!n.empty())
      problem = "The text font \"" + n + "\" has no url: set fonts.textFont.url to the font's stylesheet or file URL, "
                "or leave textFont out to keep the base theme's font.";
    else
      problem = "The text font has no name: set fonts.textFont.name (and its url), or leave textFont out to keep the "
                "base theme's font.";
    return nullptr;
  }
  return Json{{"name", n}, {"url", u}};
}

// The first candidate that is non-blank text, trimmed.
std::string first_non_blank(std::initializer_list<std::string> candidates) {
  for (const auto& c : candidates) {
    std::string trimmed = util::utf8::strip(c);
    if (!trimmed.empty()) return trimmed;
  }
  return "";
}

// A number gives "" here, unlike in theme_member_text, so a numeric name counts as absent while a
// numeric id is accepted.
std::string string_member(const Json& object, std::string_view member) {
  if (!object.is_object()) return "";
  const auto it = object.find(member);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The payload's value when it is a string, else null (logo, logo_url, company_name).
Json optional_text_member(const Json& payload, std::string_view member) {
  const auto it = payload.find(member);
  return it != payload.end() && it->is_string() ? *it : Json(nullptr);
}

}  // namespace

// A dash is written only when a kept character follows a gap, so none can lead or trail before the
// cut: "  My Theme! 2 " gives "my-theme-2". Bytes of non-ASCII letters count as gaps, and text
// without a-z or 0-9 gives "".
std::string sanitize_theme_id(std::string_view text) {
  const std::string lowered = util::unicode_lower(util::utf8::strip(text));
  std::string id;
  bool pending_dash = false;
  for (const char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (pending_dash && !id.empty()) id += '-';
      pending_dash = false;
      id += c;
    } else {
      pending_dash = true;
    }
  }
  // Cut after the dashes are trimmed, as ids have always been cut; a cut id may end in "-".
  if (id.size() > kThemeIdMaxChars) id.resize(kThemeIdMaxChars);
  return id;
}

Json build_custom_theme_from_payload(const Json& payload, const Json& current_theme, const Json& available,
                                     std::string_view query, std::string* problem) {
  std::string ignored;
  // Binds to a local when the caller passes no `problem`, so the writes below need no null check.
  std::string& why = problem ? *problem : ignored;
  if (!payload.is_object()) return nullptr;
  // Must outlive the merge below, since base_colors points into this copy.
  const Json base = base_theme_for_payload(current_theme, available);
  const Json* payload_data = theme_object_member(payload, "data");
  // With a "data" object, colours and fonts are read from there alone; a flat payload serves as
  // its own block.
  const Json& block = payload_data ? *payload_data : payload;

  const Json overrides = colour_overrides(block);
  if (overrides.empty()) {
    why = "No colour is usable: give colors as hex values such as {\"primary\": \"#1E40AF\"}.";
    return nullptr;
  }
  const Json* base_colors = theme_data_colors(base);
  if (!base_colors) return nullptr;
  Json font = text_font_for_payload(block, base, why);
  if (font.is_null()) return nullptr;

  const std::string name = first_non_blank(
      {string_member(payload, "name"), string_member(block, "name"), std::string(query), "Custom Theme"});
  std::string id = sanitize_theme_id(theme_member_text(payload, "id"));
  if (id.empty()) id = sanitize_theme_id(name);
  // Reached when neither id nor name holds a-z or 0-9, as with a name in a non-Latin script.
  // Random digits keep two such themes from replacing each other in the store; the id is 20
  // characters long.
  if (id.empty()) id = "chat-custom-" + core::uuid_hex_digits(core::new_uuid())->substr(0, 8);

  std::string description = string_member(payload, "description");
  if (description.empty()) description = string_member(block, "description");
  if (description.empty()) description = "Custom theme generated from chat request: " + name;
  description = util::utf8::strip(description);

  // Other members of the payload's data are carried over, but colors and fonts are replaced whole,
  // so fonts ends up with textFont alone. A flat payload starts from an empty object, which keeps
  // its top-level members out of data.
  Json data = payload_data ? *payload_data : Json::object();
  data["colors"] = merged_colours(overrides, *base_colors);
  data["fonts"] = Json{{"textFont", std::move(font)}};

  const std::string user = string_member(payload, "user");
  return Json{{"id", id},
              {"name", name},
              {"description", description},
              {"user", user.empty() ? std::string("local") : user},
              {"logo", optional_text_member(payload, "logo")},
              {"logo_url", optional_text_member(payload, "logo_url")},
              {"company_name", optional_text_member(payload, "company_name")},
              {"data", std::move(data)}};
}

// A match is overwritten whole, not merged, and keeps its place in the list.
void upsert_custom_theme_in_store(core::db::DbSession& session, const Json& theme) {
  const std::string id = theme_key(theme_member_text(theme, "id"));
  core::change_custom_themes(session, [&](Json& themes) {
    // Without an id there is nothing to match on, so the theme is appended even if the list
    // already holds others without one.
    if (!id.empty()) {
      for (auto& stored : themes) {
        if (theme_key(theme_member_text(stored, "id")) == id) {
          stored = theme;
          return true;
        }
      }
    }
    themes.push_back(theme);
    return true;
  });
}

}  // namespace qv::chat
