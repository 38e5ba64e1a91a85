// The temporary-file sandbox: confinement per owner, the start-up wipe's refusals, upload checks
// and file names.
#include <gtest/gtest.h>

#include <fstream>

#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/temp_files/file_names.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "core/temp_files/upload_checks.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* OWNER = "0b6e1a52-8f0e-4c1e-9d3b-2a7c5e4f6d10";
constexpr const char* OTHER_OWNER = "9d3b2a7c-5e4f-4d10-8f0e-0b6e1a524c1e";

// Creates missing parent folders; a file already there is overwritten.
void touch(const fs::path& p, const std::string& data = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << data;
}

// Gives 0 when f returns normally. Only HttpError is turned into a status: another exception
// passes through and fails the test. Without an HttpError, detail keeps its old text, so a string
// used for several calls may still hold an earlier message.
int status_of(const std::function<void()>& f, std::string* detail = nullptr) {
  try {
    f();
  } catch (const web::HttpError& e) {
    if (detail) *detail = e.detail.get<std::string>();
    return e.status;
  }
  return 0;
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's folders; what
    // an earlier run left under the same name is removed first.
    base_ = fs::temp_directory_path() / ("qv-temp-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "root";
    fs::create_directories(root_);
    // The service hands out resolved paths, and the tests compare them with root_ as text. Where
    // the system's temporary folder is itself a link, an unresolved root_ would never match. The
    // folder must exist before canonical() is called.
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_, root_;
};

TEST_F(TempFiles, PathsStayInsideTheOwnersDirectory) {
  TempFileService service(root_);
  // The service is not told the owner in its calls: it takes the one of the scope that is open,
  // which is why owner_directory() below gives root_ / OWNER.
  OwnerScope scope(std::string(OWNER), false);
  const fs::path mine = service.owner_directory();
  EXPECT_EQ(mine, root_ / OWNER);
  touch(mine / "a.txt");
  touch(root_ / OTHER_OWNER / "b.txt");
  touch(base_ / "outside.txt");
  // By its text this path lies inside the owner's folder; only following the link shows that it
  // leaves it.
  fs::create_symlink(base_ / "outside.txt", mine / "link.txt");

  EXPECT_EQ(service.resolve_temp_path((mine / "a.txt").string(), true), mine / "a.txt");
  EXPECT_EQ(service.resolve_temp_path(mine.string()), mine);
  // Without must_exist, a path inside the folder is accepted before its file is there, as a caller
  // needs for a file it is about to write.
  EXPECT_EQ(service.resolve_temp_path((mine / "new.txt").string()), mine / "new.txt");
  struct Case {
    std::string path;
    bool must_exist;
    int status;
    std::string detail;
  };
  // Confinement comes before existence: the other owner's file is there and still gives 400, while
  // 404 is kept for a missing file inside the caller's own folder. The link is refused even when
  // the file need not exist.
  const std::vector<Case> cases = {
      {(mine / "link.txt").string(), false, 400, "File path must stay within the temp directory"},
      {(root_ / OTHER_OWNER / "b.txt").string(), true, 400, "File path must stay within the temp directory"},
      {(mine / ".." / OTHER_OWNER / "b.txt").string(), true, 400, "File path must stay within the temp directory"},
      {(mine / "missing.txt").string(), true, 404, "File not found"},
      {"   ", false, 400, "Invalid file path"},
  };
  for (const auto& c : cases) {
    std::string detail;
    EXPECT_EQ(status_of([&] { service.resolve_temp_path(c.path, c.must_exist); }, &detail), c.status) << c.path;
    EXPECT_EQ(detail, c.detail) << c.path;
  }
  // Only the last component of a client's name is used.
  EXPECT_EQ(service.create_temp_file_path("../../x.txt", mine), mine / "x.txt");
  // The folder argument is confined as well, not just the file name: another owner's folder is
  // refused.
  EXPECT_EQ(status_of([&] { service.create_temp_file_path("x.txt", root_ / OTHER_OWNER); }), 400);
  const fs::path dir = service.create_temp_dir("docs");
  EXPECT_EQ(dir, mine / "docs");
  EXPECT_EQ(service.create_temp_dir().parent_path(), mine);
}

// With no OwnerScope open, the limit moves up from one owner's folder to the root, so any owner's
// files resolve. Paths outside the root still give 400.
TEST_F(TempFiles, WithoutAnOwnerTheWholeRootIsOpen) {
  TempFileService service(root_);
  touch(root_ / OTHER_OWNER / "b.txt");
  EXPECT_EQ(service.resolve_temp_path((root_ / OTHER_OWNER / "b.txt").string(), true), root_ / OTHER_OWNER / "b.txt");
  EXPECT_EQ(status_of([&] { service.resolve_temp_path((base_ / "x").string()); }), 400);
}

TEST_F(TempFiles, UploadsAreWrittenInsideOnly) {
  TempFileService service(root_);
  OwnerScope scope(std::string(OWNER), false);
  web::UploadedFile upload;
  // The received bytes lie outside the root on purpose: only the target is confined, not the place
  // the upload is read from.
  upload.path = base_ / "upload.bin";
  touch(upload.path, "payload");
  const fs::path target = service.owner_directory() / "doc.pdf";
  service.update_temp_file_from_upload(target.string(), upload);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "payload");
  // A missing parent folder inside the owner's area is not created. The file system's own error
  // comes through here, not an HttpError with a status.
  EXPECT_THROW(service.update_temp_file_from_upload((service.owner_directory() / "no" / "x.pdf").string(), upload),
               fs::filesystem_error);
  EXPECT_EQ(status_of([&] { service.update_temp_file_from_upload((base_ / "x.pdf").string(), upload); }), 400);
  EXPECT_EQ(status_of([&] { service.update_temp_file_from_upload("", upload); }), 400);
}

