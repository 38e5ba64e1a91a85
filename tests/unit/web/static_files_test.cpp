/*
 * Checks static file serving in layers: type lookup by name, path confinement as a plain function,
 * a mount called directly with a built request, and a running server reached over a socket. The
 * tests that touch disk lay out real files and links in a temporary root, and those about escapes
 * add a second folder as the target. A refusal shows up as an empty optional, an HttpError with
 * status 404 or a 404 answer, depending on the layer. Tests that look at content types call
 * init_sandbox_safe_mimetypes before the first lookup.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_dirs.hpp"
#include "test_http.hpp"
#include "web/http_error.hpp"
#include "web/mime_types.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/static_files.hpp"

namespace qv::web {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(MimeTypes, AuthoritativeMappingsAndDefaults) {
  init_sandbox_safe_mimetypes();
  // Matching ignores case (x.CSS) and uses the suffix of the last path component, so
  // dir.v2/index.html is judged by .html and not by the dot in the folder name.
  const std::pair<const char*, const char*> table[] = {
      {"a.avif", "image/avif"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.gif", "image/gif"}, {"a.jpeg", "image/jpeg"}, {"a.jpg", "image/jpeg"},
      {"a.otf", "font/otf"}, {"a.pdf", "application/pdf"}, {"a.png", "image/png"},
      {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"a.svg", "image/svg+xml"}, {"a.ttf", "font/ttf"}, {"a.webp", "image/webp"},
      {"a.woff", "font/woff"}, {"a.woff2", "font/woff2"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"dir.v2/index.html", "text/html"}, {"x.CSS", "text/css"}, {"app.js", "text/javascript"},
      {"d.json", "application/json"}, {"f.ico", "image/vnd.microsoft.icon"}, {"r.txt", "text/plain"},
  };
  for (auto [name, type] : table) EXPECT_EQ(guess_type(name), type) << name;
  // No type comes from a name without a dot, a name whose sole dot leads it, or a dot that belongs
  // to a folder.
  EXPECT_FALSE(guess_type("README"));
  EXPECT_FALSE(guess_type(".bashrc"));
  EXPECT_FALSE(guess_type("dir.d/file"));
  // An unknown suffix falls back to plain text here, where guess_type alone gives nothing. Text
  // types gain the charset, while image/png stays bare.
  EXPECT_EQ(content_type_for_file("x.unknownext"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for_file("x.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for_file("x.png"), "image/png");
}

TEST(Confinement, RefusesEscapesAndKeepsInsideLinks) {
  TempDir root, outside;
  root.write("a.txt", "A");
  root.write("sub/b.txt", "B");
  root.write("dir.d/c.txt", "C");
  outside.write("secret.txt", "S");
  // One link leaks a single file and the next a whole folder, so both the last component and a
  // middle one get tested as the way out.
  fs::create_symlink(outside.path() / "secret.txt", root.path() / "leak.txt");
  fs::create_symlink(outside.path(), root.path() / "leakdir");
  // An absolute link whose target stays under the root must still resolve; being a link is not
  // itself a reason for refusal.
  fs::create_symlink(root.path() / "sub" / "b.txt", root.path() / "inner.txt");

  struct Case {
    std::string rel;
    bool found;
  };
  // The verdict is not just about where a path ends up: sub/../a.txt would land on a real file
  // inside the root, yet any ".." here is refused. The "../" case names a file that exists, since
  // both temporary folders share one parent, so absence cannot explain its refusal. The explicit
  // length 7 keeps the NUL and the x after it; a plain C string would stop at a.txt and be found.
  const Case cases[] = {
      {"a.txt", true},          {"/a.txt", true},        {"sub/b.txt", true},
      {"sub//b.txt", true},     {"./a.txt", true},       {"inner.txt", true},
      {"sub/../a.txt", false},  {"..", false},           {"../" + outside.path().filename().string() + "/secret.txt", false},
      {"leak.txt", false},      {"leakdir/secret.txt", false},
      {std::string("a.txt\0x", 7), false},                {"sub\\b.txt", false},
      {"sub", false},           {"", false},             {"missing.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto p = resolve_confined_path(root.path(), c.rel);
    EXPECT_EQ(p.has_value(), c.found);
  }
  // The same folder that was refused above is accepted once the regular-file demand is dropped.
  EXPECT_TRUE(resolve_confined_path(root.path(), "sub", /*require_regular_file=*/false));
  EXPECT_TRUE(has_encoded_separator("/static/a%2Fb"));
  EXPECT_TRUE(has_encoded_separator("/static/a%5c"));
  // %20 is an escape but no separator, and the trailing %2 is one digit short of an escape, so
  // neither may match.
  EXPECT_FALSE(has_encoded_separator("/static/a%20b%2"));
}

