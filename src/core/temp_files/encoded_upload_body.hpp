#pragma once
// The JSON body of an MCP upload (file contents as base64 texts in "content_base64" members),
// read without holding the contents in memory: each base64 text is decoded while the body is
// read, straight into a file of a scratch folder in the owner's temporary tree, and the body's
// document keeps a short stand-in for it. A 100 MB upload thus costs buffers, not its size
// (twice over, as a base64 text and decoded), in memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::web {
class Request;
}

namespace qv::core {

struct DecodedUpload {
  std::filesystem::path path;    // the decoded bytes (complete only when valid and within the limit)
  std::uint64_t characters = 0;  // of the base64 text, in code points (as the records count)
  std::uint64_t bytes = 0;       // decoded size, counted past the limit as well
  bool valid = false;            // strict standard base64
};

class EncodedUploadBody {
 public:
  // Reads the request's body. No file gets more than `max_file_bytes` written (the decoded size
  // is still counted). Bad JSON gets the answers of any JSON body (422, 400).
  EncodedUploadBody(const web::Request& request, std::uint64_t max_file_bytes);
  ~EncodedUploadBody();
  EncodedUploadBody(const EncodedUploadBody&) = delete;
  EncodedUploadBody& operator=(const EncodedUploadBody&) = delete;

  const Json& document() const;
  // The upload behind a "content_base64" value read from the document; null for "" (no
  // content) or a value that is not a stand-in. Values that are alike in the document (the same
  // short text twice) give their uploads in turn, one a call.
  DecodedUpload* upload(const std::string& content_value);
  // Its length for the records' length rules (0 for null).
  static std::uint64_t characters(const DecodedUpload* upload) { return upload ? upload->characters : 0; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The 422 answers of the records' length rules for texts the document holds only as stand-ins:
// a field longer than `max_characters` (its location below "body"), and the combined rule of
// the record (`document` being the body, `message` the rule's text).
[[noreturn]] void raise_text_too_long(const Json& location, std::uint64_t max_characters);
[[noreturn]] void raise_body_rule(const Json& document, const std::string& message);

}  // namespace qv::core
