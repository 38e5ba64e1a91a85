#include "core/temp_files/encoded_upload_body.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// One base64 text arriving in pieces, decoded into its file.
class DecodingPieces : public web::StringPieces {
 public:
  DecodingPieces(DecodedUpload& upload, std::uint64_t max_bytes)
      : upload_(upload), max_bytes_(max_bytes), file_(upload.path), decoder_([this](std::string_view bytes) {
          // Past the limit the upload is refused anyway: count, but write no more.
          if (upload_.bytes + bytes.size() <= max_bytes_) file_.write(bytes);
          upload_.bytes += bytes.size();
        }) {}
  void append(std::string_view piece) override {
    for (const char c : piece)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++upload_.characters;
    decoder_.feed(piece);
  }
  void end() override { upload_.valid = decoder_.finish(); }

 private:
  DecodedUpload& upload_;
  std::uint64_t max_bytes_;
  FileOut file_;
  util::Base64StreamDecoder decoder_;
};

}  // namespace

struct EncodedUploadBody::State {
  fs::path folder;
  Json document;
  std::map<std::string, DecodedUpload> uploads;  // by stand-in
  ~State() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

EncodedUploadBody::EncodedUploadBody(const web::Request& request, std::uint64_t max_file_bytes)
    : state_(std::make_unique<State>()) {
  state_->folder = TEMP_FILE_SERVICE().create_temp_dir();
  State& state = *state_;
  web::StreamedJsonOptions options;
  options.streamed_member = "content_base64";
  options.open = [&state, max_file_bytes](std::size_t n) -> std::unique_ptr<web::StringPieces> {
    DecodedUpload& upload = state.uploads[web::streamed_placeholder(n)];
    upload.path = state.folder / std::to_string(n);
    return std::make_unique<DecodingPieces>(upload, max_file_bytes);
  };
  web::BodyReader reader = request.body_reader();
  state.document = web::read_json_streaming(reader, options);
}

EncodedUploadBody::~EncodedUploadBody() = default;

const Json& EncodedUploadBody::document() const { return state_->document; }

DecodedUpload* EncodedUploadBody::upload(const std::string& content_value) {
  const auto it = state_->uploads.find(content_value);
  return it == state_->uploads.end() ? nullptr : &it->second;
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
