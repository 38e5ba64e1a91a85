#pragma once
// The data of an infographic element, chosen by its "type": the two meters have fixed fields;
// the 25 structural kinds keep every key they are given, after the catalogue's checks.
#include <string>
#include <variant>

#include "slides/style_records.hpp"

namespace qv::slides {

struct ProgressBarInfographicData {
  std::string type = "progress_bar";
  Number max_value, min_value, value;
  static void describe(rec::Describe<ProgressBarInfographicData>& d);
};

struct GaugeInfographicData {
  std::string type = "gauge";
  Number max_value, min_value, value;
  static void describe(rec::Describe<GaugeInfographicData>& d);
};

struct StructuralInfographicData {
  StructuralInfographicType type{};
  Json extra_fields;  // every other key, as given
  static void describe(rec::Describe<StructuralInfographicData>& d);
};

struct InfographicData {
  std::variant<ProgressBarInfographicData, GaugeInfographicData, StructuralInfographicData> value;
  std::string_view type() const;
};

// The icon of an infographic item, as template-creation plans describe it.
struct InfographicIcon {
  std::string url;
  std::string color = "FFFFFF";
  static void describe(rec::Describe<InfographicIcon>& d);
};

}  // namespace qv::slides

namespace qv::records {
template <>
struct Codec<slides::InfographicData> {
  static std::optional<slides::InfographicData> parse(const Json& in, Ctx& ctx);
  static Json dump(const slides::InfographicData& v, const DumpOptions& o);
  static Json schema(SchemaGen& gen);
};
}  // namespace qv::records
