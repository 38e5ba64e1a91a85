/*
 * Sets the field rules of the infographic records and parses, dumps and gives the schema of the
 * variant that holds one of them. Parsing reads "type" first, picks a record by it and hands the
 * whole object to that record's codec. The two meters share one set of rules and refuse unknown
 * keys, while the structural record sends its input through normalize_infographic_data first and
 * keeps the extra keys.
 */
#include "slides/infographic_records.hpp"

#include "slides/infographic_normalize.hpp"

namespace qv::slides {

namespace {

// A template because the two meter structs have the same members but no common base; a rule added
// here applies to both.
template <class T>
void describe_meter(rec::Describe<T>& d, const char* name, const char* kind) {
  d.name(name).extra(rec::Extra::forbid);
  d.field("type", &T::type).literal(kind);
  d.field("max_value", &T::max_value);
  d.field("min_value", &T::min_value);
  d.field("value", &T::value);
  // The element only refuses an empty range; whether the value lies inside is the
  // catalogue normaliser's concern.
  d.after([](T& v) {
    // Equal bounds are refused too: 0 and 0 fail since 0 > 0 is false, while 0 and 100 pass, even
    // with a value of 150.
    if (!(v.max_value.value() > v.min_value.value()))
      throw rec::ValueError("max_value must be greater than min_value");
  });
}

}  // namespace

void ProgressBarInfographicData::describe(rec::Describe<ProgressBarInfographicData>& d) {
  describe_meter(d, "ProgressBarInfographicData", "progress_bar");
}

void GaugeInfographicData::describe(rec::Describe<GaugeInfographicData>& d) {
  describe_meter(d, "GaugeInfographicData", "gauge");
}

void StructuralInfographicData::describe(rec::Describe<StructuralInfographicData>& d) {
  d.name("StructuralInfographicData").extra(rec::Extra::allow);
  d.schema_extra(Json{{"additionalProperties", true}});
  d.before([](const Json& in) -> Json {
    const Json* t = rec::detail::find_key(in, "type");
    // Input without a string "type" goes on unchanged, so the field rules below are what judge it.
    // A rule broken in the normaliser throws from inside this hook.
    if (in.is_object() && t && t->is_string()) return normalize_infographic_data(t->get_ref<const std::string&>(), in);
    return in;
  });
  d.field("type", &StructuralInfographicData::type);
}

std::string_view InfographicData::type() const {
  // For a meter the view points into the record's own string, so it must not outlive this object
  // or a change to it.
  return std::visit(
      [](const auto& v) -> std::string_view {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, StructuralInfographicData>) return rec::enum_text(v.type);
        else return v.type;
      },
      value);
}

void InfographicIcon::describe(rec::Describe<InfographicIcon>& d) {
  d.name("InfographicIcon").extra(rec::Extra::forbid);
  d.field("url", &InfographicIcon::url).min_length(1);
  // The default repeats the struct's initialiser; change both together.
  d.field("color", &InfographicIcon::color).min_length(1).max_length(32).default_value("FFFFFF");
}

}  // namespace qv::slides

namespace qv::records {

namespace {

template <class Alt>
std::optional<slides::InfographicData> parse_alt(const std::string& tag, const Json& in, Ctx& ctx) {
  // The tag stays on the context only while the alternative is parsed. The pop comes before the
  // test for failure, so both outcomes leave the context as it was.
  ctx.push(Json(tag));
  auto v = Codec<Alt>::parse(in, ctx);
  ctx.pop();
  if (!v) return std::nullopt;
  return slides::InfographicData{std::move(*v)};
}

}  // namespace

// Chosen by "type" like a tagged union, with the 25 structural kinds sharing one record.
std::optional<slides::InfographicData> Codec<slides::InfographicData>::parse(const Json& in, Ctx& ctx) {
  if (!in.is_object()) {
    ctx.error("model_attributes_type", "Input should be a valid dictionary or object to extract fields from", in);
    return std::nullopt;
  }
  const Json* t = detail::find_key(in, "type");
  // A "type" that is present but not a string, such as 5, is reported like a missing one.
  if (!t || !t->is_string()) {
    ctx.error("union_tag_not_found", "Unable to extract tag using discriminator 'type'", in,
              Json{{"discriminator", "'type'"}});
    return std::nullopt;
  }
  const std::string& tag = t->get_ref<const std::string&>();
  if (tag == "progress_bar") return parse_alt<slides::ProgressBarInfographicData>(tag, in, ctx);
  if (tag == "gauge") return parse_alt<slides::GaugeInfographicData>(tag, in, ctx);
  if (enum_from_text<slides::StructuralInfographicType>(tag))
    return parse_alt<slides::StructuralInfographicData>(tag, in, ctx);
  std::string expected;
  // Builds a quoted list such as 'gauge', 'progress_bar' in catalogue order; only the first entry
  // goes without the leading comma.
  for (const auto& e : slides::INFOGRAPHIC_CATALOG) expected += (expected.empty() ? "'" : ", '") + std::string(e.type) + "'";
  ctx.error("union_tag_invalid",
            "Input tag '" + tag + "' found using 'type' does not match any of the expected tags: " + expected, in,
            Json{{"discriminator", "'type'"}, {"tag", tag}, {"expected_tags", expected}});
  return std::nullopt;
}

Json Codec<slides::InfographicData>::dump(const slides::InfographicData& v, const DumpOptions& o) {
  // The qualified name is needed: a plain dump here would find this codec's own member instead of
  // the general function.
  return std::visit([&](const auto& alt) { return records::dump(alt, o); }, v.value);
}

Json Codec<slides::InfographicData>::schema(SchemaGen& gen) {
  return Json{{"oneOf", Json::array({Codec<slides::ProgressBarInfographicData>::schema(gen),
                                     Codec<slides::GaugeInfographicData>::schema(gen),
                                     Codec<slides::StructuralInfographicData>::schema(gen)})}};
}

}  // namespace qv::records
