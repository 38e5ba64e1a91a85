#include "web/static_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::web {

namespace fs = std::filesystem;

bool has_encoded_separator(std::string_view raw) noexcept {
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    char a = raw[i + 1];
    char b = raw[i + 2];
    if ((a == '2' && (b == 'f' || b == 'F')) || (a == '5' && (b == 'c' || b == 'C'))) return true;
  }
  return false;
}

namespace {

std::optional<std::string> real_path(const std::string& p) {
  std::unique_ptr<char, decltype(&::free)> r(::realpath(p.c_str(), nullptr), &::free);
  if (!r) return std::nullopt;
  return std::string(r.get());
}

bool inside(std::string_view real, std::string_view root) noexcept {
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return false;
  if (real.size() == root.size()) return true;
  return root == "/" || real[root.size()] == '/';
}

}  // namespace

namespace {

// The confinement rule below a root whose real path is already known.
std::optional<fs::path> resolve_below_real_root(const std::string& real_root, std::string_view rel,
                                                bool require_regular_file) {
  if (rel.find('\0') != std::string_view::npos || rel.find('\\') != std::string_view::npos)
    return std::nullopt;
  // Any ".." segment is refused outright, even one that would stay inside after normalising.
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  std::string candidate = real_root;
  if (!rel.empty()) {
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(rel);
  }
  auto real = real_path(candidate);
  if (!real || !inside(*real, real_root)) return std::nullopt;
  if (require_regular_file) {
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  }
  return fs::path(*real);
}

}  // namespace

std::optional<fs::path> resolve_confined_path(const fs::path& root, std::string_view rel,
                                              bool require_regular_file) {
  auto real_root = real_path(root.string());
  if (!real_root) return std::nullopt;
  return resolve_below_real_root(*real_root, rel, require_regular_file);
}

StaticMount::StaticMount(std::string prefix, fs::path directory, std::string name)
    : prefix_(std::move(prefix)), directory_(std::move(directory)), name_(std::move(name)) {
  while (prefix_.size() > 1 && prefix_.back() == '/') prefix_.pop_back();
  if (auto r = real_path(directory_.string())) real_root_ = *r;
}

bool StaticMount::matches(std::string_view path) const noexcept {
  return path.size() > prefix_.size() && path.compare(0, prefix_.size(), prefix_) == 0 &&
         path[prefix_.size()] == '/';
}

Response StaticMount::serve(const Request& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    throw HttpError(405, "Method Not Allowed", {{"allow", "GET, HEAD"}});
  }
  if (has_encoded_separator(request.raw_path)) throw http_error(404);
  std::string_view rel = std::string_view(request.path).substr(prefix_.size() + 1);
  // The root's real path was taken at assembly; a folder created later is resolved each time.
  auto file = real_root_.empty() ? resolve_confined_path(directory_, rel, /*require_regular_file=*/true)
                                 : resolve_below_real_root(real_root_.string(), rel, /*require_regular_file=*/true);
  if (!file) throw http_error(404);
  Response r = Response::send_file(*file);
  if (auto inm = request.header("if-none-match")) {
    auto etag = r.header("etag");
    if (etag) {
      std::string_view list = *inm;
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view tag = list.substr(start, end - start);
        while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
        while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
        if (tag.rfind("W/", 0) == 0) tag.remove_prefix(2);
        if (tag == *etag || tag == "*") {
          Response nm(304);
          for (const auto& [k, v] : r.headers.fields())
            if (k != "content-type") nm.headers.add(k, v);
          return nm;
        }
        start = end + 1;
      }
    }
  }
  return r;
}

}  // namespace qv::web