TEST_F(TempFiles, SanitizedNamesKeepTheLastComponent) {
  EXPECT_EQ(TempFileService::sanitize_upload_filename("../../etc/passwd"), "passwd");
  // Backslashes separate folders here as well. On Linux std::filesystem::path treats them as
  // ordinary characters, so its filename() alone would return the whole text.
  EXPECT_EQ(TempFileService::sanitize_upload_filename("..\\..\\etc\\passwd"), "passwd");
  EXPECT_EQ(TempFileService::sanitize_upload_filename("  report.pdf "), "report.pdf");
  // After "dir/" no last component is left, and "." and ".." name folders, not files; all of them
  // are refused like a blank name.
  for (const char* bad : {"dir/", " ", "..", ".", ""})
    EXPECT_EQ(status_of([&] { TempFileService::sanitize_upload_filename(bad); }), 400) << bad;
  EXPECT_EQ(status_of([] { TempFileService::sanitize_upload_filename(std::nullopt); }), 400);
}

TEST_F(TempFiles, TheWipeEmptiesOnlyItsOwnRootAndNeverFollowsLinks) {
  const fs::path keep = base_ / "precious";
  touch(keep / "data.txt");
  touch(root_ / "old" / "file.txt");
  // Removing the link itself is right; going through it would empty the folder called precious,
  // which is checked below.
  fs::create_symlink(keep, root_ / "link");
  wipe_temp_root(root_);
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_TRUE(fs::is_empty(root_));
  EXPECT_TRUE(fs::exists(keep / "data.txt"));

  // The settings outlive this test, so both are saved here and put back at its end. Keep to EXPECT
  // in between: a failing ASSERT would return at once and leave the changed values to later tests.
  const auto home = settings::get("HOME");
  const auto data = settings::get("APP_DATA_DIRECTORY");
  settings::set("HOME", (base_ / "home").string());
  settings::set("APP_DATA_DIRECTORY", (base_ / "srv" / "data").string());
  fs::create_directories(base_ / "home");
  fs::create_symlink(base_ / "home", base_ / "home-link");
  // What counts is where a path leads, not how it is written: a trailing slash, a link to the home
  // folder and "data/.." are all seen through. Folders above a protected one are refused too,
  // since emptying base_ would take home and data with it. Nothing has created srv/data, and it is
  // still refused.
  for (const fs::path& refused : {fs::path("/"), base_ / "home", base_ / "home/", base_ / "home-link", base_,
                                  base_ / "srv" / "data", base_ / "srv", base_ / "srv" / "data" / ".."})
    EXPECT_THROW(wipe_temp_root(refused), std::runtime_error) << refused;
  // A folder next to the data folder may be wiped, and one that does not exist yet is no error.
  EXPECT_NO_THROW(wipe_temp_root(base_ / "srv" / "tmp"));
  EXPECT_NO_THROW(wipe_temp_root(base_ / "home" / "tmp"));  // below the home folder is fine
  home ? settings::set("HOME", *home) : settings::unset("HOME");
  data ? settings::set("APP_DATA_DIRECTORY", *data) : settings::unset("APP_DATA_DIRECTORY");
}

