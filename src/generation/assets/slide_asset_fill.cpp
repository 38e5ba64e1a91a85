/*
 * Fills the picture and icon URLs of slide content by running the image and icon requests on
 * threads of their own. Each fill first lists the objects that hold a usable prompt, by path, then
 * starts the requests, waits for them, and only then writes results into the JSON on the calling
 * thread. The tasks work on copies of their prompts and never touch the content, so the JSON needs
 * no lock. An image failure travels as a value until its result is turned into a URL, where the
 * fallback flag decides between throwing and the placeholder.
 */
#include "generation/assets/slide_asset_fill.hpp"

#include <future>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "ai/calls/image_errors.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/json_paths/json_paths.hpp"
#include "core/owner/owner_context.hpp"
#include "slides/icon_weight.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

// The order of `keys` decides, not the order in the object. A blank or non-text value falls
// through to the next key: {"__image_prompt__": " ", "prompt": "a cat"} gives "a cat". The text
// comes back untrimmed.
std::optional<std::string> first_prompt(const Json& object, const std::array<std::string_view, 3>& keys) {
  for (auto key : keys) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string() && !util::utf8::is_blank(it->get_ref<const std::string&>()))
      return it->get<std::string>();
  }
  return std::nullopt;
}

// Presence is enough here: a marker key holding null or "" counts too. Values that are neither
// object nor array end the recursion.
bool holds_any_key(const Json& node, const std::array<std::string_view, 4>& keys) {
  if (node.is_object()) {
    for (auto key : keys)
      if (node.contains(key)) return true;
    for (const auto& [k, v] : node.items())
      if (holds_any_key(v, keys)) return true;
  } else if (node.is_array()) {
    for (const auto& v : node)
      if (holds_any_key(v, keys)) return true;
  }
  return false;
}

// An object holding two of the keys is listed once, at the place its earlier key gave it. With
// object A holding "prompt" and a later object B holding "__image_prompt__", the result is B, A.
// Callers that pair objects with outline images by index depend on this order.
std::vector<core::JsonPathGuide> paths_with_any_key(const Json& content, const std::array<std::string_view, 3>& keys) {
  std::vector<core::JsonPathGuide> paths;
  for (auto key : keys)
    for (auto& path : core::get_dict_paths_with_key(content, key))
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  return paths;
}

// `data()` drops the view's length, so both constants must stay views of whole, null-terminated
// literals.
std::string placeholder_image() { return core::normalize_slide_asset_url(PLACEHOLDER_IMAGE_URL.data()); }
std::string placeholder_icon() { return core::normalize_slide_asset_url(PLACEHOLDER_ICON_URL.data()); }

// One image request's outcome: the service's answer or its failure.
using ImageResult = std::variant<ImageOutcome, std::exception_ptr>;

// The task holds `services` by reference, so the caller must keep it alive until the future is
// done; the prompt is copied.
std::future<ImageResult> request_image(const SlideAssetServices& services, const std::string& prompt) {
  return std::async(std::launch::async, core::bind_owner_context([&services, prompt]() -> ImageResult {
                      try {
                        return services.generate_image(prompt);
                      } catch (...) {
                        // Kept as a value so that the caller can apply its fallback to each image
                        // separately, instead of having `get()` throw.
                        return std::current_exception();
                      }
                    }));
}

// Unlike an image request this catches nothing: an exception stays in the future and comes out of
// `get()`. One hit is asked for because only the first is used.
std::future<std::vector<std::string>> request_icons(const SlideAssetServices& services, const std::string& query,
                                                    const std::string& weight) {
  return std::async(std::launch::async, core::bind_owner_context([&services, query, weight] {
                      return services.search_icons(query, 1, weight);
                    }));
}

// The URL an image result writes; a stored file adds its row to `assets`.
std::string image_url_of(ImageResult result, bool image_fallback, ImageWarnings* warnings,
                         std::vector<core::db::ImageAsset>& assets) {
  if (auto* failure = std::get_if<std::exception_ptr>(&result)) {
    if (!image_fallback) std::rethrow_exception(*failure);
    // An exception_ptr can be examined only by throwing it again. Failures that are not a
    // std::exception still end in the placeholder, but without a warning.
    bool ordinary = false;
    try {
      std::rethrow_exception(*failure);
    } catch (const std::exception&) {
      ordinary = true;
    } catch (...) {
    }
    if (warnings && ordinary) warnings->add(ai::calls::image_generation_warning(*failure));
    return placeholder_image();
  }
  auto& outcome = std::get<ImageOutcome>(result);
  // A stored file is known by its path, which has to become an app-data URL; the other alternative
  // is already a URL and is only normalized below.
  if (auto* asset = std::get_if<core::db::ImageAsset>(&outcome)) {
    assets.push_back(*asset);
    return core::filesystem_image_path_to_app_data_url(asset->path);
  }
  return core::normalize_slide_asset_url(std::get<std::string>(outcome));
}

