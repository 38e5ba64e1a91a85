/*
 * Rewrites a ComfyUI workflow in place, putting the user's prompt into its titled node and new
 * random numbers into its seeds. Both entry points first index the nodes by id, as pointers into
 * the caller's document, so that a link from one node's input can be followed to the node
 * supplying it. The prompt search stops at the first field it can write, while the seed pass
 * covers the whole document. The pointers hold only as long as the document lives and its nodes
 * are not moved.
 */
#include "assets/images/comfyui_workflow.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/images/image_source_http.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace {

// The order is the priority: a node with both "prompt" and "text" strings gets the prompt in
// "text".
constexpr std::array<std::string_view, 8> kPromptKeys{"text", "value", "prompt", "string", "content", "instruction", "input", "query"};
// Strings under these keys are not counted when a node is searched for its one free text.
constexpr std::array<std::string_view, 11> kIgnoredInputKeys{"type", "model", "device", "vae_name", "ckpt_name", "clip_name",
                                                             "lora_name", "scheduler", "unet_name", "sampler_name",
                                                             "filename_prefix"};
constexpr std::array<std::string_view, 4> kSeedSourceKeys{"int", "value", "number", "integer"};

bool is_node(const Json& value) { return value.is_object() && value.contains("inputs") && value["inputs"].is_object(); }

bool is_integer(const Json& value) { return value.is_number_integer(); }  // booleans are not numbers here

// A link is an array such as ["12", 0]: the id of the source node, then the number of its output.
// Only the id is used here.
bool is_link(const Json& value) {
  return value.is_array() && value.size() >= 2 && (value[0].is_string() || is_integer(value[0])) && is_integer(value[1]);
}

// Brings both spellings of an id together: the number 12 and the string "12" give the same text,
// so a link finds its node either way.
std::string id_text(const Json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

// Node id to node, in the order ids were first found; a later find replaces the node but keeps
// the place.
class NodeIndex {
 public:
  explicit NodeIndex(Json& workflow) { walk(workflow); }
  Json* find(const std::string& id) const {
    auto it = position_.find(id);
    return it == position_.end() ? nullptr : nodes_[it->second].second;
  }
  const std::vector<std::pair<std::string, Json*>>& nodes() const { return nodes_; }

 private:
  void put(const std::string& id, Json* node) {
    // After putting a, b and again a, the list still runs a, b, with a pointing to the latest
    // node.
    auto [it, fresh] = position_.emplace(id, nodes_.size());
    if (fresh) nodes_.emplace_back(id, node);
    else nodes_[it->second].second = node;
  }
  void walk(Json& value) {
    if (value.is_object()) {
      // A node can be entered twice, under its own "id" field and under the key that holds it, so
      // nodes() may list the same pointer more than once.
      if (is_node(value) && value.contains("id")) put(id_text(value["id"]), &value);
      for (auto& [key, member] : value.items()) {
        if (is_node(member)) put(key, &member);
        walk(member);
      }
    } else if (value.is_array()) {
      for (auto& item : value) walk(item);
    }
  }
  std::map<std::string, std::size_t> position_;
  std::vector<std::pair<std::string, Json*>> nodes_;
};

// Stripping and lower-casing let " Input Prompt " match the lower-case title that the prompt
// search compares with; a node without a title text gives "".
std::string node_title(const Json& node) {
  if (!node.contains("_meta") || !node["_meta"].is_object()) return {};
  const Json& meta = node["_meta"];
  if (!meta.contains("title") || !meta["title"].is_string()) return {};
  return util::utf8::ascii_lower(util::utf8::strip(meta["title"].get<std::string>()));
}

class PromptWriter {
 public:
  PromptWriter(const NodeIndex& index, const std::string& prompt) : index_(index), prompt_(prompt) {}

  // Tries the node's own fields first, then follows its links depth first, and returns true once
  // the prompt is written. Refusing a node already tried ends link cycles: for A linked to B and B
  // back to A, the second visit to A returns false.
  bool try_node(Json& node) {
    if (!tried_.insert(&node).second) return false;
    if (!node.contains("inputs") || !node["inputs"].is_object()) node["inputs"] = Json::object();
    Json& inputs = node["inputs"];
    for (std::string_view key : kPromptKeys) {
      auto it = inputs.find(std::string(key));
      if (it != inputs.end() && it->is_string()) {
        *it = prompt_;
        return true;
      }
    }
    // With none of the known keys present, a single remaining string is taken as the prompt field.
    // Two or more would be a guess, so they are left alone and the links are tried.
    std::vector<Json*> free_texts;
    for (auto& [key, value] : inputs.items())
      if (value.is_string() && std::find(kIgnoredInputKeys.begin(), kIgnoredInputKeys.end(), key) == kIgnoredInputKeys.end())
        free_texts.push_back(&value);
    if (free_texts.size() == 1) {
      *free_texts.front() = prompt_;
      return true;
    }
    for (auto& [key, value] : inputs.items()) {
      if (is_link(value)) {
        // A link that leads nowhere writable does not end the search; the next input gets its
        // turn.
        if (try_link(value)) return true;
      } else if (value.is_array()) {
        for (const auto& item : value)
          if (is_link(item) && try_link(item)) return true;
      }
    }
    return false;
  }

 private:
  bool try_link(const Json& link) {
    Json* source = index_.find(id_text(link[0]));
    return source && try_node(*source);
  }
  const NodeIndex& index_;
  const std::string& prompt_;
  std::set<const Json*> tried_;
};

// Trimmed, "-" and blanks as "_", lower-cased.
std::string normalized_key(std::string_view key) {
  std::string out = util::utf8::ascii_lower(util::utf8::strip(key));
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '-' || c == ' '; }, '_');
  return out;
}

