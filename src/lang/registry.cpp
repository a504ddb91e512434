// The registry: the ordered list of the language specs, and one stateless
// plugin over each. The order decides detection ties and every first-match
// choice; a new language adds its spec's line here, in its place.
#include <memory>
#include <vector>

#include <tree_sitter/api.h>

#include "core/external.h"
#include "core/fork_guard.h"
#include "lang/extract.h"
#include "lang/grammars.h"
#include "lang/plugin.h"

namespace vux {

// Each defined in src/lang/plugins/<id>.cpp.
extern const LanguageSpec rust_language, python_language, kivy_language, javascript_language,
    typescript_language, go_language, java_language, kotlin_language, c_language, cpp_language,
    csharp_language, bash_language, ruby_language, swift_language, lua_language, php_language,
    dart_language, scala_language, hcl_language, zig_language, objc_language, r_language,
    groovy_language, julia_language, perl_language, elixir_language, erlang_language,
    fortran_language, clojure_language, haskell_language, ocaml_language, powershell_language,
    solidity_language, fsharp_language, starlark_language, cmake_language, nix_language,
    verilog_language, vhdl_language, asm_language, smithy_language, proto_language,
    graphql_language, openapi_language, asyncapi_language, lean_language;

namespace {

// Position matters beyond lookup order: `stdlib_names_for` uses an entry's index here as the index
// of its name table, and `all_plugins` and `list_languages` return their results in this order.
constexpr const LanguageSpec* kLanguages[] = {
    &rust_language,       &python_language,   &kivy_language,     &javascript_language,
    &typescript_language, &go_language,       &java_language,     &kotlin_language,
    &c_language,          &cpp_language,      &csharp_language,   &bash_language,
    &ruby_language,       &swift_language,    &lua_language,      &php_language,
    &dart_language,       &scala_language,    &hcl_language,      &zig_language,
    &objc_language,       &r_language,        &groovy_language,   &julia_language,
    &perl_language,       &elixir_language,   &erlang_language,   &fortran_language,
    &clojure_language,    &haskell_language,  &ocaml_language,    &powershell_language,
    &solidity_language,   &fsharp_language,   &starlark_language, &cmake_language,
    &nix_language,        &verilog_language,  &vhdl_language,     &asm_language,
    &smithy_language,     &proto_language,    &graphql_language,  &openapi_language,
    &asyncapi_language,   &lean_language,
};
// `kLanguageCount` also sizes the table array in `stdlib_names_for`, which is indexed by position
// in `kLanguages`. Without this check, a spec added without raising the count could index past
// that array.
static_assert(std::size(kLanguages) == kLanguageCount, "kLanguageCount must count the registry");

class SpecPlugin final : public LanguagePlugin {
 public:
  explicit SpecPlugin(const LanguageSpec& spec) : spec_(spec) {}
  std::string_view debug_name() const override { return spec_.debug_name; }
  std::string_view id() const override { return spec_.id; }
  StaticTexts extensions() const override { return spec_.extensions; }
  StaticTexts shebang_interpreters() const override {
    return spec_.shebang_interpreters.empty() ? no_shebang_interpreters() : spec_.shebang_interpreters;
  }
  PluginCapabilities capabilities() const override { return spec_.capabilities; }
  std::optional<uint64_t> max_line_length() const override {
    return spec_.max_line_length ? spec_.max_line_length : no_max_line_length();
  }
  // The lookup goes by `grammar_id`, not `id`, so a spec can name a grammar whose id differs from
  // its own.
  const TSLanguage* grammar() const override { return grammar_by_id(spec_.grammar_id); }
  FileFacts extract(const ExtractContext& context, uint64_t file_key, std::string_view path,
                    const TSTree* tree, std::string_view source) const override {
    return run_extract(spec_, context, file_key, path, tree, source);
  }
  const LanguageSpec& spec() const override { return spec_; }

