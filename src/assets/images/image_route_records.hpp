#pragma once
// The records of the image routes: the query strings they read and the image record they
// answer.
#include <optional>
#include <string>

#include "core/db/models/asset_models.hpp"
#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::assets {

struct ImageSearchQuery {
  std::string query;
  long long limit = 12;  // 1..30
  std::optional<std::string> provider;
  bool strict_api_key = false;
  static void describe(records::Describe<ImageSearchQuery>& d);
};

struct ImageGenerateQuery {
  std::string prompt;
  static void describe(records::Describe<ImageGenerateQuery>& d);
};

// One stored image as the routes show it.
struct ImageAssetRecord {
  std::string id;
  std::string created_at;
  bool is_uploaded = false;
  std::string path;
  Json extras;
  std::string file_url;  // the browser URL of the file
  static void describe(records::Describe<ImageAssetRecord>& d);
};

ImageAssetRecord image_asset_record(const core::db::ImageAsset& row);

}  // namespace qv::assets