// Separators are dropped before the test, so "Noise-Seed" becomes "noiseseed" and matches, while
// "seed_mode" does not, as it ends differently.
bool is_seed_key(std::string_view key) {
  std::string compact = normalized_key(key);
  compact.erase(std::remove(compact.begin(), compact.end(), '_'), compact.end());
  return compact.ends_with("seed");
}

// The whole key has to match, unlike for seed keys: "Value" passes, "max_value" does not.
bool is_seed_source_key(std::string_view key) {
  const std::string k = normalized_key(key);
  return std::find(kSeedSourceKeys.begin(), kSeedSourceKeys.end(), k) != kSeedSourceKeys.end();
}

// Accepts integers and strings of digits with an optional minus, such as "-1". A lone "-", "1.5"
// and fractional numbers are refused, so those inputs stay as they are.
bool is_seed_value(const Json& value) {
  if (is_integer(value)) return true;
  if (!value.is_string()) return false;
  const std::string trimmed = util::utf8::strip(value.get<std::string>());
  std::string_view digits = trimmed;
  if (digits.starts_with("-")) digits.remove_prefix(1);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t random_seed() {
  const std::string bytes = util::crypto::random_bytes(sizeof(std::uint64_t));
  std::uint64_t seed = 0;
  std::memcpy(&seed, bytes.data(), sizeof seed);
  return seed;  // uniform over 0 .. 2^64 - 1
}

class SeedRandomizer {
 public:
  explicit SeedRandomizer(const NodeIndex& index) : index_(index) {}

  void walk(Json& value) {
    if (value.is_object()) {
      if (is_node(value)) {
        Json& inputs = value["inputs"];
        for (auto& [key, input] : inputs.items()) {
          // A seed input is either a link, where the number to change sits in the source node, or
          // a value of its own. Anything else under a seed key is left alone.
          if (!is_seed_key(key)) continue;
          if (is_link(input)) randomize_source(id_text(input[0]));
          else if (is_seed_value(input)) randomize(inputs, key);
        }
      }
      // The walk also descends into nodes, so those nested inside another node are reached too.
      for (auto& [key, member] : value.items()) walk(member);
    } else if (value.is_array()) {
      for (auto& item : value) walk(item);
    }
  }
  std::size_t changed() const { return changed_; }

 private:
  void randomize(Json& inputs, const std::string& key) {
    // The same input can be reached by the walk and through several links. Its first visit is
    // recorded, so it is drawn and counted once, and all nodes linked to it share that seed.
    if (!done_.emplace(&inputs, key).second) return;
    Json& value = inputs[key];
    const std::uint64_t seed = random_seed();
    // The value keeps its JSON type: a seed written as a string stays a string.
    value = value.is_string() ? Json(std::to_string(seed)) : Json(seed);
    ++changed_;
  }

  // The node a seed input links to: its own seed inputs, else its one number-like input.
  void randomize_source(const std::string& id) {
    Json* node = index_.find(id);
    if (!node || !is_node(*node)) return;
    Json& inputs = (*node)["inputs"];
    bool any = false;
    for (auto& [key, input] : inputs.items())
      if (is_seed_key(key) && is_seed_value(input)) {
        randomize(inputs, key);
        any = true;
      }
    if (any) return;
    std::vector<std::string> sources;
    for (auto& [key, input] : inputs.items())
      if (is_seed_source_key(key) && is_seed_value(input)) sources.push_back(key);
    // With several number-like inputs it is unclear which one is the seed, so none is changed.
    if (sources.size() == 1) randomize(inputs, sources.front());
  }

  const NodeIndex& index_;
  std::set<std::pair<const Json*, std::string>> done_;
  std::size_t changed_ = 0;
};

}  // namespace

void _inject_prompt_into_workflow(Json& workflow, const std::string& prompt) {
  const NodeIndex index(workflow);
  // More than one node may bear the title; they are tried in the order they were found until one
  // takes the prompt.
  std::vector<Json*> prompt_nodes;
  for (const auto& [id, node] : index.nodes())
    if (node_title(*node) == "input prompt") prompt_nodes.push_back(node);
  if (prompt_nodes.empty())
    throw ImageSourceError("Could not find node with title 'Input Prompt'. Rename your prompt node to 'Input Prompt'.");
  // One writer serves all candidates, so a node that already failed for one of them is not
  // searched again for the next.
  PromptWriter writer(index, prompt);
  for (Json* node : prompt_nodes)
    if (writer.try_node(*node)) return;
  throw ImageSourceError("Found 'Input Prompt', but no writable prompt string field was found directly or through linked nodes.");
}

std::size_t _inject_random_seeds_into_workflow(Json& workflow) {
  // The index must be built on the same object that is walked, because repeat visits are
  // recognised by the address of a node's inputs.
  const NodeIndex index(workflow);
  SeedRandomizer randomizer(index);
  randomizer.walk(workflow);
  return randomizer.changed();
}

}  // namespace qv::assets
