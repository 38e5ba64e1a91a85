/*
 * Finds the weight of a font from its weight class or the words in its names, reduces names to a
 * family key, and picks from a list of fonts the one that best fits a typeface name. One
 * vocabulary serves two purposes: keyword_index searches it to find a weight, and removal_keywords
 * takes it out of a name to leave the family. The match compares family keys first and weights
 * second, using the middles of the weight buckets as distances. The derived keyword lists are
 * built on first use and only read afterwards.
 */
#include "assets/fonts/font_weights.hpp"
#include "util/concat.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace qv::assets {
namespace {

// The views point at string literals, which live as long as the program, so copies of them can be
// kept freely.
struct WeightKeywords {
  std::string_view weight;
  std::vector<std::string_view> phrases;
};

// Each weight named here must also occur in WEIGHT_CLASS_BUCKETS, because weights found in names
// are passed to weight_bucket_middle, which throws for one it does not know.
const std::vector<WeightKeywords>& weight_keywords() {
  static const std::vector<WeightKeywords> table{
      {"thin", {"thin", "hairline"}},
      {"extra_light", {"extra light", "extra-light", "extralight", "ultra light", "ultra-light", "ultralight"}},
      {"light", {"light"}},
      {"regular", {"regular", "normal", "book"}},
      {"medium", {"medium"}},
      {"semibold", {"semi bold", "semi-bold", "semibold", "demi bold", "demi-bold", "demibold"}},
      {"bold", {"bold"}},
      {"extra_bold", {"extra bold", "extra-bold", "extrabold", "ultra bold", "ultra-bold", "ultrabold"}},
      {"black", {"black", "heavy"}},
      {"extra_black",
       {"extra black", "extra-black", "extrablack", "ultra black", "ultra-black", "ultrablack", "super black",
        "super-black", "superblack"}},
  };
  return table;
}

// These words say nothing about weight; they are only removed when a family key is made.
constexpr std::array<std::string_view, 2> STYLE_KEYWORDS{"italic", "oblique"};

// Both bounds are inclusive. The buckets follow one another without gaps from 0 to 1000, so a
// class in that range falls into exactly one.
struct WeightBucket {
  std::string_view weight;
  int lower, upper;
};
constexpr std::array<WeightBucket, 10> WEIGHT_CLASS_BUCKETS{{{"thin", 0, 149},
                                                             {"extra_light", 150, 249},
                                                             {"light", 250, 349},
                                                             {"regular", 350, 449},
                                                             {"medium", 450, 549},
                                                             {"semibold", 550, 649},
                                                             {"bold", 650, 749},
                                                             {"extra_bold", 750, 849},
                                                             {"black", 850, 925},
                                                             {"extra_black", 926, 1000}}};

// Capitals do not count here, so callers pass each character through ascii_lower first.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case; every run of characters other than a-z and 0-9 becomes one space; trimmed.
std::string normalized_text(std::string_view value) {
  std::string out;
  bool gap = false;
  for (char raw : value) {
    const char c = ascii_lower(raw);
    if (is_ascii_alnum(c)) {
      // The space is written only when another letter or digit follows, and not at the start,
      // which trims both ends: " Open--Sans " becomes "open sans".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

// Lower case with every character other than a-z and 0-9 removed.
std::string compact_text(std::string_view value) {
  std::string out;
  for (char raw : value)
    if (const char c = ascii_lower(raw); is_ascii_alnum(c)) out += c;
  return out;
}

// The added spaces make this a whole-word test that also works at either end of the text: "bold"
// is found in "open sans bold" but not in "semibold".
bool contains_words(const std::string& text, const std::string& phrase) {
  return (" " + text + " ").find(" " + phrase + " ") != std::string::npos;
}

// Each phrase is kept in a spaced and a joined form, to be compared with the matching form of the
// text.
struct IndexEntry {
  std::string normalized, compact;
  std::string_view weight;
};

// Longest phrases first, so "extra bold" is found before "bold"; equal lengths in table order.
const std::vector<IndexEntry>& keyword_index() {
  static const std::vector<IndexEntry> index = [] {
    std::vector<IndexEntry> entries;
    for (const auto& row : weight_keywords())
      for (auto phrase : row.phrases) entries.push_back({normalized_text(phrase), compact_text(phrase), row.weight});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.normalized.size() > b.normalized.size(); });
    return entries;
  }();
  return index;
}

const std::vector<std::string>& removal_keywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> out;
    for (const auto& row : weight_keywords())
      for (auto phrase : row.phrases) {
        std::string n = normalized_text(phrase);
        // Spellings such as "extra light" and "extra-light" normalise to the same text, so repeats
        // are dropped.
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
      }
    for (auto style : STYLE_KEYWORDS) out.emplace_back(style);
    // Longer phrases must be removed first: taking "bold" out of "extra bold" would leave "extra"
    // behind in the family key.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
  }();
  return keywords;
}

// A class below 0 or above 1000 has no bucket and gives none, which lets the caller turn to the
// names.
std::optional<std::string> weight_of_class(long long weight_class) {
  for (const auto& bucket : WEIGHT_CLASS_BUCKETS)
    if (weight_class >= bucket.lower && weight_class <= bucket.upper) return std::string(bucket.weight);
  return std::nullopt;
}

}  // namespace