web::UploadedFile upload_named(const fs::path& dir, std::string name, std::string type, std::uintmax_t size) {
  web::UploadedFile f;
  f.filename = std::move(name);
  f.content_type = std::move(type);
  f.path = dir / ("u" + std::to_string(size));
  fs::create_directories(dir);
  { std::ofstream(f.path) << ""; }
  // Stretches the empty file to the wanted size, so the test need not write 100 MB itself. The
  // file is named after its size: two uploads of equal size in one folder share it, which does no
  // harm while only its length matters.
  fs::resize_file(f.path, size);
  f.size = 0;  // what the client declared must not matter: the bytes on disk count
  return f;
}

TEST_F(TempFiles, UploadChecksUseTheReceivedSizeAndTypeOrExtension) {
  const std::vector<std::string> pdf = {"application/pdf", ".pdf"};
  // 100 MB is counted as 100 * 1024 * 1024 = 104857600 bytes. A file of exactly that size passes,
  // one byte more is refused.
  auto at_limit = upload_named(base_, "a.pdf", "application/pdf", 104857600);
  auto over = upload_named(base_, "b.pdf", "application/pdf", 104857601);
  // The declared type is not on the list, but the extension is, whatever its case; one of the two
  // is enough.
  auto by_ext = upload_named(base_, "Deck.PDF", "application/octet-stream", 10);
  auto wrong = upload_named(base_, "x.docx", "application/msword", 10);
  // The first flag allows an empty list, the second has every file checked and not just the first,
  // and the number is the limit in MB.
  EXPECT_NO_THROW(validate_files({&at_limit, &by_ext}, false, true, 100, pdf));
  std::string detail;
  EXPECT_EQ(status_of([&] { validate_files({&over}, false, true, 100, pdf); }, &detail), 400);
  EXPECT_EQ(detail, "File 'b.pdf' exceeded max upload size of 100 MB");
  // The first file is fine, so the refusal shows that the check goes on to the second; the message
  // names the file at fault.
  EXPECT_EQ(status_of([&] { validate_files({&by_ext, &wrong}, false, true, 100, pdf); }, &detail), 400);
  EXPECT_EQ(detail, "File 'x.docx' not accepted. Accepted types: ['application/pdf', '.pdf']");
  EXPECT_NO_THROW(validate_files({&by_ext, &wrong}, false, false, 100, pdf));  // single: the first only
  EXPECT_EQ(status_of([&] { validate_files({}, false, true, 100, pdf); }, &detail), 400);
  EXPECT_EQ(detail, "File must be provided.");
  EXPECT_NO_THROW(validate_files({}, true, true, 100, pdf));
}

TEST(FileNames, RandomNamesKeepStemAndExtension) {
  web::UploadedFile upload;
  upload.filename = "../../secret/report.final.pdf";
  const std::string stored = get_file_name_with_random_uuid(upload);
  EXPECT_EQ(stored.find('/'), std::string::npos);
  EXPECT_TRUE(stored.starts_with("report.final----")) << stored;
  EXPECT_TRUE(stored.ends_with(".pdf")) << stored;
  // A stored name is the stem, four hyphens, a UUID of 36 characters and the extension. Only the
  // last dot splits the name, so "report.final" stays whole.
  EXPECT_EQ(stored.size(), std::string("report.final----.pdf").size() + 36);
  EXPECT_EQ(get_original_file_name(stored), "report.final.pdf");
  // Going back drops the folders and the 36 characters after the hyphens; they need not be grouped
  // like a UUID, as this run of one letter shows.
  EXPECT_EQ(get_original_file_name("/tmp/x/report----" + std::string(36, 'a') + ".pdf"), "report.pdf");
  // A leading dot starts no extension: ".env" is all stem. In the same way "..a.b" below splits at
  // its last dot only.
  EXPECT_TRUE(get_file_name_with_random_uuid(std::string_view("/a/b/.env")).starts_with(".env----"));
  EXPECT_EQ(split_extension("..a.b"), (std::pair<std::string, std::string>{"..a", ".b"}));
  // With no name given, a second UUID serves as the stem and there is no extension: 36 + 4 + 36 =
  // 76.
  EXPECT_EQ(get_file_name_with_random_uuid().size(), 36u + 4 + 36);
}

