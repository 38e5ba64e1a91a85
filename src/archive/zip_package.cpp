/*
 * Opens a ZIP archive through libzip, lists its entries and unpacks them under size limits. The
 * constructor checks every listed entry's declared sizes, so an object that exists has passed
 * them. read, verify and extract_under go through stream, which checks the real data against the
 * declared size and adds it to one running total for the package. They differ only in the sink
 * they hand to it.
 */
#include "archive/zip_package.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "archive/zip_entry_names.hpp"

namespace qv::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

std::string archive_error(zip_t* archive) {
  const char* text = archive ? zip_strerror(archive) : nullptr;
  return text ? text : "unknown error";
}

[[noreturn]] void refuse_entry_size(const ZipLimits& limits) {
  throw PackageRefused("an entry unpacks to more than " + std::to_string(limits.max_entry_bytes) + " bytes");
}

[[noreturn]] void refuse_package_size(const ZipLimits& limits) {
  throw PackageRefused("the entries unpack to more than " + std::to_string(limits.max_package_bytes) +
                       " bytes in all");
}

// Multiplies instead of dividing, so a declared compressed size of 0 needs no special case. With a
// ratio of 100, a 200 MiB entry stored in 1 MiB is refused (100 < 200), while one stored in 2 MiB
// is exactly at the limit and passes.
bool compressed_too_far(const ZipEntry& e, const ZipLimits& limits) {
  if (limits.max_compression_ratio == 0 || e.size <= limits.ratio_check_min_bytes) return false;
  // In 128 bits, so a huge declared compressed size cannot wrap the product.
  return static_cast<unsigned __int128>(e.compressed_size) * limits.max_compression_ratio < e.size;
}

// What the central directory says about an entry, checked before a byte of it is unpacked.
void check_declared(const ZipEntry& e, const ZipLimits& limits) {
  if (e.size > limits.max_entry_bytes) refuse_entry_size(limits);
  if (compressed_too_far(e, limits)) {
    throw PackageRefused("an entry is compressed more than " + std::to_string(limits.max_compression_ratio) +
                         " times");
  }
}

// Closes the entry when stream leaves by an exception, where the close result no longer matters.
// On the normal path stream releases the handle and checks that result itself.
struct CloseFile {
  void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};

}  // namespace

ZipPackage::ZipPackage(const fs::path& path, const ZipLimits& limits) : limits_(limits) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string before zip_error_fini, which may free the text.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError("cannot open the archive " + path.string() + ": " + text);
  }
  // From here on a throw must not leak the handle: the destructor does not run for a
  // constructor that fails.
  try {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    entries_.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    std::uint64_t declared_total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      // Entries without readable data or a name are left out, so a position in entries_ can differ
      // from the archive index. That is why each entry keeps its own index for later libzip calls.
      if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
      if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
        throw ZipError("an entry of " + path.string() + " declares no size");
      }
      ZipEntry e;
      e.index = static_cast<std::uint64_t>(i);
      e.name = st.name;
      e.size = st.size;
      e.compressed_size = st.comp_size;
      e.compression_method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_DEFLATE;
      e.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
      check_declared(e, limits_);
      // Each size is at most max_entry_bytes, so the sum cannot wrap before it passes the bound.
      declared_total += e.size;
      if (declared_total > limits_.max_package_bytes) refuse_package_size(limits_);
      // Must come before push_back: the current size is the position the entry is about to take,
      // and the name is moved away afterwards. For a duplicate name emplace keeps the first, so
      // find returns the earliest entry, while entries_ holds both.
      by_name_.emplace(e.name, entries_.size());
      entries_.push_back(std::move(e));
    }
  } catch (...) {
    zip_discard(archive_);
    throw;
  }
}

ZipPackage::~ZipPackage() {
  if (archive_) zip_discard(archive_);
}

