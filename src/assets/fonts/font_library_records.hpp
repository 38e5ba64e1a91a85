/*
 * Plain data structs that carry the font library's answers, each with a static describe function
 * that lists its fields for the records layer. List answers wrap a vector of entry structs, and an
 * empty vector stands for no fonts. Optional members hold facts a font file may lack, while plain
 * strings are empty until filled.
 */
#pragma once
// Answer bodies of the font library routes.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace qv::assets {

struct FontUploadInfo {
  std::string id;
  std::string filename;
  std::string path;
  // Absent when the font file supplies no such name, which differs from an empty string.
  std::optional<std::string> family_name;
  std::optional<std::string> subfamily_name;
  std::optional<std::string> full_name;
  std::optional<std::string> postscript_name;
  // Not optional, unlike the names above: library lookups group rows by the normalised family.
  std::string normalized_family_name;
  std::optional<long long> weight_class;
  std::optional<long long> width_class;
  std::optional<std::string> format;
  long long size_bytes = 0;
  std::string url;
  static void describe(records::Describe<FontUploadInfo>& d);
};

struct FontUploadsResponse {
  std::vector<FontUploadInfo> fonts;
  static void describe(records::Describe<FontUploadsResponse>& d);
};

struct FontUploadResponse {
  // Starts as true, so code that reports a failure through this record has to clear it.
  bool success = true;
  std::string font_name;
  std::string font_url;
  std::string font_path;
  std::string message;
  static void describe(records::Describe<FontUploadResponse>& d);
};

struct FontListEntry {
  std::string id;
  std::string filename;
  std::string font_name;
  std::string original_name;
  std::string font_url;
  std::string font_path;
  std::string font_type;
  long long file_size = 0;
  // From here to `format` the members must keep the names and types used in FontUploadInfo,
  // because one template describes both.
  std::optional<std::string> family_name;
  std::optional<std::string> subfamily_name;
  std::optional<std::string> full_name;
  std::optional<std::string> postscript_name;
  std::string normalized_family_name;
  std::optional<long long> weight_class;
  std::optional<long long> width_class;
  std::optional<std::string> format;
  static void describe(records::Describe<FontListEntry>& d);
};

struct FontListResponse {
  bool success = true;
  std::vector<FontListEntry> fonts;
  std::string message;
  static void describe(records::Describe<FontListResponse>& d);
};

struct UploadedFont {
  std::string id;
  std::string name;
  std::string url;
  static void describe(records::Describe<UploadedFont>& d);
};

struct UploadedFontsResponse {
  std::vector<UploadedFont> fonts;
  static void describe(records::Describe<UploadedFontsResponse>& d);
};

struct FontDeleteResponse {
  bool success = true;
  std::string message;
  static void describe(records::Describe<FontDeleteResponse>& d);
};

}  // namespace qv::assets
