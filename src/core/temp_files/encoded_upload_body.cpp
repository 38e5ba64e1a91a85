#include "core/temp_files/encoded_upload_body.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <deque>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/temp_files/temp_file_service.hpp"
#include "records/errors.hpp"
#include "util/base64_stream.hpp"
#include "web/http_error.hpp"
#include "web/json_stream_reader.hpp"
#include "web/request.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

class FileOut {
 public:
  explicit FileOut(const fs::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create the decoded upload");
  }
  ~FileOut() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot write the decoded upload");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// A value's own text when it is this short; a longer one is shown as its beginning and length.
constexpr std::size_t SHOWN_CHARACTERS = 64;

}  // namespace

// The uploads behind one stand-in: one, or several of one short text (the same content each),
// handed out in turn so that every file of the request gets a file of its own.
struct UploadsOfOneStandIn {
  std::deque<DecodedUpload> items;
  std::size_t handed = 0;
};

struct EncodedUploadBody::State {
  fs::path folder;
  Json document;
  std::map<std::string, UploadsOfOneStandIn> uploads;  // by the stand-in the document holds
  ~State() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

namespace {

// One base64 text arriving in pieces, decoded into its file. Its stand-in in the document is
// what a validation answer shows as the caller's input: the text itself when short, else its
// beginning and length. The uploads are found again by that stand-in, so a long one that another
// value already shows gets a number; an identical short text is the same content and joins it.
class DecodingPieces : public web::StringPieces {
 public:
  DecodingPieces(std::map<std::string, UploadsOfOneStandIn>& uploads, fs::path path, std::uint64_t max_bytes)
      : uploads_(uploads), max_bytes_(max_bytes), file_(path), decoder_([this](std::string_view bytes) {
          // Past the limit the upload is refused anyway: count, but write no more.
          if (upload_.bytes + bytes.size() <= max_bytes_) file_.write(bytes);
          upload_.bytes += bytes.size();
        }) {
    upload_.path = std::move(path);
  }
  void append(std::string_view piece) override {
    for (const char c : piece) {
      const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (starts_character) ++upload_.characters;
      if (upload_.characters <= SHOWN_CHARACTERS) shown_.push_back(c);
    }
    decoder_.feed(piece);
  }
  void end() override { upload_.valid = decoder_.finish(); }
  std::string stand_in() override {
    if (upload_.characters <= SHOWN_CHARACTERS) {
      uploads_[shown_].items.push_back(upload_);
      return shown_;
    }
    const std::string base = shown_ + "... (" + std::to_string(upload_.characters) + " characters";
    std::string key = base + ")";
    for (int k = 2; uploads_.contains(key); ++k) key = base + ", #" + std::to_string(k) + ")";
    uploads_[key].items.push_back(upload_);
    return key;
  }

 private:
  std::map<std::string, UploadsOfOneStandIn>& uploads_;
  DecodedUpload upload_;
  std::string shown_;
  std::uint64_t max_bytes_;
  FileOut file_;
  util::Base64StreamDecoder decoder_;
};

}  // namespace

EncodedUploadBody::EncodedUploadBody(const web::Request& request, std::uint64_t max_file_bytes)
    : state_(std::make_unique<State>()) {
  state_->folder = TEMP_FILE_SERVICE().create_temp_dir();
  State& state = *state_;
  web::StreamedJsonOptions options;
  options.streamed_member = "content_base64";
  options.open = [&state, max_file_bytes](std::size_t n) -> std::unique_ptr<web::StringPieces> {
    return std::make_unique<DecodingPieces>(state.uploads, state.folder / std::to_string(n), max_file_bytes);
  };
  web::BodyReader reader = request.body_reader();
  state.document = web::read_json_streaming(reader, options);
}

EncodedUploadBody::~EncodedUploadBody() = default;

const Json& EncodedUploadBody::document() const { return state_->document; }

DecodedUpload* EncodedUploadBody::upload(const std::string& content_value) {
  const auto it = state_->uploads.find(content_value);
  if (it == state_->uploads.end() || it->second.items.empty()) return nullptr;
  UploadsOfOneStandIn& same = it->second;
  const std::size_t index = std::min(same.handed, same.items.size() - 1);
  if (same.handed < same.items.size()) ++same.handed;
  return &same.items[index];
}

void raise_text_too_long(const Json& location, std::uint64_t max_characters) {
  records::ErrorEntry entry;
  entry.type = "string_too_long";
  entry.loc = location;
  entry.msg = "String should have at most " + std::to_string(max_characters) + " characters";
  entry.input = nullptr;  // not repeated: it is over a hundred megabytes
  entry.ctx = Json{{"max_length", max_characters}};
  web::raise_validation(records::ValidationError({std::move(entry)}), "body");
}

void raise_body_rule(const Json& document, const std::string& message) {
  records::ErrorEntry entry;
  entry.type = "value_error";
  entry.loc = Json::array();
  entry.msg = "Value error, " + message;
  entry.input = document;
  entry.ctx = Json{{"error", message}};
  web::raise_validation(records::ValidationError({std::move(entry)}), "body");
}

}  // namespace qv::core
