#pragma once
// A fake OpenAI-compatible server on 127.0.0.1 for the model client's tests: it records every
// request and answers each with the same canned reply, either a whole body or an event stream
// sent piece by piece. A stream can be held open (keep-alive comments every few milliseconds)
// until the client goes away, which the server notices and reports.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::llm::test {

struct FakeReply {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::string> pieces;  // written one after another
  int pause_ms = 0;                 // between pieces
  bool hold_open = false;           // after the pieces, keep the stream alive until the client leaves

  static FakeReply json(int status, std::string body);
  // One "data:" event per chunk, then "data: [DONE]" when `done`.
  static FakeReply sse(const std::vector<Json>& chunks, bool done = true);
};

struct RecordedRequest {
  std::string head;  // request line and headers
  std::string body;
  std::string request_line() const;
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

class FakeOpenAiServer {
 public:
  explicit FakeOpenAiServer(FakeReply reply);
  ~FakeOpenAiServer();
  std::string base_url() const;  // ".../v1"
  std::vector<RecordedRequest> requests();
  // True once a held-open stream found its client gone within the time.
  bool wait_until_client_gone(int timeout_ms);

 private:
  void serve();
  void answer(int connection);
  FakeReply reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  bool client_gone_ = false;
  std::thread thread_;
};

}  // namespace qv::llm::test
