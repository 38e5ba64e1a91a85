/*
 * Holds the infographic table as compile-time data, with lookups by kind name over it. The name in
 * `type` is the key that joins things up: the index finds entries by it, and the content schema
 * and the normaliser branch on it. Listing and searching return JSON built from the entries, in
 * table order, while the index hands out pointers and references into the table itself. Because
 * the table is constexpr, no set-up call is needed and those pointers stay good for the whole run.
 */
#pragma once
// The one list of infographic kinds: what the model is told about each kind, a search over the
// list and each kind's default size. Results are JSON copies; callers may change them freely.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

// The text members are views that own nothing, so an entry must be built from text that outlives
// it; the table uses string literals. Being a plain aggregate, it is filled by position, so a new
// or moved member means touching each row.
struct InfographicCatalogEntry {
  // Compared byte for byte, so "Gauge" finds nothing while "gauge" does. Renaming a kind here also
  // means changing the comparisons in the schema and the normaliser that spell its name out.
  std::string_view type;
  std::string_view name;
  std::string_view category;
  std::string_view best_for;
  // Sized for the longest list in use, three texts; shorter lists leave the rest as empty views. A
  // fourth text in a row would not compile until the size is raised.
  std::array<std::string_view, 3> required_data_texts;
  // Counted by hand and must equal the texts given: too low drops requirements from the JSON, too
  // high adds empty ones, and above three the span would run past the array. gantt gives two texts
  // and says 2.
  std::size_t required_data_count;
  int default_width;
  int default_height;
  // Parsed by to_json at run time, so a syntax slip here compiles and only throws when the JSON
  // catalogue is first built, which then fails for the whole list. normalize_infographic_data adds
  // the type from its own argument.
  std::string_view example_data_json;  // a valid data object without its "type"

  // The span points into this entry, so it is valid only while the entry lives; taken from a
  // temporary copy it would dangle. With a count of 1 it covers the first text and hides the two
  // unused slots.
  constexpr std::span<const std::string_view> required_data() const {
    return {required_data_texts.data(), required_data_count};
  }
  // {"type", "name", "category", "best_for", "required_data", "default_size", "example_data"}
  Json to_json() const;
};

namespace detail {
// Shared wording for the rows whose items are plain text items. A "?" marks a field that may be
// left out, in step with the item schema, which requires none of these.
inline constexpr std::string_view kTextItems = "items: array of {heading?, description?, label?, focus?, icon?}";
inline constexpr std::string_view kFunnelItems = "items: array of {value:number, heading:string, description?}";
// parent_id names the id of an item in the same list; a root leaves it out or sets it to null. The
// normaliser rejects repeated ids and parents that match no id.
inline constexpr std::string_view kTreeItems = "items: array of {id, parent_id?, heading, description?}";
}  // namespace detail

