// Pictures that slide trees name by URL: which ones an export must fetch, how a tree is rewritten
// to the kept copies, and the rules a fetch is held to.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assets/export/remote_picture_fetch.hpp"
#include "assets/export/remote_picture_urls.hpp"
#include "assets/images/image_source_http.hpp"
#include "fake_http_server.hpp"
#include "image_test_support.hpp"

namespace qv::assets {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::ScopedSettings;

// The tests below pick elements by position, so new ones belong at the end. a.jpg occurs twice,
// once nested in a flex element, to test duplicates and recursion. The text element holds a
// picture-like URL that must be ignored.
Json tree() {
  return Json::parse(R"({"components": [{"elements": [
      {"type": "image", "data": "https://photos.example/a.jpg", "name": "a"},
      {"type": "image", "data": "HTTP://photos.example/b.png"},
      {"type": "image", "data": "/static/images/placeholder.jpg"},
      {"type": "image", "data": "data:image/png;base64,AAAA"},
      {"type": "text", "data": "https://photos.example/not-a-picture.png"},
      {"type": "flex", "children": [{"type": "image", "data": "https://photos.example/a.jpg"},
                                    {"type": "infographic", "data": {"center_image": "https://photos.example/c.webp"}}]},
      {"type": "image", "data": "https://api.example/app_data/images/users/u1/x%20y.png"}]}]})");
}

TEST(RemotePictureUrls, CollectsEachAbsolutePictureUrlOnceInDocumentOrder) {
  std::vector<std::string> urls{"https://photos.example/b-earlier.png"};
  collect_picture_urls(tree(), urls);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://photos.example/b-earlier.png", "https://photos.example/a.jpg",
                                            "HTTP://photos.example/b.png", "https://photos.example/c.webp",
                                            "https://api.example/app_data/images/users/u1/x%20y.png"}));
}

TEST(RemotePictureUrls, FindsThePicturesOfSmartSlideHtmlAsTheRunnerReadsThem) {
  // The raw strings use the delimiter x because the style attributes contain )" and would end a
  // plain one early.
  const std::string html =
      R"x(<section><img class="w-1" src=" https://p.example/a.png?x=1&amp;y=2 " alt="">)x"
      R"x(<video poster='https://p.example/poster.jpg'></video>)x"
      R"x(<img srcset="https://p.example/s1.png 1x, https://p.example/s2.png 2x, /static/x.png 3x">)x"
      R"x(<svg><image xlink:href="https://p.example/svg.png"/></svg>)x"
      R"x(<div style="background-image:url(&quot;https://p.example/bg.jpg&quot;)"></div>)x"
      R"x(<div style="background:url('https://p.example/a.png?x=1&y=2')"></div>)x"
      R"x(<a href="https://p.example/link.png">a link is no picture</a><img src="/app_data/images/a.png"></section>)x";
  std::vector<std::string> urls;
  collect_html_picture_urls(html, urls);
  // The order is by kind of source, not by position: src, poster and href first, then srcset, then
  // styles, so svg.png precedes s1.png. Spaces are trimmed and entities decoded before comparing,
  // which is why a.png, written with &amp; in one place and & in the other, appears once.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://p.example/a.png?x=1&y=2", "https://p.example/poster.jpg",
                                            "https://p.example/svg.png", "https://p.example/s1.png",
                                            "https://p.example/s2.png", "https://p.example/bg.jpg"}));
}

TEST(RemotePictureUrls, ReplacesOnlyPicturesWithAMappedUrl) {
  Json t = tree();
  // The third pair maps the text element's URL, so a replacement that went by URL alone would be
  // caught.
  replace_picture_urls(t, {{"https://photos.example/a.jpg", "/app_data/images/k.jpg"},
                           {"https://photos.example/c.webp", "/app_data/images/c.webp"},
                           {"https://photos.example/not-a-picture.png", "/app_data/images/wrong.png"}});
  const Json& e = t["components"][0]["elements"];
  EXPECT_EQ(e[0]["data"], "/app_data/images/k.jpg");
  EXPECT_EQ(e[1]["data"], "HTTP://photos.example/b.png");
  EXPECT_EQ(e[4]["data"], "https://photos.example/not-a-picture.png") << "a text element is no picture";
  EXPECT_EQ(e[5]["children"][0]["data"], "/app_data/images/k.jpg");
  EXPECT_EQ(e[5]["children"][1]["data"]["center_image"], "/app_data/images/c.webp");
}

