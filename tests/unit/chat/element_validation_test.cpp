/*
 * Pins the refusal texts of the chart element checks and the rules for picking, normalising and
 * writing image assets. The element tests hand JSON trees to the validators and read back the
 * refusal text, where an empty string means the tree passed. The asset tests cover the lookup
 * helpers first and then the functions that write `data`, `prompt` and `fit` into an element.
 * Root-relative asset paths gain the origin held in the NEXT_PUBLIC_FAST_API setting, so the tests
 * that resolve such paths to URLs fix that setting first.
 */
#include "chat/elements/element_validation.hpp"

#include <gtest/gtest.h>

#include "chat/elements/image_assets.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;
using testing::refusal;
using testing::ScopedSetting;

// Takes the node by value, so changes the validator makes to the tree stay in this copy and the
// caller's tree is untouched. An accepted tree gives an empty string.
std::string insert_refusal(Json node) {
  return refusal([&] { validate_chart_insert_tree(node); });
}

TEST(ElementValidation, InsertRefusals) {
  // Pairs of input and full refusal text. Bare elements sit beside ones nested under `elements`,
  // `components` or flex `children`, which shows that the walk descends. When both markers are
  // bad, "dot" at the start and "bogus" at the end, the text names start_marker, so that check
  // comes first. Limits are exact: a gauge with minimum 10 and maximum 10 fails, two corner radii
  // for three points fail, and a JSON `true` is not a number.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"elements": [{"type": "rectangle"}]})",
       "Element type 'rectangle' was removed. Use type='vector' with points, shape='ellipse' for circles/ellipses "
       "or shape='polygon' for other shapes, and closed=false for lines."},
      {R"({"type": "vector", "points": [{"x": 0, "y": 0}]})", "Vector elements require at least two numeric points."},
      {R"({"type": "vector", "points": "no"})", "Vector elements require at least two numeric points."},
      {R"({"type": "vector", "points": [{"x": 0, "y": 0}, {"x": "1", "y": 2}]})",
       "Each vector point must contain numeric x and y values."},
      {R"({"type": "vector", "points": [{"x": 0, "y": 0}, {"x": true, "y": 2}]})",
       "Each vector point must contain numeric x and y values."},
      {R"({"type": "vector", "points": [{"x": 0, "y": 0}, [1, 2]]})",
       "Each vector point must contain numeric x and y values."},
      {R"({"type": "vector", "shape": "circle", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 2}]})",
       "vector.shape must be 'polygon' or 'ellipse'."},
      {R"({"type": "vector", "curve": {"type": "bezier"}, "points": [{"x": 0, "y": 0}, {"x": 1, "y": 2}]})",
       "vector.curve supports only type='smooth'."},
      {R"({"type": "vector", "corner_radii": [1, 2], "points": [{"x": 0, "y": 0}, {"x": 1, "y": 2}, {"x": 2, "y": 0}]})",
       "vector.corner_radii must match the number of points."},
      {R"({"type": "vector", "start_marker": "dot", "end_marker": "bogus", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 2}]})",
       "vector.start_marker must be a supported line endpoint marker."},
      {R"({"type": "vector", "end_marker": "bogus", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 2}]})",
       "vector.end_marker must be a supported line endpoint marker."},
      {R"({"type": "infographic", "data": [1]})", "Infographic elements require a nested data object."},
      {R"({"type": "infographic", "data": {"type": "gauge", "min_value": 10, "max_value": 10, "value": 10}})",
       "max_value must be greater than min_value."},
      {R"({"type": "infographic", "data": {"type": "timeline", "items": [{"heading": "a"}]}, "colors": ["#fff", " "]})",
       "infographic.colors must be a non-empty string array."},
      {R"({"type": "infographic", "data": {"type": "timeline", "items": [{"heading": "a"}]}, "colors": []})",
       "infographic.colors must be a non-empty string array."},
      {R"({"components": [{"elements": [{"type": "chart", "series": [{"values": ["none"]}]}]}]})",
       "Chart elements must include numeric data via series.values or data before they can be added."},
      {R"({"type": "table", "headers": ["A"], "rows": []})",
       "Table elements must include headers/columns and rows before they can be added."},
      {R"({"type": "image", "image_prompt": "a sunset"})",
       "Image elements must include an image/icon URL in data before they can be added."},
      {R"({"type": "flex", "children": [{"type": "image", "data": "sunset.png"}]})",
       "Image elements must include an image/icon URL in data before they can be added."},
  };
  // The whole text is compared, so rewording a message in the validator means changing the table
  // as well.
  for (const auto& [node, message] : cases) EXPECT_EQ(insert_refusal(J(node)), message) << node;
}

TEST(ElementValidation, UnknownInfographicTypeListsTheCatalogue) {
  const std::string message = insert_refusal(J(R"({"type": "infographic", "data": {"type": "venn"}})"));
  // `rfind` from position 0 can match only at the very start, so a result of 0 means the message
  // begins with this text. Only the first three and the last two names are pinned; types listed
  // between them may change freely.
  EXPECT_EQ(message.rfind("infographic.data.type must be a supported infographic type: progress_bar, gauge, gantt, ", 0),
            0u)
      << message;
  EXPECT_NE(message.find(", decision_tree, mind_map."), std::string::npos) << message;
}

