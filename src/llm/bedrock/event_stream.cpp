#include "llm/bedrock/event_stream.hpp"

#include <algorithm>
#include <optional>

#include "llm/llm_error.hpp"
#include "llm/same_bytes.hpp"
#include "util/crc32.hpp"

namespace qv::llm::bedrock {

namespace {

constexpr size_t PRELUDE_BYTES = 12;  // two lengths and the prelude checksum
constexpr size_t CRC_BYTES = 4;
constexpr unsigned char STRING_TYPE = 7;

LlmError broken(const std::string& what) { return LlmError(502, "The model provider's event stream is damaged: " + what); }

std::uint32_t read_u32(std::string_view bytes, size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

std::uint16_t read_u16(std::string_view bytes, size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The size of a value of `type` that starts at `at`; none for an unknown type or one that runs
// past the end.
std::optional<size_t> value_size(std::string_view headers, size_t at, unsigned char type) {
  size_t size = 0;
  switch (type) {
    case 0: case 1: size = 0; break;             // true, false
    case 2: size = 1; break;                      // byte
    case 3: size = 2; break;                      // short
    case 4: size = 4; break;                      // integer
    case 5: case 8: size = 8; break;              // long, timestamp
    case 9: size = 16; break;                     // uuid
    case 6: case STRING_TYPE:                     // bytes, string: a 2-byte length first
      if (at + 2 > headers.size()) return std::nullopt;
      size = 2 + read_u16(headers, at);
      break;
    default: return std::nullopt;
  }
  if (at + size > headers.size()) return std::nullopt;
  return size;
}

// The string headers of one message into `out`, in place.
void read_headers(std::string_view headers, std::vector<EventHeader>& out) {
  out.clear();
  size_t at = 0;
  while (at < headers.size()) {
    const size_t name_size = static_cast<unsigned char>(headers[at++]);
    if (name_size == 0 || at + name_size + 1 > headers.size()) throw broken("a header name runs past its headers");
    const std::string_view name = headers.substr(at, name_size);
    at += name_size;
    const unsigned char type = static_cast<unsigned char>(headers[at++]);
    const auto size = value_size(headers, at, type);
    if (!size) throw broken("a header value is malformed");
    if (type == STRING_TYPE) {
      // A header named twice keeps its last value.
      const std::string_view value = headers.substr(at + 2, *size - 2);
      auto same = std::find_if(out.begin(), out.end(), [&](const EventHeader& h) { return h.name == name; });
      if (same != out.end()) same->value = value;
      else out.push_back({name, value});
    }
    at += *size;
  }
}

}  // namespace

size_t EventStreamDecoder::read_messages(std::string_view bytes, const OnMessage& on_message, bool& more) {
  size_t start = 0;
  more = true;
  while (more && bytes.size() - start >= PRELUDE_BYTES) {
    const std::string_view rest = bytes.substr(start);
    const std::uint32_t total = read_u32(rest, 0);
    const std::uint32_t headers_size = read_u32(rest, 4);
    // The prelude is checked before its lengths are trusted. Its checksum is also where the
    // message's own begins: the message checksum goes on from it over the rest.
    const std::uint32_t prelude_crc = util::crc32_of_8(reinterpret_cast<const unsigned char*>(rest.data()));
    if (prelude_crc != read_u32(rest, 8)) throw broken("the prelude checksum does not match");
    if (total < PRELUDE_BYTES + CRC_BYTES || total > MAX_EVENT_MESSAGE_BYTES || headers_size > MAX_EVENT_HEADERS_BYTES ||
        headers_size > total - PRELUDE_BYTES - CRC_BYTES)
      throw broken("a message length is out of bounds");
    if (rest.size() < total) break;
    const std::string_view message = rest.substr(0, total);
    if (util::crc32(message.substr(8, total - CRC_BYTES - 8), prelude_crc) != read_u32(message, total - CRC_BYTES))
      throw broken("the message checksum does not match");
    const std::string_view header_bytes = message.substr(PRELUDE_BYTES, headers_size);
    const bool same_headers = has_headers_ && header_bytes.size() == header_bytes_.size() &&
                              same_bytes(header_bytes.data(), header_bytes_.data(), header_bytes.size());
    if (!same_headers) {
      has_headers_ = false;  // until they have been read whole
      header_bytes_.assign(header_bytes);
      read_headers(header_bytes_, headers_);
      has_headers_ = true;
    }
    const EventMessageView event{&headers_, message.substr(PRELUDE_BYTES + headers_size, total - PRELUDE_BYTES - headers_size - CRC_BYTES),
                                 same_headers};
    start += total;
    more = on_message(event);
  }
  return start;
}

bool EventStreamDecoder::feed(std::string_view bytes, const OnMessage& on_message) {
  bool more = true;
  if (!buffer_.empty()) {
    // A message begun in an earlier read is completed first, with only the bytes it still
    // needs; the messages after it are read where they lie.
    size_t taken = 0;
    if (buffer_.size() < PRELUDE_BYTES) {
      taken = std::min(bytes.size(), PRELUDE_BYTES - buffer_.size());
      buffer_.append(bytes.substr(0, taken));
      if (buffer_.size() < PRELUDE_BYTES) return true;
    }
    // The length is checked by read_messages; what is copied here is bounded by `bytes`.
    const std::uint32_t total = read_u32(buffer_, 0);
    const size_t needed = std::min<size_t>(bytes.size() - taken, total > buffer_.size() ? total - buffer_.size() : 0);
    buffer_.append(bytes.substr(taken, needed));
    taken += needed;
    const size_t used = read_messages(buffer_, on_message, more);
    if (used < buffer_.size()) return true;  // still not whole: every byte of `bytes` is in it
    buffer_.clear();
    if (!more) return false;
    bytes.remove_prefix(taken);
  }
  const size_t used = read_messages(bytes, on_message, more);
  if (more) buffer_.assign(bytes.substr(used));
  return more;
}

std::string encode_event_message(const std::map<std::string, std::string>& headers, std::string_view payload) {
  std::string header_bytes;
  for (const auto& [name, value] : headers) {
    header_bytes += static_cast<char>(name.size());
    header_bytes += name;
    header_bytes += static_cast<char>(STRING_TYPE);
    header_bytes += static_cast<char>((value.size() >> 8) & 0xFF);
    header_bytes += static_cast<char>(value.size() & 0xFF);
    header_bytes += value;
  }
  const auto total = static_cast<std::uint32_t>(PRELUDE_BYTES + header_bytes.size() + payload.size() + CRC_BYTES);
  std::string out;
  put_u32(out, total);
  put_u32(out, static_cast<std::uint32_t>(header_bytes.size()));
  put_u32(out, util::crc32(out));
  out += header_bytes;
  out += payload;
  put_u32(out, util::crc32(out));
  return out;
}

}  // namespace qv::llm::bedrock