// The mount's own resolution (the folder held open, the kernel confining each open) gives the
// same verdicts as the real-path rule, links inside the folder included.
TEST(StaticMount, ServeFollowsTheConfinementRule) {
  init_sandbox_safe_mimetypes();
  TempDir root, outside;
  root.write("a.txt", "A");
  root.write("sub/b.txt", "B");
  outside.write("secret.txt", "S");
  fs::create_symlink(outside.path() / "secret.txt", root.path() / "leak.txt");
  // The relative escape works because the two temporary folders are siblings: one step up from
  // root reaches the parent of outside.
  fs::create_symlink("../" + outside.path().filename().string() + "/secret.txt", root.path() / "rel_leak.txt");
  fs::create_symlink(outside.path(), root.path() / "leakdir");
  fs::create_symlink(root.path() / "sub" / "b.txt", root.path() / "abs_inner.txt");
  fs::create_symlink("sub/b.txt", root.path() / "rel_inner.txt");
  // A ".." inside a link's own target is allowed while it stays in the root, unlike ".." in the
  // request path, which the table below expects to be refused.
  fs::create_symlink("sub/../a.txt", root.path() / "dotdot_inner.txt");
  // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so
  // serve must turn the pipe away without waiting on it.
  ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);

  StaticMount mount("/static", root.path(), "static");
  StaticMount later("/later", root.path() / "made_later", "later");  // no folder at assembly
  // The folder appears after the mount was built, so the /later cases pass only if serve finds it
  // at request time.
  root.write("made_later/x.txt", "X");

  struct Case {
    const StaticMount* mount;
    std::string path;
    std::string body;  // empty: 404
  };
  const Case cases[] = {
      {&mount, "/static/a.txt", "A"},          {&mount, "/static/sub//b.txt", "B"},
      {&mount, "/static/abs_inner.txt", "B"},  {&mount, "/static/rel_inner.txt", "B"},
      {&mount, "/static/dotdot_inner.txt", "A"}, {&mount, "/static/leak.txt", ""},
      {&mount, "/static/rel_leak.txt", ""},    {&mount, "/static/leakdir/secret.txt", ""},
      {&mount, "/static/pipe", ""},            {&mount, "/static/sub", ""},
      {&mount, "/static/", ""},                {&mount, "/static/sub/../a.txt", ""},
      {&mount, "/static/missing", ""},         {&mount, "/static/a.txt/x", ""},
      {&later, "/later/x.txt", "X"},           {&later, "/later/../a.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request req = Request::from_target("GET", c.path);
    // Refusal is an exception here, not a Response, so returning normally from serve is itself the
    // failure.
    if (c.body.empty()) {
      try {
        (void)c.mount->serve(req);
        ADD_FAILURE() << "served";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.status, 404);
      }
    } else {
      Response r = c.mount->serve(req);
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, c.body);
      // One expected type is enough because each file served in this table ends in .txt.
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(StaticMount, ItsOwnCheckJudgesTheOpenedFileOnEveryPath) {
  init_sandbox_safe_mimetypes();
  TempDir root;
  root.write("keep.txt", "K");
  root.write("sub/drop.txt", "DROP");
  fs::create_symlink(root.path() / "sub" / "drop.txt", root.path() / "abs_drop.txt");  // the fallback path
  // Refuses by what the opened file is (its size), not by the name asked for.
  std::vector<std::string> seen;
  // Records the name before judging, so refused files appear in seen too. A size of 1 passes: "K"
  // and "O" are served, while "DROP" (4 bytes) and "BIG" (3 bytes) are not.
  OpenedFileCheck check = [&](const Request&, std::string_view rel, int fd) {
    seen.emplace_back(rel);
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == 1;
  };
  StaticMount mount("/m", root.path(), "m", false, check);
  StaticMount later("/later", root.path() / "made_later", "later", false, check);
  root.write("made_later/big.txt", "BIG");
  root.write("made_later/ok.txt", "O");
  EXPECT_EQ(mount.serve(Request::from_target("GET", "/m/keep.txt")).body, "K");
  EXPECT_EQ(later.serve(Request::from_target("GET", "/later/ok.txt")).body, "O");
  // The two mounts and the absolute link send the check through different ways of opening a file;
  // a false result must become a 404 on each.
  for (auto [m, path] : {std::pair{&mount, "/m/sub/drop.txt"}, {&mount, "/m/abs_drop.txt"}, {&later, "/later/big.txt"}}) {
    try {
      (void)m->serve(Request::from_target("GET", path));
      ADD_FAILURE() << "served " << path;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status, 404) << path;
    }
  }
  // One entry per request, in request order, proves the check ran exactly once each time. The
  // names are relative to the mount, and the link is reported as abs_drop.txt, not as its target.
  EXPECT_EQ(seen, (std::vector<std::string>{"keep.txt", "ok.txt", "sub/drop.txt", "abs_drop.txt", "big.txt"}));
}

