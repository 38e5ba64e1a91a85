// What is kept of a picture: the image alone, cut where its format says it ends, whatever follows
// it; TIFF, whose parts may lie anywhere, written again. The upload check keeps the same.
#include "assets/images/image_extent.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <fstream>

#include "assets/images/image_library.hpp"
#include "assets/images/image_upload_check.hpp"
#include "db_test_env.hpp"
#include "image_test_support.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {
namespace {

// A 64 x 48 picture of the library's own making; "" when this build of the library cannot write
// the format.
std::string gradient_picture(const char* suffix) {
  // The library has to be started before any other call to it.
  EXPECT_TRUE(start_image_library());
  VipsImage* gradient = nullptr;
  VipsImage* image = nullptr;
  // Each pixel holds its own x and y, so the values run to 63 and 47 and fit a byte without loss
  // in the cast that follows.
  EXPECT_EQ(vips_xyz(&gradient, 64, 48, nullptr), 0);
  EXPECT_EQ(vips_cast_uchar(gradient, &image, nullptr), 0);
  void* data = nullptr;
  size_t size = 0;
  std::string out;
  // The library allocates the buffer and the caller owns it: it is copied into the string and
  // freed below. On failure the pointer stays null, which g_free accepts.
  if (vips_image_write_to_buffer(image, suffix, &data, &size, nullptr) == 0) out.assign(static_cast<const char*>(data), size);
  // A format without a writer leaves its message in the library's error buffer; clearing it keeps
  // the text out of later errors.
  vips_error_clear();
  g_free(data);
  g_object_unref(image);
  g_object_unref(gradient);
  return out;
}

// Gives 0 x 0 when the bytes cannot be opened. Opening reads the header and leaves the pixels for
// later, so a right size does not prove a complete picture. The bytes are not copied and must
// outlive the image.
std::pair<int, int> decoded_size(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) return {0, 0};
  std::pair<int, int> out{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return out;
}

// Lowest byte first: 54 becomes 36 00 00 00 in hex.
std::string little_endian_bytes(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A 3 x 2 picture of 24-bit pixels, rows padded to four bytes.
std::string tiny_bmp() {
  // Three pixels of three bytes make 9, padded to 12, so two rows take 24 bytes.
  const std::string pixels(2 * 12, '\x7f');
  // The file header is 14 bytes and the one after it 40, so the pixels start at 54 and the whole
  // file is 78 bytes.
  std::string header = std::string("BM") + little_endian_bytes(54 + pixels.size()) + little_endian_bytes(0) + little_endian_bytes(54);
  header += little_endian_bytes(40) + little_endian_bytes(3) + little_endian_bytes(2) + std::string("\x01\x00\x18\x00", 4) + little_endian_bytes(0) + little_endian_bytes(pixels.size()) +
            little_endian_bytes(2835) + little_endian_bytes(2835) + little_endian_bytes(0) + little_endian_bytes(0);
  return header + pixels;
}

// A segment after the start of the image that holds the end-of-image marker's bytes, as a
// thumbnail inside the metadata does.
std::string jpeg_with_marker_in_metadata(const std::string& jpeg) {
  // The explicit length keeps the two zero bytes, at which a plain literal would end.
  const std::string payload = std::string("Exif\0\0", 6) + "\xFF\xD8 thumbnail \xFF\xD9";
  // A JPEG segment's length counts its own two bytes but not the marker: 21 bytes of payload give
  // 23, written high byte first.
  const std::size_t length = payload.size() + 2;
  const std::string segment = std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
  // The segment goes right behind the two-byte start marker. The input must hold at least those
  // two bytes, or the second substr throws.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(ImageExtent, WhatFollowsTheImageIsLeftOut) {
  const std::string jpeg = gradient_picture(".jpg");
  const struct {
    const char* name;
    std::string format;
    std::string image;
  } cases[] = {
      {"png", "PNG", gradient_picture(".png")},
      {"jpeg", "JPEG", jpeg},
      {"progressive jpeg", "JPEG", gradient_picture(".jpg[interlace]")},
      {"jpeg with a thumbnail's marker", "JPEG", jpeg_with_marker_in_metadata(jpeg)},
      {"gif", "GIF", gradient_picture(".gif")},
      {"webp", "WEBP", gradient_picture(".webp")},
      {"lossless webp", "WEBP", gradient_picture(".webp[lossless]")},
      {"bmp", "BMP", tiny_bmp()},
      {"avif", "AVIF", gradient_picture(".avif")},
  };
  // The middle tail holds end marks of PNG and JPEG, so code that looks for the last such mark
  // would keep too much.
  const std::string tails[] = {std::string(1 << 20, '\0'), "IEND\xFF\xD9;<html>", std::string(3, '\xFF')};
  for (const auto& c : cases) {
    if (c.image.empty()) continue;  // no writer for the format in this build of the library
    // These two come first so that a wrong length below points at the measuring and not at a bad
    // sample.
    ASSERT_EQ(accepted_image_format(c.image), c.format) << c.name;
    ASSERT_TRUE(image_decodes_completely(c.image)) << c.name;
    EXPECT_EQ(image_byte_length(c.format, c.image), c.image.size()) << c.name;
    for (const auto& tail : tails) {
      const std::string kept = picture_bytes_only(c.format, c.image + tail);
      EXPECT_EQ(kept.size(), c.image.size()) << c.name;
      // Compared as a plain truth value, since a mismatch would otherwise print whole pictures;
      // the size check above gives the useful number.
      EXPECT_TRUE(kept == c.image) << c.name;
    }
  }
}

TEST(ImageExtent, ATiffIsWrittenAgainAsItsImage) {
  const std::string tiff = gradient_picture(".tif");
  ASSERT_FALSE(tiff.empty());
  const std::string kept = picture_bytes_only("TIFF", tiff + std::string(4 << 20, '\0'));
  // The tail alone is 4 MiB, so a result under 1 MiB cannot contain it. The bytes may differ from
  // the input because the file is written anew, hence the checks of format and size instead of
  // equality.
  EXPECT_LT(kept.size(), std::size_t{1} << 20);
  EXPECT_EQ(accepted_image_format(kept), "TIFF");
  EXPECT_EQ(decoded_size(kept), std::make_pair(64, 48));
}

TEST(ImageExtent, ABrokenImageKeepsNothing) {
  const std::string png = gradient_picture(".png");
  const std::string jpeg = gradient_picture(".jpg");
  // The samples are two halves of good files, a GIF that stops after its 64 x 48 size, and a TIFF
  // signature followed by junk. The expected answer is an empty string, not the part that could be
  // read.
  for (const auto& [format, bytes] : {std::pair<std::string, std::string>{"PNG", png.substr(0, png.size() / 2)},
                                      {"JPEG", jpeg.substr(0, jpeg.size() / 2)},
                                      {"GIF", std::string("GIF89a\x40\x00\x30\x00", 10)},
                                      {"TIFF", std::string("II*\0garbage", 11)}})
    EXPECT_EQ(picture_bytes_only(format, bytes), "") << format;
}

class PictureUpload : public ::testing::Test {
 protected:
  // Writes the bytes to disk and describes them as the web layer would, with the size taken before
  // any cutting.
  web::UploadedFile upload(const std::string& name, const std::string& bytes) {
    web::UploadedFile file;
    file.filename = name;
    file.path = dir_.path() / name;
    std::ofstream(file.path, std::ios::binary) << bytes;
    file.size = bytes.size();
    return file;
  }
  qv::test::TempDir dir_;
};

TEST_F(PictureUpload, AnUploadIsKeptAtItsImagesSize) {
  const std::string png = gradient_picture(".png");
  // 49 MiB of zeros follow the picture and must not count: what is kept equals the picture itself.
  const std::string kept = _read_validated_image_upload(upload("padded.png", png + std::string(49u << 20, '\0')));
  EXPECT_TRUE(kept == png) << kept.size();
}

TEST_F(PictureUpload, APictureAboveTheSettingIsRefusedOnceCut) {
  const std::string png = gradient_picture(".png");
  test::ScopedSettings settings;
  // The limit equals the picture's size, so it is inclusive, and the 1000 extra bytes pass because
  // the cut comes before the comparison.
  settings.set("PICTURE_MAX_BYTES", std::to_string(png.size()));
  EXPECT_NO_THROW(_read_validated_image_upload(upload("fits.png", png + std::string(1000, '\0'))));
  // One byte less refuses the same picture with nothing appended, which pins the limit from the
  // other side.
  settings.set("PICTURE_MAX_BYTES", std::to_string(png.size() - 1));
  try {
    _read_validated_image_upload(upload("over.png", png));
    ADD_FAILURE() << "accepted";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 413);
    EXPECT_NE(e.detail.get<std::string>().find("PICTURE_MAX_BYTES"), std::string::npos) << e.detail;
  }
}

}  // namespace
}  // namespace qv::assets
