#pragma once
// Icon search without the sentence encoder: the query's words are matched against the icon
// list's names and tags. Words match as they are, by a common stem ("teams" and "team",
// "growth" and "grow"), or through a small table of everyday words a deck uses that the list
// does not ("bee" is an insect, "revenue" money); the table keeps only the words the list has,
// so it never points at nothing. This is what serves when the encoder's files cannot be had:
// decks still get icons that mean something.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::assets {

// The word's stem: lower case, common English endings taken off ("bees" -> "bee",
// "growing", "growth" -> "grow", "companies" -> "company"); short words are left as they are.
std::string icon_word_stem(std::string_view word);

class IconCatalogueSearch {
 public:
  // From an icon list ({"icons": [{"name", "tags"}, ...]}), its bold entries (icon_documents).
  explicit IconCatalogueSearch(const Json& icon_list);

  // At most k documents ("<name>||<tags>", as the semantic index holds them), best first; none
  // for k <= 0 or a query with no word any icon has.
  std::vector<std::string> search(std::string_view query, long long k) const;

  std::size_t size() const { return icons_.size(); }

 private:
  struct Icon {
    std::string document;
    std::vector<std::string> name_words;  // "users-three-bold" -> users, three
    std::vector<std::string> tag_words;   // every word of every tag
    std::vector<std::string> name_stems;  // icon_word_stem of each, in the same order
    std::vector<std::string> tag_stems;
    bool brand = false;                   // a company's logo: wanted only when named
  };
  double score(const Icon& icon, const std::vector<std::vector<std::pair<std::string, double>>>& terms) const;

  std::vector<Icon> icons_;
  // Everyday word -> words of the list it stands for, only those the list holds.
  std::unordered_map<std::string, std::vector<std::string>> synonyms_;
};

}  // namespace qv::assets
