/*
 * Checks the wire forms the API shares with its clients. The first test turns failures into a
 * status code and a detail text, given either as exceptions or as exception pointers, and then
 * dumps one result as JSON. The second compares enum values with their texts and sends them
 * through a record's parse and dump.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/http/api_error.hpp"
#include "core/records/tone_verbosity.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"

namespace qv::core {
namespace {

TEST(APIErrorModel, FromFailures) {
  const auto http = APIErrorModel::from_exception(web::HttpError(404, "Presentation not found"));
  EXPECT_EQ(http.status_code, 404);
  EXPECT_EQ(http.detail, "Presentation not found");

  const auto object = APIErrorModel::from_exception(
      web::HttpError(429, Json{{"code", "rate_limited"}, {"message", "Zu viele Anfr\xC3\xA4gen"}}));
  EXPECT_EQ(object.status_code, 429);
  EXPECT_EQ(object.detail, "{\"code\":\"rate_limited\",\"message\":\"Zu viele Anfr\xC3\xA4gen\"}");

  const auto plain = APIErrorModel::from_exception(std::runtime_error("disk full"));
  EXPECT_EQ(plain.status_code, 500);
  EXPECT_EQ(plain.detail, "disk full");

  const auto caught = APIErrorModel::from_exception(std::make_exception_ptr(web::HttpError(400, "bad")));
  EXPECT_EQ(caught.status_code, 400);
  EXPECT_EQ(caught.detail, "bad");
  // An int is no std::exception, so it has no what() to read; it must still give a 500 rather than
  // escape.
  EXPECT_EQ(APIErrorModel::from_exception(std::make_exception_ptr(7)).status_code, 500);

  EXPECT_EQ(records::dump(http), Json::parse(R"({"status_code": 404, "detail": "Presentation not found"})"));
}

TEST(Vocabularies, TextsInOrderAndValidation) {
  std::vector<std::string> tones;
  for (const auto& [v, t] : records::EnumTexts<Tone>::values) tones.emplace_back(t);
  EXPECT_EQ(tones, (std::vector<std::string>{"default", "casual", "professional", "funny", "educational",
                                             "sales_pitch"}));
  EXPECT_TRUE(Verbosity::TEXT_HEAVY == "text-heavy");
  EXPECT_TRUE("sales_pitch" == Tone::SALES_PITCH);
  // Texts compare with their case: "Default" is not "default".
  EXPECT_FALSE(Tone::DEFAULT == "Default");

  struct Request {
    Tone tone = Tone::DEFAULT;
    Verbosity verbosity = Verbosity::STANDARD;
    static void describe(records::Describe<Request>& d) {
      d.name("Request");
      d.field("tone", &Request::tone).optional();
      d.field("verbosity", &Request::verbosity).optional();
    }
  };
  const auto r = records::parse<Request>(Json::parse(R"({"tone": "funny", "verbosity": "concise"})"));
  EXPECT_EQ(r.tone, Tone::FUNNY);
  EXPECT_EQ(records::dump(r), Json::parse(R"({"tone": "funny", "verbosity": "concise"})"));
  // The tone is optional, so its absence is no error here; the refusal comes from "long", which is
  // no text of Verbosity.
  EXPECT_THROW(records::parse<Request>(Json::parse(R"({"verbosity": "long"})")), records::ValidationError);
}

}  // namespace
}  // namespace qv::core
