#pragma once
// Storing chosen layouts at their slide indexes. Patches of one template are serialised by a
// per-template lock (within this process) that covers the read of the stored layouts as well,
// so two patches never lose each other's layouts.
#include <memory>
#include <string>
#include <vector>

#include "core/db/models/template_models.hpp"
#include "json/json_fwd.hpp"
#include "template_creation/creation/creation_records.hpp"

namespace qv::template_creation {

// Holds the patch lock of one template for its lifetime. The table keeps an entry only while
// a patch of that template holds or waits for its lock, so ids that no patch names any more
// (deleted templates, mistyped ids) leave nothing behind.
class TemplateLayoutPatchLock {
 public:
  explicit TemplateLayoutPatchLock(const std::string& template_id);
  ~TemplateLayoutPatchLock();
  TemplateLayoutPatchLock(const TemplateLayoutPatchLock&) = delete;
  TemplateLayoutPatchLock& operator=(const TemplateLayoutPatchLock&) = delete;

  // Entries in the table now (tests).
  static size_t table_size();

  struct Entry;  // one lock and the patches that hold or wait for it

 private:
  std::string template_id_;
  std::shared_ptr<Entry> entry_;
};

struct MergedTemplateLayouts {
  slides::SlideLayouts layouts;
  std::vector<long long> indexes;  // ascending slide indexes of the layouts
};

// The stored layouts with the items placed at their indexes: 500 "Template layouts are
// invalid" for unreadable stored layouts, 400 "Invalid slide index" at or past the bound,
// 400 "Patched template layouts are invalid" when the result repeats an id.
MergedTemplateLayouts _merge_template_layout_items(const core::db::TemplateV2& row,
                                                   const std::vector<PatchTemplateSlideLayoutItem>& items);

}  // namespace qv::template_creation