TEST(RemotePictureUrls, UrlsOfServedFoldersStandForTheirPath) {
  // The query is dropped and %20 becomes a space, since the result is a path and no longer a URL.
  EXPECT_EQ(served_path_of_url("https://api.example/app_data/images/users/u1/x%20y.png?v=2"),
            "/app_data/images/users/u1/x y.png");
  EXPECT_EQ(served_path_of_url("http://a.example/static/images/placeholder.jpg"), "/static/images/placeholder.jpg");
  // The served folder must open the path; app_data further down belongs to some other site.
  EXPECT_EQ(served_path_of_url("https://photos.example/photos/app_data/a.png"), std::nullopt);
  EXPECT_EQ(served_path_of_url("/app_data/images/a.png"), std::nullopt) << "a path is no URL";
}

const std::string kPng = test::decodable_png_bytes();

// The reply claims image/png whatever the bytes are, so the cases below that send broken or
// foreign data must be refused by content.
CannedReply picture_reply(const std::string& bytes) {
  CannedReply r;
  r.content_type = "image/png";
  r.pieces = {bytes};
  return r;
}

// Returns the message of the exception, or "" when the fetch succeeds. A picture wrongly accepted
// therefore fails the searches below, as no reason is found in an empty string.
std::string failure_of(const std::string& url) {
  try {
    fetch_remote_picture(url);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(RemotePictureFetch, LoopbackPicturesAreRefusedUnlessTheSettingAllowsThem) {
  FakeHttpServer fake(picture_reply(kPng));
  ScopedSettings s;
  s.set("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", std::nullopt);
  EXPECT_NE(failure_of(fake.url("/a.png")).find("must not point to a local"), std::string::npos);
  // The refusal must come before any connection, not after an answer has been read.
  EXPECT_TRUE(fake.requests().empty());
  s.set("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", "true");
  // Same server and same URL as before, so the setting alone makes the difference.
  const FetchedPicture got = fetch_remote_picture(fake.url("/a.png"));
  EXPECT_EQ(got.bytes, kPng);
  EXPECT_EQ(got.extension, "png");
  EXPECT_EQ(fake.requests().at(0).header("Authorization"), "") << "no key goes to an outside picture";
}

TEST(RemotePictureFetch, AnswersThatAreNoWholePictureAreRefused) {
  ScopedSettings s;
  // The fake server is on loopback; without this every case would be refused for its address and
  // not for its own reason.
  s.set("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES", "true");
  // Strings with zero bytes are given an explicit length, as they would otherwise end at the first
  // one. The HEIC header is split before "ftyp" because f is a hex digit and would be drawn into
  // the \x18 escape. The last case is a good picture padded past the limit, so its size is the
  // sole objection.
  const struct {
    CannedReply reply;
    std::string reason;
  } cases[] = {
      {picture_reply(kPng.substr(0, 40)), "does not decode"},
      {picture_reply(test::png_bytes()), "does not decode"},
      {picture_reply("GIF89a but nothing else"), "does not decode"},
      {picture_reply(std::string("\x00\x00\x00\x18" "ftypheic", 12) + "rest"), "not in a supported image format"},
      {CannedReply::json(200, R"({"not": "a picture"})"), "not an image"},
      {CannedReply::empty(404), "HTTP 404"},
      {CannedReply::empty(302), "without a Location"},
      // 60000 x 60000 pixels declared in a few bytes: refused from its header, never decoded.
      {picture_reply(std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\xea\x60\x00\x00\xea"
                                 "\x60\x08\x02\x00\x00\x00\x0f\xb0\xe2\x15\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60"
                                 "\xa0\x0c\x00\x00\x00\x40\x00\x01\xb7\x34\x7c\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                                 69)),
       "does not decode"},
      {picture_reply(kPng + std::string(MAX_DOWNLOADED_IMAGE_BYTES, '\0')), "larger than"},
  };
  for (const auto& c : cases) {
    // A new server for each case, since a server is built around one reply.
    FakeHttpServer fake(c.reply);
    const std::string failure = failure_of(fake.url("/p"));
    EXPECT_NE(failure.find(c.reason), std::string::npos) << c.reason << ": " << failure;
  }
}

}  // namespace
}  // namespace qv::assets