// Row order is the order of listings and search results. The size is spelled out: an extra row
// fails to compile until 27 is raised, but a removed row leaves a blank entry at the end whose
// example text does not parse, so building the JSON throws. A new kind without a branch of its own
// gets a schema of plain text items and the non-empty items check; further rules have to be added
// in both places. Names must be unique: the index returns the first match, while a search by type
// returns all of them.
inline constexpr std::array<InfographicCatalogEntry, 27> INFOGRAPHIC_CATALOG{{
    {"progress_bar", "Progress bar", "metric", "One value measured against a minimum and maximum.",
     {"min_value:number", "max_value:number", "value:number"}, 3, 420, 74,
     R"({"min_value": 0, "max_value": 100, "value": 68})"},
    {"gauge", "Gauge", "metric", "A single KPI, score, or completion percentage.",
     {"min_value:number", "max_value:number", "value:number"}, 3, 320, 190,
     R"({"min_value": 0, "max_value": 100, "value": 76})"},
    {"gantt", "Gantt chart", "plan", "Tasks scheduled across named time periods.",
     {"columns: array of {label}",
      "rows: array of {label, items:[{name,start:{column,offset},end:{column,offset}}]}"},
     2, 720, 300,
     R"({"columns": [{"label": "Q1"}, {"label": "Q2"}, {"label": "Q3"}], "rows": [{"label": "Product", "items": [{"name": "Build", "start": {"column": 0, "offset": 0}, "end": {"column": 1, "offset": 1}}]}]})"},
    {"timeline", "Timeline", "sequence", "A chronological sequence of events or phases.", {detail::kTextItems}, 1,
     720, 260,
     R"({"items": [{"heading": "Discover", "description": "Research the opportunity."}, {"heading": "Launch", "description": "Release to customers."}]})"},
    {"roadmap", "Roadmap", "plan", "A product or strategy plan progressing through phases.", {detail::kTextItems}, 1,
     720, 252,
     R"({"items": [{"heading": "Now", "description": "Validate demand."}, {"heading": "Next", "description": "Scale delivery."}]})"},
    {"milestone_timeline", "Milestone timeline", "sequence", "Important dated achievements and checkpoints.",
     {detail::kTextItems}, 1, 720, 260,
     R"({"items": [{"label": "Jan", "heading": "Kickoff"}, {"label": "Apr", "heading": "Launch"}]})"},
    {"staircase", "Staircase", "progression", "Increasing levels, outcomes, or sequential advancement.",
     {detail::kTextItems}, 1, 720, 340,
     R"({"items": [{"heading": "Start", "description": "Build the foundation."}, {"heading": "Scale", "description": "Expand repeatably."}]})"},
    {"supply_chain", "Supply chain", "process", "A flow of materials, information, or value between stages.",
     {detail::kTextItems}, 1, 720, 300,
     R"({"items": [{"heading": "Source", "description": "Secure inputs."}, {"heading": "Deliver", "description": "Reach customers."}]})"},
    {"stair_step_blocks", "Stair-step blocks", "progression", "A stepped capability or execution journey.",
     {detail::kTextItems}, 1, 720, 350,
     R"({"items": [{"heading": "Foundation", "description": "Standardize."}, {"heading": "Optimize", "description": "Automate."}]})"},
    {"maturity_model", "Maturity model", "progression", "Capability levels from early-stage to advanced.",
     {detail::kTextItems}, 1, 720, 390,
     R"({"items": [{"heading": "Reactive", "description": "Ad hoc practices."}, {"heading": "Leading", "description": "Continuously optimized."}]})"},
    {"pillar_framework", "Pillar framework", "framework", "Several strategic pillars supporting one shared ambition.",
     {"title: string", detail::kTextItems}, 2, 720, 380,
     R"({"title": "Growth Framework", "items": [{"heading": "Customer", "description": "Earn loyalty.", "focus": "Experience"}, {"heading": "Product", "description": "Create value.", "focus": "Innovation"}]})"},
    {"transformation_hub", "Transformation hub", "framework",
     "Related workstreams orbiting a central transformation theme.", {"center_label: string", detail::kTextItems}, 2,
     720, 300,
     R"({"center_label": "Transformation", "items": [{"heading": "People"}, {"heading": "Process"}, {"heading": "Technology"}]})"},
    {"diagonal_circles", "Diagonal circles", "sequence", "A bold rising sequence of connected ideas.",
     {detail::kTextItems}, 1, 720, 430,
     R"({"items": [{"heading": "Signal", "description": "See the change."}, {"heading": "Action", "description": "Respond quickly."}]})"},
    {"risk_matrix", "Risk matrix", "framework", "A four-part risk-management cycle around a central label.",
     {"center_label: string", "items: exactly four phase items"}, 2, 720, 370,
     R"({"center_label": "RISK", "items": [{"heading": "Identify"}, {"heading": "Prioritize"}, {"heading": "Assess"}, {"heading": "Respond"}]})"},
    {"chevron_process", "Chevron process", "process", "A directional multi-step operating process.",
     {detail::kTextItems}, 1, 720, 340,
     R"({"items": [{"heading": "Plan", "description": "Set direction."}, {"heading": "Deliver", "description": "Execute the work."}]})"},
    {"radial_cycle", "Radial cycle", "cycle", "Recurring stages around an optional central image.",
     {"center_image?: URL", detail::kTextItems}, 2, 620, 520,
     R"({"center_image": null, "items": [{"heading": "Learn"}, {"heading": "Build"}, {"heading": "Measure"}]})"},
    {"conversion_funnel", "Conversion funnel", "funnel",
     "Stage-by-stage conversion values that usually narrow over time.", {detail::kFunnelItems}, 1, 720, 380,
     R"({"items": [{"value": 100, "heading": "Visitors"}, {"value": 38, "heading": "Qualified"}, {"value": 12, "heading": "Customers"}]})"},
    {"vertical_funnel", "Vertical funnel", "funnel",
     "Vertically stacked funnel stages whose widths follow percentage values.", {detail::kFunnelItems}, 1, 720, 480,
     R"({"items": [{"value": 100, "heading": "Awareness"}, {"value": 60, "heading": "Interest"}, {"value": 20, "heading": "Conversion"}]})"},
    {"pyramid", "Pyramid", "hierarchy", "Layered priorities or foundations building toward an apex.",
     {detail::kTextItems}, 1, 720, 430,
     R"({"items": [{"heading": "Foundation"}, {"heading": "Efficiency"}, {"heading": "Innovation"}]})"},
    {"segmented_wheel", "Segmented wheel", "cycle", "Equal, connected dimensions of one operating model.",
     {detail::kTextItems}, 1, 720, 520,
     R"({"items": [{"heading": "Strategy"}, {"heading": "People"}, {"heading": "Systems"}]})"},
    {"customer_journey", "Customer journey", "journey", "Customer stages, touchpoints, or experience moments.",
     {"start_color?: color", detail::kTextItems}, 2, 720, 420,
     R"({"items": [{"heading": "Discover", "description": "Find the offer."}, {"heading": "Adopt", "description": "Realize value."}]})"},
    {"before_after", "Before and after", "comparison", "Paired current-state and future-state comparisons.",
     {"before_label: string", "after_label: string", "items: an even number of paired items"}, 3, 720, 390,
     R"({"before_label": "Before", "after_label": "After", "items": [{"heading": "Manual", "description": "Slow handoffs."}, {"heading": "Automated", "description": "Fast workflows."}]})"},
    {"impact_effort_matrix", "Impact-effort matrix", "matrix", "Prioritizing initiatives by impact and effort.",
     {"x_axis_label, y_axis_label, low_label, high_label: strings", "items: exactly four quadrant items"}, 2, 720,
     420,
     R"({"x_axis_label": "Impact", "y_axis_label": "Effort", "low_label": "Low", "high_label": "High", "items": [{"heading": "Quick wins"}, {"heading": "Strategic"}, {"heading": "Deprioritize"}, {"heading": "Fill-ins"}]})"},
    {"comparison_matrix", "Comparison matrix", "comparison", "Comparing options consistently across named criteria.",
     {"criteria: array of strings", "items: array of {heading, values:string[]}"}, 2, 720, 360,
     R"({"criteria": ["Cost", "Speed"], "items": [{"heading": "Option A", "values": ["Low", "Fast"]}, {"heading": "Option B", "values": ["High", "Moderate"]}]})"},
    {"org_chart", "Organization chart", "hierarchy", "Reporting lines and organizational structure.",
     {detail::kTreeItems}, 1, 720, 420,
     R"({"items": [{"id": "ceo", "parent_id": null, "heading": "CEO"}, {"id": "product", "parent_id": "ceo", "heading": "Product"}]})"},
    {"decision_tree", "Decision tree", "hierarchy", "Branching decisions, options, and outcomes.",
     {detail::kTreeItems}, 1, 720, 430,
     R"({"items": [{"id": "start", "parent_id": null, "heading": "Proceed?"}, {"id": "yes", "parent_id": "start", "heading": "Launch"}]})"},
    {"mind_map", "Mind map", "hierarchy", "Nested ideas branching from a central theme.",
     {"items: recursive array of {heading?, description?, items:[]}"}, 1, 720, 430,
     R"({"items": [{"heading": "Growth", "items": [{"heading": "Product", "items": []}, {"heading": "Market", "items": []}]}]})"},
}};

