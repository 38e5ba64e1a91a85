#pragma once
// Form bodies: the streaming multipart/form-data parser and the parsed form.
//
// The parser is fed the body chunk by chunk as it arrives from the socket. File parts (parts
// with a filename parameter) go straight to temporary files and are never held whole in memory;
// text fields are kept up to a size limit. Size limits answer 413, malformed bodies 400, both
// as HttpError with a text detail. Temporary files belong to the FormData: they are removed
// when it is destroyed (at the end of the request) unless the handler moved the file away or
// set `keep`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/headers.hpp"
#include "web/url_decode.hpp"

namespace qv::web {

struct MultipartLimits {
  std::uint64_t max_total_size = 1ull << 20;       // the whole body
  std::size_t max_parts = 1000;
  std::size_t max_field_size = 1u << 20;           // one text field
  std::uint64_t max_file_size = UINT64_MAX;        // one file (the total limit still applies)
  std::size_t max_part_header_size = 16u << 10;    // the header block of one part
};

struct UploadedFile {
  std::string field_name;
  std::string filename;      // as the client sent it (may hold a path or be empty)
  std::string content_type;  // as sent; "" when the part had none
  std::filesystem::path path;  // the temporary file holding the bytes
  std::uint64_t size = 0;      // bytes actually received
  Headers headers;             // the part's own header fields
  bool keep = false;           // true: leave the temporary file in place after the request
};

class FormData {
 public:
  FormData() = default;
  FormData(FormData&&) noexcept = default;
  FormData& operator=(FormData&& other) noexcept;
  FormData(const FormData&) = delete;
  FormData& operator=(const FormData&) = delete;
  ~FormData();

  QueryParams fields;               // text fields in body order, repeated names allowed
  std::vector<UploadedFile> files;  // file parts in body order

  std::optional<std::string_view> field(std::string_view name) const noexcept;
  std::vector<std::string_view> fields_named(std::string_view name) const;
  const UploadedFile* file(std::string_view name) const noexcept;
  std::vector<const UploadedFile*> files_named(std::string_view name) const;

  // Removes the temporary files that were neither kept nor moved away.
  void remove_temp_files() noexcept;
};

// The boundary parameter of a multipart/form-data content type; nullopt for any other type or
// a missing/invalid boundary.
std::optional<std::string> multipart_boundary(std::string_view content_type);
bool is_multipart_form(std::string_view content_type) noexcept;
bool is_urlencoded_form(std::string_view content_type) noexcept;

// application/x-www-form-urlencoded body -> fields.
FormData parse_urlencoded_form(std::string_view body);

class MultipartParser {
 public:
  MultipartParser(std::string boundary, MultipartLimits limits, std::filesystem::path temp_dir);
  ~MultipartParser();
  MultipartParser(const MultipartParser&) = delete;
  MultipartParser& operator=(const MultipartParser&) = delete;

  // Consumes the next chunk of the body. Throws HttpError (400 malformed, 413 too large).
  void feed(std::string_view chunk);
  // The body has ended: returns the form, or throws HttpError 400 when the body was cut short.
  FormData finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses a complete body held in memory (tests, small bodies).
FormData parse_multipart(std::string_view body, std::string_view boundary,
                         const MultipartLimits& limits, const std::filesystem::path& temp_dir);

}  // namespace qv::web
