/*
 * Builds small ZIP packages in a temporary folder and checks how they are opened, read, extracted
 * and copied under given ZipLimits. Opening judges the sizes that the directory declares; reading
 * then holds the real bytes to the declared size, to the checksum and to the running total. The
 * exceptions separate the causes: PackageRefused for a broken limit, ZipEntryCorrupted for damage,
 * EntryNameOutside for a path that may leave the folder. Packages with false declarations are made
 * by patching the headers after writing.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_entry_names.hpp"
#include "archive/zip_package.hpp"
#include "archive/zip_package_copy.hpp"
#include "zip_writer.hpp"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;
using test::PackageEntry;

// Compresses to almost nothing, for entries that should trip the ratio check or grow when
// unpacked.
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// Bytes that deflate can't shrink. The fixed seed restarts on each call, so the same length gives
// the same bytes in every run.
std::string noise(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ZIP stores numbers with the low byte first: 0x12345678 becomes 78 56 34 12.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Rewrites what a one-entry package says about its entry, in the local header and the central
// directory alike, as a crafted upload would: its unpacked size, and optionally its checksum.
void rewrite_declared(const fs::path& package, std::uint32_t size, std::optional<std::uint32_t> crc = std::nullopt) {
  std::string bytes = file_bytes(package);
  // The first match of each signature is taken, which is why the package may hold one entry only.
  const std::size_t local = bytes.find(std::string("PK\x03\x04", 4));
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // The unpacked size sits 22 bytes into the local header and 24 into the central record, which
  // has one more two-byte version field in front; the checksum shifts likewise, from 14 to 16. The
  // compressed size is left alone so that the data can still be located and unpacked.
  put_u32(bytes, local + 22, size);
  put_u32(bytes, central + 24, size);
  if (crc) {
    put_u32(bytes, local + 14, *crc);
    put_u32(bytes, central + 16, *crc);
  }
  // The temporary stream closes at the end of this statement, so the bytes are on disk before a
  // test opens the package.
  std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
}

class ZipPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; the folder is emptied first in case an
    // earlier run left one behind.
    dir_ = fs::temp_directory_path() / ("qv-zip-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Calls without a name share p.zip, so a test that loops over cases reuses one path.
  fs::path package(const std::vector<PackageEntry>& entries, const std::string& name = "p.zip") {
    const fs::path p = dir_ / name;
    test::write_package(p, entries);
    return p;
  }

  fs::path dir_;
};

TEST(ZipEntryNames, OnlyRelativeNamesWithoutParentStepsStayInside) {
  struct Case {
    const char* name;
    bool inside;
  };
  // The rule looks at whole path steps and does not resolve them. "..hidden/file.." passes because
  // no step is exactly "..", while "ppt/fonts/../../escape.fntdata" is refused although it would
  // resolve to a place inside. A letter before a colon reads as a drive, a digit does not, and a
  // backslash is refused.
  for (const Case& c : {Case{"ppt/slides/slide1.xml", true}, Case{"[Content_Types].xml", true},
                        Case{"word/./document.xml", true}, Case{"..hidden/file..", true}, Case{"ppt/", true},
                        Case{"1:not-a-drive", true}, Case{"", false}, Case{"/etc/passwd", false},
                        Case{"../escape", false}, Case{"ppt/fonts/../../escape.fntdata", false},
                        Case{"ppt/..", false}, Case{"ppt\\slides\\slide1.xml", false}, Case{"..\\escape", false},
                        Case{"C:/Windows/x", false}, Case{"c:relative", false}}) {
    EXPECT_EQ(entry_name_stays_inside(c.name), c.inside) << c.name;
  }
}

// Every refusal that the central directory alone shows comes before a byte is unpacked.
TEST_F(ZipPackageTest, DeclaredSizesAreCheckedOnOpening) {
  struct Case {
    const char* what;
    std::vector<PackageEntry> entries;
    ZipLimits limits;
    const char* refusal;  // nullptr: the package opens
  };
  // Limits are inclusive: 1000 bytes pass and 1001 do not. Two entries of 600 each pass alone but
  // make 1200 together. The same 256 KiB of zeros is refused when the ratio check starts at 64
  // KiB, passes when it starts at 1 MiB, and passes when a maximum ratio of 0 turns the check off.
  const std::vector<Case> cases = {
      {"entry at the entry limit", {{"a", noise(1000), true}}, {.max_entry_bytes = 1000}, nullptr},
      {"entry over the entry limit", {{"a", noise(1001), true}}, {.max_entry_bytes = 1000},
       "an entry unpacks to more than 1000 bytes"},
      {"entries over the package limit together",
       {{"a", noise(600), true}, {"b", noise(600), true}},
       {.max_package_bytes = 1000},
       "the entries unpack to more than 1000 bytes in all"},
      {"highly compressed large entry", {{"zeros", zeros(256 << 10)}}, {.ratio_check_min_bytes = 64 << 10},
       "an entry is compressed more than 100 times"},
      {"highly compressed small entry", {{"zeros", zeros(256 << 10)}}, {.ratio_check_min_bytes = 1 << 20}, nullptr},
      {"ratio check off", {{"zeros", zeros(256 << 10)}}, {.max_compression_ratio = 0, .ratio_check_min_bytes = 1}, nullptr},
      {"incompressible entry", {{"noise", noise(256 << 10)}}, {.ratio_check_min_bytes = 1}, nullptr},
  };
  for (const Case& c : cases) {
    const fs::path p = package(c.entries);
    if (!c.refusal) {
      EXPECT_NO_THROW(ZipPackage opened(p, c.limits)) << c.what;
      continue;
    }
    try {
      ZipPackage opened(p, c.limits);
      // ADD_FAILURE records the problem and lets the remaining cases run, where FAIL would leave
      // the test.
      ADD_FAILURE() << c.what << ": opened";
    } catch (const PackageRefused& e) {
      EXPECT_STREQ(e.what(), c.refusal) << c.what;
    }
  }
}

// A directory that declares a few bytes for an entry of a megabyte: reading stops at the first
// byte past the declared size, whichever way the entry is read.
TEST_F(ZipPackageTest, EntryLongerThanDeclaredIsRefusedWhileStreaming) {
  const fs::path p = package({{"ppt/fonts/font1.fntdata", zeros(1 << 20)}});
  rewrite_declared(p, 1000);
  // Opening succeeds because the directory shows only 1000 bytes; the real length, 1 MiB, comes to
  // light while unpacking.
  ZipPackage zip(p, ZipLimits{});
  const ZipEntry& entry = zip.entries().at(0);
  ASSERT_EQ(entry.size, 1000u);

  std::uint64_t handed_out = 0;
  EXPECT_THROW(zip.stream(entry, [&](std::string_view chunk) { handed_out += chunk.size(); }), PackageRefused);
  // The callback may get a first part of the data before the refusal, but never more than was
  // declared.
  EXPECT_LE(handed_out, 1000u);
  EXPECT_THROW(zip.read(entry), PackageRefused);
  EXPECT_THROW(zip.verify(entry), PackageRefused);
  EXPECT_THROW(zip.read_if_present(entry.name), PackageRefused) << "a refusal is not a missing part";
  EXPECT_THROW(zip.extract_under(entry, dir_ / "out"), PackageRefused);
  EXPECT_FALSE(fs::exists(dir_ / "out" / entry.name)) << "the partial file is removed";
}

TEST_F(ZipPackageTest, DamagedEntriesReadAsCorrupted) {
  struct Case {
    const char* what;
    std::uint32_t declared_size;
    std::optional<std::uint32_t> crc;
  };
  // 7 + 3000 + 8 = 3015 bytes, so the first case declares 3025. The second declares the true size,
  // which leaves the checksum as the only thing wrong.
  const std::string text = "<p:sld>" + std::string(3000, 'x') + "</p:sld>";
  for (const Case& c : {Case{"shorter than declared", static_cast<std::uint32_t>(text.size() + 10), std::nullopt},
                        Case{"bad checksum", static_cast<std::uint32_t>(text.size()), 0x12345678u}}) {
    const fs::path p = package({{"ppt/slides/slide1.xml", text}});
    rewrite_declared(p, c.declared_size, c.crc);
    ZipPackage zip(p, ZipLimits{});
    EXPECT_THROW(zip.verify(zip.entries().at(0)), ZipEntryCorrupted) << c.what;
    // Damage makes a part count as absent here, while a broken limit is still thrown, as the test
    // above shows.
    EXPECT_EQ(zip.read_if_present("ppt/slides/slide1.xml"), std::nullopt) << c.what;
  }
}

// Reading the same part again and again counts too: a deck whose every slide names one large
// layout cannot make the server unpack it without end.
TEST_F(ZipPackageTest, RepeatedReadsAreHeldToThePackageLimit) {
  const fs::path p = package({{"ppt/slideLayouts/slideLayout1.xml", noise(600)}, {"small", "abc"}});
  // 600 + 3 bytes are declared, so opening passes. The first two reads use up 603, and reading the
  // layout again would make 1203.
  ZipPackage zip(p, ZipLimits{.max_package_bytes = 1000});
  // A reference into the package's own entry list, so it is usable only while zip exists.
  const ZipEntry& layout = *zip.find("ppt/slideLayouts/slideLayout1.xml");
  EXPECT_EQ(zip.read(layout).size(), 600u);
  EXPECT_EQ(zip.read_if_present("small"), "abc");
  try {
    (void)zip.read(layout);
    ADD_FAILURE() << "the second read passed the package limit";
  } catch (const PackageRefused& e) {
    EXPECT_STREQ(e.what(), "the entries unpack to more than 1000 bytes in all");
  }
}

TEST_F(ZipPackageTest, ExtractionWritesUnderTheFolderOnly) {
  const std::string font = noise(200 << 10);
  // The second name does not stop the package from opening; it is refused when that entry is
  // extracted.
  const fs::path p = package({{"ppt/fonts/font1.fntdata", font}, {"ppt/fonts/../../escape.fntdata", "x"}});
  ZipPackage zip(p, ZipLimits{});
  const fs::path folder = dir_ / "fonts";
  // Neither the folder nor ppt/fonts exists yet, so extraction has to create them before it
  // writes.
  EXPECT_EQ(zip.extract_under(zip.entries().at(0), folder), folder / "ppt/fonts/font1.fntdata");
  EXPECT_EQ(file_bytes(folder / "ppt/fonts/font1.fntdata"), font);
  EXPECT_THROW(zip.extract_under(zip.entries().at(1), folder), EntryNameOutside);
  EXPECT_FALSE(fs::exists(dir_ / "escape.fntdata"));
}

// ZIP_FL_COMPRESSED makes libzip return the stored bytes without inflating them, so two packages
// can be compared on their compressed data. The loop ends on 0 at the end of the data or on a
// negative error, and zip_discard closes without writing.
std::string raw_compressed(const fs::path& p, const std::string& name) {
  int code = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &code);
  zip_file_t* f = zip_fopen(z, name.c_str(), ZIP_FL_COMPRESSED);
  std::string out;
  char buf[4096];
  for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  zip_fclose(f);
  zip_discard(z);
  return out;
}

// A copy hands the kept entries over still compressed: writing a trimmed deck never unpacks a
// part, so no part can grow on the way.
TEST_F(ZipPackageTest, CopyKeepsCompressedDataAsItIs) {
  const fs::path p = package({{"ppt/presentation.xml", "<old/>"}, {"ppt/media/blank.bin", zeros(512 << 10)},
                              {"ppt/slides/slide2.xml", "<gone/>"}});
  ZipPackage zip(p, ZipLimits{});
  const fs::path copy = dir_ / "copy.zip";
  // Entries are addressed by index: the first list gives new contents, the second names entries to
  // leave out. Anything in neither list is carried over.
  write_package_copy(zip, copy, {{zip.find("ppt/presentation.xml")->index, "<new/>"}}, {zip.find("ppt/slides/slide2.xml")->index});

  ZipPackage out(copy, ZipLimits{});
  // Three entries less the one dropped; the replaced one still counts.
  ASSERT_EQ(out.entries().size(), 2u);
  EXPECT_EQ(out.read_if_present("ppt/presentation.xml"), "<new/>");
  EXPECT_EQ(raw_compressed(copy, "ppt/media/blank.bin"), raw_compressed(p, "ppt/media/blank.bin"));
  EXPECT_EQ(out.find("ppt/media/blank.bin")->size, 512u << 10);
}

}  // namespace
}  // namespace qv::archive
