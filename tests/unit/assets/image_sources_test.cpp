/*
 * Runs the image sources against a local fake HTTP server, then compares the returned value or
 * error, the files written and the requests the fake recorded. The fake is started first because
 * its port goes into the settings that redirect a provider. Tests of a whole provider go through
 * ServiceSetup and ImageGenerationService, while the others call a source or download function
 * directly. Replies given as a list are handed out in order, so the calls in such a test must keep
 * their number and order. Settings are shared by the process and restored by ScopedSettings, and
 * written images land in a ScratchFolder that is deleted afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/calls/image_errors.hpp"
#include "assets/images/google_image_generation.hpp"
#include "assets/images/image_download.hpp"
#include "assets/images/image_generation_service.hpp"
#include "assets/images/image_source_http.hpp"
#include "assets/images/open_webui_image_generation.hpp"
#include "assets/images/openai_image_generation.hpp"
#include "assets/images/stock_photo_search.hpp"
#include "fake_http_server.hpp"
#include "image_test_support.hpp"

namespace qv::assets {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::b64;
using test::http_error_of;
using test::ScopedSettings;
using test::ScratchFolder;

const std::string GENERIC = "Image generation failed. Please try again or use a different prompt.";

// Leaves the status at its default, which the download tests below see as 200. An empty type
// stands for a source that does not say what it sends.
CannedReply image_reply(const std::string& bytes, std::string type = "image/png") {
  CannedReply r;
  r.content_type = std::move(type);
  r.pieces = {bytes};
  return r;
}

// Takes the text between the first question mark and the last space, which comes before the HTTP
// version. In "GET /a?b=1 HTTP/1.1" these are at 6 and 10, so 10 - 6 - 1 = 3 characters, "b=1",
// are kept. Percent escapes stay as they were sent, and a request without a query gives an empty
// string.
std::string query_of(const qv::test::RecordedRequest& r) {
  const std::string line = r.request_line();
  const auto q = line.find('?');
  return q == std::string::npos ? "" : line.substr(q + 1, line.rfind(' ') - q - 1);
}

// The service with one provider selected and every outside origin on the fake.
struct ServiceSetup {
  ScopedSettings s;
  ScratchFolder folder;
  // Clears the settings that could change the outcome from outside; a disable switch left on would
  // win over the provider and yield the placeholder. A test adds the provider's own address and
  // key through s after construction.
  explicit ServiceSetup(const std::string& provider) {
    s.set("DISABLE_IMAGE_GENERATION", std::nullopt);
    s.set("IMAGE_PROVIDER", provider);
    s.set("ENABLE_PARALLEL_IMAGE_GENERATION", std::nullopt);
    s.set("NEXT_PUBLIC_FAST_API", std::nullopt);
  }
  // Builds a new service for each call, so it sees whatever the test has set since the constructor
  // ran. The folder is shared by the calls of one setup, and files add up in it.
  ImageGenerationResult generate(const std::string& prompt) const {
    return ImageGenerationService(folder.path()).generate_image({prompt, std::nullopt});
  }
};

TEST(StockPhotos, PexelsRequestAndAnswer) {
  // The middle photo has no large address and must be skipped, so three entries give two results.
  // This single reply answers both requests of the test.
  FakeHttpServer fake(CannedReply::json(
      200, R"({"photos":[{"src":{"large":"https://img/1.jpg"}},{"src":{}},{"src":{"large":"https://img/2.jpg"}}]})"));
  ScopedSettings s;
  s.set("QUORVALEN_TEST_PEXELS_BASE_URL", fake.url(""));
  s.set("PEXELS_API_KEY", "  env-key ");

  // Asking for 100 photos is lowered to 80 in the request. A call with a count answers with a
  // list, while the call without one below asks for 1 and answers with a plain string.
  const auto many = get_image_from_pexels("red fox", std::nullopt, 100);
  EXPECT_EQ(std::get<std::vector<std::string>>(many), (std::vector<std::string>{"https://img/1.jpg", "https://img/2.jpg"}));
  EXPECT_EQ(std::get<std::string>(get_image_from_pexels("red fox", "given")), "https://img/1.jpg");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].request_line().starts_with("GET /v1/search?")) << requests[0].request_line();
  EXPECT_EQ(query_of(requests[0]), "query=red%20fox&per_page=80");
  EXPECT_EQ(requests[0].header("Authorization"), "env-key");  // the bare key, trimmed
  EXPECT_EQ(query_of(requests[1]), "query=red%20fox&per_page=1");
  // A key passed as an argument wins over the one in the settings.
  EXPECT_EQ(requests[1].header("Authorization"), "given");
}

TEST(StockPhotos, PixabayRequestAndAnswer) {
  FakeHttpServer fake(CannedReply::json(200, R"({"hits":[{"largeImageURL":"https://px/1.jpg"},{"largeImageURL":"https://px/2.jpg"}]})"));
  ScopedSettings s;
  s.set("QUORVALEN_TEST_PIXABAY_BASE_URL", fake.url(""));
  s.set("PIXABAY_API_KEY", "k");
  // The prompt is longer than the source sends on: of 120 characters 99 reach the query.
  const std::string long_prompt(120, 'a');
  EXPECT_EQ(std::get<std::string>(get_image_from_pixabay(long_prompt)), "https://px/1.jpg");
  EXPECT_EQ(stock_photo_list(get_image_from_pixabay("fox", std::nullopt, 1000)).size(), 2u);
  const auto requests = fake.requests();
  // The page size is held between 3 and 200: a call for a single picture still asks for 3 and uses
  // the first hit, and a call for 1000 asks for 200.
  EXPECT_EQ(query_of(requests[0]), "key=k&q=" + std::string(99, 'a') + "&image_type=photo&per_page=3");
  EXPECT_EQ(query_of(requests[1]), "key=k&q=fox&image_type=photo&per_page=200");
}

TEST(StockPhotos, RefusalsKeepTheirStatus) {
  struct Case {
    bool pexels;
    int status;
    std::string body;
    int answer;
    std::string detail;
  };
  // Pexels turns 403 into 401 and the 500 into 502. Pixabay answers 400 both for a bad key and for
  // bad parameters, so the body decides: text about the API key becomes 401, other text stays 400.
  // Its 503 becomes 502.
  for (const auto& c : std::vector<Case>{
           {true, 403, "no", 401, "Invalid Pexels API key"},
           {true, 500, "down", 502, "Pexels request failed: down"},
           {false, 401, "bad", 401, "Invalid Pixabay API key: bad"},
           {false, 400, "[ERROR 400] Invalid or missing API key", 401, "Invalid Pixabay API key: [ERROR 400] Invalid or missing API key"},
           {false, 400, "per_page out of range", 400, "Pixabay request invalid: per_page out of range"},
           {false, 503, "busy", 502, "Pixabay request failed: busy"},
       }) {
    FakeHttpServer fake(CannedReply::json(c.status, c.body));
    ScopedSettings s;
    s.set(c.pexels ? "QUORVALEN_TEST_PEXELS_BASE_URL" : "QUORVALEN_TEST_PIXABAY_BASE_URL", fake.url(""));
    // The key is passed in, so the test does not depend on key settings. Only HttpError is caught
    // here; any other exception leaves the lambda and fails the test.
    const auto error = http_error_of([&] { c.pexels ? get_image_from_pexels("x", "k") : get_image_from_pixabay("x", "k"); });
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(error) << c.body;
    EXPECT_EQ(error->status, c.answer) << c.body;
    EXPECT_EQ(error->detail, c.detail);
  }
}

TEST(ImageGenerationService, StockAnswerIsTheUrlAndNothingFoundIsTheGenericFailure) {
  // The first generate call takes the reply with a photo, the second the empty list.
  FakeHttpServer fake(std::vector<CannedReply>{CannedReply::json(200, R"({"photos":[{"src":{"large":"https://img/1.jpg"}}]})"),
                                               CannedReply::json(200, R"({"photos":[]})")});
  ServiceSetup setup("pexels");
  setup.s.set("QUORVALEN_TEST_PEXELS_BASE_URL", fake.url(""));
  EXPECT_EQ(std::get<std::string>(setup.generate("fox")), "https://img/1.jpg");
  const auto error = http_error_of([&] { setup.generate("fox"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->status, 500);
  EXPECT_EQ(error->detail, GENERIC);
}

TEST(ImageGenerationService, DalleGetsTheBarePromptAndTheFileBecomesAnUnsavedAsset) {
  // The inner braces make data an array holding one object, since nlohmann reads a list of key and
  // value pairs as an object.
  FakeHttpServer fake(CannedReply::json(200, Json{{"data", {{{"b64_json", b64(test::png_bytes())}}}}}.dump()));
  ServiceSetup setup("dall-e-3");
  setup.s.set("QUORVALEN_TEST_OPENAI_BASE_URL", fake.url("/v1"));
  setup.s.set("OPENAI_API_KEY", "sk-test");
  // An empty quality counts as not given, so the request below must carry "standard".
  setup.s.set("DALL_E_3_QUALITY", "");

  const auto result = setup.generate("a red fox");
  const auto& asset = std::get<core::db::ImageAsset>(result);
  EXPECT_FALSE(asset.is_uploaded);
  EXPECT_EQ(asset.extras, (Json{{"prompt", "a red fox"}, {"theme_prompt", nullptr}}));
  // The stored path is absolute and the file lies directly in the images folder, not in a
  // subfolder.
  EXPECT_EQ(std::filesystem::path(asset.path).parent_path(), std::filesystem::absolute(setup.folder.path()));
  EXPECT_EQ(std::filesystem::path(asset.path).extension(), ".png");
  EXPECT_EQ(test::read_file(asset.path), test::png_bytes());

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line(), "POST /v1/images/generations HTTP/1.1");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  // Comparing the whole body also catches a field that was added, not just one that is missing or
  // wrong.
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"model", "dall-e-3"}, {"prompt", "a red fox"}, {"n", 1}, {"quality", "standard"},
                                                  {"response_format", "b64_json"}, {"size", "1024x1024"}}));
}

TEST(ImageGenerationService, GptImageAsksItsOwnQualityWithoutResponseFormat) {
  FakeHttpServer fake(CannedReply::json(200, Json{{"data", {{{"b64_json", b64(test::png_bytes())}}}}}.dump()));
  ServiceSetup setup("gpt-image-1.5");
  setup.s.set("QUORVALEN_TEST_OPENAI_BASE_URL", fake.url("/v1"));
  setup.s.set("OPENAI_API_KEY", "sk-test");
  // With no quality set this model falls back to "medium", where dall-e-3 uses "standard".
  setup.s.set("GPT_IMAGE_1_5_QUALITY", std::nullopt);
  ASSERT_TRUE(std::holds_alternative<core::db::ImageAsset>(setup.generate("fox")));
  EXPECT_EQ(Json::parse(fake.requests()[0].body),
            (Json{{"model", "gpt-image-1.5"}, {"prompt", "fox"}, {"n", 1}, {"quality", "medium"}, {"size", "1024x1024"}}));
}

TEST(ImageGenerationService, ProviderErrorsAreNormalised) {
  struct Case {
    std::string provider;
    CannedReply reply;
    int status;
    std::string detail;
    std::optional<std::string> code;
  };
  // A refusal from OpenAI keeps its status and code but gets a message of our own wording. The
  // Google 429 does not keep its status: it ends as the generic 500 without a code.
  const std::vector<Case> cases{
      {"dall-e-3",
       CannedReply::json(400, R"({"error":{"message":"Your request was rejected by the safety system.","type":"image_generation_user_error","code":"moderation_blocked"}})"),
       400, "An image request was blocked by the safety system. A placeholder image was used for that slide.", "moderation_blocked"},
      {"dall-e-3", CannedReply::json(401, R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})"), 401,
       "Invalid API key. Please verify your API key and try again.", "invalid_api_key"},
      // An answer that is no image is no provider refusal: the generic failure.
      {"dall-e-3", CannedReply::json(200, Json{{"data", {{{"b64_json", b64("<html>not an image</html>")}}}}}.dump()), 500, GENERIC,
       std::nullopt},
      {"gemini_flash", CannedReply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"sorry"}]}}]})"), 500,
       "No image generated by google gemini-2.5-flash-image", std::nullopt},
      {"gemini_flash", CannedReply::json(429, R"({"error":{"code":429,"message":"quota"}})"), 500, GENERIC, std::nullopt},
      {"openai_compatible", CannedReply::json(200, "{}"), 500, GENERIC, std::nullopt},  // settings missing
  };
  for (const auto& c : cases) {
    FakeHttpServer fake(c.reply);
    ServiceSetup setup(c.provider);
    // Both providers are pointed at the same fake, so one setup serves the whole table and each
    // row reaches only its own canned reply.
    setup.s.set("QUORVALEN_TEST_OPENAI_BASE_URL", fake.url("/v1"));
    setup.s.set("QUORVALEN_TEST_GOOGLE_BASE_URL", fake.url(""));
    setup.s.set("OPENAI_API_KEY", "sk-test");
    setup.s.set("GOOGLE_API_KEY", "g-test");
    // Clearing the model is enough to make the last row fail, whatever the environment holds for
    // the other settings of that provider.
    setup.s.set("OPENAI_COMPAT_IMAGE_MODEL", std::nullopt);
    // Two exception types can arrive. The first carries a provider code to compare; a plain
    // HttpError has none, so its row must not expect one. ADD_FAILURE does not throw, so the
    // folder check after the handlers still runs.
    try {
      setup.generate("fox");
      ADD_FAILURE() << c.provider << " gave an image";
    } catch (const ai::calls::ImageGenerationHTTPException& e) {
      EXPECT_EQ(e.status, c.status) << c.provider << " " << c.detail;
      EXPECT_EQ(e.detail, c.detail);
      EXPECT_EQ(e.provider_code, c.code);
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, c.status) << c.provider << " " << c.detail;
      EXPECT_EQ(e.detail, c.detail);
      EXPECT_FALSE(c.code);
    }
    EXPECT_TRUE(setup.folder.entries().empty()) << c.provider << ": nothing is left in the images folder";
  }
}

TEST(GoogleImages, RequestAndInlineImageParts) {
  // One text part and two images: the text is passed over, both images are written, and the asset
  // names the last. The extension follows the part's type, hence .jpeg and not .png.
  const Json answer{{"candidates",
                     {{{"content",
                        {{"parts",
                          {{{"text", "here"}},
                           {{"inlineData", {{"mimeType", "image/png"}, {"data", b64(test::png_bytes())}}}},
                           {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", b64(test::jpeg_bytes())}}}}}}}}}}}};
  FakeHttpServer fake(CannedReply::json(200, answer.dump()));
  ServiceSetup setup("nanobanana_pro");
  setup.s.set("QUORVALEN_TEST_GOOGLE_BASE_URL", fake.url(""));
  setup.s.set("GOOGLE_API_KEY", "g-test");
  const auto asset = std::get<core::db::ImageAsset>(setup.generate("fox"));
  EXPECT_EQ(std::filesystem::path(asset.path).extension(), ".jpeg");  // the last part written
  EXPECT_EQ(test::read_file(asset.path), test::jpeg_bytes());
  // The earlier PNG is not removed, so two files remain although one asset is returned.
  EXPECT_EQ(setup.folder.entries().size(), 2u);

  const auto request = fake.requests().at(0);
  EXPECT_EQ(request.request_line(), "POST /v1beta/models/gemini-3-pro-image-preview:generateContent HTTP/1.1");
  EXPECT_EQ(request.header("x-goog-api-key"), "g-test");
  const Json body = Json::parse(request.body);
  EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "fox");
  EXPECT_EQ(body["generationConfig"], (Json{{"responseModalities", {"IMAGE"}}}));
}

TEST(GoogleImages, PartsAtTheTopLevelWin) {
  ScratchFolder folder;
  // Covers three things at once: parts outside candidates are used, the keys may be written with
  // underscores, and an unfamiliar type still gives a .png file. The empty parts under candidates
  // must not hide the ones at the top.
  const Json answer{{"parts", {{{"inline_data", {{"mime_type", "application/x-weird"}, {"data", b64(test::png_bytes())}}}}}},
                    {"candidates", {{{"content", {{"parts", Json::array()}}}}}}};
  const auto path = write_gemini_image_parts(answer, folder.path());
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).extension(), ".png");
  // An answer without parts gives no path instead of throwing; the service test above shows this
  // kind of result turned into "No image generated".
  EXPECT_FALSE(write_gemini_image_parts(Json{{"candidates", Json::array()}}, folder.path()));
}

TEST(OpenWebUi, PostsToTheApiRootAndDownloadsRelativeUrlsWithTheKey) {
  // The address in the answer starts with a slash, so it is resolved against the host and not
  // appended to the API root; otherwise /api/v1 would appear twice in the second request.
  FakeHttpServer fake(std::vector<CannedReply>{CannedReply::json(200, R"({"data":[{"url":"/api/v1/files/abc/content"}]})"),
                                               image_reply(test::png_bytes())});
  ServiceSetup setup("open_webui");
  // This address has no path, so /api/v1 is added before images/generations.
  setup.s.set("OPEN_WEBUI_IMAGE_URL", fake.url("/"));
  setup.s.set("OPEN_WEBUI_IMAGE_API_KEY", "owui");
  const auto asset = std::get<core::db::ImageAsset>(setup.generate("fox"));
  EXPECT_EQ(test::read_file(asset.path), test::png_bytes());
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request_line(), "POST /api/v1/images/generations HTTP/1.1");
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"prompt", "fox"}, {"n", 1}, {"size", "1024x1024"}}));
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer owui");
  EXPECT_EQ(requests[1].request_line(), "GET /api/v1/files/abc/content HTTP/1.1");
  // The picture lives on the same host as the API, which is why the key goes along with the
  // download too.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer owui");
}

TEST(OpenWebUi, AnswersThatCarryNoImage) {
  struct Case {
    CannedReply reply;
    std::string message;
  };
  ScopedSettings s;
  // Only the 404 gets the hint about the API root, as a wrong path is its likely cause; the 500
  // shows just the status and body. The three 200 answers are told apart: an empty list, an entry
  // without image data, and an object of another shape.
  for (const auto& c : std::vector<Case>{
           {CannedReply::json(404, "Not Found"), "Open WebUI image generation returned 404: Not Found (OPEN_WEBUI_IMAGE_URL should point at the Open WebUI API root, e.g. http://127.0.0.1:PORT/api/v1)"},
           {CannedReply::json(500, "boom"), "Open WebUI image generation returned 500: boom"},
           {CannedReply::json(200, "[]"), "Open WebUI returned empty results"},
           {CannedReply::json(200, R"({"data":[{"revised_prompt":"x"}]})"), "Open WebUI returned no image data"},
           {CannedReply::json(200, R"({"images":[]})"), "Open WebUI answered something that is not a list of images"},
       }) {
    FakeHttpServer fake(c.reply);
    // A path of its own is kept as given, so the request checked below goes to /custom/api without
    // /api/v1.
    s.set("OPEN_WEBUI_IMAGE_URL", fake.url("/custom/api"));
    ScratchFolder folder;
    std::string message = c.message;
    // The port is known only once the fake runs, so the expected text holds PORT and is completed
    // here. Messages without that word stay unchanged.
    if (auto p = message.find("PORT"); p != std::string::npos) message.replace(p, 4, std::to_string(fake.port()));
    try {
      generate_image_open_webui("fox", folder.path());
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const ImageSourceError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(fake.requests().at(0).request_line(), "POST /custom/api/images/generations HTTP/1.1");
  }
  // With no address configured the call fails with the same exception type as a bad answer.
  s.set("OPEN_WEBUI_IMAGE_URL", std::nullopt);
  ScratchFolder folder;
  EXPECT_THROW(generate_image_open_webui("fox", folder.path()), ImageSourceError);
}

// A source's answer names where the picture is; the server must not be made to fetch an
// address of its own network for it, nor hand the source's key to another host.
TEST(ImageDownloads, OtherHostsGetNoKeyAndNoPrivateAddress) {
  // This server is never asked for anything; its address merely serves as the base that the
  // picture's address is compared with.
  FakeHttpServer source(CannedReply::json(200, "unused"));
  FakeHttpServer elsewhere(image_reply(test::png_bytes()));
  ScopedSettings s;
  // Differs from the source by port as well as by host name, and localhost is a loopback address,
  // so both the key rule and the private address rule apply.
  const std::string other = "http://localhost:" + std::to_string(elsewhere.port()) + "/pic.png";

  s.set("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", std::nullopt);
  EXPECT_THROW(download_image({other, source.url("/api/v1"), "secret"}), ImageSourceError);
  // An address from the link-local range, refused like loopback although nothing here listens on
  // it.
  EXPECT_THROW(download_image({"http://169.254.169.254/latest/meta-data", source.url("/api/v1"), "secret"}), ImageSourceError);
  // The refusal has to come before any connection, so the other server must have seen no request
  // at all.
  EXPECT_TRUE(elsewhere.requests().empty());

  // The setting lifts the address rule only. The download now succeeds, yet the key is still held
  // back, which the empty Authorization header below confirms.
  s.set("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", "true");
  const ImageDownload got = download_image({other, source.url("/api/v1"), "secret"});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.bytes, test::png_bytes());
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), "");

  // A relative address counts as the source itself. Scheme and host are compared without regard to
  // letter case, and a missing port means the scheme's default, so http without a port equals port
  // 80. Another scheme or another port makes it a different source.
  EXPECT_TRUE(is_same_source("/x", "http://a:1/b"));
  EXPECT_TRUE(is_same_source("HTTP://A:1/x", "http://a:1/b"));
  EXPECT_TRUE(is_same_source("http://a/x", "http://a:80/b"));
  EXPECT_FALSE(is_same_source("https://a:1/x", "http://a:1/b"));
  EXPECT_FALSE(is_same_source("http://a:2/x", "http://a:1/b"));
}

TEST(ImageDownloads, AnswersThatAreNotAnImage) {
  struct Case {
    CannedReply reply;
    bool fails;
    long status;
  };
  // An error status is not thrown but handed back for the caller to judge, so the 403 passes
  // although its body is no image. The 0 in failing rows is a filler, as those rows should never
  // reach the status check.
  for (const auto& c : std::vector<Case>{
           {image_reply("<html>login</html>", "text/html"), true, 0},
           {image_reply("<html>login</html>", "application/octet-stream"), true, 0},  // judged by its bytes
           {image_reply(test::webp_bytes(), ""), false, 200},
           {CannedReply::json(403, "denied"), false, 403},
       }) {
    FakeHttpServer source(c.reply);
    try {
      ImageDownloadRequest request;
      // A relative address needs base_url to become a full one. No key is set, since these cases
      // are about the body alone.
      request.url = "/view";
      request.base_url = source.url("/");
      const ImageDownload got = download_image(request);
      EXPECT_FALSE(c.fails);
      EXPECT_EQ(got.status, c.status);
    } catch (const ImageSourceError&) {
      EXPECT_TRUE(c.fails);
    }
  }
}

TEST(ImageDownloads, AnswersPastTheLimitAreCut) {
  FakeHttpServer source(image_reply(std::string(4096, 'x'), "application/json"));
  core::net::HttpRequest request;
  request.url = source.url("/big");
  // Going over the limit throws instead of returning the first 1024 bytes. The limit itself is
  // still allowed: 4096 bytes pass with a limit of 4096. The JSON type shows that fetch_capped
  // does not insist on an image.
  EXPECT_THROW(fetch_capped(request, 1024), ImageSourceError);
  EXPECT_EQ(fetch_capped(request, 4096).body.size(), 4096u);
}

TEST(OpenAiCompatible, DownloadsTheUrlAnswerAndReportsEachMissingPiece) {
  // The replies cover three calls: the first takes the answer and its picture, the second an
  // answer and a 404 for the picture, the third an answer whose entry is empty and so leads to no
  // download.
  FakeHttpServer fake(std::vector<CannedReply>{CannedReply::json(200, R"({"data":[{"url":"/files/1.png"}]})"),
                                               image_reply(test::png_bytes()), CannedReply::json(200, R"({"data":[{"url":"/files/2.png"}]})"),
                                               CannedReply::json(404, "gone"), CannedReply::json(200, R"({"data":[{}]})")});
  ScopedSettings s;
  s.set("OPENAI_COMPAT_IMAGE_BASE_URL", fake.url("/v1"));
  s.set("OPENAI_COMPAT_IMAGE_API_KEY", "compat");
  s.set("OPENAI_COMPAT_IMAGE_MODEL", "flux");
  ScratchFolder folder;
  const std::string path = generate_image_openai_compatible("fox", folder.path());
  EXPECT_EQ(test::read_file(path), test::png_bytes());
  const auto requests = fake.requests();
  EXPECT_EQ(requests[0].request_line(), "POST /v1/images/generations HTTP/1.1");
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"model", "flux"}, {"prompt", "fox"}, {"n", 1}, {"size", "1024x1024"}}));
  EXPECT_EQ(requests[1].request_line(), "GET /files/1.png HTTP/1.1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer compat");

  // The expected messages must stay in this order, since each pass uses up the next replies in the
  // list.
  for (const std::string expected : {"Failed to download image from OpenAI-compatible provider: 404",
                                     "OpenAI-compatible provider returned no image data"}) {
    try {
      generate_image_openai_compatible("fox", folder.path());
      ADD_FAILURE() << expected;
    } catch (const ImageSourceError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  // The one file comes from the first call; neither failed call may leave anything behind.
  EXPECT_EQ(folder.entries().size(), 1u);
}

}  // namespace
}  // namespace qv::assets
