#pragma once
// Shared pieces of the image service tests: settings set for one test and put back after it,
// a scratch images folder, and byte strings that begin like real images.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/settings.hpp"
#include "util/crypto.hpp"
#include "web/http_error.hpp"
#include "util/concat.hpp"

namespace qv::assets::test {

class ScopedSettings {
 public:
  ScopedSettings() = default;
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  ~ScopedSettings() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) core::settings::set(it->first, *it->second);
      else core::settings::unset(it->first);
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, core::settings::get(name));
    if (value) core::settings::set(name, *value);
    else core::settings::unset(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A folder of its own, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("qv-images-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Names of the entries, hidden ones included.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string png_bytes() { return util::concat(std::string_view("\x89PNG\r\n\x1a\n", 8), "rest of a picture"); }
// A whole 2x2 PNG that decodes.
inline std::string decodable_png_bytes() {
  return std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00"
      "\x00\xfd\xd4\x9a\x73\x00\x00\x00\x16\x49\x44\x41\x54\x78\x9c\x63\x3c\x21\x27\xc7\xc0\xc0\xc0\xc4\xc0\xc0\xc0\xc0"
      "\xc0\x00\x00\x0d\x04\x01\x08\x7d\x71\xca\x66\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      79);
}
inline std::string webp_bytes() { return util::concat(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16), "pixels"); }
inline std::string jpeg_bytes() { return std::string("\xFF\xD8\xFF\xE0", 4) + "jfif body"; }
inline std::string b64(const std::string& bytes) { return util::crypto::base64_encode(bytes); }

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The HttpError a call throws; none when it throws nothing.
template <class Fn>
std::optional<web::HttpError> http_error_of(Fn&& fn) {
  try {
    fn();
  } catch (const web::HttpError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace qv::assets::test
