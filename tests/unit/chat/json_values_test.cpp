/*
 * Pins how JSON values are read as truth values, text and numbers. Scalars print as in Python:
 * true becomes "True" and 5.0 keeps its ".0".
 */
#include "chat/elements/json_values.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;

TEST(JsonValues, TruthinessAndTextForms) {
  for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
    const Json v = J(falsy);
    EXPECT_FALSE(is_truthy(&v)) << falsy;
  }
  for (const char* truthy : {"true", "-1", "0.5", "\" \"", "[0]", "{\"a\": null}"}) {
    const Json v = J(truthy);
    EXPECT_TRUE(is_truthy(&v)) << truthy;
  }
  EXPECT_FALSE(is_truthy(nullptr));

  EXPECT_EQ(plain_text(Json(nullptr)), std::nullopt);
  EXPECT_EQ(plain_text(Json(true)), "True");
  EXPECT_EQ(plain_text(Json(5)), "5");
  EXPECT_EQ(plain_text(Json(5.0)), "5.0");
  EXPECT_EQ(plain_text(Json("é")), "é");
  EXPECT_EQ(plain_text(J(R"({"a": [1, "é"]})")), R"({"a": [1, "é"]})");

  // Number reading is strict about types: `true` is no number, and 10.0 passes `finite_number` but
  // not `integer_value`, although its value is whole.
  const Json yes = J("true"), integral = J("10"), fractional = J("10.0");
  EXPECT_EQ(finite_number(&yes), std::nullopt);
  EXPECT_EQ(integer_value(&integral), 10);
  EXPECT_EQ(integer_value(&fractional), std::nullopt);
  EXPECT_EQ(finite_number(&fractional), 10.0);
}

}  // namespace
}  // namespace qv::chat
