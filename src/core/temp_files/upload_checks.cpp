/*
 * Checks a form field's uploads and throws a 400 HttpError at the first file that fails, returning
 * silently when nothing is wrong. An empty list is settled first, then size is tested before type,
 * so a file failing both is reported as too large. The type test compares the declared content
 * type first and falls back to the file name's extension.
 */
#include "core/temp_files/upload_checks.hpp"

#include <filesystem>
#include <system_error>

#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::core {

namespace {

// The bytes that actually arrived: the file on disk when it is there (a declared size is never
// trusted, and an unknown one is never taken as 0).
std::uint64_t received_size(const web::UploadedFile& file) {
  std::error_code ec;
  if (!file.path.empty()) {
    auto size = std::filesystem::file_size(file.path, ec);
    if (!ec) return size;
  }
  return file.size;
}

// Gives the last dot and what follows it, lower-cased: "Report.PDF" gives ".pdf", "a.tar.gz" gives
// ".gz", and a name without a dot gives an empty result.
std::string extension_of(std::string_view filename) {
  std::string_view name = filename;
  // Folders are cut off first, or the dot in "v1.2/readme" would give ".2/readme" as the
  // extension.
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return util::utf8::ascii_lower(name.substr(dot));
}

bool is_accepted(const web::UploadedFile& file, const std::vector<std::string>& accepted) {
  const std::string type = util::utf8::ascii_lower(util::utf8::strip(file.content_type));
  for (const auto& entry : accepted)
    if (!entry.starts_with('.') && util::utf8::ascii_lower(entry) == type) return true;
  const std::string ext = extension_of(file.filename);
  if (ext.empty()) return false;
  for (const auto& entry : accepted)
    if (entry.starts_with('.') && util::utf8::ascii_lower(entry) == ext) return true;
  return false;
}

}  // namespace

std::string format_accepted_types(const std::vector<std::string>& accepted_types) {
  std::string out = "[";
  for (size_t i = 0; i < accepted_types.size(); ++i) {
    if (i) out += ", ";
    out += "'" + accepted_types[i] + "'";
  }
  return out + "]";
}

void validate_files(const std::vector<const web::UploadedFile*>& files, bool nullable, bool multiple,
                    long long max_size_mb, const std::vector<std::string>& accepted_types) {
  if (files.empty()) {
    if (!nullable) throw web::HttpError(400, "File must be provided.");
    return;
  }
  // A max_size_mb of 5 gives 5242880 bytes; the comparison below is strict, so a file of exactly
  // that size passes.
  const std::uint64_t limit = static_cast<std::uint64_t>(max_size_mb) * 1024ull * 1024ull;
  const size_t count = multiple ? files.size() : 1;
  for (size_t i = 0; i < count; ++i) {
    const auto& file = *files[i];
    if (received_size(file) > limit)
      throw web::HttpError(400, "File '" + file.filename + "' exceeded max upload size of " +
                                    std::to_string(max_size_mb) + " MB");
    if (!is_accepted(file, accepted_types))
      throw web::HttpError(400, "File '" + file.filename + "' not accepted. Accepted types: " +
                                    format_accepted_types(accepted_types));
  }
}

}  // namespace qv::core
