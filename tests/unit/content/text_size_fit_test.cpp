// A text over its element's limit set a step or two down the type scale by the fill, whole
// words kept; a metric word longer than its limit set at the size its line holds it at; the
// annotations generation works to; and a refill that starts again from the template's size.
#include "slides/text_size_fit.hpp"

#include <gtest/gtest.h>

#include "content_test_support.hpp"
#include "slides/content_field_schema.hpp"
#include "slides/template_value_writers.hpp"

namespace qv::slides {
namespace {

using testing::J;

// The General template's metric value (one line of 52 px bold in 212 x 90, six characters)
// and its title (up to three lines of 56 px in 1088 x 200, 64 characters).
const char* kMetric = R"({"type":"text","name":"metric_value","size":{"width":212,"height":90},
    "font":{"size":52,"family":"Inter","line_height":1.25,"bold":true},"runs":[{"text":"98%"}],"max_length":6})";
const char* kTitle = R"({"type":"text","name":"title","size":{"width":1088,"height":200},
    "font":{"size":56,"family":"Inter","line_height":1.12},"runs":[{"text":"t","font":{"size":56}}],"max_length":64})";

double size_of(const Json& el) { return el["font"]["size"].get<double>(); }

TEST(TextSizeFit, ATextOverItsLimitGoesDownTheScaleAndKeepsItsWords) {
  struct Case {
    const char* element;
    std::string text;
    double size;  // of the element and of its runs
  };
  const Case cases[] = {
      {kTitle, "Why small teams ship big ideas faster than anyone expects them", 56},
      {kTitle, "Why small teams ship big ideas faster than anyone expects them to do", 49.78},  // a step
      {kTitle, "Why small teams ship big ideas faster than anyone expects them to, and how they keep doing it", 44.25},
      {kMetric, "4,800", 52},
      {kMetric, "4,800 k", 41.09},  // seven characters: two steps down hold them on the line
      {kMetric, "Strategy", 39},    // one word no step holds: set where its line holds it, never cut
      {kMetric, "Pneumonoultramicroscopic", 14},  // the smallest size, still whole
  };
  for (const auto& c : cases) {
    const Json written = apply_template_content_value(J(c.element), Json(c.text));
    EXPECT_NEAR(size_of(written), c.size, 0.01) << c.text;
    for (const auto& run : written["runs"]) {
      if (run.contains("font") && run["font"].contains("size")) {
        EXPECT_NEAR(run["font"]["size"].get<double>(), c.size, 0.01) << c.text;
      }
    }
    std::string shown;
    for (const auto& run : written["runs"]) shown += run["text"].get<std::string>();
    EXPECT_EQ(shown, c.text) << "every word is kept";
  }
}

TEST(TextSizeFit, ARefillStartsFromTheTemplateSize) {
  const Json small = apply_template_content_value(J(kMetric), Json("Strategy"));
  ASSERT_TRUE(small.contains(std::string(FITTED_TYPE_SCALE_KEY)));
  const Json back = apply_template_content_value(small, Json("98%"));
  EXPECT_NEAR(size_of(back), 52, 0.01);
  EXPECT_FALSE(back.contains(std::string(FITTED_TYPE_SCALE_KEY)));
  EXPECT_NEAR(size_of(apply_template_content_value(small, Json("4,800 k"))), 41.09, 0.01);
  // A line height in pixels goes down with the type, and back.
  Json px = J(kTitle);
  px["font"]["line_height"] = 62;
  const Json fitted = apply_template_content_value(px, Json("Why small teams ship big ideas faster than anyone expects them to, and how"));
  EXPECT_LT(fitted["font"]["line_height"].get<double>(), 62);
  EXPECT_NEAR(apply_template_content_value(fitted, Json("Short"))["font"]["line_height"].get<double>(), 62, 0.01);
}

TEST(TextSizeFit, TheSchemaSaysWhatFittingHoldsBeyondTheLimit) {
  const Json metric = content_field_schema("metric_value", "p", J(kMetric));
  EXPECT_EQ(metric["maxLength"], 6);
  EXPECT_EQ(metric[std::string(FIT_MAX_LENGTH_KEY)], 7);   // two steps down, one line
  EXPECT_EQ(metric[std::string(FIT_MAX_WORD_KEY)], 22);    // one word at 14 px
  const Json title = content_field_schema("title", "p", J(kTitle));
  EXPECT_EQ(title[std::string(FIT_MAX_LENGTH_KEY)], 108);  // four lines of the smaller type
  // A text with no room to go down (already at the smallest size) has no annotations.
  Json tiny = J(kMetric);
  tiny["font"]["size"] = 14;
  EXPECT_FALSE(content_field_schema("v", "p", tiny).contains(std::string(FIT_MAX_LENGTH_KEY)));
}

}  // namespace
}  // namespace qv::slides
