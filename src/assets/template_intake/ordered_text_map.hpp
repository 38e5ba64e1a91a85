#pragma once
// Text -> text in insertion order, where setting an existing key keeps its place (as the font
// maps of an intake are built and answered).
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::assets {

class OrderedTextMap {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  void set(const std::string& key, std::string value) {
    if (auto* v = find(key)) *v = std::move(value);
    else entries_.emplace_back(key, std::move(value));
  }
  const std::string* get(const std::string& key) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(const std::string& key) const { return get(key) != nullptr; }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  const Entries& entries() const noexcept { return entries_; }

 private:
  std::string* find(const std::string& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
  }
  Entries entries_;
};

}  // namespace qv::assets
