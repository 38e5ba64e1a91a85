// The decoded size of a kept picture: scaled down to the kept size. (The export's budget over all
// its pictures is the runner's: runners/export/test/page_pictures.test.mjs.)
#include "assets/export/picture_pixel_budget.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "assets/images/image_library.hpp"
#include "encoded_picture.hpp"

namespace qv::assets {
namespace {

std::string black_png_of(int width, int height) { return test::black_picture(width, height, ".png"); }

std::pair<int, int> scaled_size(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) return {0, 0};
  std::pair<int, int> out{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return out;
}

TEST(PicturePixels, ALargePictureIsKeptScaledAndASmallOneAsItIs) {
  const std::string large = black_png_of(6000, 3000);
  const auto [width, height] = scaled_size(picture_within_pixels(large, "png", MAX_KEPT_PICTURE_PIXELS));
  EXPECT_LE(static_cast<std::uint64_t>(width) * height, MAX_KEPT_PICTURE_PIXELS);
  EXPECT_NEAR(static_cast<double>(width) / height, 2.0, 0.01);
  EXPECT_GT(static_cast<std::uint64_t>(width) * height, MAX_KEPT_PICTURE_PIXELS * 9 / 10);

  const std::string small = black_png_of(640, 480);
  EXPECT_TRUE(picture_within_pixels(small, "png", MAX_KEPT_PICTURE_PIXELS) == small);
  EXPECT_EQ(picture_within_pixels("not a picture", "png", 10), "not a picture");
}

}  // namespace
}  // namespace qv::assets