// The halving is in whole numbers: semibold is (550 + 649) / 2 = 599 and bold is 699. An unknown
// weight throws instead of giving a number.
int weight_bucket_middle(std::string_view weight) {
  for (const auto& bucket : WEIGHT_CLASS_BUCKETS)
    if (bucket.weight == weight) return (bucket.lower + bucket.upper) / 2;
  throw std::invalid_argument("unknown font weight: " + std::string(weight));
}

std::optional<std::string> _extract_weight_from_name(std::string_view text) {
  const std::string normalized = normalized_text(text);
  if (normalized.empty()) return std::nullopt;
  const std::string compact = compact_text(text);
  for (const auto& entry : keyword_index()) {
    // The joined form finds weights that are attached to another word: "RobotoLight" has no
    // separate word "light", but its compact text "robotolight" contains it.
    if (contains_words(normalized, entry.normalized) || compact.find(entry.compact) != std::string::npos)
      return std::string(entry.weight);
  }
  return std::nullopt;
}

std::optional<std::string> _extract_weight_from_detail(const FontDetail& detail) {
  // A class outside the buckets does not end the search; the names are then tried in order and the
  // first that yields a weight decides.
  if (detail.weight_class)
    if (auto weight = weight_of_class(*detail.weight_class)) return weight;
  for (const auto* name : {&detail.subfamily_name, &detail.full_name, &detail.postscript_name})
    if (*name)
      if (auto weight = _extract_weight_from_name(**name)) return weight;
  return std::nullopt;
}

std::string _family_key(std::string_view name) {
  const std::string normalized = normalized_text(name);
  // Spaces at both ends let the first and last words be matched like those in the middle.
  std::string padded = util::concat(" ", normalized, " ");
  for (const auto& keyword : removal_keywords()) {
    const std::string word = util::concat(" ", keyword, " ");
    // A match includes the spaces on both sides and leaves one, so the neighbouring words stay
    // apart and a repeated keyword is found on the next turn. Each replacement shortens the text,
    // so the loop ends.
    for (size_t at; (at = padded.find(word)) != std::string::npos;) padded.replace(at, word.size(), 1, ' ');
  }
  std::string key;
  for (char c : padded)
    if (c != ' ') key += c;
  // A name made up only of weight or style words would leave nothing, so it keeps all its letters:
  // "Black" gives "black".
  if (key.empty())
    for (char c : normalized)
      if (c != ' ') key += c;
  return key;
}

// One pass tracks two candidates: best, by how well the weight agrees, and closest, by distance
// between weights. Entries that share no family key with the name are never chosen, however well
// their weight fits.
std::optional<size_t> get_index_of_matching_font_detail_or_none(std::string_view name,
                                                                const std::vector<std::optional<FontDetail>>& details) {
  if (name.empty() || details.empty()) return std::nullopt;
  const std::string wanted_key = _family_key(name);
  if (wanted_key.empty()) return std::nullopt;
  // A name that mentions no weight is taken to ask for regular.
  const std::string expected = _extract_weight_from_name(name).value_or("regular");
  const int expected_value = weight_bucket_middle(expected);

  std::optional<size_t> best, closest;
  int best_score = -1, closest_distance = 0;
  for (size_t i = 0; i < details.size(); ++i) {
    // Empty entries are passed over but still counted, so the result is an index into the caller's
    // own list.
    if (!details[i]) continue;
    const FontDetail& d = *details[i];
    bool shares_family = false;
    for (const auto* n : {&d.full_name, &d.postscript_name, &d.family_name, &d.subfamily_name})
      shares_family = shares_family || (*n && _family_key(**n) == wanted_key);
    if (!shares_family) continue;
    const auto weight = _extract_weight_from_detail(d);
    // The same weight scores 3, an entry of unknown weight scores 2 when regular is wanted, and
    // the rest of the family scores 1. The strict comparison below keeps the earlier entry on a
    // tie.
    const int score = weight == expected ? 3 : (!weight && expected == "regular" ? 2 : 1);
    if (score > best_score) {
      best_score = score;
      best = i;
    }
    // With bold wanted (699), a medium entry (499) is 200 away and a semibold one (599) is 100
    // away, so semibold is closer. An entry of unknown weight counts as distance 0.
    const int distance = std::abs((weight ? weight_bucket_middle(*weight) : expected_value) - expected_value);
    if (!closest || distance < closest_distance) {
      closest_distance = distance;
      closest = i;
    }
  }
  if (!best) return std::nullopt;
  // A best score of 1 means that no weight agreed, so distance decides. closest is set whenever
  // best is, since both are filled after the same family test.
  return best_score >= 2 ? best : closest;
}

std::optional<size_t> get_index_of_matching_font_detail_or_none(std::string_view name,
                                                                const std::vector<FontDetail>& details) {
  // Wrapping keeps the order, so the index holds for the original list too; the details are copied
  // for each call.
  std::vector<std::optional<FontDetail>> entries(details.begin(), details.end());
  return get_index_of_matching_font_detail_or_none(name, entries);
}

}  // namespace qv::assets
