#pragma once
// The one failure of the document-extraction runner client. Its message is the whole diagnosis
// (the runner's exit code and the tails of its streams where they tell something), for the log;
// `shown()` is the part for users, after "Failed to parse document <name>: ": the runner's own
// message for the uploader, without its streams.
#include <stdexcept>
#include <string>

namespace qv::generation {

struct DareZovazError : std::runtime_error {
  explicit DareZovazError(const std::string& message) : std::runtime_error(message) {}
  DareZovazError(const std::string& message, std::string shown) : std::runtime_error(message), shown_(std::move(shown)) {}
  std::string shown() const { return shown_.empty() ? what() : shown_; }

 private:
  std::string shown_;
};

}  // namespace qv::generation
