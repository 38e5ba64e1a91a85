// The decode check of uploaded images: the same bytes get the same answer every time, also when
// many uploads are checked at once, and files whose pixels do not decode are refused.
#include "assets/images/image_upload_check.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "assets/images/image_library.hpp"
#include "db_test_env.hpp"
#include "encoded_picture.hpp"
#include "util/crc32.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& kind, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + kind + data + be32(util::crc32(kind + data));
}

// A 64 x 64 RGB PNG whose image data is the given bytes in place of a zlib stream.
std::string png_with_image_data(const std::string& idat) {
  const std::string header = be32(64) + be32(64) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// An image of the library's own making in one of its formats.
std::string encoded(const char* suffix) { return test::black_picture(64, 48, suffix); }

class ImageUploadCheck : public ::testing::Test {
 protected:
  web::UploadedFile upload(const std::string& name, const std::string& bytes) {
    web::UploadedFile file;
    file.filename = name;
    file.path = dir_.path() / ("upload-" + std::to_string(++count_));
    std::ofstream(file.path, std::ios::binary) << bytes;
    file.size = bytes.size();
    return file;
  }
  // "" when accepted, else the refusal's detail.
  static std::string refusal(const web::UploadedFile& file) {
    try {
      _read_validated_image_upload(file);
      return "";
    } catch (const web::HttpError& e) {
      return e.detail.get<std::string>();
    }
  }

  qv::test::TempDir dir_;
  int count_ = 0;
};

TEST_F(ImageUploadCheck, DecodableImagesPassAndBrokenOnesAreRefused) {
  const std::string png = encoded(".png");
  const std::string jpeg = encoded(".jpg");
  const std::string gif = encoded(".gif");
  const std::string webp = encoded(".webp");
  const std::string bad = "Uploaded file is not a valid image";
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"a.png", png, ""},
      {"a.jpg", jpeg, ""},
      {"a.gif", gif, ""},
      {"a.webp", webp, ""},
      {"cut.gif", gif.substr(0, gif.size() / 2), bad},
      {"cut.webp", webp.substr(0, webp.size() / 2), bad},
      {"undecodable.png", png_with_image_data(std::string(400, 'x')), bad},
      {"zlib header only.png", png_with_image_data("\x78\x9c"), bad},
      {"cut.png", png.substr(0, png.size() / 2), bad},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), bad},
      {"no pixels.png", std::string("\x89PNG\r\n\x1a\n", 8), bad},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(upload(c.name, c.bytes)), c.refusal) << c.name;
}

// One answer in twenty used to be an acceptance: the library's worker threads raced to report
// the error of a stream that fails part way.
TEST_F(ImageUploadCheck, TheSameBrokenBytesAreRefusedEveryTimeFromManyThreads) {
  const web::UploadedFile bad = upload("bad.png", png_with_image_data(std::string(400, 'x')));
  const web::UploadedFile good = upload("good.png", encoded(".png"));
  std::atomic<int> refused{0}, accepted_good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        if (!refusal(bad).empty()) ++refused;
        if (i % 10 == 0 && refusal(good).empty()) ++accepted_good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 1000);
  EXPECT_EQ(accepted_good.load(), 100);
}

}  // namespace
}  // namespace qv::assets
