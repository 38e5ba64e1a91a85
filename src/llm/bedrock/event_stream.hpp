#pragma once
// The binary event-stream framing of streamed Bedrock answers. Each message is
//   total length (4 bytes) | headers length (4) | prelude CRC-32 (4) | headers | payload | message CRC-32 (4)
// all integers big-endian. A header is a name (1-byte length), a value type (1 byte) and a
// value whose size the type fixes or, for bytes and strings, a 2-byte length gives.
// Both checksums are checked: a damaged or misaligned frame is an error, never read as data.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::llm::bedrock {

// The service's own limits: a message of at most 16 MiB with at most 128 KiB of headers.
inline constexpr std::uint32_t MAX_EVENT_MESSAGE_BYTES = 16u * 1024 * 1024 + 128u * 1024;
inline constexpr std::uint32_t MAX_EVENT_HEADERS_BYTES = 128u * 1024;

struct EventHeader {
  std::string_view name;
  std::string_view value;
};

// One message where it lies in the stream's bytes: valid only while the decoder's callback runs.
// String-valued headers (":event-type", ":message-type", ":exception-type", ...); values of
// other types are checked for size and skipped.
struct EventMessageView {
  const std::vector<EventHeader>* headers = nullptr;
  std::string_view payload;
  // The headers are byte for byte those of the message before (most messages of an answer are
  // text deltas with the same headers), so what was read from them then holds still.
  bool same_headers = false;
  // The header's value, empty when there is none.
  std::string_view header(std::string_view name) const {
    for (const auto& h : *headers)
      if (h.name == name) return h.value;
    return {};
  }
};

// A message kept past the callback.
struct EventMessage {
  std::map<std::string, std::string> headers;
  std::string payload;
  EventMessage() = default;
  explicit EventMessage(const EventMessageView& view) : payload(view.payload) {
    for (const auto& h : *view.headers) headers[std::string(h.name)] = std::string(h.value);
  }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class EventStreamDecoder {
 public:
  // Answers false to stop reading.
  using OnMessage = std::function<bool(const EventMessageView&)>;

  // Takes the next bytes of the stream and hands over each complete message. Returns false
  // when `on_message` asked to stop. Throws LlmError (502) for a bad checksum, a length out of
  // bounds or a malformed header.
  bool feed(std::string_view bytes, const OnMessage& on_message);
  // True while part of a message is waiting for its remaining bytes.
  bool partial() const { return !buffer_.empty(); }

 private:
  // The messages complete in `bytes`, each handed over where it lies; how many bytes they took.
  size_t read_messages(std::string_view bytes, const OnMessage& on_message, bool& more);
  std::string buffer_;               // the start of a message whose end has not come yet
  // The last message's header bytes, and its string headers as views into them: a message
  // whose header bytes are the same is not read again.
  std::string header_bytes_;
  std::vector<EventHeader> headers_;
  bool has_headers_ = false;
};

// One message in the framing above, with string headers only (for writing test streams).
std::string encode_event_message(const std::map<std::string, std::string>& headers, std::string_view payload);

}  // namespace qv::llm::bedrock
