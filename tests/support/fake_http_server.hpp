#pragma once
// A fake HTTP service on 127.0.0.1 (a model provider, a webhook subscriber, ...): it records
// every request and answers it with a canned reply (the same one each time, or the next of a
// list), either a whole body or an event stream sent piece by piece, optionally cut into small
// random fragments so that clients see events and lines split anywhere. A stream can be held open (keep-alive comments every few
// milliseconds) until the client goes away, which the server notices and reports; status 0
// answers nothing and keeps the connection open (a silent peer).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::test {

struct CannedReply {
  int status = 200;  // 0: never answer
  std::string content_type = "application/json";
  std::vector<std::string> pieces;  // written one after another
  int pause_ms = 0;                 // between pieces
  bool hold_open = false;           // after the pieces, keep the stream alive until the client leaves
  std::string keep_alive = ": keep-alive\n\n";  // what a held-open stream sends every few ms
  // When not 0: the pieces are sent as one byte stream cut at random into fragments of 1 to
  // `split_max` bytes, each written on its own (the cuts repeat for one seed).
  size_t split_max = 0;
  unsigned split_seed = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // more header lines ("Location", ...)

  // Built by these, not by aggregate initialisation, so that a field added here needs no edit in
  // every test.
  static CannedReply json(int status, std::string body);
  static CannedReply body(int status, std::string content_type, std::vector<std::string> pieces = {});
  // An empty body with this status; 0 for a peer that never answers.
  static CannedReply empty(int status);
  // One "data:" event per chunk, then "data: [DONE]" when `done`.
  static CannedReply sse(const std::vector<Json>& chunks, bool done = true);
};

struct RecordedRequest {
  std::string head;  // request line and headers
  std::string body;
  std::string request_line() const;
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

class FakeHttpServer {
 public:
  explicit FakeHttpServer(CannedReply reply = CannedReply::empty(200));
  // The n-th request gets the n-th reply; requests after the last get the last.
  explicit FakeHttpServer(std::vector<CannedReply> replies);
  // Each request gets what `route` answers for it (a fake with several paths, as a file host).
  explicit FakeHttpServer(std::function<CannedReply(const RecordedRequest&)> route);
  ~FakeHttpServer();
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;  // http://127.0.0.1:<port><path>
  std::vector<RecordedRequest> requests();
  // True once `count` requests have come in within the time.
  bool wait_for_requests(size_t count, int timeout_ms);
  // True once a held-open stream found its client gone within the time.
  bool wait_until_client_gone(int timeout_ms);

 private:
  void serve();
  // Gives whether the connection is to be held open unanswered.
  bool answer(int connection);
  bool send_pieces(int connection, const CannedReply& reply);
  const CannedReply& reply_for(size_t request_index) const;
  void listen_on_loopback();
  std::vector<CannedReply> replies_;
  std::function<CannedReply(const RecordedRequest&)> route_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  bool client_gone_ = false;
  std::vector<int> held_;  // connections of a silent peer, closed at the end
  std::thread thread_;
};

}  // namespace qv::test
