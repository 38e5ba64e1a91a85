/*
 * Builds the list of themes on offer and resolves a worded query against it. The list puts
 * built-ins before custom themes, and that order matters because the searches return the first
 * match. A query is trimmed and lower-cased once, then goes through steps from exact to loose; a
 * keyword step that finds no theme lets the query fall through to the next one. Results are
 * copies, with null for no match.
 */
#include "chat/themes/theme_selection.hpp"

#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/themes/chat_builtin_themes.hpp"
#include "chat/themes/theme_colors.hpp"
#include "chat/themes/theme_text.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// The query's words: split at white space, "_" and "-".
std::vector<std::string> theme_query_tokens(const std::string& query) {
  std::string spaced = query;
  for (char& c : spaced)
    if (c == '_' || c == '-') c = ' ';
  return util::utf8::split_whitespace(spaced);
}

bool has_token(const std::vector<std::string>& tokens, std::string_view word) {
  for (const auto& t : tokens)
    if (t == word) return true;
  return false;
}

// Matches inside words too, so "midnight" counts as "night", whereas has_token needs the whole
// word.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  for (const auto word : words)
    if (text.find(word) != std::string::npos) return true;
  return false;
}

// The first of `ids` that an available theme carries.
Json first_available_of(const Json& available, std::initializer_list<std::string_view> ids) {
  // The order of `ids` decides, not that of the themes: the outer loop finishes one id before it
  // tries the next.
  for (const auto id : ids) {
    for (const auto& theme : available)
      if (theme_key(theme_member_text(theme, "id")) == id) return theme;
  }
  return nullptr;
}

// Step 4: a theme of the other darkness than the deck's (dark when the deck has none).
Json another_theme(const Json& available, const Json& current_theme) {
  // With a light current theme this is true, and with a dark one false.
  const bool want_dark = current_theme.is_object() ? !is_dark_theme(current_theme) : true;
  const std::string current_id = theme_key(theme_member_text(current_theme, "id"));
  // Kept as second best: when each other theme has the same darkness as the current one, the first
  // of them is returned rather than null.
  Json first_other = nullptr;
  for (const auto& theme : available) {
    if (theme_key(theme_member_text(theme, "id")) == current_id) continue;
    if (is_dark_theme(theme) == want_dark) return theme;
    if (first_other.is_null()) first_other = theme;
  }
  return first_other;
}

// The first theme that matches either way wins. Words may stand in any order and in different
// fields: "blue mint" finds the id "mint-blue" though the phrase itself is not there.
Json theme_containing(const Json& available, const std::string& query, const std::vector<std::string>& tokens) {
  for (const auto& theme : available) {
    const std::string haystack = theme_key(theme_member_text(theme, "id")) + " " +
                                 theme_key(theme_member_text(theme, "name")) + " " +
                                 theme_key(theme_member_text(theme, "description"));
    if (haystack.find(query) != std::string::npos) return theme;
    // A query made only of dashes or underscores has no words; starting from false keeps it from
    // matching every theme.
    bool every = !tokens.empty();
    for (const auto& t : tokens) every = every && haystack.find(t) != std::string::npos;
    if (every) return theme;
  }
  return nullptr;
}

}  // namespace

Json get_chat_available_themes(core::db::DbSession& session) {
  Json themes = CHAT_BUILTIN_THEMES();
  std::unordered_set<std::string> taken;
  for (const auto& theme : themes) taken.insert(theme_key(theme_member_text(theme, "id")));
  for (const auto& custom : core::read_custom_themes(session)) {
    const Json* colors = theme_data_colors(custom);
    if (!colors || !colors->contains("background")) continue;
    const std::string id = theme_key(theme_member_text(custom, "id"));
    // The insert both tests and records the id, so of two custom themes with the same id the first
    // is kept.
    if (!id.empty() && !taken.insert(id).second) continue;
    Json copy = custom;
    if (!copy.contains("user")) copy["user"] = "local";
    themes.push_back(std::move(copy));
  }
  return themes;
}

Json select_theme_for_query(std::string_view query, const Json& available, const Json& current_theme) {
  const std::string q = theme_key(query);
  if (q.empty() || !available.is_array()) return nullptr;
  const auto tokens = theme_query_tokens(q);

  // Runs over the whole list before any keyword is looked at, so a theme named "Dark Ocean" can be
  // picked by its full name instead of being caught by "dark".
  for (const auto& theme : available) {
    if (theme_key(theme_member_text(theme, "id")) == q || theme_key(theme_member_text(theme, "name")) == q)
      return theme;
  }
  if (has_token(tokens, "dark") || contains_any(q, {"night", "black"})) {
    if (auto t = first_available_of(available, {"professional-dark", "edge-yellow"}); !t.is_null()) return t;
  }
  if (has_token(tokens, "light") || contains_any(q, {"bright", "white"})) {
    if (auto t = first_available_of(available, {"professional-blue", "mint-blue", "light-rose"}); !t.is_null())
      return t;
  }
  if (contains_any(q, {"another", "different", "change"})) {
    if (auto t = another_theme(available, current_theme); !t.is_null()) return t;
  }
  return theme_containing(available, q, tokens);
}

}  // namespace qv::chat
