#pragma once
// The ways reading a ZIP package fails. A refused package is kept apart from a damaged one:
// callers that skip an unreadable part must still stop on a package that breaks the limits.
#include <stdexcept>

namespace qv::archive {

// The archive cannot be opened or written.
struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An entry whose data cannot be read back (bad checksum, truncated data, encryption).
struct ZipEntryCorrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The package breaks the unpacking limits (a zip bomb), or an upload check found an entry name
// outside it. what() is a short fixed reason such as "an entry unpacks to more than 268435456
// bytes"; it never holds text taken from the package, so it can be shown to the uploader as it is.
struct PackageRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An entry whose name would leave the folder it is extracted under; the entry is not written.
struct EntryNameOutside : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qv::archive
