/*
 * Checks the wrapper that keeps a server-sent event stream well formed when its producer fails
 * after frames have gone out, and the adapters that connect such a stream to the web layer's
 * writer. A producer pushes frames through an emit function; a refused frame is thrown back
 * through the producer as a cancellation, while another failure becomes one last error frame. Most
 * tests run a stream against a collector that can refuse frames, then compare the frames and the
 * log text. The last two use a fake writer instead, one of them on a thread of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/owner/owner_context.hpp"
#include "core/streams/safe_sse_stream.hpp"
#include "core/streams/sse.hpp"
#include "web/http_error.hpp"
#include "web/response.hpp"

namespace qv::core {
namespace {

std::string status_frame(const std::string& s) { return SSEStatusResponse{s}.to_string(); }

// Builds the expected error frame from its fields in the order given, so the order in the calls
// below matters.
std::string error_frame(const Json& fields) {
  return SSEResponse::from_object(fields).to_string();
}

// Collects what a stream emits; refuses frames after `accept` of them (the client left).
struct Collector {
  std::vector<std::string> frames;
  // The largest size_t, so by default no frame is refused.
  size_t accept = static_cast<size_t>(-1);
  SseEmit emit() {
    return [this](std::string_view f) {
      // The check comes before storing, so a refused frame is not recorded: with accept = 1 the
      // first frame is kept and the second throws.
      if (frames.size() >= accept) throw SseCancelled{};
      frames.emplace_back(f);
    };
  }
};

class SafeSseStreamTest : public ::testing::Test {
 protected:
  // Declared before the logger, whose sink keeps a reference to this stream.
  std::ostringstream log_text;
  std::shared_ptr<spdlog::logger> logger = [this] {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(log_text);
    sink->set_pattern("%l %v");
    auto l = std::make_shared<spdlog::logger>("safe_sse_test", sink);
    // The lowest level lets everything through, so an empty log text means that nothing was logged
    // at all.
    l->set_level(spdlog::level::trace);
    return l;
  }();
  Collector out;

  void run(SseStream wrapped) { wrapped(out.emit()); }
};

// The returned stream emits two frames and then calls fail, which may throw or do nothing. It
// holds its own copy of fail because it runs after this function has returned.
SseStream two_frames_then(std::function<void()> fail) {
  return [fail](const SseEmit& emit) {
    emit(status_frame("one"));
    emit(status_frame("two"));
    fail();
  };
}

TEST_F(SafeSseStreamTest, FramesPassThroughUnchanged) {
  run(safe_sse_stream(two_frames_then([] {}), logger, "Generation failed"));
  EXPECT_EQ(out.frames, (std::vector<std::string>{status_frame("one"), status_frame("two")}));
  EXPECT_EQ(log_text.str(), "");
}

TEST_F(SafeSseStreamTest, FailureEndsWithOneErrorFrame) {
  struct Case {
    std::function<void()> fail;
    Json error;
  };
  // The client sees the detail of an HttpError; other failures, even a thrown int, show the
  // general message given to the wrapper.
  const Case cases[] = {
      {[] { throw web::HttpError(400, "Bad slide"); }, {{"type", "error"}, {"detail", "Bad slide"}}},
      {[] { throw std::runtime_error("secret internals"); },
       {{"type", "error"}, {"detail", "Generation failed"}}},
      {[] { throw 42; }, {{"type", "error"}, {"detail", "Generation failed"}}},
      // A detail that is no text travels as its compact JSON text.
      {[] { throw web::HttpError(402, Json{{"code", "quota"}, {"retryable", false}}); },
       {{"type", "error"}, {"detail", "{\"code\":\"quota\",\"retryable\":false}"}}},
  };
  for (const auto& c : cases) {
    // Only the frames are reset. The log text keeps growing over the cases, so the check after the
    // loop still finds the entry of the second one.
    out = Collector{};
    run(safe_sse_stream(two_frames_then(c.fail), logger, "Generation failed"));
    EXPECT_EQ(out.frames,
              (std::vector<std::string>{status_frame("one"), status_frame("two"), error_frame(c.error)}));
  }
  // The text withheld from the client goes to the log, together with the type of the exception.
  EXPECT_NE(log_text.str().find("error SSE stream failed after response started\nstd::runtime_error: secret internals"),
            std::string::npos)
      << log_text.str();
}

TEST_F(SafeSseStreamTest, CancellationEndsQuietly) {
  bool cleaned = false;
  // The frame "one" is taken and "two" is refused, so the producer is left before it reaches its
  // fail function.
  out.accept = 1;
  run(safe_sse_stream(two_frames_then([] { FAIL() << "ran past a refused frame"; }), logger,
                      "Generation failed", [&] { cleaned = true; }));
  EXPECT_EQ(out.frames, std::vector<std::string>{status_frame("one")});
  // Cleanup belongs to failures; a client that leaves does not trigger it.
  EXPECT_FALSE(cleaned);
  EXPECT_EQ(log_text.str(), "info SSE stream cancelled by client\n");
}

TEST_F(SafeSseStreamTest, CancellationThroughAStdExceptionHandlerStillEnds) {
  // A producer guarding its own work with catch (std::exception&) must not eat the cancellation.
  out.accept = 0;
  bool swallowed = false;
  // This holds as long as SseCancelled does not derive from std::exception; if it did, the handler
  // below would catch it and the producer would carry on.
  run(safe_sse_stream(
      [&](const SseEmit& emit) {
        try {
          emit(status_frame("one"));
        } catch (const std::exception&) {
          swallowed = true;
        }
      },
      logger, "Generation failed"));
  EXPECT_FALSE(swallowed);
  EXPECT_TRUE(out.frames.empty());
}

TEST_F(SafeSseStreamTest, CleanupAndMetadataRunAndTheirFailuresAreIgnored) {
  int cleanups = 0;
  std::string seen;
  // The lookup receives the original failure and has to rethrow it to read it.
  const auto metadata = [&](const std::exception_ptr& failure) -> Json {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      seen = e.what();
    }
    return {{"completed_slides", 2}, {"total_slides", 5}, {"retryable", true}, {"bogus", 1}};
  };
  run(safe_sse_stream(two_frames_then([] { throw std::runtime_error("model down"); }), logger,
                      "Generation failed", [&] { ++cleanups; }, metadata));
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(seen, "model down");
  // The unknown "bogus" is left out, and the fields follow a fixed order: retryable comes before
  // completed_slides although the lookup gave it later.
  EXPECT_EQ(out.frames.back(), error_frame({{"type", "error"}, {"detail", "Generation failed"},
                                            {"retryable", true}, {"completed_slides", 2},
                                            {"total_slides", 5}}));

  out = Collector{};
  // Both callbacks throw here. The error frame still goes out, with just its type and detail, and
  // each broken callback gets its own log entry.
  run(safe_sse_stream(
      two_frames_then([] { throw web::HttpError(409, "Busy"); }), logger, "Generation failed",
      [] { throw std::runtime_error("cleanup broke"); },
      [](const std::exception_ptr&) -> Json { throw std::runtime_error("lookup broke"); }));
  EXPECT_EQ(out.frames.back(), error_frame({{"type", "error"}, {"detail", "Busy"}}));
  const std::string log = log_text.str();
  EXPECT_NE(log.find("error SSE stream error cleanup failed\nstd::runtime_error: cleanup broke"), std::string::npos) << log;
  EXPECT_NE(log.find("error SSE stream error metadata lookup failed\nstd::runtime_error: lookup broke"),
            std::string::npos)
      << log;
}

TEST_F(SafeSseStreamTest, ClientGoneBeforeTheErrorFrameIsQuiet) {
  // Room for the two status frames but not for the error frame, so the refusal happens while the
  // failure is being reported.
  out.accept = 2;
  run(safe_sse_stream(two_frames_then([] { throw std::runtime_error("x"); }), logger, "Generation failed"));
  EXPECT_EQ(out.frames.size(), 2u);
  EXPECT_NE(log_text.str().find("info SSE stream cancelled by client"), std::string::npos);
}

// The web layer's writer, refusing writes after `accept` of them.
class FakeWriter : public web::StreamWriter {
 public:
  explicit FakeWriter(size_t accept) : accept_(accept) {}
  bool write(std::string_view data) override {
    if (written.size() >= accept_) return false;
    written.emplace_back(data);
    return true;
  }
  // Turns true as soon as the last accepted write is done, before any write has been refused.
  bool disconnected() const noexcept override { return written.size() >= accept_; }
  // Answers at once without waiting out the time, so no test is held up by it.
  bool wait_disconnected(std::chrono::milliseconds) override { return disconnected(); }
  std::vector<std::string> written;

 private:
  size_t accept_;
};

TEST(SseProducer, RefusedWriteStopsTheStream) {
  int emitted_after_refusal = 0;
  FakeWriter writer(1);
  // A write that returns false must leave the producer at emit("b"), so the counter stays 0. The
  // call below is unguarded, so the cancellation must also end inside the adapter.
  auto producer = sse_producer([&](const SseEmit& emit) {
    emit("a");
    emit("b");
    ++emitted_after_refusal;
  });
  producer(writer);
  EXPECT_EQ(writer.written, std::vector<std::string>{"a"});
  EXPECT_EQ(emitted_after_refusal, 0);
}

// The stream of a route runs on the web layer's producer thread, which has no owner of its own:
// it must see the owner of the request that made the response, and learn from the writer when
// the client has gone.
TEST(ClientSseResponse, RunsUnderTheRequestsOwnerAndSeesTheClientGo) {
  std::optional<std::string> owner_in_stream;
  std::vector<bool> gone_after_each;
  // The owner scope closes when this lambda returns, before the stream runs. The owner must
  // therefore be captured while the response is being made.
  web::Response response = [&] {
    OwnerScope request_owner(std::string("0b7e5a0c-8d3f-4e1a-9c2b-5f6a7d8e9f01"), false);
    return client_sse_response([&](const SseEmit& emit, const SseClientGone& client_gone) {
      owner_in_stream = get_current_owner_id();
      for (const char* frame : {"a", "b", "c"}) {
        gone_after_each.push_back(client_gone());
        emit(frame);
      }
    });
  }();
  EXPECT_EQ(response.kind, web::Response::Kind::Stream);
  EXPECT_EQ(response.headers.get("content-type").value_or(""), SSE_MEDIA_TYPE);

  FakeWriter writer(1);
  // A new thread starts without the request's owner. Joining it before the checks makes the plain
  // locals it wrote ready to read.
  std::thread([&] { response.producer(writer); }).join();
  EXPECT_EQ(owner_in_stream, "0b7e5a0c-8d3f-4e1a-9c2b-5f6a7d8e9f01");
  // Before "a" nothing is written, so the first answer is false; after it the writer is at its
  // limit of 1, so the second is true. The loop never reaches "c".
  EXPECT_EQ(gone_after_each, (std::vector<bool>{false, true}));  // the refused "b" ends it
  EXPECT_EQ(writer.written, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace qv::core
