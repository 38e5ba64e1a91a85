/*
 * Turns form bodies into a FormData: urlencoded ones in one call, multipart ones through a state
 * machine that takes chunks cut at any byte. feed appends a chunk to a buffer, runs step until it
 * needs more input, then drops what was consumed. Each part passes through AfterDelimiter, Headers
 * and Body, where begin_part, part_data and end_part fill the form and write file bytes to a
 * temporary file. The closing "--" leads to Epilogue, the one state in which finish hands the form
 * over. From then on the FormData owns the temporary files and deletes them.
 */
#include "web/multipart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include "web/http_error.hpp"
#include "util/utf8.hpp"

namespace qv::web {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- FormData

FormData& FormData::operator=(FormData&& other) noexcept {
  // Without this check a self-assignment would delete the very files the object is to keep.
  if (this != &other) {
    // Comes before the vector is overwritten, since the old paths are lost after that and their
    // files would stay on disk.
    remove_temp_files();
    fields = std::move(other.fields);
    files = std::move(other.files);
  }
  return *this;
}

FormData::~FormData() { remove_temp_files(); }

void FormData::remove_temp_files() noexcept {
  for (auto& f : files) {
    if (f.keep || f.path.empty()) continue;
    std::error_code ec;
    fs::remove(f.path, ec);  // a file the handler moved away is simply gone already
  }
  // Makes a second call, such as the destructor's after an explicit one, a no-op. Records with
  // keep set are dropped too, though their files stay.
  files.clear();
}

// Gives the first match in body order. The view points into fields and ends with that entry.
std::optional<std::string_view> FormData::field(std::string_view name) const noexcept {
  for (const auto& [k, v] : fields)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

std::vector<std::string_view> FormData::fields_named(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : fields)
    if (k == name) out.emplace_back(v);
  return out;
}

// The pointer refers to an element of files, so adding or removing entries invalidates it.
const UploadedFile* FormData::file(std::string_view name) const noexcept {
  for (const auto& f : files)
    if (f.field_name == name) return &f;
  return nullptr;
}

std::vector<const UploadedFile*> FormData::files_named(std::string_view name) const {
  std::vector<const UploadedFile*> out;
  for (const auto& f : files)
    if (f.field_name == name) out.push_back(&f);
  return out;
}

// ---------------------------------------------------------------- header parameters

namespace {

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "type/sub; a=1; b=\"x y\"" -> ("type/sub", [(a,1),(b,"x y")]); parameter names lower-cased.
struct ParsedHeaderValue {
  std::string value;
  std::vector<std::pair<std::string, std::string>> params;
  // Names must be asked for in lower case, as they are stored; of repeated parameters the first
  // counts.
  const std::string* param(std::string_view name) const {
    for (const auto& [k, v] : params)
      if (k == name) return &v;
    return nullptr;
  }
};

// Scans once with a single index and refuses nothing: a name without "=" gets an empty value, and
// a quoted value with no closing quote runs to the end of the text.
ParsedHeaderValue parse_header_value(std::string_view text) {
  ParsedHeaderValue out;
  std::size_t i = 0;
  std::size_t semi = text.find(';');
  // Without a semicolon semi is npos, and substr then takes the whole text.
  out.value = util::utf8::ascii_lower(trim(text.substr(0, semi)));
  i = semi == std::string_view::npos ? text.size() : semi + 1;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ';')) ++i;
    std::size_t name_start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ';') ++i;
    std::string name = util::utf8::ascii_lower(trim(text.substr(name_start, i - name_start)));
    std::string value;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < text.size() && text[i] == '"') {
        ++i;
        while (i < text.size() && text[i] != '"') {
          // A backslash escapes the next character, except before a path separator that some
          // clients send unescaped in Windows file names.
          if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            // Steps over the backslash so that the character behind it is taken literally: a\"b
            // gives a"b, while C:\tmp keeps its backslash.
            ++i;
          }
          value.push_back(text[i]);
          ++i;
        }
        if (i < text.size()) ++i;  // closing quote
        while (i < text.size() && text[i] != ';') ++i;
      } else {
        std::size_t v_start = i;
        while (i < text.size() && text[i] != ';') ++i;
        value = std::string(trim(text.substr(v_start, i - v_start)));
      }
    }
    if (!name.empty()) out.params.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// RFC 5987 value "UTF-8''%E2%82%AC.txt" -> the decoded text; nullopt when not of that form.
