// PNG conversion of images (transparency, names, refusals) and the scanned-PDF sample.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "generation/documents/image_conversion.hpp"
#include "generation/documents/scanned_pdf_check.hpp"

namespace qv::generation {
namespace {

namespace fs = std::filesystem;

// Runs the image conversion and the scanned-PDF check on small files the tests make themselves,
// through libvips or byte by byte. The fixture gives a test its own directory, with sources under
// "in" and results under "out", and deletes it afterwards. The tests then read back a pixel,
// compare the output path chosen, or compare the message of the error thrown.
class ImageAndPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("image-pdf-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 4 x 4 image of one RGBA colour, written by libvips.
  fs::path rgba_png(const std::string& name, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    // libvips does not copy this buffer, so it must outlive the image; being static, it does. It
    // is cleared because a second call would otherwise append to the first call's pixels.
    static std::vector<unsigned char> pixels;
    pixels.clear();
    for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    EXPECT_EQ(VIPS_INIT("test"), 0);  // idempotent; the service starts libvips the same way
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), 4, 4, 4, VIPS_FORMAT_UCHAR);
    const fs::path path = dir_ / "in" / name;
    EXPECT_EQ(vips_pngsave(image, path.c_str(), nullptr), 0);
    g_object_unref(image);
    return path;
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / "in" / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(ImageAndPdf, TransparentImagesLieOnWhite) {
  const fs::path source = rgba_png("clear.png", 10, 20, 30, 0);
  const fs::path png = DocumentConversionService().convert_image_to_png(source, dir_ / "out");
  VipsImage* out = vips_image_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  // Three bands mean the alpha channel is gone. The source colour 10, 20, 30 has alpha 0, so
  // nothing of it may show through the white.
  EXPECT_EQ(vips_image_get_bands(out), 3);
  double* pixel = nullptr;
  int bands = 0;
  ASSERT_EQ(vips_getpoint(out, &pixel, &bands, 1, 1, nullptr), 0);
  EXPECT_EQ((std::vector<double>(pixel, pixel + bands)), (std::vector<double>{255, 255, 255}));
  // vips_getpoint allocates the array it returns, and the caller frees it.
  g_free(pixel);
  g_object_unref(out);
}

TEST_F(ImageAndPdf, OutputNamesNeverOverwrite) {
  const fs::path in = write("pic.png", "");
  EXPECT_EQ(png_output_path(in, dir_ / "out"), dir_ / "out" / "pic.png");
  // The temporary stream closes at the end of the statement, so the file exists before the next
  // path is asked for. With pic.png and pic-1.png taken, the first free name is pic-2.png.
  std::ofstream(dir_ / "out" / "pic.png") << "taken";
  std::ofstream(dir_ / "out" / "pic-1.png") << "taken";
  EXPECT_EQ(png_output_path(in, dir_ / "out"), dir_ / "out" / "pic-2.png");
  // Here the output directory is the source's own, so the plain name would be the source itself.
  EXPECT_EQ(png_output_path(in, dir_ / "in"), dir_ / "in" / "pic-converted.png");
}

// Builds one PNG chunk: the length counts the data alone, while the checksum covers the kind and
// the data. Both are written high byte first.
std::string png_chunk(const std::string& kind, const std::string& data) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::uint32_t crc = 0xFFFFFFFFu;
  // Read as unsigned char, since a negative char would be sign-extended and spoil the upper bits
  // of the checksum.
  for (unsigned char c : kind + data) {
    crc ^= c;
    // The bracket after the shift is all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return be32(static_cast<std::uint32_t>(data.size())) + kind + data + be32(crc ^ 0xFFFFFFFFu);
}

TEST_F(ImageAndPdf, ImagesThatCannotBeReadAreRefused) {
  // A PNG header claiming 20000 x 20000 pixels: refused before any pixel is decoded.
  const std::string ihdr = png_chunk("IHDR", std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20\x08\x02\x00\x00\x00", 13));
  const struct {
    fs::path file;
    std::string message;
  } cases[] = {
      {write("huge.png", std::string("\x89PNG\r\n\x1a\n", 8) + ihdr +
                             png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "")),
       "Image conversion failed for huge.png: the image has 20000 x 20000 pixels, more than the 89478485 allowed"},
      {write("words.jpg", "this is text, not an image"),
       "Image conversion failed for words.jpg: not a PNG, JPEG, GIF, BMP, TIFF or WebP image"},
      {write("cut.png", std::string("\x89PNG\r\n\x1a\n", 8) + "\x00\x00\x00\x0dIHD"), "Image conversion failed for cut.png: *"},
  };
  for (const auto& c : cases) {
    try {
      DocumentConversionService().convert_image_to_png(c.file, dir_ / "out");
      ADD_FAILURE() << c.file;
    } catch (const DocumentConversionError& e) {
      // A trailing * asks for a prefix match, for a message whose end is not fixed here.
      if (c.message.ends_with("*")) {
        EXPECT_TRUE(std::string(e.what()).starts_with(c.message.substr(0, c.message.size() - 1))) << e.what();
      } else {
        EXPECT_EQ(e.what(), c.message);
      }
    }
  }
}

// A one-page PDF whose text layer holds `text`, with a correct cross-reference table.
std::string pdf_with_text(const std::string& text) {
  // The text goes in unescaped, so callers must not pass unbalanced parentheses or backslashes.
  const std::string content = "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET";
  const std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the cross-reference table needs the byte where
    // it starts.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Six entries: the free entry for object 0, then the five objects above.
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (auto o : offsets) {
    // A table entry is exactly 20 bytes, 10 + 1 + 5 + 1 + 1 + 1 + 1, and snprintf needs one more
    // for its terminator.
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

TEST_F(ImageAndPdf, ScannedPdfsAreTheOnesWithoutText) {
  // 45 characters still count as a scan and 50 as text, so the limit lies between them.
  EXPECT_TRUE(_is_scanned_pdf(write("scan.pdf", pdf_with_text(std::string(45, 'a')))));
  EXPECT_FALSE(_is_scanned_pdf(write("text.pdf", pdf_with_text(std::string(50, 'a')))));
  EXPECT_FALSE(_is_scanned_pdf(write("broken.pdf", "%PDF-1.4 nothing else")));  // cannot be sampled
}

}  // namespace
}  // namespace qv::generation