// Entries by kind name.
struct InfographicIndex {
  // A linear scan, with no second structure to keep in step with the table. The loop variable must
  // stay a reference: the address returned is that of the table entry, and the address of a copy
  // would dangle. Null means the name is no kind.
  constexpr const InfographicCatalogEntry* find(std::string_view type) const {
    for (const auto& e : INFOGRAPHIC_CATALOG)
      if (e.type == type) return &e;
    return nullptr;
  }
  constexpr bool contains(std::string_view type) const { return find(type) != nullptr; }
  // Throws std::out_of_range for a name that is not a kind.
  const InfographicCatalogEntry& at(std::string_view type) const;
};
inline constexpr InfographicIndex INFOGRAPHIC_BY_TYPE{};

// The meter kinds; every other kind is structural.
constexpr bool is_meter_infographic(std::string_view type) { return type == "progress_bar" || type == "gauge"; }

// The whole catalogue as a JSON list of entries (a fresh copy).
Json infographic_catalog_json();

struct InfographicSearch {
  // Presence is what counts: an empty string is still a given type, matches no entry and yields an
  // empty list.
  std::optional<std::string> infographic_type = std::nullopt;  // given: that kind alone (or nothing); the query is ignored
  // Trimmed before matching; a blank query matches everything. "kpi" finds gauge through its
  // best_for text.
  std::optional<std::string> query = std::nullopt;             // case-folded substring of type, name, category, best_for
};
// A JSON list of entry copies, in catalogue order.
Json search_infographic_catalog(const InfographicSearch& search);

// {"width", "height"} of a kind; std::out_of_range for a name that is not a kind.
Json infographic_default_size(std::string_view type);

}  // namespace qv::slides