std::string icon_url_of(const std::vector<std::string>& hits) {
  return hits.empty() ? placeholder_icon() : core::normalize_slide_asset_url(hits.front());
}

// In template mode the modern key wins and the legacy one is the fallback, so a slide that still
// carries only the legacy key keeps its picture. Otherwise the legacy key alone is read. An empty
// string counts as a URL here.
std::optional<std::string> old_url(const Json& object, AssetKind kind, bool template_mode) {
  const std::string modern = kind == AssetKind::image ? "image_url" : "icon_url";
  const std::string legacy = kind == AssetKind::image ? "__image_url__" : "__icon_url__";
  std::vector<std::string> keys = template_mode ? std::vector<std::string>{modern, legacy} : std::vector<std::string>{legacy};
  for (const auto& key : keys) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// Keyed by the exact prompt text, so a change of case or spacing makes a prompt new. When several
// old objects share a prompt, the last one listed with a URL wins; one without a URL leaves the
// earlier entry alone.
std::map<std::string, std::string> reusable_urls(const Json& content, const std::array<std::string_view, 3>& keys,
                                                 AssetKind kind, bool template_mode) {
  std::map<std::string, std::string> urls;
  for (const auto& object : find_asset_objects(content, keys))
    if (auto url = old_url(core::get_dict_at_path(content, object.path), kind, template_mode)) urls[object.prompt] = *url;
  return urls;
}

}  // namespace

void ImageWarnings::add(Json warning) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(warning));
}

// Returns a copy made under the lock, so the caller can go through it while other fills still add.
std::vector<Json> ImageWarnings::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// Objects dropped for want of a prompt take no index, so the n-th entry is the n-th object with
// usable text.
std::vector<AssetObject> find_asset_objects(const Json& content, const std::array<std::string_view, 3>& keys) {
  std::vector<AssetObject> found;
  for (auto& path : paths_with_any_key(content, keys))
    if (auto prompt = first_prompt(core::get_dict_at_path(content, path), keys))
      found.push_back(AssetObject{std::move(path), std::move(*prompt)});
  return found;
}

// An empty UI object already turns the mode on; the content is searched only when `slide_ui` is no
// object.
bool slide_uses_template_mode(const Json& slide_ui, const Json& content) {
  return slide_ui.is_object() || holds_any_key(content, TEMPLATE_ASSET_MARKER_KEYS);
}

void write_asset_url(Json& content, const core::JsonPathGuide& path, AssetKind kind, const std::string& url,
                     bool template_mode) {
  // Written in place rather than as a copy stored back, so an asset object nested inside
  // another keeps what an earlier write put into it.
  Json& object = core::get_dict_at_path(content, path);
  const char* modern = kind == AssetKind::image ? "image_url" : "icon_url";
  const char* legacy = kind == AssetKind::image ? "__image_url__" : "__icon_url__";
  if (template_mode) {
    object[modern] = url;
    // Leaves the object with one URL per kind, so a stale legacy URL cannot compete with the new
    // one.
    object.erase(legacy);
  } else {
    // A modern key that is already there stays as it is.
    object[legacy] = url;
  }
}

