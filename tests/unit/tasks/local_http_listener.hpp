#pragma once
// A tiny HTTP receiver on 127.0.0.1 for webhook tests: records each request and answers with a
// fixed status, or keeps the connection open without answering.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

struct ReceivedRequest {
  std::string head;  // request line and headers
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
};

class LocalHttpListener {
 public:
  // status 0: never answer (a silent subscriber).
  explicit LocalHttpListener(int status = 200);
  ~LocalHttpListener();
  int port() const { return port_; }
  std::string url(const std::string& path = "/hook") const;
  std::vector<ReceivedRequest> received();
  bool wait_for(size_t count, int timeout_ms);

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  int status_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ReceivedRequest> received_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace qv::test
