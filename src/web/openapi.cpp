/*
 * Builds an OpenAPI 3.1 document from the route table. build_openapi walks the routes once and
 * turns each documented one into an operation, sending its query, body and success schemas through
 * a shared SchemaRegistry, which hoists nested definitions into components and points the
 * references there. Order matters among the answers: successes come first, refusals fill the
 * statuses still free, and the validation answer overwrites 422. The fixed error schemas are put
 * in after the loop, followed by the security schemes and the tags.
 */
#include "web/openapi.hpp"

#include <map>
#include <string_view>
#include <nlohmann/json.hpp>

#include "web/router.hpp"

namespace qv::web {

namespace {

// Collects schemas under unique names and rewrites local references.
class SchemaRegistry {
 public:
  // Takes a schema document (possibly with $defs), hoists its definitions and returns the
  // schema with references rewritten. When `as_component` is non-empty the schema itself is
  // also stored under that name and a reference to it is returned.
  Json add(Json schema, const std::string& as_component) {
    // A schema may also be a plain true or false; that has nothing to hoist and is returned
    // inline, even when a component name was given.
    if (!schema.is_object() && !schema.is_array()) return schema;
    std::map<std::string, std::string> renames;
    std::vector<std::pair<std::string, Json>> defs;
    collect_defs(schema, defs);
    // Names first, so that references between definitions can be rewritten.
    for (auto& [name, def] : defs) {
      // A name found twice in one schema is reserved once, for the definition collected first.
      if (renames.count(name)) continue;
      renames[name] = reserve(name, def, renames);
    }
    for (auto& [name, def] : defs) {
      rewrite_refs(def, renames);
      const std::string& target = renames[name];
      // If the name is taken, reserve has found an equal schema under it, so there is nothing to
      // store.
      if (!schemas_.contains(target)) schemas_[target] = def;
    }
    // Comes before reserve_final because stored schemas have rewritten references, and an
    // unrewritten one would not compare equal to its twin.
    rewrite_refs(schema, renames);
    if (as_component.empty()) return schema;
    std::string name = reserve_final(as_component, schema);
    if (!schemas_.contains(name)) schemas_[name] = schema;
    return Json{{"$ref", "#/components/schemas/" + name}};
  }

  // Replaces an entry of the same name, which add never does.
  void put(const std::string& name, Json schema) { schemas_[name] = std::move(schema); }

  // Passing through std::map puts the components in order of name, whatever order the routes
  // registered them in.
  Json sorted() const {
    std::map<std::string, Json> order;
    for (auto it = schemas_.begin(); it != schemas_.end(); ++it) order[it.key()] = it.value();
    Json out = Json::object();
    for (auto& [k, v] : order) out[k] = v;
    return out;
  }

 private:
  // Takes the definition objects out of the tree and appends their entries to defs. Definitions
  // nested in another one come before it, and the outer one is stored without them.
  static void collect_defs(Json& node, std::vector<std::pair<std::string, Json>>& defs) {
    if (node.is_object()) {
      for (const char* key : {"$defs", "definitions"}) {
        auto it = node.find(key);
        if (it != node.end() && it->is_object()) {
          // Moved out first, because the erase destroys the value and invalidates the iterator.
          Json inner = std::move(*it);
          node.erase(key);
          for (auto d = inner.begin(); d != inner.end(); ++d) {
            Json def = d.value();
            collect_defs(def, defs);
            defs.emplace_back(d.key(), std::move(def));
          }
        }
      }
      // Runs after the erase, so hoisted definitions are not visited a second time.
      for (auto& [k, v] : node.items()) collect_defs(v, defs);
    } else if (node.is_array()) {
      for (auto& v : node) collect_defs(v, defs);
    }
  }

  // A local definition's reference as a component's; other references stay.
  static void rewrite_ref(Json& ref, const std::map<std::string, std::string>& renames) {
    // Inside "properties" a member may itself be called "$ref"; its value is then a schema and not
    // a text.
    if (!ref.is_string()) return;
    const std::string text = ref.get<std::string>();
    for (const char* prefix : {"#/$defs/", "#/definitions/"}) {
      std::string p(prefix);
      if (text.rfind(p, 0) == 0) {
        std::string name = text.substr(p.size());
        auto r = renames.find(name);
        // "#/$defs/Item" becomes "#/components/schemas/Item", or ".../Item2" if Item was renamed.
        // A name without an entry in renames is kept, which reserve needs while names are still
        // being assigned.
        ref = "#/components/schemas/" + (r == renames.end() ? name : r->second);
      }
    }
  }

