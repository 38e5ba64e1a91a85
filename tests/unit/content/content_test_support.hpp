#pragma once
// Helpers of the content tests: JSON literals, a standard JSON Schema validator (Debian's
// python3 with jsonschema) and a generator of instances that a content schema accepts.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "json/writers.hpp"

namespace qv::slides::testing {

inline Json J(const std::string& text) { return Json::parse(text); }

inline constexpr const char* kPython = "/usr/bin/python3";
inline bool have_python() { return access(kPython, X_OK) == 0; }

// Checks every schema against the draft 2020-12 meta-schema and each schema's instances
// against it. The answer is one line per problem, "" when all is well.
inline std::string check_with_jsonschema(const Json& cases /* [{"schema", "instances": [...]}] */) {
  const std::string dir = std::filesystem::temp_directory_path() / ("qv-content-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/cases.json";
  std::ofstream(path) << json::dumps_compact(cases, false);
  const char* script =
      "import jsonschema,json,sys\n"
      "for i, c in enumerate(json.load(open(sys.argv[1]))):\n"
      "    try:\n"
      "        jsonschema.Draft202012Validator.check_schema(c['schema'])\n"
      "    except Exception as e:\n"
      "        print('case', i, 'bad schema:', str(e).splitlines()[0]); continue\n"
      "    v = jsonschema.Draft202012Validator(c['schema'])\n"
      "    for j, inst in enumerate(c.get('instances', [])):\n"
      "        for err in v.iter_errors(inst):\n"
      "            print('case', i, 'instance', j, 'rejected:', err.message[:200])\n";
  const std::string script_path = dir + "/check.py";
  std::ofstream(script_path) << script;
  std::string out;
  FILE* p = popen((std::string(kPython) + " " + script_path + " " + path + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = pclose(p);
  std::filesystem::remove_all(dir);
  if (rc != 0) out += "exit " + std::to_string(rc);
  return out;
}

// An instance the schema accepts, with every string distinct ("w1", "w2", ... padded to the
// minimum length) so that tests can follow each value into the filled tree. Arrays get as many
// items as `preferred_items`, within their bounds.
class InstanceGenerator {
 public:
  explicit InstanceGenerator(size_t preferred_items = 3) : preferred_(preferred_items) {}

  Json sample(const Json& schema) {
    if (schema.contains("const")) return schema["const"];
    if (schema.contains("oneOf")) return sample(schema["oneOf"][0]);
    if (schema.contains("enum")) return schema["enum"][counter_++ % schema["enum"].size()];
    std::string type;
    if (schema.contains("type")) {
      const Json& t = schema["type"];
      type = t.is_array() ? t[0].get<std::string>() : t.get<std::string>();
    }
    if (type == "string") {
      std::string s = "w" + std::to_string(++counter_);
      const size_t min = schema.value("minLength", 0u);
      const size_t max = schema.value("maxLength", 1000u);
      if (s.size() < min) s.append(min - s.size(), 'x');
      if (s.size() > max) s.resize(max);
      strings_.push_back(s);
      return s;
    }
    if (type == "number") {
      double v = 1.5 + static_cast<double>(counter_++ % 7);
      if (schema.contains("maximum")) v = std::min(v, schema["maximum"].get<double>());
      return v;
    }
    if (type == "integer") return schema.value("minimum", 0);
    if (type == "boolean") return true;
    if (type == "array") {
      size_t n = std::max<size_t>(schema.value("minItems", 0u), preferred_);
      if (schema.contains("maxItems")) n = std::min<size_t>(n, schema["maxItems"].get<size_t>());
      Json out = Json::array();
      for (size_t i = 0; i < n; ++i) out.push_back(sample(schema["items"]));
      return out;
    }
    Json out = Json::object();
    if (schema.contains("properties"))
      for (const auto& [key, sub] : schema["properties"].items()) out[key] = sample(sub);
    return out;
  }
  // The strings made so far, in order.
  const std::vector<std::string>& strings() const { return strings_; }

 private:
  size_t preferred_;
  size_t counter_ = 0;
  std::vector<std::string> strings_;
};

// Small element and component literals for fixtures.
inline std::string join(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s;
}
inline std::string text_el(const std::string& name, const std::string& extra = "") {
  return R"({"type":"text","runs":[{"text":"x"}],"decorative":false,"name":")" + name +
         R"(","max_length":50,"min_length":1)" + extra + "}";
}
inline std::string group_el(const std::string& name, const std::vector<std::string>& children,
                            const std::string& extra = "") {
  return R"({"type":"group",)" + (name.empty() ? std::string() : R"("name":")" + name + R"(",)") + extra +
         R"("children":[)" + join(children) + "]}";
}
inline std::string component(const std::string& id, const std::vector<std::string>& elements) {
  return R"({"id":")" + id + R"(","description":"d","position":{"x":0,"y":0},"elements":[)" + join(elements) + "]}";
}

// Every string value anywhere in a JSON value.
inline void collect_strings(const Json& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.get<std::string>());
  else if (v.is_structured())
    for (const auto& item : v) collect_strings(item, out);
}

}  // namespace qv::slides::testing
