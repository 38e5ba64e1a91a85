// Generated malformed inputs for the multipart parser, the path confinement and the JSON body
// reader, with a fixed seed: thousands of mutations of valid inputs must never crash, leak a
// temporary file, or resolve a path outside its root; bodies nested up to a million levels deep
// are refused without recursion.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "test_dirs.hpp"
#include "web/http_error.hpp"
#include "web/json_body.hpp"
#include "web/multipart.hpp"
#include "web/static_files.hpp"
#include "web/url_decode.hpp"

namespace qv::web {
namespace {

namespace fs = std::filesystem;

std::string mutate(std::string s, std::mt19937& rng) {
  static const std::string alphabet = "-\r\n\"=;:/\\.%0aB \t\0xyz";
  int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:  // delete a run
        if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 1:  // insert a byte
        s.insert(pos, 1, alphabet[rng() % alphabet.size()]);
        break;
      case 2:  // flip a byte
        if (pos < s.size()) s[pos] = static_cast<char>(rng());
        break;
      case 3:  // duplicate a slice
        if (pos < s.size()) s.insert(pos, s.substr(pos, 1 + rng() % 40));
        break;
      default:  // truncate
        s.resize(pos);
    }
  }
  return s;
}

TEST(Fuzz, MultipartParserSurvivesMutatedBodies) {
  test::TempDir dir;
  const std::string b = "XyZb0undary";
  const std::string seed_body =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "file\r\n--" + b + "-data\r\n" +
      "--" + b + "--\r\n";
  MultipartLimits limits;
  limits.max_total_size = 4096;
  limits.max_parts = 8;
  limits.max_field_size = 64;
  limits.max_file_size = 256;
  std::mt19937 rng(20240611);
  int parsed = 0, refused = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string body = mutate(seed_body, rng);
    std::size_t chunk = 1 + rng() % 64;
    try {
      MultipartParser p(b, limits, dir.path());
      for (std::size_t off = 0; off < body.size(); off += chunk) p.feed(std::string_view(body).substr(off, chunk));
      FormData form = p.finish();
      for (const auto& f : form.files) {
        ASSERT_TRUE(fs::exists(f.path));
        ASSERT_EQ(fs::file_size(f.path), f.size);
      }
      ++parsed;
    } catch (const HttpError& e) {
      ASSERT_TRUE(e.status == 400 || e.status == 413) << e.status;
      ++refused;
    }
  }
  EXPECT_GT(parsed, 100);
  EXPECT_GT(refused, 100);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Fuzz, ConfinementNeverEscapesTheRoot) {
  test::TempDir base;
  fs::path root = base.path() / "root";
  base.write("root/a/b.txt", "in");
  base.write("root/c.txt", "in");
  base.write("secret.txt", "out");
  fs::create_symlink(base.path() / "secret.txt", root / "link-out");
  fs::create_symlink(root / "c.txt", root / "a" / "link-in");
  std::string real_root = fs::canonical(root).string();

  const std::vector<std::string> seeds = {"a/b.txt", "c.txt", "a/link-in", "link-out", "../secret.txt",
                                          "a/../../secret.txt", "%2e%2e/secret.txt", "a%2Fb.txt"};
  std::mt19937 rng(77);
  int found = 0;
  for (int i = 0; i < 8000; ++i) {
    std::string raw = mutate(seeds[rng() % seeds.size()], rng);
    std::string decoded = percent_decode(raw);
    auto p = resolve_confined_path(root, decoded);
    if (!p) continue;
    ++found;
    std::string s = p->string();
    ASSERT_EQ(s.rfind(real_root + "/", 0), 0u) << raw;
    ASSERT_EQ(test::read_file(*p), "in") << raw;
  }
  EXPECT_GT(found, 10);
}

// Bodies nested at random depths up to a million levels, as arrays, objects and inside fields,
// mutated: each is parsed within the nesting limit or refused as a syntax error (too deep among
// them), never recursed into; the sanitized build would report a stack overflow.
TEST(Fuzz, DeeplyNestedJsonBodiesAreRefusedWithoutRecursion) {
  const std::size_t depths[] = {1, 255, 256, 257, 1'000, 70'000, 1'000'000};
  const std::string openers[] = {"[", "{\"a\":", "{\"field\": [", "[{\"k\": "};
  const std::string closers[] = {"]", "}", "]}", "}]"};
  std::mt19937 rng(1'000'000);
  int parsed = 0, too_deep = 0;
  for (int i = 0; i < 120; ++i) {
    const std::size_t depth = depths[rng() % std::size(depths)];
    const std::size_t shape = rng() % std::size(openers);
    std::string body;
    body.reserve(depth * 12);
    for (std::size_t d = 0; d < depth; ++d) body += openers[shape];
    body += "1";
    for (std::size_t d = 0; d < depth; ++d) body += closers[shape];
    if (rng() % 3 == 0) body = mutate(std::move(body), rng);
    try {
      const Json value = parse_json_body(body);
      ASSERT_LE(depth * (shape < 2 ? 1 : 2), 256u + 8) << "parsed " << depth << " levels";
      ++parsed;
    } catch (const RequestValidationError& e) {
      const std::string message = e.detail[0]["ctx"]["error"];
      if (message.starts_with("Arrays and objects nested deeper than 256 levels")) ++too_deep;
    } catch (const HttpError& e) {
      ASSERT_EQ(e.status, 400);
    }
  }
  EXPECT_GT(parsed, 5);
  EXPECT_GT(too_deep, 40);
}

}  // namespace
}  // namespace qv::web