  // Works in place on the whole tree. A second run changes nothing, since a rewritten reference
  // has neither of the local prefixes.
  static void rewrite_refs(Json& node, const std::map<std::string, std::string>& renames) {
    if (node.is_object()) {
      auto it = node.find("$ref");
      if (it != node.end()) rewrite_ref(*it, renames);
      // A discriminator's mapping names its schemas by reference too.
      auto discriminator = node.find("discriminator");
      if (discriminator != node.end() && discriminator->is_object()) {
        auto mapping = discriminator->find("mapping");
        if (mapping != discriminator->end() && mapping->is_object())
          for (auto& target : *mapping) rewrite_ref(target, renames);
      }
      for (auto& [k, v] : node.items()) rewrite_refs(v, renames);
    } else if (node.is_array()) {
      for (auto& v : node) rewrite_refs(v, renames);
    }
  }

  // A name for the definition: its own when free or when the same schema is stored there.
  std::string reserve(const std::string& name, const Json& def,
                      const std::map<std::string, std::string>& renames) {
    // A copy, because add rewrites the definition itself later, when renames is complete; here it
    // holds just the names reserved so far.
    Json probe = def;
    rewrite_refs(probe, renames);
    return reserve_final(name, probe);
  }

  // Returns a name that is free or already holds an equal schema, but stores nothing. If Item
  // holds a different schema, Item2 is tried, then Item3, so equal schemas from several routes
  // share one component.
  std::string reserve_final(const std::string& name, const Json& schema) {
    std::string candidate = name;
    for (int n = 2;; ++n) {
      auto it = schemas_.find(candidate);
      if (it == schemas_.end() || *it == schema) return candidate;
      candidate = name + std::to_string(n);
    }
  }

  // Schemas by component name, with references already in component form; the comparison in
  // reserve_final relies on that.
  Json schemas_ = Json::object();
};

// "user_id" becomes "User Id". A run of separators gives one blank, and those at either end give
// none.
std::string title_case(const std::string& name) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == '_' || c == '-' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      start = true;
      continue;
    }
    out.push_back(start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    start = false;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// "/api/tasks/{id}" becomes "_api_tasks__id_". Bytes from 0x80 up are kept, so UTF-8 characters
// stay whole.
std::string non_word_to_underscore(const std::string& s) {
  std::string out = s;
  for (auto& c : out) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || static_cast<unsigned char>(c) >= 0x80;
    if (!word) c = '_';
  }
  return out;
}

// The documented path: "{name:path}" becomes "{name}".
std::string doc_path(const Route& r) {
  std::string out;
  for (const auto& s : r.segments) {
    out += '/';
    out += s.param ? "{" + s.text + "}" : s.text;
  }
  // A route without segments is the root.
  return out.empty() ? "/" : out;
}

// A success answer: its schema, when it has a body, registered as a component under its title.
Json success_response(SchemaRegistry& registry, int status, const std::string& description, const Json& schema,
                      const std::string& content_type) {
  Json out = Json{{"description", description}};
  // HTTP allows no body with 204 and 304, so a schema given for them is ignored. A null schema
  // leaves the content out as well.
  if (status == 204 || status == 304 || schema.is_null()) return out;
  std::string component;
  // Titled object schemas become components; lists, scalars and bare references leave component
  // empty and stay inline.
  if (schema.is_object() && schema.contains("title") && schema["title"].is_string() &&
      schema.value("type", "") == "object" && !schema.contains("$ref")) {
    component = schema["title"].get<std::string>();
  }
  out["content"] = Json{{content_type, Json{{"schema", registry.add(schema, component)}}}};
  return out;
}

Json validation_error_schemas_ref() { return Json{{"$ref", "#/components/schemas/HTTPValidationError"}}; }

// The reference resolves because build_openapi registers HTTPError in every document.
Json error_response(const std::string& description) {
  return Json{{"description", description},
              {"content", Json{{"application/json", Json{{"schema", Json{{"$ref", "#/components/schemas/HTTPError"}}}}}}}};
}

// The refusals every operation of its kind can answer, then the route's own.
void add_error_responses(Json& responses, const RouteDoc& doc, OperationAccess access, bool takes_input,
                         bool names_record) {
  // Keyed by status, so a later assignment replaces an earlier text.
  std::map<int, std::string> errors;
  if (takes_input) errors[400] = "Bad Request: the input is refused; the detail says why";
  if (access != OperationAccess::open)
    errors[401] = "Unauthorized: no valid session cookie or API key was sent";
  errors[403] = access == OperationAccess::admin_session
                    ? "Forbidden: only an administrator's browser session may call this, or the request came from a "
                      "page that may not write"
                    : "Forbidden: the request came from a page or host that may not call this";
  if (names_record) errors[404] = "Not Found: no such record, or it belongs to another user";
  // Comes after the general texts, so the route's own wording wins for a status both describe.
  for (const auto& [status, description] : doc.error_statuses) errors[status] = description;
  for (const auto& [status, description] : errors) {
    const std::string key = std::to_string(status);
    // A status the route already documents as a success keeps that entry.
    if (!responses.contains(key)) responses[key] = error_response(description);
  }
}

bool is_record_name(std::string_view name) {
  // "id" and "task_id" match; "grid" does not, nor does a bare "_id", which the length check
  // excludes.
  return name == "id" || (name.size() > 3 && name.substr(name.size() - 3) == "_id");
}

// A route that names a record (a deck, a slide, a task, a conversation) can find none: through a
// path parameter, a query parameter or a top-level body member called `id` or `..._id`.
bool route_names_record(const Route& r, const RouteDoc& doc) {
  for (const auto& segment : r.segments)
    if (segment.param) return true;
  for (const auto& q : doc.query_params)
    if (is_record_name(q.name)) return true;
  const Json& body = doc.request_body_schema;
  // Looks at the schema as the route gave it, so a body that is just a reference shows no
  // properties and does not count.
  if (body.is_object() && body.contains("properties") && body["properties"].is_object())
    for (const auto& [name, schema] : body["properties"].items())
      if (is_record_name(name)) return true;
  return false;
}

// The entries of the list are alternatives: signed_in accepts the cookie or the key. An empty list
// says that no credentials are needed. The scheme names must match the keys of securitySchemes in
// build_openapi.
Json security_of(OperationAccess access) {
  switch (access) {
    case OperationAccess::open: return Json::array();
    case OperationAccess::signed_in:
      return Json::array({Json{{"sessionCookie", Json::array()}}, Json{{"apiKey", Json::array()}}});
    case OperationAccess::admin_session: return Json::array({Json{{"sessionCookie", Json::array()}}});
  }
  return Json::array();
}

}  // namespace