TEST(StaticMount, ServesFilesOverHttp) {
  init_sandbox_safe_mimetypes();
  TempDir root, outside;
  root.write("hello world.txt", "hi there");
  root.write("img/p.png", std::string("\x89PNG\r\n", 6));
  // At 614400 bytes the body exceeds the client's 65536-byte read buffer, so it takes at least ten
  // reads to arrive.
  root.write("big.bin", std::string(600 * 1024, 'z'));
  outside.write("secret.txt", "S");
  fs::create_symlink(outside.path() / "secret.txt", root.path() / "leak.txt");

  App app;
  app.mount("/static", root.path(), "static");
  // Declared after app so that it is destroyed first, which stops the server thread while app
  // still exists.
  test::RunningServer server(app);
  auto port = server.port();

  auto ok = test::fetch(port, "GET", "/static/hello%20world.txt");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hi there");
  EXPECT_EQ(ok.header("content-type"), "text/plain; charset=utf-8");
  // Fatal on absence, because the conditional request below dereferences this value.
  ASSERT_TRUE(ok.header("etag"));
  EXPECT_TRUE(ok.header("last-modified"));

  auto png = test::fetch(port, "GET", "/static/img/p.png");
  EXPECT_EQ(png.header("content-type"), "image/png");
  EXPECT_EQ(png.body.size(), 6u);

  auto big = test::fetch(port, "GET", "/static/big.bin");
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body, std::string(600 * 1024, 'z'));

  // HEAD must announce the full length that GET would send; the client does not wait for a body.
  auto head = test::fetch(port, "HEAD", "/static/big.bin");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(600 * 1024));

  // Sending the same ETag back must give 304 with no body.
  auto cached = test::fetch(port, "GET", "/static/hello%20world.txt", "", "If-None-Match: " + *ok.header("etag") + "\r\n");
  EXPECT_EQ(cached.status, 304);
  EXPECT_TRUE(cached.body.empty());

  // fetch sends each target exactly as written, so raw "..", backslashes and escapes reach the
  // server unnormalised. All of them get the same body as a missing file, so the answer does not
  // reveal which rule refused it.
  for (const char* refused : {"/static/../etc/passwd", "/static/img%2Fp.png", "/static/img%5Cp.png",
                              "/static/a%00b", "/static/img\\p.png", "/static/%2e%2e/x", "/static/leak.txt",
                              "/static/img", "/static/", "/static/missing"}) {
    SCOPED_TRACE(refused);
    auto r = test::fetch(port, "GET", refused);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"detail":"Not Found"})");
  }
  // The file exists and GET serves it, so 405 comes from the method alone.
  auto post = test::fetch(port, "POST", "/static/hello%20world.txt");
  EXPECT_EQ(post.status, 405);
}

}  // namespace
}  // namespace qv::web
