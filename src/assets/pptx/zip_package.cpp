/*
 * Reads ZIP packages through libzip and writes altered copies of them. The constructor opens the
 * archive and indexes its entries once; lookups and reads then work from that index and the open
 * handle. The copy function takes replaced bytes from memory and everything else from the input's
 * handle. As libzip does the actual writing on close, the input package must stay alive until the
 * copy function returns.
 */
#include "assets/pptx/zip_package.hpp"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

std::string archive_error(zip_t* archive) {
  const char* text = archive ? zip_strerror(archive) : nullptr;
  return text ? text : "unknown error";
}

}  // namespace

ZipPackage::ZipPackage(const fs::path& path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string first, since zip_error_fini releases the text.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError("cannot open the archive " + path.string() + ": " + text);
  }
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  entries_.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Skipped entries make positions in entries_ differ from archive indexes: if entry 1 of three
    // is skipped, position 1 holds index 2.
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    ZipEntry e;
    e.index = static_cast<std::uint64_t>(i);
    e.name = st.name;
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compression_method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_DEFLATE;
    e.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    // Must precede the push_back, as the current size is the new entry's position. With duplicate
    // names the first one stays findable.
    by_name_.emplace(e.name, entries_.size());
    entries_.push_back(std::move(e));
  }
}

ZipPackage::~ZipPackage() {
  if (archive_) zip_discard(archive_);
}

// The pointer stays valid for the package's lifetime, as entries_ is filled only in the
// constructor.
const ZipEntry* ZipPackage::find(std::string_view name) const noexcept {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

std::string ZipPackage::read(const ZipEntry& entry) const {
  zip_file_t* f = zip_fopen_index(archive_, entry.index, 0);
  if (!f) throw ZipEntryCorrupted(entry.name + ": " + archive_error(archive_));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(entry.size));
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      // The message belongs to the file handle, so it is copied before closing.
      std::string text = zip_file_strerror(f);
      zip_fclose(f);
      throw ZipEntryCorrupted(entry.name + ": " + text);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // Closing reports a checksum mismatch found at the end of the data.
  if (zip_fclose(f) != 0) throw ZipEntryCorrupted(entry.name + ": checksum mismatch");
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

void write_package_copy(const ZipPackage& input, const fs::path& output, const std::map<std::uint64_t, std::string>& replaced,
                        const std::set<std::uint64_t>& omitted) {
  int code = 0;
  zip_t* out = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!out) throw ZipError("cannot create the archive " + output.string());
  // Takes the error text before zip_discard frees the archive, removes any output and always
  // throws, so code after a call is not reached.
  auto fail = [&](const std::string& what) {
    std::string text = what + ": " + archive_error(out);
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
      // libzip takes over the buffer only if the source was created.
      if (!source) std::free(copy);
    } else {
      source = zip_source_zip(out, input.handle(), entry.index, 0, 0, -1);
    }
    if (!source) fail("cannot read " + entry.name);
    zip_int64_t index = zip_file_add(out, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // On success the archive owns the source; after a failure it must be freed here. A second
    // entry with the same name fails too, as overwriting is not requested.
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add " + entry.name);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(out, i, entry.compression_method, 0);
    zip_file_set_mtime(out, i, entry.mtime, 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(input.handle(), entry.index, 0, &system, &attributes) == 0) {
      zip_file_set_external_attributes(out, i, 0, system, attributes);
    }
  }
  // A failed zip_close leaves the archive open, so fail can still read its error and discard it.
  if (zip_close(out) != 0) fail("cannot write " + output.string());
}

}  // namespace qv::assets