 private:
  // Held by reference, so the spec must outlive the plugin; the registry's specs are
  // namespace-scope constants and do.
  const LanguageSpec& spec_;
};

}  // namespace

std::span<const LanguageSpec* const> language_specs() { return kLanguages; }

// Ids are compared byte for byte, so "zig" finds its spec while "Zig" yields null.
const LanguageSpec* language_spec(std::string_view id) {
  for (const LanguageSpec* spec : kLanguages)
    if (spec->id == id) return spec;
  return nullptr;
}

// An unknown id gets a static spec with default fields, so the returned reference stays valid and
// callers need no null check.
const LanguageSpec& spec_or_default(std::string_view id) {
  static constexpr LanguageSpec kNone{};
  const LanguageSpec* spec = language_spec(id);
  return spec ? *spec : kNone;
}

// Groups the specs by family once, then returns views into that stored grouping. Members keep
// registry order within their family.
std::span<const LanguageSpec* const> family_members(LanguageFamily family) {
  using Families = std::vector<std::vector<const LanguageSpec*>>;
  static BuiltOnce<const Families> built;
  const Families& members = built.get([] {
    Families out;
    for (const LanguageSpec* spec : kLanguages) {
      if (spec->family == LanguageFamily::None) continue;
      auto i = static_cast<size_t>(spec->family);
      // The enum's numeric value is the slot. If the first family met has value 3, the vector
      // grows to four slots and 0 to 2 stay empty until a spec fills them.
      if (out.size() <= i) out.resize(i + 1);
      out[i].push_back(spec);
    }
    return out;
  });
  auto i = static_cast<size_t>(family);
  // The grouping ends at the highest family value in use, so a larger value would read past its
  // end. `None` is refused separately because its specs were skipped while grouping.
  if (family == LanguageFamily::None || i >= members.size()) return {};
  return members[i];
}

// A binding family reaches the languages that declare it. One that no registered spec declares
// belongs to nobody in particular and reaches every language.
bool binding_reaches(std::string_view binding_family, const LanguageSpec& language) {
  if (language.binding_family == binding_family) return true;
  // The language's own family has already failed to match, so a hit here means the binding belongs
  // to other languages.
  for (const LanguageSpec* spec : kLanguages)
    if (spec->binding_family == binding_family) return false;
  return true;
}

// Null means either an unknown id or a language without a name list; callers cannot tell the two
// apart.
const StdlibNames* stdlib_names_for(std::string_view id) {
  // One table per language, built by the first run that meets the
  // language: a run reads only the lists of the languages it analyses.
  static BuiltOnce<const StdlibNames> tables[kLanguageCount];
  for (size_t i = 0; i < std::size(kLanguages); ++i) {
    const LanguageSpec& spec = *kLanguages[i];
    if (spec.id != id) continue;
    // Checked before the table is touched, because the builder below calls `stdlib_names`
    // unconditionally.
    if (spec.stdlib_names == nullptr) return nullptr;
    return &tables[i].get([&] {
      // The shared list is optional; without it the table is built with an empty view in its
      // place.
      std::string_view shared = spec.stdlib_shared_names ? spec.stdlib_shared_names() : std::string_view{};
      return StdlibNames::from_lists(spec.stdlib_names(), shared);
    });
  }
  return nullptr;
}

// An unknown id does not end the classification: the path is still judged, against a default rule.
std::optional<TestEvidence> classify_test_file(std::string_view path, std::string_view id) {
  static constexpr TestFileRule kNoRule{};
  const LanguageSpec* spec = language_spec(id);
  return classify_test_file(path, spec ? spec->test_files : kNoRule);
}

StaticTexts no_shebang_interpreters() { return {}; }
PluginCapabilities no_capabilities() { return {}; }
std::optional<uint64_t> no_max_line_length() { return std::nullopt; }

// Each call makes new plugin objects, owned by the returned registry, over the same static specs.
PluginRegistry all_plugins() {
  PluginRegistry r;
  r.reserve(std::size(kLanguages));
  for (const LanguageSpec* spec : kLanguages) r.push_back(std::make_unique<SpecPlugin>(*spec));
  return r;
}

// The pointer is borrowed from `registry` and is valid only while that registry keeps the plugin.
// The search covers the registry passed in, not `kLanguages`.
const LanguagePlugin* find_plugin(const PluginRegistry& registry, std::string_view id) {
  for (const auto& p : registry)
    if (p->id() == id) return p.get();
  return nullptr;
}

// The vector is the caller's own, so it may be reordered freely, as `check_language_ids` does when
// it sorts the ids for its message.
std::vector<std::string_view> list_languages() {
  std::vector<std::string_view> ids;
  for (const LanguageSpec* spec : kLanguages) ids.push_back(spec->id);
  return ids;
}

}  // namespace vux
