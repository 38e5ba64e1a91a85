/*
 * Sets out the JSON form of the text capacity plan and accepts an older answer form beside the
 * current one. The before hook rewrites an old adjustment into the current fields, so both forms
 * meet the same limits and the same final check. That check rejects an adjustment that changes
 * nothing, and the plan allows one adjustment per path.
 */
#include "template_creation/plan/text_capacity_plan.hpp"

#include <set>

namespace qv::template_creation {

namespace {

// Equal to the upper limit of the two character fields below; a larger value here would break that
// limit for upgraded answers.
constexpr long long FULL_HORIZONTAL_GROWTH_CHARACTERS = 200;

}  // namespace

Json upgrade_text_capacity_adjustment(const Json& raw) {
  if (!raw.is_object()) return raw;
  auto expand = raw.find("expand");
  // The "expand" array alone marks the old form, so a current answer passes through untouched.
  if (expand == raw.end() || !expand->is_array()) return raw;
  std::set<std::string> directions;
  for (const auto& d : *expand)
    if (d.is_string()) directions.insert(d.get<std::string>());
  // Kept as raw JSON, so an unsuitable max_lines is left for the line fields' own rules to judge.
  Json lines = 0;
  if (auto m = raw.find("max_lines"); m != raw.end() && !m->is_null()) lines = *m;

  Json out = raw;
  // Both old keys must go, because the record forbids extra fields.
  out.erase("expand");
  out.erase("max_lines");
  // For example, expand ["left", "top"] with max_lines 3 gives left 200, right 0, top 3 and bottom
  // 0. Unknown directions have no effect.
  out["left_characters"] = directions.count("left") ? FULL_HORIZONTAL_GROWTH_CHARACTERS : 0;
  out["right_characters"] = directions.count("right") ? FULL_HORIZONTAL_GROWTH_CHARACTERS : 0;
  out["top_lines"] = directions.count("top") ? lines : Json(0);
  out["bottom_lines"] = directions.count("bottom") ? lines : Json(0);
  out["horizontal_alignment"] = "preserve";
  out["vertical_alignment"] = "preserve";
  return out;
}

void TextCapacityAdjustment::describe(rec::Describe<TextCapacityAdjustment>& d) {
  d.name("TextCapacityAdjustment").extra(rec::Extra::forbid);
  d.description("Growth into free space and alignment of one existing text box.");
  d.before(upgrade_text_capacity_adjustment);
  d.field("path", &TextCapacityAdjustment::path);
  d.field("left_characters", &TextCapacityAdjustment::left_characters).ge(0).le(200);
  d.field("right_characters", &TextCapacityAdjustment::right_characters).ge(0).le(200);
  d.field("top_lines", &TextCapacityAdjustment::top_lines).ge(0).le(12);
  d.field("bottom_lines", &TextCapacityAdjustment::bottom_lines).ge(0).le(12);
  d.field("horizontal_alignment", &TextCapacityAdjustment::horizontal_alignment);
  d.field("vertical_alignment", &TextCapacityAdjustment::vertical_alignment);
  d.after([](TextCapacityAdjustment& a) {
    // The fields have a minimum of 0, so nonzero means growth. An old answer with expand ["top"]
    // but no max_lines becomes all zeros with "preserve" and is rejected here.
    const bool grows = a.left_characters || a.right_characters || a.top_lines || a.bottom_lines;
    if (!grows && a.horizontal_alignment == "preserve" && a.vertical_alignment == "preserve")
      throw rec::ValueError("text capacity adjustment must request growth or alignment");
  });
}

void TextCapacityPlan::describe(rec::Describe<TextCapacityPlan>& d) {
  d.name("TextCapacityPlan").extra(rec::Extra::forbid);
  d.description("Text boxes that should hold more text or change their alignment.");
  d.field("adjustments", &TextCapacityPlan::adjustments)
      .description(
          "Effective growth or alignment changes only; use an empty list when nothing should change and never include "
          "a no-op adjustment.");
  d.after([](TextCapacityPlan& plan) {
    std::set<std::string> paths;
    for (const auto& a : plan.adjustments)
      if (!paths.insert(a.path.value).second)
        throw rec::ValueError("a text box can have at most one capacity adjustment");
  });
}

}  // namespace qv::template_creation