TEST(ElementValidation, AcceptedTreesAndNormalisedInfographics) {
  // The lenient side of the rules: a null `shape` or `end_marker` is accepted, two radii match two
  // points, cells may be objects with an empty `runs` list, and an image with an empty `data`
  // passes because `url` holds an asset path.
  Json tree = J(R"({"id": "c", "elements": [
      {"type": "vector", "shape": null, "curve": {"type": "smooth"}, "start_marker": "arrow", "end_marker": null,
       "corner_radii": [0, 0], "points": [{"x": 0, "y": 0}, {"x": 1.5, "y": 2}]},
      {"type": "infographic", "data": {"items": [{"heading": "a"}], "type": "timeline"}, "colors": ["#fff"]},
      {"type": "chart", "data": [1, 2]},
      {"type": "table", "columns": [{"runs": []}], "rows": [[{"runs": []}]]},
      {"type": "image", "url": "/static/images/placeholder.jpg", "data": ""},
      {"type": "math", "latex": "x"}]})");
  EXPECT_EQ(insert_refusal(tree), "");
  // The call above checked a copy. This one runs on `tree` itself, so the next line sees what the
  // validator leaves behind.
  validate_chart_insert_tree(tree);
  EXPECT_EQ(tree["elements"][1]["data"]["type"], "timeline");
  // An element update with a retired type is refused; other types pass the per-element check.
  Json line = J(R"({"type": "line"})");
  EXPECT_NE(refusal([&] { validate_current_element_model(line); }), "");
  Json chart_without_data = J(R"({"type": "chart"})");
  // The insert check refuses a chart without numeric data, but this per-element check lets it
  // through.
  EXPECT_EQ(refusal([&] { validate_current_element_model(chart_without_data); }), "");
}

TEST(ElementValidation, ExplicitTableAndImageData) {
  EXPECT_TRUE(table_element_has_explicit_data(J(R"({"headers": ["A"], "rows": [["1"]]})")));
  // An empty `columns` list does not hide the filled `headers`.
  EXPECT_TRUE(table_element_has_explicit_data(J(R"({"columns": [], "headers": ["A"], "rows": [["1"]]})")));
  EXPECT_FALSE(table_element_has_explicit_data(J(R"({"headers": ["A"], "rows": []})")));
  EXPECT_FALSE(table_element_has_explicit_data(J(R"({"rows": [["1"]]})")));
  // Spaces around the URL do not count against it.
  EXPECT_TRUE(image_element_has_explicit_data(J(R"({"__icon_url__": " blob:abc "})")));
  EXPECT_FALSE(image_element_has_explicit_data(J(R"({"data": "photo of a cat"})")));
}

TEST(ImageAssets, AssetReferencesAndUrls) {
  // With no origin configured, a path such as /static/b.png comes back unchanged below. The named
  // local keeps the setting in force until the test ends.
  ScopedSetting origin("NEXT_PUBLIC_FAST_API", std::nullopt);
  // Only the beginning counts: "data:image/png;base64," passes with no payload after it, and a
  // leading space is skipped.
  for (const char* yes : {"http://a", " https://a/b.png", "/app_data/images/x.png", "/static/x", "data:image/png;base64,",
                          "blob:x"})
    EXPECT_TRUE(looks_like_asset_reference(yes)) << yes;
  for (const char* no : {"", "app_data/x.png", "ftp://x", "images/x.png", "HTTP://A"})
    EXPECT_FALSE(looks_like_asset_reference(no)) << no;

  // A bare string is trimmed; a blank one or a number gives no URL.
  EXPECT_EQ(template_asset_url(Json(" https://x/a.png ")), "https://x/a.png");
  EXPECT_EQ(template_asset_url(Json("  ")), std::nullopt);
  EXPECT_EQ(template_asset_url(Json(5)), std::nullopt);
  // The first asset reference among the keys wins over an earlier plain text.
  EXPECT_EQ(template_asset_url(J(R"({"data": "a cat", "url": "", "image_url": "/static/b.png"})")), "/static/b.png");
  // With no asset reference under the keys, the first usable text is returned instead, here `data`
  // ahead of `icon_url`.
  EXPECT_EQ(template_asset_url(J(R"({"data": "a cat", "icon_url": "a dog"})")), "a cat");
  EXPECT_EQ(template_asset_url(J(R"({"data": 3})")), std::nullopt);

  // The flag says whether the element is an icon. For an image, the blank `image_prompt` is
  // skipped and `__image_prompt__` beats `prompt`; the result keeps its spaces.
  EXPECT_EQ(template_asset_prompt(J(R"({"prompt": "p", "image_prompt": " ", "__image_prompt__": " old "})"), false),
            " old ");
  EXPECT_EQ(template_asset_prompt(J(R"({"prompt": "p", "icon_query": "star"})"), true), "star");
  EXPECT_EQ(template_asset_prompt(J(R"({"query": "q", "prompt": "p"})"), false), "p");
  // An icon does not take its prompt from `image_prompt`.
  EXPECT_EQ(template_asset_prompt(J(R"({"image_prompt": "p"})"), true), std::nullopt);
}

