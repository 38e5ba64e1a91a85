/*
 * Checks how multipart/form-data bodies are turned into fields and files on disk, first on the
 * parser alone and then through a running server. Small builders assemble request bodies around
 * one shared boundary, and a single checker compares the parsed form with what the sample body
 * holds. Uploaded files are written to a temporary directory, and their lifetime is tied to the
 * form: once a form, a failed parser or a finished request is gone, the tests expect the directory
 * to be empty again. A file escapes this by being marked as kept or by being moved away first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "test_dirs.hpp"
#include "test_http.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::web {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The leading dashes belong to the boundary itself, so a delimiter line starts with six of them:
// two from the syntax and four from here.
const std::string kBoundary = "----qvBoundary7MA4YWxk";

// Builds one part: delimiter line, headers, blank line, data. The last CRLF belongs to the next
// delimiter and not to the data, so a part must be followed by another part or by closing() to be
// complete.
std::string part(const std::string& headers, const std::string& data) {
  return "--" + kBoundary + "\r\n" + headers + "\r\n\r\n" + data + "\r\n";
}
// The two dashes after the boundary mark the end of the body. Without them the parser must answer
// 400, which a case below relies on.
std::string closing() { return "--" + kBoundary + "--\r\n"; }

// File bytes that hold a NUL, line breaks and most of a delimiter.
std::string tricky_data() { return std::string("\0\r\n--", 5) + kBoundary.substr(0, 10) + "\xff"; }

// Joins the cases that are easy to get wrong: text before the first and after the last delimiter,
// a repeated name, an empty value, and a quoted filename whose backslashes and quotes are escaped
// on the wire. The last file has an encoded filename, where %E2%82%AC stands for the three bytes
// of the euro sign, and sends no content type.
std::string sample_body() {
  return "preamble to ignore\r\n" +
         part("Content-Disposition: form-data; name=\"title\"", "Quarterly \r\n--review") +
         part("Content-Disposition: form-data; name=\"tag\"", "a") +
         part("Content-Disposition: form-data; name=\"tag\"", "") +
         part("Content-Disposition: form-data; name=\"file\"; filename=\"C:\\\\dir\\\\deck \\\"v2\\\".pptx\"\r\n"
              "Content-Type: application/octet-stream",
              tricky_data()) +
         part("Content-Disposition: form-data; name=\"notes\"; filename*=UTF-8''%E2%82%AC.txt", "euro") +
         closing() + "epilogue";
}

// The ASSERT lines return from this helper only and not from the test that called it. A caller
// that wants to stop after a failure has to ask HasFailure() itself.
void check_sample(const FormData& form) {
  ASSERT_EQ(form.fields.size(), 3u);
  EXPECT_EQ(form.field("title"), "Quarterly \r\n--review");
  // Both values of the repeated name are kept in body order, and the empty one counts as a value
  // rather than as missing.
  EXPECT_EQ(form.fields_named("tag"), (std::vector<std::string_view>{"a", ""}));
  ASSERT_EQ(form.files.size(), 2u);
  const UploadedFile* f = form.file("file");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->filename, "C:\\dir\\deck \"v2\".pptx");
  EXPECT_EQ(f->content_type, "application/octet-stream");
  // These 16 bytes hold 14 of the 26 bytes of a full delimiter (CRLF, two dashes and ten boundary
  // characters) before 0xFF breaks the match. The parser must hand the half-matched bytes back to
  // the file instead of dropping them.
  std::string expected = tricky_data();
  EXPECT_EQ(f->size, expected.size());
  EXPECT_EQ(test::read_file(f->path), expected);
  EXPECT_EQ(form.file("notes")->filename, "\xE2\x82\xAC.txt");
  EXPECT_EQ(form.file("notes")->content_type, "");
}

TEST(MultipartParser, SameResultWhateverTheChunking) {
  TempDir dir;
  const std::string body = sample_body();
  {
    // The inner block ends the life of this form, and with it its temporary files, before the next
    // parse begins.
    FormData whole = parse_multipart(body, kBoundary, MultipartLimits{}, dir.path());
    check_sample(whole);
  }
  // Cuts the body in two at each inner position, so every delimiter, header and escape gets split
  // somewhere. Both pieces hold at least one byte.
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    SCOPED_TRACE(cut);
    MultipartParser p(kBoundary, MultipartLimits{}, dir.path());
    p.feed(std::string_view(body).substr(0, cut));
    p.feed(std::string_view(body).substr(cut));
    FormData form = p.finish();
    check_sample(form);
    // One broken cut is enough to see the problem; going on would repeat much the same failures
    // for the remaining positions.
    if (HasFailure()) break;
  }
  MultipartParser bytewise(kBoundary, MultipartLimits{}, dir.path());
  // The extreme case: the parser sees one byte per call and must carry its whole state from call
  // to call.
  for (char c : body) bytewise.feed(std::string_view(&c, 1));
  check_sample(bytewise.finish());
  // Every temporary file went away with its form.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The form removes its files when it dies, with two exceptions shown here: a file flagged keep
// stays at its path, and a file renamed meanwhile is no longer where the form would look for it.
TEST(MultipartParser, KeptAndMovedFilesSurvive) {
  TempDir dir;
  fs::path kept_path, moved_to = dir.path() / "moved.bin";
  {
    FormData form = parse_multipart(part("Content-Disposition: form-data; name=\"a\"; filename=\"a\"", "1") +
                                        part("Content-Disposition: form-data; name=\"b\"; filename=\"b\"", "2") +
                                        closing(),
                                    kBoundary, MultipartLimits{}, dir.path());
    form.files[0].keep = true;
    kept_path = form.files[0].path;
    // The target lies in the same directory, so this is a plain rename on one file system and no
    // copy is needed.
    fs::rename(form.files[1].path, moved_to);
  }
  EXPECT_TRUE(fs::exists(kept_path));
  EXPECT_EQ(test::read_file(moved_to), "2");
}

// Runs a table of bodies against deliberately small limits. Breaking a limit must give 413, and a
// body that does not follow the format must give 400.
TEST(MultipartParser, LimitsAndMalformedBodies) {
  TempDir dir;
  auto field = [](const std::string& name, const std::string& v) {
    return part("Content-Disposition: form-data; name=\"" + name + "\"", v);
  };
  auto file = [](const std::string& v) {
    return part("Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"", v);
  };
  MultipartLimits small;
  small.max_total_size = 4096;
  small.max_parts = 3;
  // Limits are inclusive: a field of 10 bytes and a file of 100 bytes still parse, while 11 and
  // 101 are refused.
  small.max_field_size = 10;
  small.max_file_size = 100;
  small.max_part_header_size = 200;

  struct Case {
    const char* name;
    std::string body;
    int status;  // 0: parses
  };
  const Case cases[] = {
      {"within limits", field("a", "0123456789") + file(std::string(100, 'x')) + closing(), 0},
      {"field too large", field("a", "01234567890") + closing(), 413},
      {"file too large", file(std::string(101, 'x')) + closing(), 413},
      {"too many parts", field("a", "") + field("b", "") + field("c", "") + field("d", "") + closing(), 413},
      {"total too large", file(std::string(90, 'x')) + std::string(5000, ' ') + closing(), 413},
      {"part headers too large", part("Content-Disposition: form-data; name=\"a\"\r\nX: " + std::string(300, 'h'), "") + closing(), 413},
      {"no disposition", part("Content-Type: text/plain", "x") + closing(), 400},
      {"no name", part("Content-Disposition: form-data; filename=\"a\"", "x") + closing(), 400},
      {"not form-data", part("Content-Disposition: attachment; name=\"a\"", "x") + closing(), 400},
      {"header without colon", part("Content-Disposition: form-data; name=\"a\"\r\nbroken", "x") + closing(), 400},
      {"no header block end", "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"", 400},
      {"truncated in data", field("a", "x").substr(0, 60), 400},
      {"no closing delimiter", field("a", "x"), 400},
      {"wrong boundary", "--other\r\n\r\n\r\n--other--\r\n", 400},
      {"garbage after delimiter", "--" + kBoundary + "XX\r\n", 400},
      {"empty body", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal may come from feed() or only from finish(), for example when the closing
    // delimiter never arrived, so both calls sit inside the try. The parser is destroyed while the
    // exception unwinds, before the next case starts.
    try {
      MultipartParser p(kBoundary, small, dir.path());
      p.feed(c.body);
      FormData f = p.finish();
      // Reached only if nothing was thrown, so a case that expects a refusal fails here.
      EXPECT_EQ(c.status, 0);
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status, c.status) << e.detail.dump();
    }
  }
  // Refused bodies must clean up too, including the file that grew past its limit while it was
  // being written.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The media type is compared without regard to case, other parameters are skipped and quotes are
// removed. A missing or empty boundary, or another media type, gives no value.
TEST(MultipartParser, BoundaryFromContentType) {
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\""), "a b");
  EXPECT_FALSE(multipart_boundary("multipart/form-data"));
  EXPECT_FALSE(multipart_boundary("multipart/form-data; boundary="));
  EXPECT_FALSE(multipart_boundary("application/json; boundary=abc"));
}

// A large upload through the server: the file reaches the handler on disk with every byte,
// and its temporary file is gone once the request ended.
TEST(MultipartUpload, LargeFileStreamsToDiskOverHttp) {
  TempDir uploads;
  App app;
  app.set_upload_dir(uploads.path());
  Router r;
  fs::path seen_path;
  // The handler reads the stored file back and reports its length and byte sum, so the test can
  // compare them with what it sent. The 64 MiB limit of this route leaves room for the 24 MiB
  // file, which the default would refuse.
  r.post("/upload", [&](Request& req) {
    const UploadedFile* f = req.form().file("file");
    if (!f) throw HttpError(400, "no file");
    // Copied out because the test looks for the file after the request, and the form with it, has
    // ended.
    seen_path = f->path;
    std::ifstream in(f->path, std::ios::binary);
    std::uint64_t sum = 0, count = 0;
    char buf[65536];
    // read() fails on a short last block but still delivers its bytes, so gcount() decides whether
    // there is something left to add.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      // Plain char may be signed; the cast makes bytes from 128 up add their value instead of
      // lowering the sum. The test sums its own data the same way.
      for (std::streamsize i = 0; i < in.gcount(); ++i) sum += static_cast<unsigned char>(buf[i]);
      count += static_cast<std::uint64_t>(in.gcount());
    }
    return Response::json(Json{{"size", f->size}, {"read", count}, {"sum", sum},
                               {"name", f->filename}, {"title", *req.form().field("title")}});
  }, {}, RouteOptions{.body_limit = 64u << 20});
  r.post("/small", [](Request& req) { return Response::json(Json{{"n", req.form().fields.size()}}); });
  app.include(r);
  test::RunningServer server(app);

  const std::size_t size = 24u << 20;
  std::string data(size, '\0');
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Mixing in i >> 7 makes the pattern change from one 128-byte run to the next: byte 0 is 0,
    // byte 128 is 129.
    data[i] = static_cast<char>((i * 131) ^ (i >> 7));
    sum += static_cast<unsigned char>(data[i]);
  }
  std::string body = part("Content-Disposition: form-data; name=\"title\"", "Big") +
                     part("Content-Disposition: form-data; name=\"file\"; filename=\"big.bin\"", data) + closing();
  test::RawClient c(server.port());
  c.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // Sends the body in pieces of 1 MiB; substr() shortens the last one by itself.
  for (std::size_t off = 0; off < body.size(); off += 1 << 20) c.send(std::string_view(body).substr(off, 1 << 20));
  auto a = c.read_answer(false, std::chrono::seconds(60));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "{\"size\":" + std::to_string(size) + ",\"read\":" + std::to_string(size) +
                        ",\"sum\":" + std::to_string(sum) + ",\"name\":\"big.bin\",\"title\":\"Big\"}");
  EXPECT_FALSE(seen_path.empty());
  // The upload is removed when the request is done, which may be just after the answer left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls for up to five seconds instead of checking once, because the answer can reach the client
  // before the server has let go of the request.
  while (fs::exists(seen_path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(seen_path));

  // Over the route's limit (1 MiB by default) is refused as a whole.
  std::string over = part("Content-Disposition: form-data; name=\"f\"; filename=\"x\"", std::string(2u << 20, 'x')) + closing();
  auto too_big = test::fetch(server.port(), "POST", "/small", over,
                             "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n");
  EXPECT_EQ(too_big.status, 413);
  // Chunked bodies cannot announce their size: the limit applies while reading.
  test::RawClient chunked(server.port());
  chunked.send("POST /small HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Type: multipart/form-data; boundary=" +
               kBoundary + "\r\n\r\n");
  std::string piece(256 * 1024, 'y');
  char head[32];
  std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
  std::string first = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n";
  // A chunk is its size in hexadecimal, CRLF, the data and CRLF. The part's head travels as a
  // chunk of its own.
  std::snprintf(head, sizeof head, "%zx\r\n", first.size());
  chunked.send(std::string(head) + first + "\r\n");
  std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
  // Eight pieces of 256 KiB make 2 MiB, twice the limit, which is passed during the fourth because
  // the part's head counts too. No final empty chunk is sent, so the refusal cannot wait for the
  // end of the body. The loop stops early if the server has already closed the connection.
  for (int i = 0; i < 8 && chunked.send(std::string(head) + piece + "\r\n"); ++i) {
  }
  auto chunked_answer = chunked.read_answer();
  EXPECT_EQ(chunked_answer.status, 413);

  auto malformed = test::fetch(server.port(), "POST", "/small", "--" + kBoundary + "\r\nbroken\r\n\r\n",
                               "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(malformed.body, R"({"detail":"Malformed multipart body: bad part header"})");
  auto no_boundary = test::fetch(server.port(), "POST", "/small", "x", "Content-Type: multipart/form-data\r\n");
  EXPECT_EQ(no_boundary.status, 400);
  // And the server keeps serving.
  auto fine = test::fetch(server.port(), "POST", "/small", part("Content-Disposition: form-data; name=\"a\"", "1") + closing(),
                          "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n");
  EXPECT_EQ(fine.body, R"({"n":1})");
  // Stopping first makes sure no request is still holding a file when the directory is checked.
  // The refused uploads must have left nothing behind either.
  server.stop();
  EXPECT_TRUE(fs::is_empty(uploads.path()));
}

}  // namespace
}  // namespace qv::web
