#include "json/object_builder.hpp"

#include <utility>

namespace qv::json {

namespace {

// Below this many members a scan is cheaper than keeping a hash index.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

void ObjectBuilder::set(std::string key, Json value) {
  // The member list is a vector underneath (its own operator[] takes names, not places).
  auto& members = object_.get_ref<Json::object_t&>();
  if (members.size() < kIndexFrom) {
    for (auto& member : members) {
      if (member.first == key) {
        member.second = std::move(value);
        return;
      }
    }
  } else {
    if (index_.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) index_.emplace(members.begin()[i].first, i);
    }
    const auto [it, added] = index_.emplace(key, members.size());
    if (!added) {
      members.begin()[it->second].second = std::move(value);
      return;
    }
  }
  // Appending as a vector skips the map's own search for the name.
  members.emplace_back(std::move(key), std::move(value));
}

Json ObjectBuilder::take() {
  Json out = std::move(object_);
  object_ = Json::object();
  index_.clear();
  return out;
}

}  // namespace qv::json
