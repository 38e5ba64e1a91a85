/*
 * Writes in-memory entries to a ZIP file through libzip, replacing an existing file, and throws
 * when the archive cannot be opened or finished.
 */
#pragma once
// Small ZIP packages written entry by entry, for tests of the readers.
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::test {

struct PackageEntry {
  std::string name;
  std::string bytes;
  bool stored = false;  // kept uncompressed
};

inline void write_package(const std::filesystem::path& path, const std::vector<PackageEntry>& entries) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw std::runtime_error("cannot create " + path.string());
  for (const auto& e : entries) {
    // libzip reads the buffer only in zip_close, so it gets a heap copy, which the last argument 1
    // lets it free. The extra byte keeps the size above zero for an empty entry.
    void* copy = std::malloc(e.bytes.size() + 1);
    std::memcpy(copy, e.bytes.data(), e.bytes.size());
    zip_source_t* src = zip_source_buffer(z, copy, e.bytes.size(), 1);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qv::test
