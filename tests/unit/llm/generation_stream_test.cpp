#include "llm/generation_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "llm/llm_error.hpp"

namespace qv::llm {
namespace {

TEST(GenerationStream, EventsInOrderThenTheProducersFailure) {
  auto stream = GenerationStream::start([](EventSink& sink) {
    sink.push(ThinkingEvent{"t"});
    sink.push(ContentEvent{"c"});
    throw LlmError(503, "gone");
  });
  EXPECT_EQ(std::get<ThinkingEvent>(*stream.next()).chunk, "t");
  EXPECT_EQ(std::get<ContentEvent>(*stream.next()).chunk, "c");
  try {
    stream.next();
    FAIL() << "no error";
  } catch (const LlmError& e) {
    EXPECT_EQ(e.status_code(), 503);
  }
  EXPECT_FALSE(stream.next());  // raised once, then the stream is over
}

TEST(GenerationStream, CloseStopsTheProducerAndWakesAWaitingReader) {
  std::atomic<bool> producer_saw_close{false};
  auto stream = GenerationStream::start([&](EventSink& sink) {
    while (sink.push(ContentEvent{"x"})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    producer_saw_close = sink.closed();
    throw std::runtime_error("after close this is not reported");
  });
  ASSERT_TRUE(stream.next());
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stream.close();
  });
  // Drains what is queued until the close lands, then ends without the producer's error.
  EXPECT_NO_THROW(while (stream.next()) {});
  closer.join();
  EXPECT_TRUE(producer_saw_close);
  EXPECT_FALSE(stream.next());
  stream.close();  // a second close is harmless
}

}  // namespace
}  // namespace qv::llm
