#pragma once
// The one way the server reads a ZIP package (PPTX, DOCX, XLSX, ODF, ...): entries in archive
// order and their bytes, unpacked in bounded chunks and held to ZipLimits.
//
// Opening checks the central directory before anything is unpacked: the declared sizes must keep
// to the per-entry, per-package and compression-ratio limits. Reading then trusts nothing the
// directory says: an entry that unpacks to more than it declared, or reads of one package that
// add up to more than the package limit, stop at the first chunk past the bound. An entry is
// only ever written to disk under a folder, and only when its name stays inside it.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_errors.hpp"
#include "archive/zip_limits.hpp"

struct zip;

namespace qv::archive {

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;             // unpacked size, as the central directory declares it
  std::uint64_t compressed_size = 0;  // as declared
  std::int32_t compression_method = 0;
  std::time_t mtime = 0;
};

class ZipPackage {
 public:
  // Throws ZipError when the file is no readable ZIP archive, PackageRefused when a declared
  // size breaks `limits`.
  ZipPackage(const std::filesystem::path& path, const ZipLimits& limits);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
  const ZipEntry* find(std::string_view name) const noexcept;
  const ZipLimits& limits() const noexcept { return limits_; }

  // Hands the entry's bytes to `sink` in chunks of at most 64 KiB, in order. Throws
  // ZipEntryCorrupted when the data cannot be read back (checked to the end, checksum included),
  // PackageRefused when it breaks the limits; what the sink throws passes through.
  void stream(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const;
  // The bytes of an entry, failing as stream() does.
  std::string read(const ZipEntry& entry) const;
  // The bytes of a named entry; none when it is missing or corrupted. A refusal still throws.
  std::optional<std::string> read_if_present(std::string_view name) const;
  // Unpacks the entry to its end and keeps nothing: tests that it reads back.
  void verify(const ZipEntry& entry) const;
  // Writes the entry's bytes to `folder` / its name (folders created, the file replaced) and
  // returns that path. Throws EntryNameOutside, before writing anything, when the name would
  // leave the folder (entry_name_stays_inside); fails as stream() does, and with
  // std::filesystem::filesystem_error when the file cannot be written. A failed extraction
  // removes the partial file.
  std::filesystem::path extract_under(const ZipEntry& entry, const std::filesystem::path& folder) const;

  // For writing a copy of the package (zip_package_copy.hpp).
  zip* handle() const noexcept { return archive_; }

 private:
  zip* archive_ = nullptr;
  ZipLimits limits_;
  std::vector<ZipEntry> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
  // Bytes unpacked by every read of this package so far.
  mutable std::uint64_t unpacked_bytes_ = 0;
};

}  // namespace qv::archive