Json build_openapi(const std::vector<Route>& routes, const std::vector<std::string>& tags,
                   const OpenApiInfo& info) {
  // Shared by all routes, so that equal schemas end up as one component.
  SchemaRegistry registry;
  Json paths = Json::object();
  bool uses_validation_error = false;

  for (const Route& r : routes) {
    // Each route must have a doc, even one that is then left out of the schema.
    const RouteDoc& doc = *r.doc;
    if (!doc.include_in_schema) continue;
    std::string path = doc_path(r);
    std::string method = lower(r.method);

    std::string name = doc.operation_id ? *doc.operation_id : "";
    // For GET /api/tasks with the summary "List tasks" the base name is "list_tasks" and the
    // operation id "list_tasks_api_tasks_get". An operation id set by the route is used unchanged
    // and also serves as the base name.
    std::string base_name = !name.empty() ? name
                            : !doc.summary.empty() ? lower(non_word_to_underscore(doc.summary))
                                                   : "route";
    std::string operation_id =
        doc.operation_id ? *doc.operation_id : non_word_to_underscore(base_name + path) + "_" + method;

    Json op = Json::object();
    if (!r.tags.empty()) op["tags"] = r.tags;
    op["summary"] = !doc.summary.empty() ? doc.summary : title_case(base_name);
    if (!doc.description.empty()) op["description"] = doc.description;
    op["operationId"] = operation_id;
    if (doc.deprecated) op["deprecated"] = true;

    Json params = Json::array();
    for (const auto& s : r.segments) {
      if (!s.param) continue;
      // OpenAPI demands required: true for path parameters.
      params.push_back(Json{{"name", s.text}, {"in", "path"}, {"required", true},
                            {"schema", Json{{"type", "string"}, {"title", title_case(s.text)}}}});
    }
    for (const auto& q : doc.query_params) {
      // The empty name keeps the parameter's schema inline; definitions inside it are still
      // hoisted.
      Json schema = registry.add(q.schema, "");
      if (schema.is_object() && !schema.contains("title") && !schema.contains("$ref"))
        schema["title"] = title_case(q.name);
      Json p = Json{{"name", q.name}, {"in", "query"}, {"required", q.required}, {"schema", schema}};
      if (!q.description.empty()) p["description"] = q.description;
      params.push_back(std::move(p));
    }
    // Copied and not moved, because params.empty() is asked again below to decide on the 400 and
    // 422 answers.
    if (!params.empty()) op["parameters"] = params;

    bool has_body = !doc.request_body_schema.is_null();
    if (has_body) {
      Json schema = doc.request_body_schema;
      std::string component;
      // A JSON body becomes a component under its title, or stays inline without one. A body of
      // another type is named after the operation, such as "Body_list_tasks_api_tasks_get", and
      // that name replaces its title. A bare reference is passed on as it is.
      if (schema.is_object() && !schema.contains("$ref")) {
        if (schema.contains("title") && schema["title"].is_string() &&
            doc.request_body_content_type == "application/json") {
          component = schema["title"].get<std::string>();
        } else if (doc.request_body_content_type != "application/json") {
          component = "Body_" + operation_id;
          schema["title"] = component;
        }
      }
      Json body = Json::object();
      body["content"] = Json{{doc.request_body_content_type, Json{{"schema", registry.add(schema, component)}}}};
      if (doc.request_body_required) body["required"] = true;
      op["requestBody"] = std::move(body);
    }

    Json responses = Json::object();
    // A null response schema is replaced by an empty one, which allows any value, so the answer
    // still lists its content type.
    responses[std::to_string(doc.success_status)] =
        success_response(registry, doc.success_status, doc.response_description,
                         doc.response_schema.is_null() ? Json::object() : doc.response_schema,
                         doc.response_content_type);
    // Must follow the assignment above, which would otherwise wipe out the headers.
    for (const ResponseHeaderDoc& header : doc.response_headers)
      responses[std::to_string(doc.success_status)]["headers"][header.name] =
          Json{{"description", header.description}, {"schema", Json{{"type", "string"}}}};
    // Replaces an entry with the same status, and has to run before add_error_responses, which
    // fills only the statuses still free.
    for (const SuccessAnswerDoc& other : doc.other_successes)
      responses[std::to_string(other.status)] =
          success_response(registry, other.status, other.description.empty() ? "Successful Response" : other.description,
                           other.schema, other.content_type);
    // Without an access function the operation counts as open: it gets no 401 and no security
    // member.
    const OperationAccess access = info.access ? info.access(r.method, path) : OperationAccess::open;
    if (info.access) op["security"] = security_of(access);
    const bool names_record = route_names_record(r, doc);
    add_error_responses(responses, doc, access, has_body || !params.empty(), names_record);
    if (has_body || !params.empty()) {
      uses_validation_error = true;
      // Assigned outright, so it replaces a 422 text from the route's own error statuses.
      responses["422"] = Json{{"description", "Validation Error"},
                              {"content", Json{{"application/json", Json{{"schema", validation_error_schemas_ref()}}}}}};
    }
    op["responses"] = std::move(responses);
    // Methods of one documented path share its entry. "{name:path}" and "{name}" give the same
    // key, so for equal methods the later route replaces the earlier.
    paths[path][method] = std::move(op);
  }

  // Waits until the loop is over, so that these fixed schemas replace route schemas of the same
  // name instead of being numbered.
  if (uses_validation_error) {
    registry.put("HTTPValidationError",
                 Json::parse(R"({"properties":{"detail":{"items":{"$ref":"#/components/schemas/ValidationError"},"type":"array","title":"Detail"}},"type":"object","title":"HTTPValidationError"})"));
    registry.put("ValidationError",
                 Json::parse(R"({"properties":{"loc":{"items":{"anyOf":[{"type":"string"},{"type":"integer"}]},"type":"array","title":"Location"},"msg":{"type":"string","title":"Message"},"type":{"type":"string","title":"Error Type"}},"type":"object","required":["loc","msg","type"],"title":"ValidationError"})"));
  }

  // Registered without a condition, since the refusals of add_error_responses, its 403 among them,
  // refer to it.
  registry.put("HTTPError",
               Json::parse(R"({"properties":{"detail":{"title":"Detail","description":"What was refused and why: a text, or for some refusals an object or a list"}},"type":"object","required":["detail"],"title":"HTTPError"})"));

  Json doc = Json::object();
  doc["openapi"] = "3.1.0";
  Json jinfo = Json{{"title", info.title}, {"version", info.version}};
  if (!info.description.empty()) jinfo["description"] = info.description;
  doc["info"] = std::move(jinfo);
  // Paths are relative to the address the document was fetched from.
  doc["servers"] = Json::array({Json{{"url", "/"}}});
  doc["paths"] = std::move(paths);
  Json schemas = registry.sorted();
  Json components = Json::object();
  if (!schemas.empty()) components["schemas"] = std::move(schemas);
  // Defines the schemes that the operations name in their security lists, which are written under
  // the same condition.
  if (info.access) {
    components["securitySchemes"] = Json{
        {"sessionCookie", Json{{"type", "apiKey"}, {"in", "cookie"}, {"name", info.session_cookie},
                               {"description", "The browser session set by POST /api/v1/auth/login"}}},
        {"apiKey", Json{{"type", "http"}, {"scheme", "bearer"},
                        {"description", "An API key made by an administrator: Authorization: Bearer sk-quorvalen-..."}}}};
  }
  if (!components.empty()) doc["components"] = std::move(components);
  if (!tags.empty()) {
    // Keeps the caller's order of tags.
    Json t = Json::array();
    for (const auto& name : tags) t.push_back(Json{{"name", name}});
    doc["tags"] = std::move(t);
  }
  return doc;
}

}  // namespace qv::web
