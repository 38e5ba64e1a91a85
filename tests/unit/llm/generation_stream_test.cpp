#include "llm/generation_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/owner/owner_context.hpp"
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

// Events pushed while a producer holds them (one network read) arrive in order with the rest;
// and a stream after another, which may run on the thread the first one used, starts with no
// owner even when the first left one set, and has let go of what its producer held by the time
// it is over.
TEST(GenerationStream, HeldEventsKeepTheirOrderAndEachStreamStartsClean) {
  auto first = GenerationStream::start([](EventSink& sink) {
    sink.push(ContentEvent{"a"});
    sink.hold();
    sink.push(ContentEvent{"b"});
    sink.push(ContentEvent{"c"});
    sink.release();
    sink.push(ContentEvent{"d"});
    core::set_current_owner_id("11111111-1111-4111-8111-111111111111");  // never reset
  });
  std::string joined;
  while (auto event = first.next()) joined += std::get<ContentEvent>(*event).chunk;
  EXPECT_EQ(joined, "abcd");
  first.close();

  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = held;
  auto second = GenerationStream::start([held](EventSink& sink) {
    sink.push(ContentEvent{core::get_current_owner_id().value_or("no owner")});
  });
  held.reset();
  auto event = second.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<ContentEvent>(*event).chunk, "no owner");
  EXPECT_FALSE(second.next());
  second.close();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qv::llm
