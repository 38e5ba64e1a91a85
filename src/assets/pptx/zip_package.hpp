#pragma once
// A ZIP package (PPTX, DOCX) read through libzip: its entries in archive order and their bytes,
// and a copy of the package with some entries' bytes replaced and some left out.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace qv::assets {

// The archive cannot be opened or written.
struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// An entry whose data cannot be read back (bad checksum, truncated data).
struct ZipEntryCorrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;
  std::int32_t compression_method = 0;
  std::time_t mtime = 0;
};

class ZipPackage {
 public:
  // Throws ZipError when the file is no readable ZIP archive.
  explicit ZipPackage(const std::filesystem::path& path);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
  const ZipEntry* find(std::string_view name) const noexcept;
  // The bytes of an entry; throws ZipEntryCorrupted when they cannot be read back.
  std::string read(const ZipEntry& entry) const;
  // The bytes of a named entry; none when it is missing or unreadable.
  std::optional<std::string> read_if_present(std::string_view name) const;

  zip* handle() const noexcept { return archive_; }

 private:
  zip* archive_ = nullptr;
  std::vector<ZipEntry> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

// Writes `output` with every entry of `input` in order, each with its name, compression method,
// modification time and external attributes; entries named in `replaced` get those bytes, the
// others their original data. Entries whose index is in `omitted` are left out (the others keep
// their relative order). Throws ZipError on failure (the output is then removed).
void write_package_copy(const ZipPackage& input, const std::filesystem::path& output,
                        const std::map<std::uint64_t, std::string>& replaced,
                        const std::set<std::uint64_t>& omitted = {});

}  // namespace qv::assets
