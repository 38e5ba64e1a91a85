/*
 * Pins the bounds on slide counts and the exact texts of the refusals. A helper runs one check and
 * turns an HTTP refusal into its detail text, or into an empty string when the check passes. A
 * table then pairs each call with the text it must give, so accepted and refused counts are
 * compared in the same way.
 */
#include "generation/slide_count_checks.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "web/http_error.hpp"

namespace qv::generation {
namespace {

// The 400 detail a check answers; empty when it passes.
std::string refusal(const std::function<void()>& check) {
  try {
    check();
  } catch (const web::HttpError& e) {
    // Other exception types are not caught here and fail the test by themselves.
    EXPECT_EQ(e.status, 400);
    return e.detail.get<std::string>();
  }
  return "";
}

// Every road that takes a slide count answers with these texts, at these bounds.
TEST(SlideCountChecks, BoundsAndTexts) {
  const std::string too_few = "Number of slides must be greater than 0";
  const std::string too_many = "Number of slides cannot be greater than 50";
  const std::string no_room = "Number of slides cannot be less than 3 if table of contents is included";
  // Each limit is tried on both sides: 0 and 1, 50 and 51, 2 and 3 with a table of contents.
  const struct {
    const char* what;
    std::function<void()> check;
    std::string detail;
  } cases[] = {
      {"requested -1", [] { check_requested_slide_count(-1); }, too_few},
      {"requested 0", [] { check_requested_slide_count(0); }, too_few},
      {"requested 1", [] { check_requested_slide_count(1); }, ""},
      {"requested 50", [] { check_requested_slide_count(50); }, ""},
      {"requested 51", [] { check_requested_slide_count(51); }, too_many},
      {"given 50", [] { check_given_slide_count(50); }, ""},
      {"given 51", [] { check_given_slide_count(51); }, too_many},
      {"contents with 2", [] { check_table_of_contents_room(true, 2); }, no_room},
      {"contents with 3", [] { check_table_of_contents_room(true, 3); }, ""},
      {"contents, count left to the model", [] { check_table_of_contents_room(true, std::nullopt); }, ""},
      {"no contents with 2", [] { check_table_of_contents_room(false, 2); }, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.check), c.detail) << c.what;
}

}  // namespace
}  // namespace qv::generation