std::vector<core::db::ImageAsset> process_slide_and_fetch_assets(const SlideAssetServices& services, Json& content,
                                                                 const Json& slide_ui,
                                                                 const std::vector<std::string>* outline_image_urls,
                                                                 const Json& icon_weight, bool image_fallback,
                                                                 ImageWarnings* warnings) {
  const std::string weight = slides::normalize_icon_weight(icon_weight);
  const bool template_mode = slide_uses_template_mode(slide_ui, content);
  const auto images = find_asset_objects(content, IMAGE_PROMPT_KEYS);
  const auto icons = find_asset_objects(content, ICON_QUERY_KEYS);

  // The pointers lead into `images` and `icons`, which are const and declared first, so they stay
  // valid until the results are written.
  std::vector<std::pair<const AssetObject*, std::future<ImageResult>>> image_requests;
  std::vector<std::pair<const AssetObject*, std::future<std::vector<std::string>>>> icon_requests;
  for (size_t i = 0; i < images.size(); ++i) {
    // The index counts image objects, not requests, and an empty entry means a request. With three
    // images and outline URLs {"a", ""}, the first takes "a" while the second and third are
    // requested.
    if (outline_image_urls && i < outline_image_urls->size() && !(*outline_image_urls)[i].empty()) {
      write_asset_url(content, images[i].path, AssetKind::image, core::normalize_slide_asset_url((*outline_image_urls)[i]),
                      template_mode);
      continue;
    }
    image_requests.emplace_back(&images[i], request_image(services, images[i].prompt));
  }
  for (const auto& icon : icons) icon_requests.emplace_back(&icon, request_icons(services, icon.prompt, weight));

  // Every request ends before anything is thrown: none may outlive the services it uses.
  for (auto& [object, future] : image_requests) future.wait();
  for (auto& [object, future] : icon_requests) future.wait();

  std::vector<core::db::ImageAsset> assets;
  // Results are taken in request order whatever order they finished in, which also fixes the order
  // of the returned rows. If one throws, the URLs written before it remain in `content`.
  for (auto& [object, future] : image_requests)
    write_asset_url(content, object->path, AssetKind::image, image_url_of(future.get(), image_fallback, warnings, assets),
                    template_mode);
  for (auto& [object, future] : icon_requests)
    write_asset_url(content, object->path, AssetKind::icon, icon_url_of(future.get()), template_mode);
  return assets;
}

std::vector<core::db::ImageAsset> process_old_and_new_slides_and_fetch_assets(
    const SlideAssetServices& services, const Json& old_content, Json& new_content, const Json& icon_weight,
    bool template_mode, bool image_fallback, ImageWarnings* warnings) {
  const std::string weight = slides::normalize_icon_weight(icon_weight);
  // The old content is read in the caller's mode, the same one used for writing; here the mode is
  // not worked out from the slide.
  const auto old_images = reusable_urls(old_content, IMAGE_PROMPT_KEYS, AssetKind::image, template_mode);
  const auto old_icons = reusable_urls(old_content, ICON_QUERY_KEYS, AssetKind::icon, template_mode);
  const auto images = find_asset_objects(new_content, IMAGE_PROMPT_KEYS);
  const auto icons = find_asset_objects(new_content, ICON_QUERY_KEYS);

  std::vector<std::pair<const AssetObject*, std::future<ImageResult>>> image_requests;
  // A reused URL is copied exactly as the old content held it. Two new objects with the same
  // unknown prompt make two requests.
  for (const auto& image : images) {
    if (auto it = old_images.find(image.prompt); it != old_images.end())
      write_asset_url(new_content, image.path, AssetKind::image, it->second, template_mode);
    else
      image_requests.emplace_back(&image, request_image(services, image.prompt));
  }
  // All image requests have ended before the first icon search starts, unlike in the per-slide
  // fill, where both kinds run together.
  for (auto& [object, future] : image_requests) future.wait();

  std::vector<std::pair<const AssetObject*, std::future<std::vector<std::string>>>> icon_requests;
  for (const auto& icon : icons) {
    if (auto it = old_icons.find(icon.prompt); it != old_icons.end())
      write_asset_url(new_content, icon.path, AssetKind::icon, it->second, template_mode);
    else
      icon_requests.emplace_back(&icon, request_icons(services, icon.prompt, weight));
  }
  for (auto& [object, future] : icon_requests) future.wait();

  std::vector<core::db::ImageAsset> assets;
  // Images are settled before icons, so without fallback an image failure is thrown before any
  // searched icon is written.
  for (auto& [object, future] : image_requests)
    write_asset_url(new_content, object->path, AssetKind::image,
                    image_url_of(future.get(), image_fallback, warnings, assets), template_mode);
  for (auto& [object, future] : icon_requests)
    write_asset_url(new_content, object->path, AssetKind::icon, icon_url_of(future.get()), template_mode);
  return assets;
}

// Goes by the paths rather than by the prompts, so an object whose prompt is blank or not text
// gets a placeholder as well. One holding both an image and an icon key gets both.
void process_slide_add_placeholder_assets(Json& content, const Json& slide_ui) {
  const bool template_mode = slide_uses_template_mode(slide_ui, content);
  for (const auto& path : paths_with_any_key(content, IMAGE_PROMPT_KEYS))
    write_asset_url(content, path, AssetKind::image, placeholder_image(), template_mode);
  for (const auto& path : paths_with_any_key(content, ICON_QUERY_KEYS))
    write_asset_url(content, path, AssetKind::icon, placeholder_icon(), template_mode);
}

}  // namespace qv::generation
