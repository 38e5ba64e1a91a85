#pragma once
// Names of content fields. Templates number repeated elements by a name token ("card_2_title",
// "item_10"); the content schema strips those tokens when it folds repeats into arrays, and the
// content fill strips and renumbers them when it matches and clones elements. Both sides use
// these helpers so that a schema key and the element it fills always agree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::slides {

// The numeric name token: "_" and digits followed by "_" or the end of the name.
inline constexpr std::string_view COMPONENT_REPEATED_NAME_TOKEN_RE = R"(_\d+(?=_|$))";

// "hero_title" -> "Hero Title", "KPI_value" -> "Kpi Value"; a name with no letters left after
// splitting at underscores ("__") is returned as it is.
std::string content_field_title(std::string_view name);

// The first numeric token ("card_2_title" -> "_2"); none when the name has none.
std::optional<std::string> numeric_name_token(std::string_view name);
// The part before the first underscore plus that underscore ("card_title" -> "card_"); none
// when that part is empty or there is no underscore.
std::optional<std::string> prefix_name_token(std::string_view name);

// The name with its first occurrence of `token` (a plain substring) removed.
std::string remove_first(std::string_view name, std::string_view token);
// Every numeric token removed ("card_2_title" -> "card_title").
std::string remove_numeric_name_tokens(std::string_view name);
// Every numeric token replaced by `replacement` ("item_2" with "_3" -> "item_3").
std::string replace_numeric_name_tokens(std::string_view name, std::string_view replacement);

// Keys for a list of ids: an id that occurs once is its own key; an id that occurs k > 1 times
// gives its occurrences id_0, id_1, ...; a key already given to an earlier entry gets "_1",
// "_2", ... until it is free (ids "a", "a_0", "a" give "a_0", "a_0_1", "a_1").
std::vector<std::string> numbered_content_keys(const std::vector<std::string>& ids);

}  // namespace qv::slides
