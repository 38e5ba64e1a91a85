/*
 * Checks the in-place merge of an update object into a JSON object, and a helper that compares an
 * object's member count with a limit. The merge goes down through members both sides share, and
 * what it does elsewhere depends on the kinds of the two values. The table holds one small
 * document pair for each such rule.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_paths/json_tree.hpp"

namespace qv::core {
namespace {

TEST(DeepUpdate, FollowsTheMergeTable) {
  struct Case {
    const char* original;
    const char* updates;
    const char* expected;
  };
  // An update for an absent key is added if it is a number but dropped if it is an object or a
  // list. Over an existing scalar, an object or list is dropped too, while null or a scalar
  // replaces whatever was there. A list holding a single object is special: it can fill an empty
  // list, which [1, 2] cannot.
  const Case cases[] = {
      // objects
      {R"({"a": {"b": 1, "c": 2}})", R"({"a": {"b": 5}})", R"({"a": {"b": 5, "c": 2}})"},
      {R"({"a": {"b": 1, "c": 2}})", R"({"a": 7})", R"({"a": 7})"},
      {R"({"a": {"b": 1}})", R"({"a": null})", R"({"a": null})"},
      {R"({"a": [1, 2]})", R"({"a": "t"})", R"({"a": "t"})"},
      {R"({"a": {"b": 1, "c": 2}})", R"({"d": {"e": 1}})", R"({"a": {"b": 1, "c": 2}})"},
      {R"({"a": {"b": 1, "c": 2}})", R"({"d": [1]})", R"({"a": {"b": 1, "c": 2}})"},
      {R"({"a": {"b": 1, "c": 2}})", R"({"d": 3})", R"({"a": {"b": 1, "c": 2}, "d": 3})"},
      {R"({"a": 1})", R"({"a": {"x": 1}})", R"({"a": 1})"},
      {R"({"a": 1})", R"({"a": [1]})", R"({"a": 1})"},
      {R"({"a": {"deep": {"x": 1, "y": 2}}})", R"({"a": {"deep": {"y": 3, "z": 4}}})",
       R"({"a": {"deep": {"x": 1, "y": 3, "z": 4}}})"},
      // a single object edits the first element only
      {R"({"items": [{"t": "x", "k": 1}, {"t": "y"}]})", R"({"items": [{"t": "z"}]})",
       R"({"items": [{"t": "z", "k": 1}, {"t": "y"}]})"},
      {R"({"items": ["s", "u"]})", R"({"items": [{"t": "z"}]})", R"({"items": [{"t": "z"}, "u"]})"},
      {R"({"items": []})", R"({"items": [{"t": "z"}]})", R"({"items": [{"t": "z"}]})"},
      // other lists: position by position, never growing
      {R"({"items": [{"t": "x"}, {"t": "y"}]})", R"({"items": ["p", "q", "r"]})", R"({"items": ["p", "q"]})"},
      {R"({"items": [{"t": "x", "k": 1}, 2, 3]})", R"({"items": [{"t": "z"}, {"n": 1}]})",
       R"({"items": [{"t": "z", "k": 1}, {"n": 1}, 3]})"},
      {R"({"items": []})", R"({"items": [1, 2]})", R"({"items": []})"},
      {R"({"items": [{"t": "x"}]})", R"({"items": []})", R"({"items": [{"t": "x"}]})"},
  };
  for (const auto& c : cases) {
    Json original = Json::parse(c.original);
    Json& result = deep_update(original, Json::parse(c.updates));
    // The result is the first argument itself, not a copy.
    EXPECT_EQ(&result, &original);
    // Comparing the dumped text also checks the member order and tells 1 from 1.0, which compare
    // equal as JSON numbers.
    EXPECT_EQ(original.dump(), Json::parse(c.expected).dump()) << c.original << " + " << c.updates;
  }
}

TEST(DeepUpdate, RefusesNonObjects) {
  Json list = Json::array();
  Json object = Json::object();
  // Each side is checked: first the target is a list, then the updates.
  EXPECT_THROW(deep_update(list, object), std::invalid_argument);
  EXPECT_THROW(deep_update(object, list), std::invalid_argument);
}

TEST(HasMoreThanNKeys, CountsMembersOfObjects) {
  const Json two = Json::parse(R"({"a": 1, "b": 2})");
  EXPECT_TRUE(has_more_than_n_keys(two, 1));
  EXPECT_FALSE(has_more_than_n_keys(two, 2));
  EXPECT_FALSE(has_more_than_n_keys(Json::object(), 0));
  // The limit is signed: 2 is more than -1. Converted to an unsigned size, -1 would be huge and
  // the answer false.
  EXPECT_TRUE(has_more_than_n_keys(two, -1));
  // Three elements exceed the limit, but a list has no keys to count.
  EXPECT_FALSE(has_more_than_n_keys(Json::parse("[1, 2, 3]"), 1));
}

}  // namespace
}  // namespace qv::core