// Names written to disk from a caller's text: no invisible or control character survives (a
// right-to-left override would show "report.exe" as "report\u202Eexe.pdf" reversed), and no
// "%XX" escape, which the download route would decode before looking the name up.
TEST(FileNames, WrittenNamesHoldNoInvisibleCharacterAndNoEscape) {
  struct Case {
    std::string given, kept;
  };
  // Bytes that are not valid UTF-8 go as well: \xC3 lacks its second byte and \xFF never occurs in
  // UTF-8, while the bracket between them stays. Only a percent sign before two hex digits becomes
  // "_", so "100% growth %z" is kept. U+FFFD is an ordinary visible character and stays.
  const Case cases[] = {
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"a\u200Bb\u200Dc\u2066d\u2069\uFEFF.pdf", "abcd.pdf"},
      {"tab\there\x7F\u0085.pdf", "tabhere.pdf"},
      {"soft\u00ADhyphen\u2028line.pdf", "softhyphenline.pdf"},
      {"tag\U000E0041\U000E007F.pdf", "tag.pdf"},
      {"broken\xC3(\xFF.pdf", "broken(.pdf"},
      {"a%2e%2E%2fb.pdf", "a_2e_2E_2fb.pdf"},
      {"%\u202E41.pdf", "_41.pdf"},  // an escape formed by the removal is caught too
      {"100% growth %z.pdf", "100% growth %z.pdf"},
      {"Grüße \uFFFD 漢字 \U0001F600.pdf", "Grüße \uFFFD 漢字 \U0001F600.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_file_name_text(c.given), c.kept) << c.given;
    // The same cleaning must hold on each way to a name: called directly, after cutting off a
    // folder, and after storing a name and reading it back.
    EXPECT_EQ(TempFileService::sanitize_upload_filename("dir/" + c.given), c.kept) << c.given;
    web::UploadedFile upload;
    upload.filename = c.given;
    EXPECT_EQ(get_original_file_name(get_file_name_with_random_uuid(upload)), c.kept) << c.given;
  }
  // A name of nothing but invisible characters is no name.
  EXPECT_EQ(status_of([] { TempFileService::sanitize_upload_filename("\u202E\u200B"); }), 400);
}

TEST(FileNames, ExportBasenamesFitTheirByteBudget) {
  EXPECT_EQ(safe_export_basename("  Deck  "), "Deck");
  EXPECT_EQ(safe_export_basename("   "), "presentation");
  EXPECT_EQ(safe_export_basename(std::nullopt), "presentation");
  const std::string ascii(300, 'a');
  const std::string cut = safe_export_basename(ascii);
  // The budget of 200 bytes is spent as 191 bytes of the name, one "_" and 8 characters of digest.
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(0, 191), ascii.substr(0, 191));
  EXPECT_EQ(cut[191], '_');
  // 190 ASCII bytes then "é" (2 bytes) across the cut at 191: the split character is dropped.
  const std::string mixed = std::string(190, 'b') + "\xC3\xA9" + std::string(100, 'c');
  const std::string m = safe_export_basename(mixed);
  // Without the split character 190 bytes of the name remain, and 190 + 1 + 8 = 199. A name may
  // end below its budget but never in half a character.
  EXPECT_EQ(m.substr(0, 191), std::string(190, 'b') + "_");
  EXPECT_EQ(m.size(), 199u);
  // Both names agree in their first 191 bytes, so nothing but the digest can tell them apart.
  EXPECT_NE(safe_export_basename(ascii + "x"), cut);  // the digest keeps long names apart
  // A budget of 9 less 8 for the digest and 1 for the "_" leaves no byte for the name; the "_" is
  // then left out too.
  EXPECT_EQ(safe_export_basename(std::string(20, 'z'), 9).size(), 8u);  // nothing fits: the digest alone
}

}  // namespace
}  // namespace qv::core
