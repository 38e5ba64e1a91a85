/*
 * Keeps one mutex per template id in a shared table and merges patched layouts into those a
 * template already has. A patch takes the lock, reads the row, merges and writes the row back
 * before letting go; the merge itself takes no lock and relies on its caller for that. It works on
 * a map keyed by slide index, so new items replace or join stored ones and the result comes out in
 * ascending order.
 */
#include "template_creation/creation/layout_patch.hpp"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "template_creation/library/template_assets.hpp"
#include "web/http_error.hpp"

namespace qv::template_creation {

struct TemplateLayoutPatchLock::Entry {
  std::mutex lock;
  int users = 0;  // patches holding or waiting for `lock`
};

namespace {

std::mutex _TEMPLATE_LAYOUT_PATCH_LOCKS_GUARD;
std::map<std::string, std::shared_ptr<TemplateLayoutPatchLock::Entry>>& _TEMPLATE_LAYOUT_PATCH_LOCKS() {
  // Allocated once and not freed, so a lock released while the process is shutting down still
  // finds the table.
  static auto* table = new std::map<std::string, std::shared_ptr<TemplateLayoutPatchLock::Entry>>();
  return *table;
}

}  // namespace

TemplateLayoutPatchLock::TemplateLayoutPatchLock(const std::string& template_id) : template_id_(template_id) {
  {
    std::lock_guard guard(_TEMPLATE_LAYOUT_PATCH_LOCKS_GUARD);
    auto& slot = _TEMPLATE_LAYOUT_PATCH_LOCKS()[template_id];
    if (!slot) slot = std::make_shared<Entry>();
    // Counted before waiting and under the guard, so the current holder cannot remove the entry
    // while this patch is queued for it.
    ++slot->users;
    entry_ = slot;
  }
  // Taken after the guard is released; otherwise a wait for one template would block patches of
  // all the others.
  entry_->lock.lock();
}

TemplateLayoutPatchLock::~TemplateLayoutPatchLock() {
  entry_->lock.unlock();
  std::lock_guard guard(_TEMPLATE_LAYOUT_PATCH_LOCKS_GUARD);
  // The last user removes the entry from the table; entry_ still keeps the mutex itself alive
  // until this object is gone.
  if (--entry_->users == 0) _TEMPLATE_LAYOUT_PATCH_LOCKS().erase(template_id_);
}

size_t TemplateLayoutPatchLock::table_size() {
  std::lock_guard guard(_TEMPLATE_LAYOUT_PATCH_LOCKS_GUARD);
  return _TEMPLATE_LAYOUT_PATCH_LOCKS().size();
}

MergedTemplateLayouts _merge_template_layout_items(const core::db::TemplateV2& row,
                                                   const std::vector<PatchTemplateSlideLayoutItem>& items) {
  std::optional<slides::SlideLayouts> stored;
  if (!row.layouts.is_null()) {
    try {
      stored = _coerce_template_slide_layouts(row.layouts);
    } catch (const records::ValidationError&) {
      throw web::HttpError(500, "Template layouts are invalid");
    }
  }
  std::map<long long, slides::SlideLayout> by_index;
  const size_t stored_count = stored ? stored->layouts.size() : 0;
  if (stored) {
    const auto indexes = _layout_indexes_from_assets(row.assets, stored_count);
    // Position in the stored list and slide index differ when only some slides have layouts: with
    // indexes {0, 3}, the second layout belongs to slide 3.
    for (size_t i = 0; i < stored_count; ++i) by_index[indexes[i]] = stored->layouts[i];
  }

  std::optional<long long> raw_count;
  if (row.raw_layouts.is_object())
    if (auto it = row.raw_layouts.find("layouts"); it != row.raw_layouts.end() && it->is_array())
      raw_count = static_cast<long long>(it->size());
  std::optional<long long> bound;
  // With 12 raw slides and 3 stored layouts the bound is 12, so index 11 is accepted and 12
  // refused. With neither count known there is no upper bound.
  if (raw_count && stored) bound = std::max(*raw_count, static_cast<long long>(stored_count));
  else if (raw_count) bound = raw_count;
  else if (stored) bound = static_cast<long long>(stored_count);

  for (const auto& item : items) {
    if (bound && item.index >= *bound) throw web::HttpError(400, "Invalid slide index");
    by_index[item.index] = item.layout;
  }

  MergedTemplateLayouts out;
  for (auto& [index, layout] : by_index) {
    out.indexes.push_back(index);
    out.layouts.layouts.push_back(layout);
  }
  try {
    // Assigning layouts one by one runs no record rules, so the merged whole is dumped and parsed
    // again to apply them.
    out.layouts = records::parse<slides::SlideLayouts>(records::dump(out.layouts));
  } catch (const records::ValidationError&) {
    throw web::HttpError(400, "Patched template layouts are invalid");
  }
  return out;
}

}  // namespace qv::template_creation
