// Fetching a missing model from a model hub: a fake hub on 127.0.0.1 serves a tiny encoder in
// the hub's HTTP layout (file list with sizes and LFS hashes, files under resolve/, the graph
// through a redirect). A good hub fills the cache folder once; a hub that lies, stalls or
// redirects somewhere it must not leaves nothing behind and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/settings/settings.hpp"
#include "embeddings/embedding_errors.hpp"
#include "embeddings/model_download.hpp"
#include "embeddings/text_embedder.hpp"
#include "fake_http_server.hpp"
#include "tiny_encoder.hpp"
#include "util/crypto.hpp"

namespace qv::embeddings {
namespace {

namespace fs = std::filesystem;
using test::CannedReply;
using test::FakeHttpServer;
using test::RecordedRequest;

// Drives obtain_model_files against an HTTP server run inside the test process and checks the
// cache folder, the requests made and the error texts. The suite builds one small encoder and
// keeps its files in memory; hub() answers from them and from a few fixture members that a test
// changes to alter the answers. Those members must be set before the download starts, because they
// are read as each request arrives. SetUp also serves inside tests, where a second call gives a
// new cache folder and the default answers.
constexpr const char* COMMIT = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* REPO = "test-org/tiny-encoder";
// hub() compares the whole request target with this text, query included, so a listing asked for
// without the query gets a 404.
const std::string LISTING_PATH = std::string("/api/models/") + REPO + "/revision/main?blobs=true";
// The listing is asked for by branch, the files by the commit that the listing names. A download
// that put "main" here instead of the commit would get 404 for each file.
const std::string RESOLVE_PREFIX = std::string("/") + REPO + "/resolve/" + COMMIT + "/";

// Binary mode keeps the bytes as they are for size and hash. A file that cannot be opened reads as
// "", so a comparison with its expected content fails without an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Cuts out what lies between the first and the last space: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". A
// request sent through a proxy gives the absolute URL here.
std::string request_path(const RecordedRequest& r) {
  const std::string line = r.request_line();
  const size_t start = line.find(' ') + 1;
  return line.substr(start, line.rfind(' ') - start);
}

// Borrows the 200 reply of the JSON helper and replaces only its content type.
CannedReply bytes(std::string body) {
  CannedReply reply = CannedReply::json(200, std::move(body));
  reply.content_type = "application/octet-stream";
  return reply;
}

CannedReply redirect(const std::string& location) {
  CannedReply reply = CannedReply::empty(302);
  reply.headers = {{"Location", location}};
  return reply;
}

// Every regular file under `folder`, relative to it.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> out;
  // The error code replaces exceptions: a folder that was never created gives an empty list, which
  // the failure tests compare against. An error midway ends the walk with what was found so far.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
  }
  // Directory order is unspecified, so the list is sorted before tests compare it with a fixed
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

// The static members hold the model and live for the whole suite; the others describe what the hub
// answers in one test. The server's handler keeps a pointer to the fixture, so a server must not
// outlive it.
class ModelDownloadTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("qv-model-download-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    test::build_tiny_encoder(root_ / "tiny");
    for (const char* name : {"tokenizer.json", "tokenizer_config.json", "special_tokens_map.json", "config.json"}) {
      files_[name] = read_file(root_ / "tiny" / name);
    }
    // The builder writes the graph beside the tokenizer files, while the hub lists it under onnx/,
    // so it is stored under the listed name.
    files_["onnx/model.onnx"] = read_file(root_ / "tiny" / "model.onnx");
    // Large enough for progress lines (JSON still: white space after the object).
    files_["config.json"] += std::string(5u << 20, ' ');
    // Files a published repository also holds, which a download must leave alone.
    files_["README.md"] = "# tiny\n";
    // It ends in .onnx and so gets a hash in the listing like the real graph; only its path tells
    // the two apart.
    files_["onnx/model_qint8_avx512.onnx"] = "not this one";
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  void SetUp() override {
    // The counter never goes back, so each call names a folder not used before in this process.
    // The folder is not created here; the download has to do that.
    cache_ = root_ / ("cache-" + std::to_string(counter_++));
    listing_ = default_listing();
    graph_location_ = "/content/graph";
    graph_reply_.reset();
  }
  void TearDown() override {
    for (const char* name : {"QUORVALEN_MODEL_HUB_URL", "QUORVALEN_MODEL_DOWNLOADS",
                             "QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS", "HTTP_PROXY"}) {
      // Settings are set through free functions and outlast the fixture object, so a time limit or
      // proxy left here would reach the next test.
      core::settings::unset(name);
    }
  }

  static nlohmann::json default_listing() {
    nlohmann::json siblings = nlohmann::json::array();
    // Sizes and hashes are computed from the very bytes that hub() serves, so an unchanged listing
    // agrees with an unchanged file. A test creates a mismatch by altering one side.
    for (const auto& [path, body] : files_) {
      nlohmann::json entry = {{"rfilename", path}, {"size", body.size()}, {"blobId", "b"}};
      // Only graphs carry a hash; for the JSON files the listing gives a size and no SHA-256.
      if (path.ends_with(".onnx")) {
        entry["lfs"] = {{"size", body.size()}, {"sha256", util::crypto::sha256_hex(body)}, {"pointerSize", 134}};
      }
      siblings.push_back(entry);
    }
    // The commit must be the one in RESOLVE_PREFIX, or none of the files would be found under
    // resolve/.
    return {{"id", REPO}, {"sha", COMMIT}, {"siblings", siblings}};
  }

  // The hub: the listing, each file under resolve/, the graph by a redirect to a content path.
  CannedReply hub(const RecordedRequest& request) {
    const std::string path = request_path(request);
    // A listing set to a text is sent as it is (an answer that is no JSON at all).
    if (path == LISTING_PATH) return CannedReply::json(200, listing_.is_string() ? listing_.get<std::string>() : listing_.dump());
    if (path.starts_with(RESOLVE_PREFIX)) {
      const std::string file = path.substr(RESOLVE_PREFIX.size());
      // Tested before the lookup, since files_ holds the graph too: under resolve/ it is only ever
      // a redirect, and its bytes come from the content path.
      if (file == "onnx/model.onnx") return redirect(graph_location_);
      // A name not in files_ falls through to the 404 at the end. README.md and the second graph
      // would be served if asked for, so an unwanted fetch shows in the request count.
      if (auto it = files_.find(file); it != files_.end()) return bytes(it->second);
    }
    if (path == "/content/graph") return graph_reply_ ? *graph_reply_ : bytes(files_["onnx/model.onnx"]);
    return CannedReply::json(404, "{\"error\":\"Entry not found\"}");
  }

  // The caller must hold on to the returned pointer for as long as it downloads, because the
  // server goes away with it. The hub setting stays until TearDown.
  std::unique_ptr<FakeHttpServer> start_hub() {
    auto server = std::make_unique<FakeHttpServer>([this](const RecordedRequest& r) { return hub(r); });
    core::settings::set("QUORVALEN_MODEL_HUB_URL", server->url(""));
    return server;
  }

  static std::vector<std::string> paths(FakeHttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(request_path(r));
    return out;
  }

  const EmbeddingModelInfo model_{REPO, 32, Pooling::mean, true, 512};
  nlohmann::json listing_;
  std::string graph_location_ = "/content/graph";
  // Empty means the real graph is served; a value replaces the answer at the content path while
  // the listing stays as it was.
  std::optional<CannedReply> graph_reply_;
  fs::path cache_;
  static inline fs::path root_;
  static inline std::map<std::string, std::string> files_;
  static inline int counter_ = 0;
};

TEST_F(ModelDownloadTest, AMissingModelIsFetchedOnceIntoTheCacheLayoutAndThenFoundThere) {
  auto server = start_hub();
  const ModelFiles files = obtain_model_files(model_, cache_);

  // The folder name is "models--" plus the repository name with its slash turned into "--".
  const fs::path repo_dir = cache_ / "models--test-org--tiny-encoder";
  EXPECT_EQ(files.folder, repo_dir / "snapshots" / COMMIT);
  EXPECT_EQ(files.model_file, files.folder / "onnx" / "model.onnx");
  // The file holds the bare commit, with no line end after it.
  EXPECT_EQ(read_file(repo_dir / "refs" / "main"), COMMIT);
  for (const char* name : {"tokenizer.json", "tokenizer_config.json", "special_tokens_map.json", "config.json",
                           "onnx/model.onnx"}) {
    EXPECT_EQ(read_file(files.folder / name), files_[name]) << name;
  }
  // Only what the runtime reads, and nothing left under a temporary name.
  EXPECT_EQ(files_under(cache_),
            (std::vector<std::string>{"models--test-org--tiny-encoder/refs/main",
                                      std::string("models--test-org--tiny-encoder/snapshots/") + COMMIT + "/config.json",
                                      std::string("models--test-org--tiny-encoder/snapshots/") + COMMIT + "/onnx/model.onnx",
                                      std::string("models--test-org--tiny-encoder/snapshots/") + COMMIT +
                                          "/special_tokens_map.json",
                                      std::string("models--test-org--tiny-encoder/snapshots/") + COMMIT + "/tokenizer.json",
                                      std::string("models--test-org--tiny-encoder/snapshots/") + COMMIT +
                                          "/tokenizer_config.json"}));
  const auto requested = paths(*server);
  EXPECT_EQ(requested.front(), LISTING_PATH);
  EXPECT_EQ(requested.back(), "/content/graph");  // the graph last, through its redirect
  // One listing, four JSON files, and two requests for the graph (its resolve path and the
  // redirect's target) make 7.
  EXPECT_EQ(requested.size(), 7u);

  // The downloaded folder is a working model, and the next use asks the hub nothing.
  TextEmbedder embedder(model_, cache_);
  // Two texts at the 32 values given in model_ make 64 floats.
  EXPECT_EQ(embedder.embed({"a", "b"}).size(), 64u);
  obtain_model_files(model_, cache_);
  EXPECT_EQ(server->requests().size(), 7u);
}

TEST_F(ModelDownloadTest, ThroughAProxyTheProxyResolvesNamesAndAPrivateAddressIsStillRefused) {
  // The proxy sees absolute URLs; it serves the hub (hub.example) and its content host (cdn.example),
  // names this machine need not resolve.
  FakeHttpServer proxy([this](const RecordedRequest& r) {
    std::string path = request_path(r);
    for (const std::string host : {"http://hub.example", "http://cdn.example"}) {
      if (path.starts_with(host)) path = path.substr(host.size());
    }
    RecordedRequest local = r;
    // Only the request line is rebuilt; everything from the first line break on, the headers
    // included, is kept.
    local.head = "GET " + path + " HTTP/1.1" + r.head.substr(r.head.find("\r\n"));
    return hub(local);
  });
  core::settings::set("HTTP_PROXY", proxy.url(""));
  core::settings::set("QUORVALEN_MODEL_HUB_URL", "http://hub.example");
  graph_location_ = "http://cdn.example/content/graph";
  EXPECT_EQ(obtain_model_files(model_, cache_).model_file.filename(), "model.onnx");
  EXPECT_EQ(paths(proxy).back(), "http://cdn.example/content/graph");

  // Gives the second half an empty cache, without which the model would be found and nothing
  // asked. It also resets graph_location_, so the new target has to be set after it; the proxy and
  // hub settings stay.
  SetUp();
  graph_location_ = "http://10.1.2.3/content/graph";
  const size_t before = proxy.requests().size();
  try {
    obtain_model_files(model_, cache_);
    ADD_FAILURE() << "expected a refused redirect";
  } catch (const EmbeddingModelNoSuchFileError& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  const auto asked = paths(proxy);
  EXPECT_GT(asked.size(), before);  // the hub was asked; the private address never
  // Proxy requests carry the full URL, so a request for the private address would show up here by
  // its host.
  for (const auto& p : asked) EXPECT_EQ(p.find("10.1.2.3"), std::string::npos) << p;
  EXPECT_EQ(files_under(cache_), std::vector<std::string>{});
}

TEST_F(ModelDownloadTest, ProgressThroughALargeFileIsLoggedWhenAsked) {
  auto server = start_hub();
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    // Each round needs its own empty cache, or the second would find the model and download
    // nothing.
    SetUp();
    ModelFetchOptions options;
    options.show_download_progress = show;
    testing::internal::CaptureStderr();
    obtain_model_files(model_, cache_, options);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Downloading the embedding model test-org/tiny-encoder"), std::string::npos) << log;
    // The file is 5 * 2^20 = 5,242,880 spaces plus a small object, which is 5.2 MB in decimal
    // units. The progress line must appear exactly when asked for, while the start and end lines
    // appear in both rounds.
    EXPECT_EQ(log.find("Downloading config.json of the embedding model test-org/tiny-encoder: 50% of 5.2 MB") !=
                  std::string::npos,
              show)
        << log;
    EXPECT_NE(log.find("Downloaded the embedding model test-org/tiny-encoder"), std::string::npos) << log;
  }
}

TEST_F(ModelDownloadTest, CallersAtOnceShareOneDownload) {
  auto server = start_hub();
  std::vector<std::thread> callers;
  // Sized before the threads start, so each one writes to its own element and needs no lock; the
  // elements are read only after the joins.
  std::vector<fs::path> folders(4);
  for (size_t i = 0; i < folders.size(); ++i) {
    callers.emplace_back([&, i] { folders[i] = obtain_model_files(model_, cache_).folder; });
  }
  for (auto& t : callers) t.join();
  for (const auto& f : folders) EXPECT_EQ(f, folders[0]);
  const auto requested = paths(*server);
  // Four separate downloads would show four listing requests, even if they all ended in the same
  // folder.
  EXPECT_EQ(std::count(requested.begin(), requested.end(), LISTING_PATH), 1);
}

TEST_F(ModelDownloadTest, WithDownloadsOffTheHubIsNeverAskedAndTheErrorSaysWhatToDo) {
  auto server = start_hub();
  core::settings::set("QUORVALEN_MODEL_DOWNLOADS", "off");
  // The second attempt checks that a refusal repeats in full and does not depend on being the
  // first call.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      obtain_model_files(model_, cache_);
      FAIL() << "expected a missing model";
    } catch (const EmbeddingModelNoSuchFileError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(cache_.string()), std::string::npos) << text;
      EXPECT_NE(text.find("QUORVALEN_MODEL_DOWNLOADS"), std::string::npos) << text;
      EXPECT_NE(text.find("scripts/fetch_models"), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(server->requests().empty());
  // An explicit fetch ahead of time downloads all the same.
  ModelFetchOptions explicit_fetch;
  // The setting is still "off" at this point, so the download succeeds through this option alone.
  explicit_fetch.ignore_download_setting = true;
  EXPECT_NO_THROW(obtain_model_files(model_, cache_, explicit_fetch));
}

TEST_F(ModelDownloadTest, ABadHubLeavesNothingInTheCacheFolderAndSaysWhy) {
  // A service that only the server could reach: no redirect may lead a request to it.
  FakeHttpServer inner(CannedReply::json(200, "secret"));
  // Each row changes the fixture through `arrange` and gives in `says` a piece of the message that
  // belongs to its cause, so a download that fails for another reason does not pass.
  struct Case {
    std::string name;
    std::function<void(ModelDownloadTest&)> arrange;
    std::string says;
  };
  const std::string graph = files_["onnx/model.onnx"];
  const std::vector<Case> cases = {
      {"garbage listing", [](ModelDownloadTest& t) { t.listing_ = "<html>busy</html>"; }, "not JSON"},
      {"listing of another shape", [](ModelDownloadTest& t) { t.listing_ = "[1, 2]"; }, "not a JSON object"},
      {"listing without a commit", [](ModelDownloadTest& t) { t.listing_.erase("sha"); }, "no commit id"},
      {"commit that is a path", [](ModelDownloadTest& t) { t.listing_["sha"] = "../../etc"; }, "no commit id"},
      {"no graph listed",
       [](ModelDownloadTest& t) {
         auto& s = t.listing_["siblings"];
         // The second .onnx file stays in the listing, so the error also shows that it is not
         // taken as a substitute.
         s.erase(std::remove_if(s.begin(), s.end(), [](const auto& e) { return e["rfilename"] == "onnx/model.onnx"; }),
                 s.end());
       },
       "no ONNX export"},
      {"graph shorter than listed", [&](ModelDownloadTest& t) { t.graph_reply_ = bytes(graph.substr(0, 100)); },
       "came with 100 bytes"},
      {"graph longer than listed", [&](ModelDownloadTest& t) { t.graph_reply_ = bytes(graph + "extra"); },
       "larger than"},
      {"graph with another hash",
       [&](ModelDownloadTest& t) {
         std::string changed = graph;
         // Flipping one bit keeps the length as listed, which leaves the hash as the only thing
         // that can tell.
         changed[changed.size() / 2] ^= 1;
         t.graph_reply_ = bytes(changed);
       },
       "SHA-256"},
      {"graph missing", [](ModelDownloadTest& t) { t.graph_reply_ = CannedReply::json(404, "{}"); }, "answered 404"},
      {"redirect to another local service",
       [&](ModelDownloadTest& t) { t.graph_location_ = inner.url("/latest/meta-data"); }, "refused"},
      {"redirect to a link-local address",
       [](ModelDownloadTest& t) { t.graph_location_ = "http://169.254.169.254/latest/meta-data"; }, "refused"},
      {"redirect to a file", [](ModelDownloadTest& t) { t.graph_location_ = "file:///etc/passwd"; }, "refused"},
      {"redirect loop", [](ModelDownloadTest& t) { t.graph_location_ = RESOLVE_PREFIX + "onnx/model.onnx"; },
       "too many times"},
      {"graph that never comes",
       [](ModelDownloadTest& t) {
         t.graph_reply_ = CannedReply::empty(0);
         core::settings::set("QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS", "2");
       },
       "time limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp comes first because it would undo what `arrange` changes; the hub starts last and
    // answers from the result.
    SetUp();
    c.arrange(*this);
    auto server = start_hub();
    const auto started = std::chrono::steady_clock::now();
    try {
      obtain_model_files(model_, cache_);
      ADD_FAILURE() << "expected the download to fail";
    } catch (const EmbeddingModelNoSuchFileError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_NE(text.find("nothing of it was kept"), std::string::npos) << text;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(files_under(cache_), std::vector<std::string>{});
    // files_under reports regular files only, so empty folders left behind need this separate
    // check.
    EXPECT_FALSE(fs::exists(cache_ / "models--test-org--tiny-encoder"));
    // Clears the settings before the next row; otherwise the 2-second limit would apply to rows
    // added after it.
    TearDown();
  }
  // The hub is local too and is allowed, yet its redirect must not open another local port. An
  // error alone would not prove that, so the requests are counted.
  EXPECT_TRUE(inner.requests().empty());
}

}  // namespace
}  // namespace qv::embeddings