TEST(ImageAssets, NormalisationUsesTheConfiguredOrigin) {
  ScopedSetting origin("NEXT_PUBLIC_FAST_API", "https://api.example");
  Json tree = J(R"({"elements": [
      {"type": "image", "url": "/static/images/placeholder.jpg", "data": "", "image_prompt": "sea"},
      {"type": "image", "is_icon": true, "data": "/static/icons/a.svg", "icon_query": "star", "prompt": "kept"},
      {"type": "image", "data": "not a url"},
      {"type": "text", "url": "/static/x.png"}]})");
  normalize_image_tree(tree);
  // Bound after the call and referring into `tree`, so these checks read the nodes that were
  // changed in place.
  const Json& e = tree["elements"];
  // The empty `data` is filled from `url` and then given the origin; the missing `is_icon` becomes
  // an explicit false.
  EXPECT_EQ(e[0]["data"], "https://api.example/static/images/placeholder.jpg");
  EXPECT_EQ(e[0]["is_icon"], false);
  EXPECT_EQ(e[0]["prompt"], "sea");
  EXPECT_EQ(e[1]["data"], "https://api.example/static/icons/a.svg");
  // A prompt already present wins over `icon_query`, while the first element had none and took its
  // `image_prompt`.
  EXPECT_EQ(e[1]["prompt"], "kept");
  EXPECT_EQ(e[2]["data"], "not a url");
  // Elements of another type are passed over, even with an asset path in `url`.
  EXPECT_FALSE(e[3].contains("data"));
}

TEST(ImageAssets, UpdatePayloads) {
  const Json object_text = R"(  {"url": "/app_data/images/a.png"} )";
  // Text that parses as a JSON object is unpacked, whatever spaces surround it.
  EXPECT_EQ(resolve_image_update_payload(&object_text, nullptr), J(R"({"url": "/app_data/images/a.png"})"));
  const Json broken_object = "{not json}";
  // Text that looks like an object but does not parse falls back to the plain string.
  EXPECT_EQ(resolve_image_update_payload(&broken_object, nullptr), Json("{not json}"));
  const Json spaced = " /static/a.png ";
  // Plain text is returned with its spaces, unlike a list item, which is trimmed below.
  EXPECT_EQ(resolve_image_update_payload(&spaced, nullptr), Json(" /static/a.png "));
  const Json blank = "  ";
  const Json one_item = J(R"([" /static/a.png "])");
  // A text that is given but blank ends the search: the usable list item is not tried.
  EXPECT_EQ(resolve_image_update_payload(&blank, &one_item), std::nullopt);
  EXPECT_EQ(resolve_image_update_payload(nullptr, &one_item), Json("/static/a.png"));
  const Json two_items = J(R"(["a", "b"])");
  // A list counts only when it holds exactly one item, and that item must not be blank.
  EXPECT_EQ(resolve_image_update_payload(nullptr, &two_items), std::nullopt);
  const Json blank_item = J(R"([" "])");
  EXPECT_EQ(resolve_image_update_payload(nullptr, &blank_item), std::nullopt);
}

TEST(ImageAssets, WritingAnAsset) {
  ScopedSetting origin("NEXT_PUBLIC_FAST_API", "https://api.example");
  Json photo = J(R"({"type": "image", "fit": "contain", "prompt": "old"})");
  apply_image_element_value(photo, J(R"({"url": "/app_data/images/a.png", "image_prompt": "sunset"})"));
  EXPECT_EQ(photo["data"], "https://api.example/app_data/images/a.png");
  // The PNG switches `fit` from contain to cover, whereas the SVG below keeps contain.
  EXPECT_EQ(photo["fit"], "cover");
  EXPECT_EQ(photo["prompt"], "sunset");

  Json svg = J(R"({"type": "image", "fit": "contain", "prompt": "old"})");
  apply_image_element_value(svg, Json("/static/icons/b.svg"));
  EXPECT_EQ(svg["data"], "https://api.example/static/icons/b.svg");
  EXPECT_EQ(svg["fit"], "contain");
  // A bare string payload carries no prompt, so the old one stays.
  EXPECT_EQ(svg["prompt"], "old");

  Json icon = J(R"({"type": "image", "is_icon": true})");
  apply_image_element_value(icon, J(R"({"icon_url": "https://i/x.png", "image_prompt": "no", "query": "star"})"));
  // For an icon the `image_prompt` in the payload is ignored and `query` is used; no `fit` is
  // added either.
  EXPECT_EQ(icon["prompt"], "star");
  EXPECT_FALSE(icon.contains("fit"));

  Json untouched = J(R"({"type": "image", "data": "https://keep"})");
  EXPECT_EQ(refusal([&] { apply_image_element_value(untouched, J(R"({"image_prompt": "x"})")); }),
            "Image/icon updates require `text` with an image or icon URL.");
  // A payload without a URL is refused before the existing `data` is touched.
  EXPECT_EQ(untouched["data"], "https://keep");
}

}  // namespace
}  // namespace qv::chat
