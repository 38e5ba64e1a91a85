/*
 * Keeps the extension table as a series of immutable copies behind one atomic pointer. Lookups
 * load that pointer and search the table without locking, apart from a first call that has to
 * build the defaults under the write mutex. A change copies the current table, applies its entries
 * and publishes the copy. The vector beside the pointer owns the published tables, so a reader may
 * go on using one that has been replaced.
 */
#include "web/mime_types.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include "util/utf8.hpp"

namespace qv::web {

namespace {

using Table = std::unordered_map<std::string, std::string>;

Table built_in_defaults() {
  return Table{
      {".html", "text/html"}, {".htm", "text/html"}, {".css", "text/css"},
      {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".json", "application/json"},
      {".map", "application/json"}, {".txt", "text/plain"}, {".text", "text/plain"},
      {".md", "text/markdown"}, {".csv", "text/csv"}, {".xml", "text/xml"},
      {".xsl", "application/xml"}, {".ico", "image/vnd.microsoft.icon"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".jpe", "image/jpeg"},
      {".gif", "image/gif"}, {".bmp", "image/bmp"}, {".tif", "image/tiff"},
      {".tiff", "image/tiff"}, {".svg", "image/svg+xml"}, {".webp", "image/webp"},
      {".avif", "image/avif"}, {".heic", "image/heic"}, {".pdf", "application/pdf"},
      {".zip", "application/zip"}, {".gz", "application/gzip"}, {".tar", "application/x-tar"},
      {".wasm", "application/wasm"}, {".bin", "application/octet-stream"},
      {".wav", "audio/x-wav"}, {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"}, {".webm", "video/webm"}, {".mov", "video/quicktime"},
      {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".otf", "font/otf"}, {".eot", "application/vnd.ms-fontobject"},
      {".doc", "application/msword"}, {".ppt", "application/vnd.ms-powerpoint"},
      {".xls", "application/vnd.ms-excel"}, {".rtf", "application/rtf"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".odp", "application/vnd.oasis.opendocument.presentation"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {".yaml", "application/yaml"}, {".yml", "application/yaml"},
  };
}

// Each published table is immutable; a change publishes a new copy. Old copies stay alive for
// readers that may still hold them (changes happen a handful of times at start-up).
std::mutex g_write_mutex;
// Owns the published tables and is only appended to, under g_write_mutex; dropping an entry could
// leave a reader with a dangling pointer.
std::vector<std::unique_ptr<const Table>> g_tables;
std::atomic<const Table*> g_current{nullptr};

// The acquire load pairs with the release stores, so whoever sees the pointer also sees the filled
// table. The second load, under the lock, keeps a caller that had to wait from publishing bare
// defaults over a table already there.
const Table* current() {
  const Table* t = g_current.load(std::memory_order_acquire);
  if (t) return t;
  std::lock_guard lock(g_write_mutex);
  t = g_current.load(std::memory_order_acquire);
  if (!t) {
    g_tables.push_back(std::make_unique<const Table>(built_in_defaults()));
    t = g_tables.back().get();
    g_current.store(t, std::memory_order_release);
  }
  return t;
}

void publish_with(const std::vector<std::pair<std::string, std::string>>& additions) {
  // Has to come before the lock: current() may take the same mutex, which is not recursive.
  current();  // the defaults exist before anything is added to them
  std::lock_guard lock(g_write_mutex);
  // Copied while the lock is held, so that of two concurrent changes the second starts from the
  // first one's result.
  auto next = std::make_unique<Table>(*g_current.load(std::memory_order_acquire));
  // Keys are stored in lower case because guess_type looks them up that way; of duplicates the
  // last wins.
  for (const auto& [ext, type] : additions) (*next)[util::utf8::ascii_lower(ext)] = type;
  g_tables.push_back(std::move(next));
  g_current.store(g_tables.back().get(), std::memory_order_release);
}

}  // namespace

void init_sandbox_safe_mimetypes() {
  publish_with({
      {".avif", "image/avif"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".gif", "image/gif"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  });
}

void add_mime_type(std::string_view extension, std::string_view content_type) {
  std::string ext(extension);
  // Takes "md" as well as ".md"; an empty extension becomes ".", the key guess_type uses for a
  // name ending in a dot.
  if (ext.empty() || ext[0] != '.') ext.insert(ext.begin(), '.');
  publish_with({{ext, std::string(content_type)}});
}

std::optional<std::string> guess_type(std::string_view path) {
  // For "a/b.tar.GZ" the name is "b.tar.GZ" and the key ".gz", which gives "application/gzip".
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot alone (".bashrc") is a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot);
  const Table* table = current();
  // An extension of 32 bytes or more, dot included, skips the lookup and counts as unknown.
  char buf[32];
  if (ext.size() < sizeof buf) {
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = ext[i];
      buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    auto it = table->find(std::string(buf, ext.size()));
    if (it != table->end()) return it->second;
  }
  return std::nullopt;
}

std::string content_type_for_file(std::string_view path) {
  std::string type = guess_type(path).value_or("text/plain");
  // Runs after the fallback, so a name of unknown type gives "text/plain; charset=utf-8".
  if (type.rfind("text/", 0) == 0) type += "; charset=utf-8";
  return type;
}

}  // namespace qv::web
