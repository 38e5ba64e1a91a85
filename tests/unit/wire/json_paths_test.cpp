/*
 * Exercises paths into JSON documents, where a path is a list of steps and each step is an object
 * key or a list index. A search yields the paths of objects that hold a given key, and the getter
 * and setter then follow such paths to read or change the document. The tests also fix which paths
 * are errors and how a path looks as a record.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_paths/json_paths.hpp"
#include "records/record.hpp"

namespace qv::core {
namespace {

JsonPathGuide path(std::vector<JsonPathStep> steps) { return JsonPathGuide(std::move(steps)); }

TEST(JsonPaths, FindsObjectsHoldingTheKeyDepthFirst) {
  const Json data = Json::parse(R"({
    "__image_prompt__": "root",
    "image": {"__image_prompt__": "p", "inner": {"__image_prompt__": {"__image_prompt__": 1}}},
    "list": [{"__image_prompt__": "q"}, [{"x": {"__image_prompt__": "r"}}], "text"],
    "other": 5
  })");
  // The root holds the key itself, so its path is empty. The value under a found key is searched
  // too, which gives the fourth path, ending in the key. Nested lists add one index each: the
  // object with "r" is at list, 1, 0, x.
  const std::vector<JsonPathGuide> expected = {
      path({}),
      path({DictGuide{"image"}}),
      path({DictGuide{"image"}, DictGuide{"inner"}}),
      path({DictGuide{"image"}, DictGuide{"inner"}, DictGuide{"__image_prompt__"}}),
      path({DictGuide{"list"}, ListGuide{0}}),
      path({DictGuide{"list"}, ListGuide{1}, ListGuide{0}, DictGuide{"x"}}),
  };
  EXPECT_EQ(get_dict_paths_with_key(data, "__image_prompt__"), expected);
  // A list element equal to the key is not a member with that name.
  EXPECT_TRUE(get_dict_paths_with_key(Json::parse(R"(["__image_prompt__", 1])"), "__image_prompt__").empty());
}

TEST(JsonPaths, FoundPathsReadAndWriteTheirObjects) {
  Json data = Json::parse(R"({"image": {"__image_prompt__": "p"}, "list": [{"__image_prompt__": "q"}]})");
  // The paths hold keys and positions, not references, so adding members inside the loop leaves
  // the later paths usable.
  for (const auto& p : get_dict_paths_with_key(data, "__image_prompt__")) {
    Json& object = get_dict_at_path(data, p);
    object["__image_url__"] = "u-" + object["__image_prompt__"].get<std::string>();
  }
  EXPECT_EQ(data, Json::parse(R"({"image": {"__image_prompt__": "p", "__image_url__": "u-p"},
                                  "list": [{"__image_prompt__": "q", "__image_url__": "u-q"}]})"));

  set_dict_at_path(data, path({DictGuide{"list"}, ListGuide{0}}), "replaced");
  // The last key of a path may be missing when setting; it is then added.
  set_dict_at_path(data, path({DictGuide{"image"}, DictGuide{"new"}}), 1);
  // An empty path has no parent to write into, so the call changes nothing.
  set_dict_at_path(data, path({}), "ignored");
  EXPECT_EQ(data, Json::parse(R"({"image": {"__image_prompt__": "p", "__image_url__": "u-p", "new": 1},
                                  "list": ["replaced"]})"));
  EXPECT_EQ(get_dict_at_path(std::as_const(data), path({})), data);
  // Negative indexes count from the end: -1 in a list of one is element 0.
  EXPECT_EQ(get_dict_at_path(data, path({DictGuide{"list"}, ListGuide{-1}})), "replaced");
}

TEST(JsonPaths, PathsThatDoNotFitAreErrors) {
  Json data = Json::parse(R"({"a": {"b": null}, "l": [1]})");
  // The list has one element, so 1 and -2 lie just outside its ends. A key does not fit a list,
  // even "0", and an index does not fit the object at the root.
  const JsonPathGuide bad[] = {
      path({DictGuide{"missing"}, DictGuide{"x"}}),
      path({DictGuide{"l"}, ListGuide{1}}),
      path({DictGuide{"l"}, ListGuide{-2}}),
      path({DictGuide{"l"}, DictGuide{"0"}}),
      path({ListGuide{0}}),
  };
  for (const auto& p : bad) {
    EXPECT_THROW(get_dict_at_path(data, p), JsonPathError);
    EXPECT_THROW(set_dict_at_path(data, p, 1), JsonPathError);
  }
  // Kept out of the table above because reading and setting differ here: a missing last key fails
  // to read but can be set.
  EXPECT_THROW(get_dict_at_path(data, path({DictGuide{"missing"}})), JsonPathError);
  // Setting a member under a null must not turn the null into an object.
  EXPECT_THROW(set_dict_at_path(data, path({DictGuide{"a"}, DictGuide{"b"}, DictGuide{"c"}}), 1), JsonPathError);
  // None of the refused writes left a partial change behind.
  EXPECT_EQ(data, Json::parse(R"({"a": {"b": null}, "l": [1]})"));
}

TEST(JsonPaths, GuideRecordsReadAndWriteTheirSteps) {
  const auto p = records::parse<JsonPathGuide>(Json::parse(R"({"guides": [{"key": "a"}, {"index": 2}]})"));
  EXPECT_EQ(p, path({DictGuide{"a"}, ListGuide{2}}));
  EXPECT_EQ(records::dump(p), Json::parse(R"({"guides": [{"key": "a"}, {"index": 2}]})"));
}

}  // namespace
}  // namespace qv::core