// The pointer goes into entries_, which does not change after construction, so it stays valid as
// long as the package.
const ZipEntry* ZipPackage::find(std::string_view name) const noexcept {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

// Chunks reach the sink before the checksum and the final length are known, so a caller must
// discard what it collected when this throws.
void ZipPackage::stream(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const {
  std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(archive_, entry.index, 0));
  if (!file) throw ZipEntryCorrupted(entry.name + ": " + archive_error(archive_));
  auto buffer = std::make_unique<char[]>(CHUNK_BYTES);
  std::uint64_t produced = 0;
  for (;;) {
    // Never more than one byte past the declared size: that byte already shows the directory
    // lied, and nothing beyond it is unpacked.
    const std::uint64_t room = entry.size - produced + 1;
    // For a declared size of 10 the first read asks for 11 bytes. Getting 10 leaves room for 1,
    // and the next read returns 0 and ends the loop; an eleventh byte would be refused instead.
    // Since produced never exceeds the size here, room cannot wrap.
    const zip_int64_t n = zip_fread(file.get(), buffer.get(), std::min<std::uint64_t>(CHUNK_BYTES, room));
    if (n < 0) throw ZipEntryCorrupted(entry.name + ": " + zip_file_strerror(file.get()));
    if (n == 0) break;
    produced += static_cast<std::uint64_t>(n);
    if (produced > entry.size) throw PackageRefused("an entry holds more data than the archive directory declares");
    // Counted before the sink runs, so the chunk that breaks the limit is not delivered. The total
    // is never reset and is changed without a lock, although the method is const: one package must
    // not be read from two threads at once.
    unpacked_bytes_ += static_cast<std::uint64_t>(n);
    if (unpacked_bytes_ > limits_.max_package_bytes) refuse_package_size(limits_);
    sink(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  // Closing reports a checksum mismatch found at the end of the data.
  if (zip_fclose(file.release()) != 0) throw ZipEntryCorrupted(entry.name + ": checksum mismatch");
  if (produced != entry.size) throw ZipEntryCorrupted(entry.name + ": shorter than the archive directory declares");
}

std::string ZipPackage::read(const ZipEntry& entry) const {
  std::string bytes;
  // The constructor has already bounded the declared size, so this reserves at most
  // max_entry_bytes.
  bytes.reserve(static_cast<std::size_t>(entry.size));
  stream(entry, [&](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

std::optional<std::string> ZipPackage::read_if_present(std::string_view name) const {
  const ZipEntry* e = find(name);
  if (!e) return std::nullopt;
  try {
    return read(*e);
  } catch (const ZipEntryCorrupted&) {
    return std::nullopt;
  }
}

// The bytes are dropped but still count towards the package total.
void ZipPackage::verify(const ZipEntry& entry) const {
  stream(entry, [](std::string_view) {});
}

fs::path ZipPackage::extract_under(const ZipEntry& entry, const fs::path& folder) const {
  struct CloseStdio {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  // Tested before any folder is created, so a refused name leaves nothing on disk.
  if (!entry_name_stays_inside(entry.name)) throw EntryNameOutside("the entry name leaves the folder");
  const fs::path target = folder / entry.name;
  fs::create_directories(target.parent_path());
  std::unique_ptr<std::FILE, CloseStdio> out(std::fopen(target.c_str(), "wb"));
  if (!out) {
    throw fs::filesystem_error("cannot write", target, std::error_code(errno, std::generic_category()));
  }
  try {
    stream(entry, [&](std::string_view chunk) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) {
        throw fs::filesystem_error("cannot write", target, std::error_code(errno, std::generic_category()));
      }
    });
    // Buffered data may be written only now, so a full disk can first show here. Releasing the
    // pointer keeps the deleter from closing the file twice.
    if (std::fclose(out.release()) != 0) {
      throw fs::filesystem_error("cannot write", target, std::error_code(errno, std::generic_category()));
    }
  } catch (...) {
    // Closes the file before it is removed; after a failed fclose above the pointer is already
    // empty. The error_code form of remove keeps a failed removal from replacing the original
    // exception.
    out.reset();
    std::error_code ignored;
    fs::remove(target, ignored);
    throw;
  }
  return target;
}

}  // namespace qv::archive
