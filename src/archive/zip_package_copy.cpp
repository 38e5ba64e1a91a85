/*
 * Writes a new archive from an open package, leaving out some entries and giving others new
 * contents; both sets are keyed by the entry's index in the input. Sources are only queued in the
 * loop, and libzip reads them at zip_close, so the input must stay open until then.
 */
#include "archive/zip_package_copy.hpp"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace qv::archive {

namespace fs = std::filesystem;

void write_package_copy(const ZipPackage& input, const fs::path& output, const std::map<std::uint64_t, std::string>& replaced,
                        const std::set<std::uint64_t>& omitted) {
  int code = 0;
  zip_t* out = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!out) throw ZipError("cannot create the archive " + output.string());
  // Always throws, so the code after a call does not run. The reason is copied before zip_discard
  // frees the handle that owns it.
  auto fail = [&](const std::string& what) {
    const char* reason = zip_strerror(out);
    std::string text = what + ": " + (reason ? reason : "unknown error");
    zip_discard(out);
    std::error_code ec;
    fs::remove(output, ec);
    throw ZipError(text);
  };
  for (const auto& entry : input.entries()) {
    if (omitted.contains(entry.index)) continue;
    zip_source_t* source = nullptr;
    if (auto it = replaced.find(entry.index); it != replaced.end()) {
      // libzip frees the copy with the source.
      void* copy = std::malloc(it->second.size() ? it->second.size() : 1);
      if (!copy) fail("out of memory");
      std::memcpy(copy, it->second.data(), it->second.size());
      source = zip_source_buffer(out, copy, it->second.size(), 1);
      if (!source) std::free(copy);
    } else {
      // The whole entry from offset 0: libzip hands over the compressed data as it is.
      source = zip_source_zip(out, input.handle(), entry.index, 0, 0, -1);
    }
    if (!source) fail("cannot read " + entry.name);
    zip_int64_t index = zip_file_add(out, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A failed add leaves the source with the caller, so it is freed here.
      zip_source_free(source);
      fail("cannot add " + entry.name);
    }
    // Omissions shift positions: without entry 0, input entry 1 becomes output entry 0. Output
    // calls therefore use i, input calls entry.index.
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(out, i, entry.compression_method, 0);
    zip_file_set_mtime(out, i, entry.mtime, 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(input.handle(), entry.index, 0, &system, &attributes) == 0) {
      zip_file_set_external_attributes(out, i, 0, system, attributes);
    }
  }
  // A failed zip_close leaves the archive open, so fail can still read the reason and discard it.
  if (zip_close(out) != 0) fail("cannot write " + output.string());
}

}  // namespace qv::archive
