// OpenAPI (and Swagger) documents, YAML or JSON: the named entries of the
// reusable sections (schemas, parameters, request bodies, responses,
// headers; a Swagger document's definitions) and the HTTP operations of
// the paths are callables, every "$ref" is a call site of the entry it
// names. A file reaches this plugin by its content ("openapi:" or
// "swagger:"), never by its extension alone.
//
// An operation is named by its operationId, or else "GET /pets/{id}".
// Swagger's top-level parameters and responses are not read.

#include <string>
#include <string_view>

#include "lang/language.h"
#include "lang/kit/structured.h"

namespace vux {

namespace {

constexpr SpecSection kSections[] = {
    {{"components", "schemas"}, 2, "schema"},
    {{"components", "parameters"}, 2, "parameter"},
    {{"components", "requestBodies"}, 2, "requestBody"},
    {{"components", "responses"}, 2, "response"},
    {{"components", "headers"}, 2, "header"},
    {{"definitions"}, 1, "schema"},
};

constexpr std::string_view kPaths[] = {"paths"};
constexpr std::string_view kMethods[] = {"get", "put", "post", "head", "patch", "trace", "delete", "options"};

bool is_method(std::string_view key) {
  for (std::string_view method : kMethods)
    if (key == method) return true;
  return false;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Each method entry of each path item, in document order.
void emit_operations(TSNode body, std::string_view source, FileFacts& facts) {
  std::optional<TSNode> paths = lookup_path(body, kPaths, source);
  if (!paths) return;
  for (const MappingEntry& path : mapping_entries(*paths, source)) {
    for (const MappingEntry& method : mapping_entries(path.value, source)) {
      if (!is_method(method.key)) continue;
      std::string name;
      for (const MappingEntry& field : mapping_entries(method.value, source)) {
        if (field.key != "operationId") continue;
        name.assign(scalar_text(field.value, source));
        break;
      }
      if (name.empty()) name = upper_ascii(method.key) + " " + path.key;
      std::string signature = "operation " + name;
      push_spec_callable(facts, name, name, method.value, std::move(signature));
    }
  }
}

void openapi_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  std::optional<TSNode> body = document_body(root);
  if (!body) return;
  emit_sections(*body, kSections, input.source, facts);
  emit_operations(*body, input.source, facts);
  structured_walk(root, input.source, facts);
}

constexpr std::string_view kExtensions[] = {".yaml", ".yml", ".json"};

}  // namespace

extern const LanguageSpec openapi_language;
constinit const LanguageSpec openapi_language{
    .debug_name = "OpenApiPlugin",
    .id = "openapi",
    .grammar_id = "yaml",
    .extensions = kExtensions,
    .walker = openapi_walk,
    .describes_interfaces = true,
};

}  // namespace vux
