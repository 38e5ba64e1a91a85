/*
 * Produces the bytes to forward from whichever form the request holds its body in: a parsed form,
 * a spooled body or a string. A rebuilt form brings its own content type with a new boundary;
 * other bodies go out unchanged with the content type unset.
 */
#include "ai/cloud_proxy/forwarded_body.hpp"

#include <fstream>

#include "core/ids/uuid_text.hpp"
#include "web/request.hpp"

namespace qv::ai::cloud_proxy {

namespace {

// Quotes and line breaks cannot be written inside a quoted parameter; they are escaped the
// way browsers write them.
std::string quoted_parameter(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// The limit covers everything already in `out`, not this file alone, and is checked before each
// append. A file that cannot be opened gives false too, so the caller ends with no body in both
// cases.
bool append_file(std::string& out, const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and ends the loop; gcount tells how much of the buffer
    // is real data.
    const auto n = static_cast<std::size_t>(in.gcount());
    if (out.size() + n > limit) return false;
    out.append(buffer, n);
  }
  return true;
}

std::optional<ForwardedBody> multipart_body(web::Request& request, std::size_t limit) {
  const std::string boundary = "----quorvalen-cloud-" + core::new_uuid();
  ForwardedBody body;
  body.content_type = "multipart/form-data; boundary=" + boundary;
  std::string& out = body.content;
  for (const auto& [name, value] : request.form().fields) {
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted_parameter(name) + "\"\r\n\r\n";
    out += value + "\r\n";
    if (out.size() > limit) return std::nullopt;
  }
  for (const auto& file : request.form().files) {
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted_parameter(file.field_name) +
           "\"; filename=\"" + quoted_parameter(file.filename) + "\"\r\n";
    out += "Content-Type: " + (file.content_type.empty() ? std::string("application/octet-stream") : file.content_type) +
           "\r\n\r\n";
    if (!append_file(out, file.path, limit)) return std::nullopt;
    out += "\r\n";
  }
  out += "--" + boundary + "--\r\n";
  // Checked once more for the last line break and the closing boundary, which the checks inside
  // the loops do not cover.
  if (out.size() > limit) return std::nullopt;
  return body;
}

}  // namespace

std::optional<ForwardedBody> forwarded_body(web::Request& request, std::size_t limit) {
  if (request.has_form() && !request.form().files.empty()) return multipart_body(request, limit);
  // Fields without files are rebuilt only if no raw body was kept; otherwise the raw bytes are
  // used below.
  if (request.has_form() && request.body.empty() && !request.form().fields.empty()) return multipart_body(request, limit);
  // Comes before read_all, so a spooled body over the limit is not loaded into memory.
  if (request.body_size() > limit) return std::nullopt;
  if (const auto* spooled = request.spooled_body()) return ForwardedBody{spooled->read_all(), std::nullopt};
  return ForwardedBody{request.body, std::nullopt};
}

}  // namespace qv::ai::cloud_proxy