std::optional<std::string> decode_ext_value(std::string_view v) {
  // The two quotes separate charset, language and value; the language is ignored. An unsupported
  // charset gives nullopt, and begin_part then falls back to the plain filename.
  std::size_t q = v.find('\'');
  if (q == std::string_view::npos) return std::nullopt;
  std::size_t q2 = v.find('\'', q + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  std::string charset = util::utf8::ascii_lower(v.substr(0, q));
  if (charset != "utf-8" && charset != "us-ascii" && charset != "iso-8859-1") return std::nullopt;
  std::string raw = percent_decode(v.substr(q2 + 1));
  if (charset != "iso-8859-1") return raw;
  std::string utf8;
  // A Latin-1 byte equals its code point, so bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives
  // 0xC3 0xA9.
  for (unsigned char c : raw) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  ParsedHeaderValue v = parse_header_value(content_type);
  if (v.value != "multipart/form-data") return std::nullopt;
  const std::string* b = v.param("boundary");
  if (!b || b->empty() || b->size() > 200) return std::nullopt;
  // The quoted form of a parameter lets these characters through, so they are refused here.
  for (char c : *b)
    if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
  return *b;
}

// Looks at the type alone; multipart_boundary can still return nullopt for the same header.
bool is_multipart_form(std::string_view content_type) noexcept {
  std::string_view t = trim(content_type.substr(0, content_type.find(';')));
  return iequals(t, "multipart/form-data");
}

bool is_urlencoded_form(std::string_view content_type) noexcept {
  std::string_view t = trim(content_type.substr(0, content_type.find(';')));
  return iequals(t, "application/x-www-form-urlencoded");
}

FormData parse_urlencoded_form(std::string_view body) {
  FormData form;
  form.fields = parse_query(body);
  return form;
}

// ---------------------------------------------------------------- streaming parser

struct MultipartParser::Impl {
  enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue };

  std::string delimiter;  // "\r\n--" + boundary
  // Holds iterators into delimiter, so delimiter must be declared before it and must not change or
  // move while the parser lives.
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher;
  MultipartLimits limits;
  fs::path temp_dir;

  State state = State::Preamble;
  std::string buf;
  std::uint64_t total = 0;
  std::size_t parts = 0;
  FormData form;

  // The part being read.
  bool in_file = false;
  int fd = -1;
  std::string field_name;
  std::string field_value;

  Impl(std::string boundary, MultipartLimits l, fs::path dir)
      : delimiter("\r\n--" + boundary),
        searcher(delimiter.cbegin(), delimiter.cend()),
        limits(l),
        temp_dir(std::move(dir)) {
    // The first delimiter has no line break before it; a virtual one lets one search find all.
    buf = "\r\n";
  }

  // Finds fd open when feed threw or the body stopped inside a file part. form is destroyed after
  // this and removes the temporary files.
  ~Impl() { close_file(); }

  void close_file() noexcept {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  [[noreturn]] static void malformed(const char* why) {
    throw HttpError(400, std::string("Malformed multipart body: ") + why);
  }
  [[noreturn]] static void too_large(const char* what) { throw HttpError(413, std::string(what)); }

  std::size_t find_delimiter(std::size_t from) const {
    auto it = std::search(buf.cbegin() + static_cast<std::ptrdiff_t>(from), buf.cend(), searcher);
    return it == buf.cend() ? std::string::npos : static_cast<std::size_t>(it - buf.cbegin());
  }

  void feed(std::string_view chunk) {
    total += chunk.size();
    // Checked before the append, so an oversized chunk is never buffered.
    if (total > limits.max_total_size) too_large("Request body too large");
    buf.append(chunk.data(), chunk.size());
    std::size_t pos = 0;
    bool progress = true;
    while (progress) progress = step(pos);
    // Done once per chunk, since each erase shifts the remaining bytes. A throw from step skips it
    // and leaves consumed bytes in buf, so a parser whose feed threw must not be fed again.
    buf.erase(0, pos);
  }

  // Advances over buf from pos; returns false when more input is needed.
  bool step(std::size_t& pos) {
    switch (state) {
      case State::Preamble: {
        std::size_t at = find_delimiter(pos);
        if (at == std::string::npos) {
          // Keep only what could still be the start of the delimiter.
          if (buf.size() - pos >= delimiter.size()) pos = buf.size() - (delimiter.size() - 1);
          return false;
        }
        pos = at + delimiter.size();
        state = State::AfterDelimiter;
        return true;
      }
      case State::AfterDelimiter: {
        // Two bytes are needed to tell the closing "--" from the line break before another part.
        if (buf.size() - pos < 2) return false;
        if (buf.compare(pos, 2, "--") == 0) {
          pos = buf.size();
          state = State::Epilogue;
          return false;
        }
        // Transport padding (blanks) may stand before the line break.
        std::size_t i = pos;
        while (i < buf.size() && (buf[i] == ' ' || buf[i] == '\t')) ++i;
        // Tested before asking for more input, so an endless run of blanks fails instead of
        // growing the buffer.
        if (i - pos > 64) malformed("bad delimiter line");
        if (buf.size() - i < 2) return false;
        if (buf[i] != '\r' || buf[i + 1] != '\n') malformed("bad delimiter line");
        pos = i + 2;
        state = State::Headers;
        return true;
      }
      case State::Headers: {
        // An empty header block ends right away with "\r\n".
        std::size_t end;
        std::size_t skip;
        // Handled apart because a search for "\r\n\r\n" would run on into the body. begin_part
        // then refuses the empty block, as it has no Content-Disposition.
        if (buf.size() - pos >= 2 && buf.compare(pos, 2, "\r\n") == 0) {
          end = pos;
          skip = 2;
        } else {
          end = buf.find("\r\n\r\n", pos);
          skip = 4;
          if (end == std::string::npos) {
            // Limits a header block whose end has not arrived; the check below covers one that
            // came complete.
            if (buf.size() - pos > limits.max_part_header_size) too_large("Part headers too large");
            return false;
          }
        }
        if (end - pos > limits.max_part_header_size) too_large("Part headers too large");
        begin_part(std::string_view(buf).substr(pos, end - pos));
        pos = end + skip;
        state = State::Body;
        return true;
      }
      case State::Body: {
        std::size_t at = find_delimiter(pos);
        if (at == std::string::npos) {
          // With boundary "ab" the delimiter has 6 bytes. Of 20 unread bytes without a match, 15
          // go to the part and 5 stay, as they may begin a delimiter that the next chunk
          // completes.
          std::size_t keep = delimiter.size() - 1;
          if (buf.size() - pos > keep) {
            std::size_t safe = buf.size() - keep;
            part_data(std::string_view(buf).substr(pos, safe - pos));
            pos = safe;
          }
          return false;
        }
        // For an empty value at equals pos: part_data ignores the empty view, and end_part still
        // records the part.
        part_data(std::string_view(buf).substr(pos, at - pos));
        end_part();
        pos = at + delimiter.size();
        state = State::AfterDelimiter;
        return true;
      }
      case State::Epilogue:
        pos = buf.size();
        return false;
    }
    return false;
  }

  // The presence of a filename parameter, even an empty one, makes the part a file. The block is a
  // view into buf, so whatever outlives this step is copied.
  void begin_part(std::string_view block) {
    if (++parts > limits.max_parts) too_large("Too many parts");
    Headers headers;
    std::size_t i = 0;
    while (i < block.size()) {
      std::size_t eol = block.find("\r\n", i);
      if (eol == std::string_view::npos) eol = block.size();
      std::string_view line = block.substr(i, eol - i);
      // The last line has no line break, so i ends up two past the block, which ends the loop.
      i = eol + 2;
      if (line.empty()) continue;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) malformed("bad part header");
      headers.add(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    auto disposition = headers.get("content-disposition");
    if (!disposition) malformed("part without Content-Disposition");
    ParsedHeaderValue cd = parse_header_value(*disposition);
    if (cd.value != "form-data") malformed("part is not form-data");
    const std::string* name = cd.param("name");
    if (!name) malformed("part without a name");
    field_name = *name;
    const std::string* filename = cd.param("filename");
    const std::string* filename_ext = cd.param("filename*");
    if (!filename && !filename_ext) {
      in_file = false;
      field_value.clear();
      return;
    }
    UploadedFile file;
    file.field_name = field_name;
    // The extended form wins over filename; if it cannot be decoded and there is no plain one, the
    // name stays empty.
    if (filename_ext) {
      if (auto decoded = decode_ext_value(*filename_ext)) file.filename = *decoded;
      else if (filename) file.filename = *filename;
    } else {
      file.filename = *filename;
    }
    if (auto ct = headers.get("content-type")) file.content_type = std::string(*ct);
    file.headers = std::move(headers);
    // Sets fd and file.path, so it must run before the record moves into the form, where part_data
    // finds it as the last entry.
    open_temp_file(file);
    form.files.push_back(std::move(file));
    in_file = true;
  }

  void open_temp_file(UploadedFile& file) {
    std::error_code ec;
    // An error is not reported here; if the directory is missing, mkostemp fails and that error is
    // thrown.
    fs::create_directories(temp_dir, ec);
    // mkostemp replaces the X characters in place, so it needs a writable buffer, which afterwards
    // holds the real path.
    std::string tmpl = (temp_dir / "upload-XXXXXX").string();
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
      throw std::system_error(errno, std::generic_category(),
                              "cannot create a temporary file for an upload");
    }
    file.path = tmpl;
  }

  void part_data(std::string_view data) {
    if (data.empty()) return;
    if (!in_file) {
      if (field_value.size() + data.size() > limits.max_field_size) too_large("Form field too large");
      field_value.append(data.data(), data.size());
      return;
    }
    UploadedFile& file = form.files.back();
    // Checked before writing, so the file on disk never exceeds the limit.
    if (file.size + data.size() > limits.max_file_size) too_large("File too large");
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      // write may take fewer bytes than offered or be interrupted by a signal; the loop goes on
      // from where it stopped.
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot write an upload");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    file.size += data.size();
  }

  void end_part() {
    if (in_file) {
      close_file();
    } else {
      // A file's record has been in the form since begin_part, whereas a text field joins it here,
      // once its value is complete.
      form.fields.emplace_back(std::move(field_name), std::move(field_value));
      field_value.clear();
    }
    field_name.clear();
    in_file = false;
  }
};

MultipartParser::MultipartParser(std::string boundary, MultipartLimits limits, fs::path temp_dir)
    : impl_(std::make_unique<Impl>(std::move(boundary), limits, std::move(temp_dir))) {}

MultipartParser::~MultipartParser() = default;

void MultipartParser::feed(std::string_view chunk) { impl_->feed(chunk); }

FormData MultipartParser::finish() {
  // A body that ends before the closing delimiter, an empty one included, stops in another state.
  // The form is moved out below, so finish is to be called once.
  if (impl_->state != Impl::State::Epilogue) Impl::malformed("unexpected end of body");
  return std::move(impl_->form);
}

FormData parse_multipart(std::string_view body, std::string_view boundary,
                         const MultipartLimits& limits, const fs::path& temp_dir) {
  // If feed throws, the parser's destruction also removes the temporary files written so far.
  MultipartParser parser(std::string(boundary), limits, temp_dir);
  parser.feed(body);
  return parser.finish();
}

}  // namespace qv::web
