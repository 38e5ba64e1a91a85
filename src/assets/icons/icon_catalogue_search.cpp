/*
 * Ranks icons against a text query by comparing words, with no model involved. The constructor
 * splits each icon document into name and tag words, stores their stems beside them, and then
 * keeps the part of the everyday-word table that the icon list can answer. A search turns each
 * remaining query word into weighted alternatives, scores every icon against them and returns the
 * best documents. Icon words and query words pass through the same splitting and stemming, so a
 * change to either shifts both sides together. After construction a search only reads the object.
 */
#include "assets/icons/icon_catalogue_search.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "assets/icons/icon_finder_service.hpp"

namespace qv::assets {

namespace {

// Words that say nothing about what an icon shows.
const std::unordered_set<std::string>& catalogue_stop_words() {
  // Compared with whole lower-case query words before any stemming, which is why "icon" and
  // "icons" both need an entry. A query made only of these words finds nothing.
  static const std::unordered_set<std::string> words{"a",    "an",  "the",  "and", "or",   "of",   "for",  "to",
                                                     "in",   "on",  "with", "our", "your", "by",   "at",   "is",
                                                     "are",  "be",  "as",   "from", "icon", "icons", "symbol", "bold"};
  return words;
}

// Everyday words of decks that the icon list does not use, and the list's words for what they
// show, the closest first. Targets the list does not hold are dropped when the search is built.
const std::vector<std::pair<const char*, std::vector<const char*>>>& everyday_words() {
  // The order within a row matters, since search() gives each later target a lower weight. Keys
  // are looked up by the query word as typed and by its stem, so "teams" reaches the row of
  // "team". Keys and targets must be lower case to match the words they are compared with.
  static const std::vector<std::pair<const char*, std::vector<const char*>>> table{
      {"bee", {"insect", "bug", "flower"}},
      {"honey", {"insect", "flower"}},
      {"insect", {"bug"}},
      {"growth", {"trend", "increase", "chart", "plant"}},
      {"grow", {"trend", "increase", "plant"}},
      {"rise", {"trend", "increase"}},
      {"decline", {"trend", "decrease"}},
      {"money", {"money", "cash", "finances"}},
      {"revenue", {"money", "finances", "cash"}},
      {"income", {"money", "finances"}},
      {"profit", {"money", "finances", "trend"}},
      {"earnings", {"money", "finances"}},
      {"sales", {"money", "commerce", "trend"}},
      {"budget", {"money", "wallet", "finances"}},
      {"cost", {"money", "finances"}},
      {"price", {"tag", "money"}},
      {"funding", {"money", "finances"}},
      {"investment", {"money", "finances", "trend"}},
      {"team", {"users", "team", "group"}},
      {"staff", {"users", "team"}},
      {"employee", {"users", "team"}},
      {"workforce", {"users", "team"}},
      {"colleague", {"users", "team"}},
      {"community", {"users", "group"}},
      {"customer", {"user", "users"}},
      {"client", {"user", "users"}},
      {"audience", {"users", "people"}},
      {"idea", {"lightbulb"}},
      {"innovation", {"lightbulb", "rocket"}},
      {"launch", {"rocket"}},
      {"goal", {"target"}},
      {"objective", {"target"}},
      {"security", {"shield", "lock"}},
      {"privacy", {"lock", "shield"}},
      {"safety", {"shield"}},
      {"deadline", {"clock", "calendar"}},
      {"schedule", {"calendar", "clock"}},
      {"time", {"clock"}},
      {"data", {"database", "chart"}},
      {"analytics", {"chart", "graphs"}},
      {"statistics", {"chart", "graphs"}},
      {"global", {"globe"}},
      {"world", {"globe"}},
      {"international", {"globe"}},
      {"communication", {"chat", "envelope"}},
      {"email", {"envelope"}},
      {"message", {"chat", "envelope"}},
      {"education", {"graduation", "book"}},
      {"learning", {"book", "graduation"}},
      {"school", {"graduation", "book"}},
      {"health", {"heart", "heartbeat"}},
      {"success", {"trophy", "medal"}},
      {"award", {"trophy", "medal"}},
      {"achievement", {"trophy", "medal"}},
      {"strategy", {"strategy", "chess", "puzzle"}},
      {"risk", {"warning"}},
      {"problem", {"warning"}},
      {"environment", {"leaf", "tree", "recycle"}},
      {"sustainability", {"leaf", "recycle"}},
      {"energy", {"lightning"}},
      {"power", {"lightning"}},
      {"partnership", {"handshake"}},
      {"agreement", {"handshake"}},
      {"collaboration", {"handshake", "users"}},
      {"location", {"pin", "map"}},
      {"place", {"pin", "map"}},
      {"settings", {"gear"}},
      {"process", {"gear", "flow"}},
      {"performance", {"gauge", "speedometer"}},
      {"speed", {"lightning", "gauge"}},
      {"quality", {"seal", "star"}},
      {"research", {"flask", "magnifying"}},
      {"science", {"flask", "atom"}},
      {"medicine", {"pill", "first"}},
      {"delivery", {"truck", "package"}},
      {"logistics", {"truck", "package"}},
      {"shipping", {"truck", "package"}},
      {"shopping", {"cart", "bag"}},
      {"store", {"storefront"}},
      {"report", {"file", "chart"}},
      {"document", {"file"}},
      {"law", {"scales", "gavel"}},
      {"legal", {"scales", "gavel"}},
      {"ai", {"robot", "brain"}},
      {"intelligence", {"brain", "robot"}},
      {"software", {"code", "laptop"}},
      {"technology", {"laptop", "cpu"}},
      {"network", {"network", "share"}},
      {"question", {"question"}},
      {"support", {"headset", "lifebuoy"}},
      {"home", {"house"}},
      {"food", {"fork"}},
      {"weather", {"sun", "cloud"}},
      {"travel", {"airplane", "suitcase"}},
      {"transport", {"train", "bus", "truck"}},
  };
  return table;
}

// The length test comes first because the subtraction would wrap around for a word shorter than
// the suffix.
bool has_suffix(const std::string& word, std::string_view suffix) {
  return word.size() >= suffix.size() && std::string_view(word).substr(word.size() - suffix.size()) == suffix;
}

// Lower-case ASCII words of a text; anything else separates them.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char raw : text) {
    // isalnum and tolower are undefined for negative values, which a plain char can hold for bytes
    // above 127.
    const unsigned char c = static_cast<unsigned char>(raw);
    if (std::isalnum(c)) {
      word.push_back(static_cast<char>(std::tolower(c)));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // collected.
      word.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to store it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Points for one match, multiplied by the weight of the alternative that matched. A name counts
// above a tag even when only the stem agrees (2.5 against 2.0). The first everyday-word target
// found in a name gives 3.0 * 0.8 = 2.4, still more than the typed word found in a tag.
const double NAME_WORD = 3.0;
const double NAME_STEM = 2.5;
const double TAG_WORD = 2.0;
const double TAG_STEM = 1.6;
const double STEM_OF_QUERY = 0.9;
// A logo stands for one company; it is the answer only when its name is asked for outright.
const double BRAND_FACTOR = 0.4;

}  // namespace

// The first rule that fits decides, so the order of the tests matters. The result need not be a
// real word; it only has to come out the same for the icon's word and the query's word.
std::string icon_word_stem(std::string_view raw) {
  std::string word;
  for (const char c : raw) word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (word.size() <= 3) return word;
  // The length test leaves "ties" to the plain "s" rule below, which makes it "tie" and not "ty".
  if (has_suffix(word, "ies") && word.size() > 4) return word.substr(0, word.size() - 3) + "y";
  if (has_suffix(word, "wth")) return word.substr(0, word.size() - 2);  // growth -> grow
  // Words of up to five letters, such as "king" and "bring", keep their ending because too little
  // would remain to compare.
  if (has_suffix(word, "ing") && word.size() > 5) {
    std::string stem = word.substr(0, word.size() - 3);
    // running -> run, but not falling -> fal.
    if (stem.size() > 2 && stem.back() == stem[stem.size() - 2] && stem.back() != 'l' && stem.back() != 's')
      stem.pop_back();
    return stem;
  }
  if (has_suffix(word, "ed") && word.size() > 4) return word.substr(0, word.size() - 2);
  // Must come before the plain "s" rule, which would turn "boxes" into "boxe" instead of "box".
  if (has_suffix(word, "sses") || has_suffix(word, "xes") || has_suffix(word, "ches") || has_suffix(word, "shes"))
    return word.substr(0, word.size() - 2);
  // The exceptions keep words whose final s is no plural, such as "glass", "status" and
  // "analysis".
  if (has_suffix(word, "s") && !has_suffix(word, "ss") && !has_suffix(word, "us") && !has_suffix(word, "is"))
    return word.substr(0, word.size() - 1);
  return word;
}

// Works in two passes: the vocabulary must hold the words of all icons before the everyday-word
// table can be filtered against it.
IconCatalogueSearch::IconCatalogueSearch(const Json& icon_list) {
  std::unordered_set<std::string> vocabulary;
  for (std::string& document : icon_documents(icon_list)) {
    Icon icon;
    // Without a separator, split is npos: the whole document is then the name and there are no
    // tags. Both views point into the document, so their words are copied out before it is moved
    // into the icon.
    const size_t split = document.find("||");
    const std::string_view name = std::string_view(document).substr(0, split);
    const std::string_view tags = split == std::string::npos ? std::string_view() : std::string_view(document).substr(split + 2);
    // Only bold entries reach this point, so "bold" tells no icon from another. An entry named
    // just "bold" ends up with no name words at all.
    for (auto& w : words_of(name))
      if (w != "bold") icon.name_words.push_back(std::move(w));
    icon.tag_words = words_of(tags);
    // score() reads a word and its stem at the same index, so the two lists must stay equally long
    // and in the same order.
    for (const auto& w : icon.name_words) icon.name_stems.push_back(icon_word_stem(w));
    for (const auto& w : icon.tag_words) icon.tag_stems.push_back(icon_word_stem(w));
    icon.brand = std::find(icon.name_words.begin(), icon.name_words.end(), "logo") != icon.name_words.end();
    for (const auto* list : {&icon.name_words, &icon.tag_words})
      for (const auto& w : *list) {
        // Words and stems both go in because score() accepts either kind of match; a target is
        // thus kept when it could score on some icon.
        vocabulary.insert(w);
        vocabulary.insert(icon_word_stem(w));
      }
    icon.document = std::move(document);
    icons_.push_back(std::move(icon));
  }
  // Dropping unknown targets moves the later ones up. If the list has no "insect" but has "bug",
  // then "bug" becomes the first target for "bee" and gets the full 0.8.
  for (const auto& [word, targets] : everyday_words()) {
    std::vector<std::string> known;
    for (const char* target : targets)
      if (vocabulary.count(target) || vocabulary.count(icon_word_stem(target))) known.emplace_back(target);
    if (!known.empty()) synonyms_[word] = std::move(known);
  }
}

// Adds up one contribution per query word, so an icon that matches two words of the query tends to
// beat one that matches a single word. An icon that matches none scores 0, which search() takes as
// no result.
double IconCatalogueSearch::score(const Icon& icon,
                                  const std::vector<std::vector<std::pair<std::string, double>>>& terms) const {
  double total = 0;
  for (const auto& alternatives : terms) {
    // The best way the icon matches the word counts; each further alternative it also matches
    // adds a little ("growth" is a trend and an increase: the rising trend, not the falling).
    double best = 0;
    int others = 0;
    for (const auto& [word, weight] : alternatives) {
      const std::string stem = icon_word_stem(word);
      // The strongest single match of this alternative. Taking the maximum, not a sum, keeps an
      // icon with many similar tags from gaining by their number.
      double here = 0;
      for (size_t i = 0; i < icon.name_words.size(); ++i) {
        if (icon.name_words[i] == word) here = std::max(here, NAME_WORD * weight);
        else if (icon.name_stems[i] == stem) here = std::max(here, NAME_STEM * weight);
      }
      for (size_t i = 0; i < icon.tag_words.size(); ++i) {
        if (icon.tag_words[i] == word) here = std::max(here, TAG_WORD * weight);
        else if (icon.tag_stems[i] == stem) here = std::max(here, TAG_STEM * weight);
      }
      if (here > 0) {
        if (best > 0) ++others;
        best = std::max(best, here);
      }
    }
    // For "clouds" against an icon named "cloud", the typed word matches by stem for 2.5 and the
    // stem alternative matches exactly for 3.0 * 0.9 = 2.7. The word adds 2.7 + 0.3 = 3.0.
    total += best + (best > 0 ? 0.3 * others : 0);
  }
  // front() needs at least one name word, and an icon named just "bold" has none. The first
  // alternative is the query word itself, so everyday-word targets never earn this bonus, and the
  // break grants it once at most.
  if (total > 0 && !icon.name_words.empty()) {
    // The icon whose name starts with the word is the plain picture of it ("users", not
    // "user-circle-plus").
    for (const auto& alternatives : terms)
      if (!alternatives.empty() && icon.name_stems.front() == icon_word_stem(alternatives.front().first)) {
        total += 0.5;
        break;
      }
  }
  // With the factor, a logo whose first name word is typed exactly gets (3.0 + 0.5) * 0.4 = 1.4,
  // below the 2.0 of an ordinary icon with that word as a tag.
  return icon.brand ? total * BRAND_FACTOR : total;
}

std::vector<std::string> IconCatalogueSearch::search(std::string_view query, long long k) const {
  if (k <= 0) return {};
  // One list of alternatives per query word: the word, its stem, and what it stands for.
  std::vector<std::vector<std::pair<std::string, double>>> terms;
  for (auto& word : words_of(query)) {
    if (catalogue_stop_words().count(word)) continue;
    // The typed word must stay first, because score() takes the front entry as what the user asked
    // for.
    std::vector<std::pair<std::string, double>> alternatives{{word, 1.0}};
    const std::string stem = icon_word_stem(word);
    if (stem != word) alternatives.emplace_back(stem, STEM_OF_QUERY);
    for (const std::string& key : {word, stem}) {
      const auto it = synonyms_.find(key);
      if (it == synonyms_.end()) continue;
      // Targets get 0.8, 0.7, 0.6 and so on, down to a floor of 0.4 from the fifth one.
      double weight = 0.8;
      for (const auto& target : it->second) {
        alternatives.emplace_back(target, weight);
        weight = std::max(0.4, weight - 0.1);
      }
    }
    terms.push_back(std::move(alternatives));
  }
  if (terms.empty()) return {};
  std::vector<std::pair<double, const Icon*>> scored;
  for (const auto& icon : icons_) {
    // Icons with no match are left out, so the answer can be shorter than k. The pointers stay
    // valid because icons_ does not change during a search.
    const double s = score(icon, terms);
    if (s > 0) scored.emplace_back(s, &icon);
  }
  // Equal scores go to the shorter name, the plainer picture, and then to the document text.
  // std::sort does not keep the order of equal elements, so without the last test ties could come
  // out in any order.
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    if (a.second->name_words.size() != b.second->name_words.size())
      return a.second->name_words.size() < b.second->name_words.size();
    return a.second->document < b.second->document;
  });
  std::vector<std::string> out;
  for (const auto& [s, icon] : scored) {
    // The size is cast to signed so that the comparison with k is made between signed values.
    if (static_cast<long long>(out.size()) >= k) break;
    out.push_back(icon->document);
  }
  return out;
}

}  // namespace qv::assets
