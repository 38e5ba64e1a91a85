#pragma once
// The asset fill-in: generated slide content asks for pictures by words only (objects holding an
// image prompt or an icon query at any depth). The fill has images made and icons searched, and
// writes the URLs back into the same objects: "image_url"/"icon_url" for slides with a UI tree
// (template mode), "__image_url__"/"__icon_url__" for older content. Failed images become the
// placeholder picture (with a warning when asked), icons without a hit the placeholder icon.
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models/asset_models.hpp"
#include "core/json_paths/json_path_guide.hpp"
#include "generation/assets/slide_asset_services.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

inline constexpr std::array<std::string_view, 3> IMAGE_PROMPT_KEYS{"__image_prompt__", "image_prompt", "prompt"};
inline constexpr std::array<std::string_view, 3> ICON_QUERY_KEYS{"__icon_query__", "icon_query", "query"};
inline constexpr std::array<std::string_view, 4> TEMPLATE_ASSET_MARKER_KEYS{"image_url", "icon_url", "image_prompt",
                                                                           "icon_query"};

enum class AssetKind { image, icon };

struct AssetObject {
  core::JsonPathGuide path;
  std::string prompt;  // the first key of the list holding non-blank text
};

// The objects holding any of `keys`, first all with the first key (depth-first, document
// order), then the new ones with the next key; those without a prompt dropped.
std::vector<AssetObject> find_asset_objects(const Json& content, const std::array<std::string_view, 3>& keys);

// On when the slide has a UI tree, else when its content holds a marker key at any depth.
bool slide_uses_template_mode(const Json& slide_ui, const Json& content);

// Writes the URL key of the mode into the object at `path` (template mode also drops the
// legacy key of the same kind).
void write_asset_url(Json& content, const core::JsonPathGuide& path, AssetKind kind, const std::string& url,
                     bool template_mode);

// Image warnings of several fills running at once.
class ImageWarnings {
 public:
  void add(Json warning);
  std::vector<Json> items() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Json> items_;
};

// The per-slide fill: `content` is changed in place. The i-th image object takes the i-th
// outline image URL when there is one; every other prompt and every query is requested, all at
// once. Without image fallback the first image failure is thrown; icon failures always are.
// Returns the rows of new image files, in request order (the caller stores them).
std::vector<core::db::ImageAsset> process_slide_and_fetch_assets(const SlideAssetServices& services, Json& content,
                                                                 const Json& slide_ui,
                                                                 const std::vector<std::string>* outline_image_urls,
                                                                 const Json& icon_weight, bool image_fallback,
                                                                 ImageWarnings* warnings);

// The fill after an edit: prompts and queries unchanged from the old content keep their URLs;
// only the others are requested (images first, then icons).
std::vector<core::db::ImageAsset> process_old_and_new_slides_and_fetch_assets(
    const SlideAssetServices& services, const Json& old_content, Json& new_content, const Json& icon_weight,
    bool template_mode, bool image_fallback, ImageWarnings* warnings);

// The placeholders into every object holding any prompt or query key; no requests.
void process_slide_add_placeholder_assets(Json& content, const Json& slide_ui);

}  // namespace qv::generation
