#include "resolve/deadcode/roots.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/fork_guard.h"
#include "core/ids.h"
#include "core/names.h"
#include "lang/language.h"
#include "resolve/class_scope.h"
#include "resolve/dispatch.h"
#include "resolve/ffi_exports.h"
#include "resolve/import_table.h"
#include "resolve/intra_file_rules.h"
#include "resolve/frameworks/match_index.h"

namespace vux {

namespace {

constexpr std::string_view kFfiRootAttributes[] = {"no_mangle",   "export_name", "pyfunction", "pymethods",
                                                   "pyclass",     "wasm_bindgen", "napi",      "uniffi::export"};
constexpr std::string_view kTestRootAttributes[] = {"test",   "tokio::test", "async_std::test", "bench", "rstest",
                                                    "proptest", "quickcheck", "test_case",     "pytest.mark",
                                                    "Test",   "Fact",        "Theory",          "TestMethod"};
constexpr std::string_view kFrameworkRootAttributes[] = {
    "app.route", "route",       "get",         "post",       "put",        "delete",
    "patch",     "pytest.fixture", "fixture",  "click.command", "click.group", "celery.task",
    "task",      "tokio::main", "actix_web::main", "command", "event_handler"};
// Names the runtime of every language calls by itself.
constexpr std::string_view kUniversalLifecycleNames[] = {"to_s",     "equals",   "Dispose",   "toString",
                                                         "hashCode", "describe", "initialize"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool starts_with_any(std::span<const std::string_view> prefixes, std::string_view name) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

bool is_test_name(const TestNames& rule, std::string_view name) {
  if (starts_with_any(rule.prefixes, name) || listed(rule.exact, name)) return true;
  return std::any_of(rule.longer_prefixes.begin(), rule.longer_prefixes.end(),
                     [&](std::string_view p) { return name.size() > p.size() && name.starts_with(p); });
}

// The last "::" segment, the whole text when it holds none.
std::string_view after_last_path_separator(std::string_view text) {
  size_t at = text.rfind("::");
  return at == std::string_view::npos ? text : text.substr(at + 2);
}

// A file that defines a class, or a callable, of a name the walks look
// for: its lowercased path and its key.
struct ClassFile {
  std::string path;
  uint64_t file = 0;
};

// Each file's key below its input root, lowered, as the class rows and the
// top-level calls key files: worked out once per file, by whichever part
// of the digest asks first (the parts run side by side).
class LoweredKeys {
 public:
  LoweredKeys(std::span<const FileFacts> facts, const InputRoots* roots)
      : facts_(facts), roots_(roots), keys_(facts.size()), once_(facts.size()) {}
  const std::string& operator[](size_t i) {
    std::call_once(once_[i], [&] { keys_[i] = lowered_key_in_tree(facts_[i].path, roots_); });
    return keys_[i];
  }

 private:
  std::span<const FileFacts> facts_;
  const InputRoots* roots_;
  std::vector<std::string> keys_;
  std::vector<std::once_flag> once_;
};

// The sites of a file that lie outside every callable, calls and applied
// decorators, in the file's order.
std::vector<const CallSite*> top_level_sites_of(const FileFacts& f) {
  std::vector<const CallSite*> out;
  if (f.calls.empty() && f.applied_decorators.empty()) return out;
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // the callables' byte spans, merged
  spans.reserve(f.callables.size());
  for (const CallableFact& c : f.callables) spans.emplace_back(c.start_byte, c.end_byte);
  std::sort(spans.begin(), spans.end());
  size_t kept = 0;
  for (const auto& s : spans) {
    if (kept != 0 && s.first <= spans[kept - 1].second) {
      spans[kept - 1].second = std::max(spans[kept - 1].second, s.second);
    } else {
      spans[kept++] = s;
    }
  }
  spans.resize(kept);
  // The first span that starts past the last site's byte: sites mostly come
  // in byte order, so it moves forward, and is looked for afresh only when
  // a site stands before the last.
  size_t after = 0;
  uint32_t last = 0;
  auto add = [&](const CallSite& site) {
    if (site.is_string_ref() || site.name.view().empty()) return;
    const uint32_t byte = site.site_byte;
    if (byte < last) {
      after = static_cast<size_t>(std::upper_bound(spans.begin(), spans.end(), byte,
                                                   [](uint32_t b, const auto& s) { return b < s.first; }) -
                                  spans.begin());
    } else {
      while (after < spans.size() && spans[after].first <= byte) ++after;
    }
    last = byte;
    if (after != 0 && byte < spans[after - 1].second) return;
    out.push_back(&site);
  };
  for (const CallSite& site : f.calls) add(site);
  for (const CallSite& site : f.applied_decorators) add(site);
  return out;
}

// What a site outside every callable reaches, as its file says: a callable
// of the file that a bare call may name, or a class the file defines, in
// the file itself; a name or module the file's imports bind, in the files
// of that module (none when it lies outside the tree); else nothing is
// said, and every callable of the name may be it.
struct TopLevelTarget {
  enum class Kind : uint8_t { Anywhere, Here, Named } kind = Kind::Anywhere;
  BaseTarget named;  // Named: the module forms and the name there
};

TopLevelTarget top_level_target(const FileFacts& f, std::string_view key, const CallSite& site,
                                 const LanguageSpec& spec, std::optional<FileClassScope>& scope,
                                 std::optional<std::unordered_set<std::string_view>>& callable_names) {
  const std::string_view name = site.name.view();
  const bool bare = site.receiver.empty() || site.is_value_ref();
  if (bare) {
    // The callables a bare call of the file may name (methods, in a
    // language whose bare calls cannot reach them, only as values).
    if (!callable_names) {
      callable_names.emplace();
      for (const CallableFact& c : f.callables)
        if (!spec.intra_file.member_rule || !intra::is_member_kind(c.kind)) callable_names->insert(c.simple_name);
    }
    if (callable_names->contains(name)) return {TopLevelTarget::Kind::Here, {}};
  }
  if (!scope) scope.emplace(f, std::string(key));
  const std::string written = bare ? std::string(name) : std::string(site.receiver.view()) + "." + std::string(name);
  BaseTarget target = scope->resolve(written, {});
  if (target.kind == BaseTarget::Kind::Here) return {TopLevelTarget::Kind::Here, {}};
  if (target.kind == BaseTarget::Kind::Modules && !target.else_anywhere && !target.name.empty()) {
    // A receiver that a module import binds names the module; the name is
    // the site's own.
    if (!bare) target.name = std::string(name);
    return {TopLevelTarget::Kind::Named, std::move(target)};
  }
  return {};
}

// The sites of every file that lie outside every callable, each placed
// where its file says it reaches (see `DeadCodeFacts::top_level_calls`).
// Files are keyed below the input root, as the class rows are: a relative
// import joins the same way whatever the spelling of the input.
void add_top_level_calls(std::span<const FileFacts> facts, LoweredKeys& keys, DeadCodeFacts& out) {
  struct Placed {
    size_t file;
    const CallSite* site;
    BaseTarget target;
  };
  std::vector<Placed> named;
  SpecCache spec_of;
  for (size_t i = 0; i < facts.size(); ++i) {
    const FileFacts& f = facts[i];
    const std::vector<const CallSite*> sites = top_level_sites_of(f);
    if (sites.empty()) continue;
    const std::string path = utf8_lossy(f.path);
    const LanguageSpec& spec = spec_of(f.language);
    std::optional<FileClassScope> scope;
    std::optional<std::unordered_set<std::string_view>> callable_names;
    const std::string& key = keys[i];
    // A file writes the same names many times over (its decorators): each
    // spelling is placed once.
    std::unordered_map<std::string, TopLevelTarget, StringHash, StringEq> placed;
    std::string spelling;
    for (const CallSite* site : sites) {
      const bool bare = site->receiver.empty() || site->is_value_ref();
      spelling.assign(bare ? std::string_view() : site->receiver.view()).push_back(bare ? '\0' : '.');
      spelling.append(site->name.view());
      auto at = placed.find(spelling);
      if (at == placed.end())
        at = placed.emplace(spelling, top_level_target(f, key, *site, spec, scope, callable_names)).first;
      const TopLevelTarget& t = at->second;
      const std::pair<std::string, uint32_t> cited{path, site->site_line};
      switch (t.kind) {
        case TopLevelTarget::Kind::Anywhere:
          out.top_level_calls.insert_or_assign(language_name_key(f.language, site->name.view()), cited);
          break;
        case TopLevelTarget::Kind::Here:
          out.top_level_placed.emplace(f.file_key, site->site_byte);
          out.top_level_in_files.insert_or_assign(top_level_file_key(f.language, site->name.view(), f.file_key), cited);
          break;
        case TopLevelTarget::Kind::Named:
          out.top_level_placed.emplace(f.file_key, site->site_byte);
          named.push_back({i, site, t.named});
          break;
      }
    }
  }
  if (named.empty()) return;
  // The files that define a callable of each name an import names.
  std::unordered_map<std::string, std::vector<ClassFile>, StringHash, StringEq> files_of;
  for (const Placed& p : named) files_of.try_emplace(language_name_key(facts[p.file].language, p.target.name));
  for (size_t i = 0; i < facts.size(); ++i) {
    const FileFacts& f = facts[i];
    for (const CallableFact& c : f.callables) {
      auto it = files_of.find(language_name_key(f.language, c.simple_name));
      if (it == files_of.end() || (!it->second.empty() && it->second.back().file == f.file_key)) continue;
      it->second.push_back({keys[i], f.file_key});
    }
  }
  std::vector<uint32_t> picked;
  for (const Placed& p : named) {
    const FileFacts& f = facts[p.file];
    const std::vector<ClassFile>& files = files_of[language_name_key(f.language, p.target.name)];
    picked.clear();
    if (!select_places(
            p.target, files, [](const ClassFile& c) -> std::string_view { return c.path; },
            [](const ClassFile& c) { return c.file; }, f.file_key, picked))
      continue;  // a module outside the tree
    const std::pair<std::string, uint32_t> cited{utf8_lossy(f.path), p.site->site_line};
    for (uint32_t k : picked)
      out.top_level_in_files.insert_or_assign(top_level_file_key(f.language, p.target.name, files[k].file), cited);
  }
}

// A base as the dead-code walks name it: as the resolver's keys do, and in
// lower case besides, so that a project's `class _singleFile:` is walked as
// `class SingleFile:` would be. `object`, which every class has, and a text
// that is no name (a call that makes the base) are none.
std::optional<std::string_view> any_case_base_key(std::string_view base_text) {
  if (auto key = base_key(base_text)) return key;
  base_text = base_text.substr(0, std::min(base_text.find_first_of("[<"), base_text.size()));
  std::string_view key = last_segment(trim_unicode(base_text));
  if (key.empty() || key == "object" || starts_upper_after_underscores(key)) return std::nullopt;
  const bool name = std::all_of(key.begin(), key.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
  });
  if (!name) return std::nullopt;
  return key;
}

void add_any_case_base_keys(std::vector<std::string_view>& keys, const std::vector<std::string>& bases) {
  for (const std::string& b : bases)
    if (auto key = any_case_base_key(b); key && std::find(keys.begin(), keys.end(), *key) == keys.end())
      keys.push_back(*key);
}

// The names a file's imports bind to a class under another name (`from m
// import DatabaseWrapper as SQLiteDatabaseWrapper`, `import x.Y as Z`) →
// the name it has where it is declared.
void add_import_aliases(const ImportRecord& i, std::unordered_map<std::string_view, std::string_view>& out) {
  const std::string_view alias = i.alias;
  if (alias.find(" as ") == std::string_view::npos) {
    const std::string_view target = last_scoped_segment(last_segment(i.target));
    if (!alias.empty() && alias.find_first_of(", ") == std::string_view::npos && target != alias)
      out.emplace(alias, target);
    return;
  }
  for_each_listed_import(alias, [&](std::string_view name, std::string_view local) {
    if (local != name) out.emplace(local, last_segment(name));
  });
}

// A file's classes with their bases: its class headers, where its walker
// records them (they already hold the bases each of their methods repeats),
// else the bases each method repeats beside its owner.
template <class Fn>
void each_class_header(const FileFacts& f, Fn&& fn) {
  for (const ClassBases& c : f.class_bases) fn(std::string_view(c.class_name), c.bases);
  if (!f.class_bases.empty()) return;
  for (const CallableFact& c : f.callables)
    if (!c.owner_bases.empty())
      if (auto owner = owner_of(c.qualified_name)) fn(*owner, c.owner_bases);
}

// The classes that classes of two bases or more inherit, by
// language_name_key: a class is named by its bare name, so every class of
// that name counts. Each class is walked once.
void add_mixed_in_classes(std::span<const FileFacts> facts,
                          std::unordered_set<std::string, StringHash, StringEq>& out) {
  std::unordered_map<std::string, std::vector<std::string_view>, StringHash, StringEq> bases_of;
  std::vector<std::string> pending;
  std::vector<std::string_view> keys;
  for (const FileFacts& f : facts) {
    each_class_header(f, [&](std::string_view name, const std::vector<std::string>& bases) {
      keys.clear();
      add_any_case_base_keys(keys, bases);
      if (keys.empty()) return;
      std::vector<std::string_view>& known = bases_of[language_name_key(f.language, last_segment(name))];
      for (std::string_view k : keys)
        if (std::find(known.begin(), known.end(), k) == known.end()) known.push_back(k);
      if (keys.size() >= 2)
        for (std::string_view k : keys) pending.push_back(language_name_key(f.language, k));
    });
  }
  while (!pending.empty()) {
    std::string key = std::move(pending.back());
    pending.pop_back();
    auto bases = bases_of.find(key);
    if (!out.insert(key).second || bases == bases_of.end()) continue;
    const std::string_view language(key.data(), key.find('\0'));
    for (std::string_view b : bases->second) pending.push_back(language_name_key(language, b));
  }
}

// For each callable of a file, by its place in `f.callables`, the class
// body without a name it belongs to, as a place in `f.class_bodies`: the
// innermost body around its start, when that is not a named type's; -1 for
// none. Empty when the file lists no bodies. The bodies are cut once into
// segments, each of which knows its innermost body, and each callable finds
// its segment by a binary search: however deep the bodies nest, the cost
// stays in proportion to the bodies and callables, times a logarithm.
std::vector<int32_t> unnamed_bodies_of(const FileFacts& f) {
  std::vector<int32_t> out;
  const std::vector<ClassBodySpan>& bodies = f.class_bodies;
  if (bodies.empty()) return out;
  std::vector<uint32_t> order;
  order.reserve(bodies.size());
  for (uint32_t i = 0; i < bodies.size(); ++i)
    if (bodies[i].start_byte < bodies[i].end_byte) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return bodies[a].start_byte != bodies[b].start_byte ? bodies[a].start_byte < bodies[b].start_byte
                                                        : bodies[a].end_byte > bodies[b].end_byte;
  });
  struct Segment {
    uint32_t from;  // from this byte up to the next segment's
    int32_t body;   // the innermost body, -1 for none
  };
  struct Open {
    uint32_t body;
    uint32_t end;  // within the end of every body around it, so that spans nest
  };
  std::vector<Segment> segments;
  std::vector<Open> open;
  segments.reserve(2 * order.size());
  auto close_until = [&](uint32_t byte) {
    while (!open.empty() && open.back().end <= byte) {
      const uint32_t ended = open.back().end;
      open.pop_back();
      segments.push_back({ended, open.empty() ? -1 : static_cast<int32_t>(open.back().body)});
    }
  };
  for (uint32_t i : order) {
    close_until(bodies[i].start_byte);
    const uint32_t end = open.empty() ? bodies[i].end_byte : std::min(bodies[i].end_byte, open.back().end);
    segments.push_back({bodies[i].start_byte, static_cast<int32_t>(i)});
    open.push_back({i, end});
  }
  close_until(UINT32_MAX);
  out.reserve(f.callables.size());
  for (const CallableFact& c : f.callables) {
    auto after = std::upper_bound(segments.begin(), segments.end(), c.start_byte,
                                  [](uint32_t byte, const Segment& s) { return byte < s.from; });
    int32_t body = after == segments.begin() ? -1 : std::prev(after)->body;
    out.push_back(body >= 0 && !bodies[static_cast<size_t>(body)].named ? body : -1);
  }
  return out;
}

// One class of the project, under its bare name, in a language whose
// methods dispatch through their bases.
struct ClassRow {
  std::vector<std::string_view> bases;
  std::vector<ClassRow*> base_rows;  // beside `bases`: the project's row, or null
  std::unordered_set<std::string_view> methods;
  std::string_view outside_base;  // an ancestor outside the project, if any
  uint8_t state = 0;              // 0 unseen, 1 on the stack, 2 done
  uint32_t seen = 0;              // the last look-up that passed here
};
using ClassRows = std::unordered_map<std::string, ClassRow, StringHash, StringEq>;

bool dispatches_through_bases(const DeadCodeTraits& traits, const CallableFact& c) {
  const bool class_level = c.kind == CallableFactKind::StaticMethod || c.kind == CallableFactKind::ClassMethod;
  if (class_level ? !traits.class_level_methods_override
                  : c.kind != CallableFactKind::InherentMethod && c.kind != CallableFactKind::TraitMethod &&
                        c.kind != CallableFactKind::TraitDefaultMethod && c.kind != CallableFactKind::AsyncFunction &&
                        c.kind != CallableFactKind::Property)
    return false;
  if (c.vis != Visibility::Private) return true;
  return traits.private_methods_override &&
         (traits.per_class_private_prefix.empty() ||
          !std::string_view(c.simple_name).starts_with(traits.per_class_private_prefix));
}

std::optional<std::string_view> bare_class_of(const CallableFact& c) {
  auto owner = owner_of(c.qualified_name);
  if (!owner) return std::nullopt;
  std::string_view bare = last_segment(strip_type_args(*owner));
  if (bare.empty()) return std::nullopt;
  return bare;
}

// The classes, their bases and declared methods, and per file the body
// without a name each callable belongs to (empty: none).
struct ClassTable {
  ClassRows rows;
  std::vector<std::vector<int32_t>> unnamed_body;
  std::string key;

  ClassRow* row_of(std::string_view language, std::string_view name) {
    key = language_name_key(language, name);
    auto it = rows.find(key);
    return it == rows.end() ? nullptr : &it->second;
  }
};

// Whether a language's bases are resolved through its files' imports (as
// the cross-file walk resolves them) to tell a base outside the tree: only
// where every class of the tree is known, a class without methods too.
bool bases_by_place(const LanguageSpec& spec) {
  return spec.deadcode.methods_dispatch_through_bases && spec.records_class_headers && !spec.crate_module_paths &&
         !spec.types.declarator_types;
}

// Whether a class's methods may override those of a base outside the
// project: a base named like a class (`Mapping`, not the `ABC` or `Enum`
// every such class derives from), or any base the file's imports name in a
// library, whatever that library's naming habit (`rv_continuous`,
// `np.ndarray`). A lower-case name nothing imports is a builtin (`dict`)
// or no class at all, and a base made by a call is no class to override.
bool overridable_outside_base(std::string_view written, bool imported) {
  const std::string_view key = class_key(written);
  if (is_dispatch_base(key)) return true;
  return imported && !key.empty() && key != "object" && written.find('(') == std::string_view::npos &&
         !starts_upper_after_underscores(key);
}

// Every class of such a language by language_name_key, with the files that
// define one.
std::unordered_map<std::string, std::vector<ClassFile>, StringHash, StringEq> class_files_of(
    std::span<const FileFacts> facts, SpecCache& spec_of, LoweredKeys& keys) {
  std::unordered_map<std::string, std::vector<ClassFile>, StringHash, StringEq> out;
  for (size_t i = 0; i < facts.size(); ++i) {
    const FileFacts& f = facts[i];
    if (!bases_by_place(spec_of(f.language))) continue;
    const std::string& path = keys[i];
    auto add = [&](std::string_view cls) {
      std::vector<ClassFile>& list = out[language_name_key(f.language, cls)];
      if (list.empty() || list.back().file != f.file_key) list.push_back({path, f.file_key});
    };
    for (const ClassBases& cb : f.class_bases)
      if (std::string_view k = class_key(cb.class_name); !k.empty()) add(k);
    for (const CallableFact& c : f.callables)
      if (auto cls = bare_class_of(c)) add(*cls);
  }
  return out;
}

ClassTable gather_class_rows(std::span<const FileFacts> facts, SpecCache& spec_of, LoweredKeys& keys) {
  ClassTable table;
  table.unnamed_body.resize(facts.size());
  std::unordered_map<std::string_view, std::string_view> aliases;
  const auto class_files = class_files_of(facts, spec_of, keys);
  std::vector<uint32_t> picked;
  for (size_t i = 0; i < facts.size(); ++i) {
    const FileFacts& f = facts[i];
    const DeadCodeTraits& traits = spec_of(f.language).deadcode;
    if (!traits.methods_dispatch_through_bases) continue;
    // A base imported under another name is the class it names, which is
    // no base outside the project when the project declares it.
    aliases.clear();
    for (const ImportRecord& imp : f.imports) add_import_aliases(imp, aliases);
    // A base that the file's imports name in a module the project does not
    // hold lies outside it, whatever class of the project shares its name
    // (`class TextWrapper(textwrap.TextWrapper)`).
    // Built at the first base written (a file whose classes write none
    // needs no scope); keyed below the input root, as the files are, so
    // that a relative import joins the same way whatever the spelling of
    // the input. (A row's own `keys` hide the files' below.)
    std::optional<FileClassScope> scope;
    const bool by_place = bases_by_place(spec_of(f.language));
    LoweredKeys& file_keys = keys;
    each_class_header(f, [&](std::string_view name, const std::vector<std::string>& written) {
      const std::string_view cls = last_segment(strip_type_args(name));
      ClassRow& row = table.rows[language_name_key(f.language, cls)];
      // Whether the file's imports name the base in a module: then it is
      // a class of that module, whatever the case of its name.
      bool imported = false;
      auto inside = [&](const std::string& b) {
        imported = false;
        if (!by_place) return true;
        if (!scope) scope.emplace(f, file_keys[i]);
        const BaseTarget target = scope->resolve(b, cls);
        if (target.name.empty()) return true;
        imported = target.kind == BaseTarget::Kind::Modules && !target.else_anywhere;
        const auto& kNone = empty_value<std::vector<ClassFile>>();
        auto known = class_files.find(language_name_key(f.language, target.name));
        picked.clear();
        return select_places(
            target, known == class_files.end() ? kNone : known->second,
            [](const ClassFile& c) -> std::string_view { return c.path; }, [](const ClassFile& c) { return c.file; },
            f.file_key, picked);
      };
      std::vector<std::string_view>& keys = row.bases;
      const size_t from = keys.size();
      for (const std::string& b : written) {
        if (!inside(b)) {
          if (row.outside_base.empty() && overridable_outside_base(b, imported)) row.outside_base = b;
          continue;
        }
        if (auto key = any_case_base_key(b); key && std::find(keys.begin(), keys.end(), *key) == keys.end())
          keys.push_back(*key);
      }
      for (size_t k = from; k < keys.size(); ++k)
        if (auto named = aliases.find(keys[k]); named != aliases.end() && !named->second.empty()) keys[k] = named->second;
    });
    std::vector<int32_t>& bodies = table.unnamed_body[i] = unnamed_bodies_of(f);
    // Every class of the project has a row, whatever its methods, so that
    // it never reads as a base outside the project.
    for (size_t k = 0; k < f.callables.size(); ++k) {
      const CallableFact& c = f.callables[k];
      auto cls = bare_class_of(c);
      if (!cls) continue;
      ClassRow& row = table.rows[language_name_key(f.language, *cls)];
      if (dispatches_through_bases(traits, c) && (bodies.empty() || bodies[k] < 0)) row.methods.insert(c.simple_name);
    }
  }
  return table;
}

// Post-order over the bases with an explicit stack: a base is done before
// the classes below it read it. A cycle of bases ends where it closes.
// Only the rows of the bases and the ancestor outside the project are
// worked out here; which ancestor declares a name is looked up when asked
// (`inherited_from`), so that no class holds a copy of all its ancestors'
// names.
void inherit_along_bases(ClassTable& table) {
  std::vector<std::pair<ClassRow*, size_t>> stack;
  for (auto& [class_key, start] : table.rows) {
    if (start.state != 0) continue;
    const std::string_view language(class_key.data(), class_key.find('\0'));
    start.state = 1;
    stack.emplace_back(&start, 0);
    while (!stack.empty()) {
      auto& [row, next] = stack.back();
      if (next < row->bases.size()) {
        ClassRow* base = table.row_of(language, row->bases[next++]);
        if (base && base->state == 0) {
          base->state = 1;
          stack.emplace_back(base, 0);
        }
        continue;
      }
      row->base_rows.assign(row->bases.size(), nullptr);
      for (size_t k = 0; k < row->bases.size(); ++k) {
        const std::string_view b = row->bases[k];
        ClassRow* base = table.row_of(language, b);
        if (!base) {
          // A lower-case name no class of the project has is a builtin
          // (`dict`) or no class at all, not a base to override.
          if (row->outside_base.empty() && is_dispatch_base(b)) row->outside_base = b;
          continue;
        }
        if (base->state != 2) continue;  // a cycle of bases, closing here
        row->base_rows[k] = base;
        if (row->outside_base.empty()) row->outside_base = base->outside_base;
      }
      row->state = 2;
      stack.pop_back();
    }
  }
}

// The nearest ancestor in the project that declares `name`, as the class
// below it writes it: the bases in order, each before its own ancestors
// (depth first), each ancestor passed once. `declaring_` counts the rows
// that declare each name: a name only the asking class declares is
// declared by no ancestor.
class AncestorLookup {
 public:
  explicit AncestorLookup(const ClassRows& rows) {
    for (const auto& [key, row] : rows)
      for (std::string_view m : row.methods) ++declaring_[m];
  }

  std::optional<std::string_view> inherited_from(ClassRow& row, std::string_view name) {
    auto count = declaring_.find(name);
    if (count == declaring_.end() || (count->second == 1 && row.methods.contains(name))) return std::nullopt;
    if (++epoch_ == 0) ++epoch_;  // 0 marks a row no look-up passed yet
    row.seen = epoch_;
    stack_.clear();
    stack_.push_back({&row, 0});
    while (!stack_.empty()) {
      auto& [at, next] = stack_.back();
      if (next == at->base_rows.size()) {
        stack_.pop_back();
        continue;
      }
      const size_t k = next++;
      ClassRow* base = at->base_rows[k];
      if (base == nullptr || base->seen == epoch_) continue;
      base->seen = epoch_;
      if (base->methods.contains(name)) return at->bases[k];
      stack_.push_back({base, 0});
    }
    return std::nullopt;
  }

 private:
  std::unordered_map<std::string_view, uint32_t> declaring_;
  std::vector<std::pair<ClassRow*, size_t>> stack_;
  uint32_t epoch_ = 0;
};

// Each method that may dispatch through a base, with its bare class and
// the body without a name it belongs to, or null.
template <class Fn>
void each_dispatching_method(std::span<const FileFacts> facts, const ClassTable& table, SpecCache& spec_of, Fn&& fn) {
  for (size_t i = 0; i < facts.size(); ++i) {
    const FileFacts& f = facts[i];
    const DeadCodeTraits& traits = spec_of(f.language).deadcode;
    if (!traits.methods_dispatch_through_bases) continue;
    const std::vector<int32_t>& bodies = table.unnamed_body[i];
    for (size_t k = 0; k < f.callables.size(); ++k) {
      const CallableFact& c = f.callables[k];
      if (!dispatches_through_bases(traits, c)) continue;
      auto cls = bare_class_of(c);
      if (!cls) continue;
      const ClassBodySpan* body =
          bodies.empty() || bodies[k] < 0 ? nullptr : &f.class_bodies[static_cast<size_t>(bodies[k])];
      fn(f, c, *cls, body);
    }
  }
}

void method_key(std::string& into, std::string_view language, std::string_view cls, std::string_view name) {
  into = language_name_key(language, cls);
  into.push_back('\0');
  into.append(name);
}

// (base, name) → what says that a class below declares it.
using DeclaredBelow = std::unordered_map<std::string, std::string, StringHash, StringEq>;

// A method is judged from its own class's row: an override of what an
// ancestor declares, or a member of a class with an ancestor outside the
// project. Records, for each base method overridden, who declares it below.
DeclaredBelow judge_from_own_class(std::span<const FileFacts> facts, ClassTable& table, SpecCache& spec_of,
                                   std::unordered_map<SitePosition, std::string, SitePositionHash>& out) {
  DeclaredBelow declared_below;
  AncestorLookup ancestors(table.rows);
  std::string name_key;
  auto overrides = [&](const FileFacts& f, const CallableFact& c, SitePosition at, std::string_view from,
                       auto&& below) {
    out.try_emplace(at, fmt::format("overrides `{}.{}`", from, c.simple_name));
    if (spec_of(f.language).deadcode.only_overrides_may_override) return;
    method_key(name_key, f.language, from, c.simple_name);
    if (auto [it, added] = declared_below.try_emplace(name_key); added) it->second = below();
  };
  auto outside = [&](SitePosition at, std::string_view base) {
    out.try_emplace(at, fmt::format("its class extends `{}`, outside the project", base));
  };
  each_dispatching_method(facts, table, spec_of, [&](const FileFacts& f, const CallableFact& c, std::string_view cls,
                                                     const ClassBodySpan* body) {
    const SitePosition at(f.file_key, c.start_byte);
    if (body != nullptr) {
      // A class of its own, whose one base is the body's.
      std::optional<std::string_view> base = body->base.empty() ? std::optional(cls) : any_case_base_key(body->base);
      if (!base) return;
      ClassRow* row = table.row_of(f.language, *base);
      if (!row) {
        if (is_dispatch_base(*base)) outside(at, *base);
        return;
      }
      std::string_view from;
      if (row->methods.contains(c.simple_name)) {
        from = *base;
      } else if (auto up = ancestors.inherited_from(*row, c.simple_name)) {
        from = *up;
      }
      if (!from.empty()) {
        overrides(f, c, at, from, [&] {
          return fmt::format("an anonymous class at {}:{} declares it too", utf8_lossy(f.path), body->line);
        });
      } else if (!row->outside_base.empty()) {
        outside(at, row->outside_base);
      }
      return;
    }
    ClassRow* row = table.row_of(f.language, cls);
    if (!row) return;
    if (auto from = ancestors.inherited_from(*row, c.simple_name)) {
      overrides(f, c, at, *from, [&] { return fmt::format("`{}` declares it too", cls); });
    } else if (!row->outside_base.empty()) {
      outside(at, row->outside_base);
    }
  });
  return declared_below;
}

// A base's method that a class below declares again, found from the class below.
void mark_declared_below(std::span<const FileFacts> facts, const ClassTable& table, SpecCache& spec_of,
                         const DeclaredBelow& declared_below,
                         std::unordered_map<SitePosition, std::string, SitePositionHash>& out) {
  std::string name_key;
  each_dispatching_method(facts, table, spec_of, [&](const FileFacts& f, const CallableFact& c, std::string_view cls,
                                                     const ClassBodySpan* body) {
    if (body != nullptr) return;
    method_key(name_key, f.language, cls, c.simple_name);
    if (auto below = declared_below.find(name_key); below != declared_below.end())
      out.try_emplace(SitePosition(f.file_key, c.start_byte), below->second);
  });
}

// A method a call through a base type may reach, besides the one the call
// names: one whose name a project ancestor of its class declares, one whose
// class has an ancestor outside the project (whose methods it may
// override), and one that a class below its own declares again (an abstract
// or interface method, reached through its implementations). Private,
// static and free callables dispatch through no base. Classes are named by
// their bare names, as calls through a base name them; an ancestor that
// declares a name is looked up without recursion.
// A method of a class body without a name (an anonymous class, an enum
// constant's body) is judged as a member of a class of its own whose one
// base is the body's, not as one of the class it is named after; nothing
// declares a class below such a class.
void add_may_override(std::span<const FileFacts> facts, LoweredKeys& keys,
                      std::unordered_map<SitePosition, std::string, SitePositionHash>& out) {
  SpecCache spec_of;
  ClassTable table = gather_class_rows(facts, spec_of, keys);
  if (table.rows.empty()) return;
  inherit_along_bases(table);
  const DeclaredBelow declared_below = judge_from_own_class(facts, table, spec_of, out);
  if (declared_below.empty()) return;
  mark_declared_below(facts, table, spec_of, declared_below, out);
}

// The visibility a trait implementation's methods take from their trait, by
// (file_key, start byte), in languages whose implementations say none: the
// trait's as declared in the project, the most visible of those the
// implementation's trait may name; a trait the project does not declare
// belongs to another crate, which calls what implements it: public.
void add_trait_impl_visibility(std::span<const FileFacts> facts,
                               std::unordered_map<SitePosition, Visibility, SitePositionHash>& out) {
  auto rank = [](Visibility v) {
    return v == Visibility::Public ? 3 : v == Visibility::Internal ? 2 : v == Visibility::Private ? 1 : 0;
  };
  // language_name_key(language, last segment) → (declared path, visibility) per trait.
  std::unordered_map<std::string, std::vector<std::pair<std::string_view, Visibility>>, StringHash, StringEq> traits;
  SpecCache spec_of;
  bool any_impl = false;
  for (const FileFacts& f : facts) {
    if (!spec_of(f.language).deadcode.impls_take_trait_visibility) continue;
    for (const CallableFact& c : f.callables) {
      if (c.vis == Visibility::Unknown && !c.owner_bases.empty()) any_impl = true;
      if (c.kind != CallableFactKind::TraitDefaultMethod) continue;
      std::string_view path = c.qualified_name;
      const size_t cut = path.rfind("::");
      if (cut == std::string_view::npos) continue;
      path = path.substr(0, cut);
      auto& known = traits[language_name_key(f.language, last_scoped_segment(path))];
      if (std::none_of(known.begin(), known.end(), [&](const auto& k) { return k.first == path; }))
        known.emplace_back(path, c.vis);
    }
  }
  if (!any_impl) return;
  for (const FileFacts& f : facts) {
    if (!spec_of(f.language).deadcode.impls_take_trait_visibility) continue;
    for (const CallableFact& c : f.callables) {
      if (c.vis != Visibility::Unknown || c.owner_bases.empty()) continue;
      const std::string_view written = c.owner_bases.front();
      std::string_view bare = trim_unicode(written.substr(0, std::min(written.find('<'), written.size())));
      Visibility vis = Visibility::Unknown;
      if (auto known = traits.find(language_name_key(f.language, last_scoped_segment(bare))); known != traits.end())
        for (const auto& [path, declared] : known->second)
          if (trait_path_may_name(written, path) && rank(declared) > rank(vis)) vis = declared;
      out.emplace(SitePosition(f.file_key, c.start_byte), vis == Visibility::Unknown ? Visibility::Public : vis);
    }
  }
}

struct RootBuilder {
  const Graph& graph;
  RootSet set;
  std::unordered_set<CallableId, IdHash> rooted;
  std::vector<uint32_t> positions;  // of each root, beside set.roots

  // The first pass that names a callable wins.
  void add(CallableId id, RootClass root_class, std::string_view kind, std::string reason) {
    if (!rooted.insert(id).second) return;
    auto it = graph.callables.find(id);
    if (it == graph.callables.end()) return;
    const auto position = static_cast<uint32_t>(it - graph.callables.begin());
    add_at(position, it->second, root_class, kind, std::move(reason));
  }

  void add_at(uint32_t position, const CallableNode& node, RootClass root_class, std::string_view kind,
              std::string reason) {
    (root_class == RootClass::Test ? set.test_roots : set.main_roots).push_back(position);
    positions.push_back(position);
    std::vector<std::string>& kinds = set.kinds_by_language[node.language];
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.emplace_back(kind);
    set.roots.push_back(DeadCodeRoot{node.id, node.qualified_name, node.language, std::string(kind), root_class,
                                     std::move(reason)});
  }

  // For the passes over the graph: position known, still checked against
  // the rooted set.
  void add_node(uint32_t position, const CallableNode& node, RootClass root_class, std::string_view kind,
                std::string reason) {
    if (!rooted.insert(node.id).second) return;
    add_at(position, node, root_class, kind, std::move(reason));
  }
};

struct BuiltinRoot {
  RootClass root_class;
  std::string_view kind;
  std::string reason;
};

// Where the runner collects tests in test files only, whether it collects
// this callable of a test name: the walker marked it a test case there (a
// test function of a test file, a test method of a test class), or it is a
// set-up or tear-down hook it marked a fixture.
bool collected_test(const CallableNode& node, const DeadCodeTraits& traits) {
  if (node.test_role == TestRole::Case) return true;
  return node.test_role == TestRole::Fixture && listed(traits.test_names.exact, node.simple_name);
}

std::optional<BuiltinRoot> builtin_root(const CallableNode& node, const LanguageSpec& spec) {
  const DeadCodeTraits& traits = spec.deadcode;
  const std::string_view name = node.simple_name;
  if (traits.callables_are_roots)
    return BuiltinRoot{RootClass::Runtime, "kivy:kv-binding", "KV event binding invoked by the Kivy runtime"};
  if (name == "main" || listed(traits.entry_names, name))
    return BuiltinRoot{RootClass::EntryPoint, "builtin:main", fmt::format("entry point `{}`", name)};
  if (auto ffi = read_ffi_exports(node.attributes); ffi && ffi->direction == FfiDirection::Export)
    return BuiltinRoot{RootClass::Ffi, "ffi:export", fmt::format("exported over {}", ffi->family)};
  if (auto a = first_matching_attribute(node.attributes, kFfiRootAttributes); !a.empty())
    return BuiltinRoot{RootClass::Ffi, "ffi:export", std::string(a)};
  if (auto a = first_matching_attribute(node.attributes, kTestRootAttributes); !a.empty())
    return BuiltinRoot{RootClass::Test, "builtin:test-attr", std::string(a)};
  if (is_test_name(traits.test_names, name) && (!traits.tests_in_test_files || collected_test(node, traits)))
    return BuiltinRoot{RootClass::Test, "builtin:test-name", fmt::format("name `{}` matches a test convention", name)};
  if (auto a = first_matching_attribute(node.attributes, kFrameworkRootAttributes); !a.empty())
    return BuiltinRoot{RootClass::Framework, "builtin:framework-attr", std::string(a)};
  if (!traits.implicit_traits.empty() && node.trait_impl_target) {
    std::string_view target = *node.trait_impl_target;
    std::string_view trait = trim_unicode(target.substr(0, std::min(target.find('<'), target.size())));
    if (listed(traits.implicit_traits, trait))
      return BuiltinRoot{RootClass::Runtime, "rust:implicit-trait",
                         fmt::format("implements `{}`, invoked implicitly", trait)};
  }
  if (listed(traits.lifecycle_names, name) || listed(kUniversalLifecycleNames, name) ||
      (traits.runtime_dunders && is_dunder_name(name)) || (traits.runtime_sunders && is_sunder_name(name)))
    return BuiltinRoot{RootClass::Runtime, "builtin:lifecycle", fmt::format("`{}` is invoked by the runtime", name)};
  return std::nullopt;
}

// The uses of each callable's simple name, over the files in order. A
// file lists every name it writes, by hash; only those of some callable's
// name are kept.
void add_name_uses(std::span<const FileFacts> facts, DeadCodeFacts& out) {
  if (std::all_of(facts.begin(), facts.end(),
                  [](const FileFacts& f) { return f.name_uses.empty() && f.own_name_uses.empty(); }))
    return;
  struct Wanted {
    std::string_view name;
    NameUseTotals* totals = nullptr;
  };
  size_t callables = 0;
  for (const FileFacts& f : facts) callables += f.callables.size();
  std::unordered_map<uint64_t, Wanted> wanted;
  wanted.reserve(callables);
  for (const FileFacts& f : facts)
    for (const CallableFact& c : f.callables)
      if (!c.simple_name.empty()) wanted.try_emplace(name_use_hash(c.simple_name), Wanted{c.simple_name});
  auto totals_of = [&](uint64_t name) -> NameUseTotals* {
    auto it = wanted.find(name);
    if (it == wanted.end()) return nullptr;
    if (it->second.totals == nullptr) it->second.totals = &out.name_uses[std::string(it->second.name)];
    return it->second.totals;
  };
  for (const FileFacts& f : facts) {
    std::optional<uint32_t> path;
    auto place = [&](uint32_t line, SitePosition inside) {
      if (!path) {
        path = static_cast<uint32_t>(out.name_use_paths.size());
        out.name_use_paths.push_back(utf8_lossy(f.path));
      }
      return NameUseTotals::Place{*path, f.file_key, line, inside};
    };
    for (const NameUse& u : f.name_uses) {
      NameUseTotals* t = totals_of(u.name);
      if (t == nullptr) continue;
      t->count += u.count;
      if (!t->outside) t->outside = place(u.first_line, SitePosition(UINT64_MAX, 0));
    }
    for (const OwnNameUse& u : f.own_name_uses) {
      NameUseTotals* t = totals_of(u.name);
      if (t == nullptr) continue;
      t->count += u.count;
      const SitePosition at(f.file_key, u.callable_byte);
      out.own_name_uses[at] += u.count;
      for (std::optional<NameUseTotals::Place>& slot : t->inside)
        if (!slot) {
          slot = place(u.first_line, at);
          break;
        }
    }
  }
}

}  // namespace

std::string_view to_text(RootClass c) {
  static constexpr std::array<std::string_view, 8> kTexts{"entry_point", "top_level", "ffi",    "test",
                                                          "framework",   "export",    "runtime", "user"};
  return kTexts[static_cast<size_t>(c)];
}

std::string language_name_key(std::string_view language, std::string_view name) {
  std::string key;
  key.reserve(language.size() + 1 + name.size());
  key.append(language);
  key.push_back('\0');
  key.append(name);
  return key;
}

namespace {

// A literal handed to a function of another file that builds the names it
// looks up from that parameter starts those names, as one handed in its own
// file does (the extraction records those): in every file of a language
// whose built names reach every file. The extraction records a constant the
// same way (a literal handed to no callee, its name as the keyword) and a
// look-up led by a variable its file does not bind (a builder of no name,
// the variable as its parameter): an imported constant's literal starts
// the names that look-up builds.
void add_names_handed_to_builders(std::span<const FileFacts> facts, SpecCache& spec_of, DeadCodeFacts& out) {
  std::unordered_map<std::string, std::vector<const NameBuilder*>, StringHash, StringEq> builders;
  for (const FileFacts& f : facts)
    for (const NameBuilder& b : f.name_builders) builders[language_name_key(f.language, b.name)].push_back(&b);
  if (builders.empty()) return;
  for (const FileFacts& f : facts) {
    if (f.handed_literals.empty() || !spec_of(f.language).deadcode.built_names_reach_every_file) continue;
    for (const HandedLiteral& h : f.handed_literals) {
      auto found = builders.find(language_name_key(f.language, h.callee));
      if (found == builders.end()) continue;
      for (const NameBuilder* b : found->second) {
        // By keyword, the parameter's name; else its place, or one before
        // it past a receiver.
        if (!h.keyword.empty() ? h.keyword != b->parameter
                               : h.index != b->index && !(h.receiver && b->index > 0 && h.index == b->index - 1))
          continue;
        const std::string prefix = h.literal + b->after;
        if (prefix.size() < kMinPrefixAnywhere) continue;
        out.built_name_prefixes_anywhere.insert(language_name_key(f.language, prefix));
        out.longest_built_name_prefix = std::max(out.longest_built_name_prefix, prefix.size());
      }
    }
  }
}

}  // namespace

std::string top_level_file_key(std::string_view language, std::string_view name, uint64_t file_key) {
  std::string key = language_name_key(language, name);
  key.push_back('\0');
  for (int shift = 0; shift < 64; shift += 8) key.push_back(static_cast<char>((file_key >> shift) & 0xff));
  return key;
}

DeadCodeFacts digest_deadcode_facts(std::span<const FileFacts> facts, std::span<const AuditFileRecord> audits,
                                    const std::function<void(size_t, const std::function<void(size_t)>&)>& for_each,
                                    const InputRoots* roots) {
  DeadCodeFacts out;
  LoweredKeys keys(facts, roots);
  // Each part writes fields of its own.
  auto per_file_records = [&] {
    SpecCache spec_of;
    for (const FileFacts& f : facts) {
      for (const ExportRecord& e : f.exports) out.export_names.insert(e.name);
      for (const DynamicUse& d : f.dynamic_uses) {
        out.dynamic_uses.insert(language_name_key(f.language, d.name));
        out.dynamic_names_in_file[f.file_key].push_back(d.name);
      }
      const LanguageSpec& spec = spec_of(f.language);
      for (const DynamicNamePrefix& p : f.dynamic_name_prefixes) {
        out.built_name_prefixes[f.file_key].push_back(p.prefix);
        // A name built for no look-up in sight is only evidence in its own file.
        if (p.function.empty() || p.prefix.size() < kMinPrefixAnywhere || !spec.deadcode.built_names_reach_every_file)
          continue;
        out.built_name_prefixes_anywhere.insert(language_name_key(f.language, p.prefix));
        out.longest_built_name_prefix = std::max(out.longest_built_name_prefix, p.prefix.size());
      }
      for (const RuntimeCallerNote& n : f.runtime_caller_notes)
        out.runtime_caller_notes.try_emplace(SitePosition(f.file_key, n.callable_byte), n.phrase);
      for (const CallSite& site : f.calls)
        if (!site.is_reference() && !site.name.view().empty() &&
            is_self_qualifier(receiver_name(spec, site.receiver.view())))
          out.self_calls.insert_or_assign(SitePosition(f.file_key, site.site_byte),
                                          language_name_key(f.language, site.name.view()));
      if (!spec.crate_module_paths) continue;
      for (const ImportRecord& i : f.imports) {
        if (i.kind != ImportKind::PubUse) continue;
        std::string_view name = !i.alias.empty() ? std::string_view(i.alias) : after_last_path_separator(i.target);
        if (name.empty() || name == "*") continue;
        out.reexport_names.emplace(name);
      }
    }
    add_names_handed_to_builders(facts, spec_of, out);
    for (const auto& [at, key] : out.self_calls) ++out.self_call_counts[key];
    if (!out.self_calls.empty()) add_mixed_in_classes(facts, out.mixed_in_classes);
  };
  const std::function<void()> parts[] = {
      per_file_records,
      [&] { add_may_override(facts, keys, out.may_override); },
      [&] { add_top_level_calls(facts, keys, out); },
      [&] { add_trait_impl_visibility(facts, out.trait_impl_visibility); },
      [&] { add_name_uses(facts, out); },
      [&] {
        for (const AuditFileRecord& a : audits)
          for (const AuditUnresolvedCall& c : a.external_calls)
            ++out.external_calls[language_name_key(a.language, c.name)];
      },
  };
  constexpr size_t kParts = std::size(parts);
  if (for_each) {
    for_each(kParts, [&](size_t i) { parts[i](); });
  } else {
    for (const auto& part : parts) part();
  }
  return out;
}

std::string_view first_matching_attribute(std::span<const std::string> attributes,
                                          std::span<const std::string_view> names) {
  for (const std::string& a : attributes)
    if (listed(names, normalize_attribute(a))) return trim_unicode(a);
  return {};
}

bool is_dunder_name(std::string_view name) {
  return name.size() >= 5 && name.starts_with("__") && name.ends_with("__");
}

bool is_sunder_name(std::string_view name) {
  return name.size() >= 3 && name.front() == '_' && name.back() == '_' && name[1] != '_' &&
         name[name.size() - 2] != '_';
}

RootSet collect_roots(const Graph& graph, const DeadCodeFacts& facts, std::span<const RootMark> user_marks,
                      std::span<const RootMark> framework_marks) {
  RootBuilder b{graph, {}, {}, {}};
  const auto& callables = graph.callables;
  auto each_callable = [&](bool skip_synthetic, auto&& fn) {
    uint32_t position = 0;
    for (auto it = callables.begin(); it != callables.end(); ++it, ++position)
      if (!skip_synthetic || !it->second.synthetic) fn(position, it->second);
  };

  // 1. Entry nodes the framework step minted.
  each_callable(false, [&](uint32_t position, const CallableNode& node) {
    if (node.framework_entry)
      b.add_node(position, node, RootClass::Framework, "framework:entry-node",
                 fmt::format("synthesized entry node `{}`", node.qualified_name));
  });
  // 2. Handlers bound by a framework rule without an entry node. A test that
  // a framework also marks (a parametrized test) is left to the test rules:
  // it is a test, whatever else runs it.
  SpecCache spec_of;
  for (const RootMark& m : framework_marks) {
    auto node = callables.find(m.callable);
    if (node != callables.end() && !node->second.synthetic)
      if (auto root = builtin_root(node->second, spec_of(node->second.language));
          root && root->root_class == RootClass::Test)
        continue;
    b.add(m.callable, RootClass::Framework, "framework:rule", fmt::format("invoked by framework rule `{}`", m.label));
  }

  // 3. Calls from module top level, by (language, name); the last such call of a key is cited.
  // A site outside every callable runs when its module is loaded, whatever
  // its resolution gave (an edge it could not hold, an imported name, several
  // candidates): the sites the facts place there count besides these records.
  std::unordered_map<std::string, const AuditUnresolvedCall*, StringHash, StringEq> top_level;
  // A site its file places (see DeadCodeFacts::top_level_calls) roots the
  // callables of its name there alone, not every namesake.
  for (const AuditUnresolvedCall& c : graph.unresolved) {
    if (c.reason.kind != UnresolvedReason::Kind::NoEnclosingCallable &&
        c.reason.kind != UnresolvedReason::Kind::ValueRefNoEnclosing)
      continue;
    if (facts.top_level_placed.contains(SitePosition(c.file.value, c.site_byte))) continue;
    auto file = graph.files.find(c.file);
    std::string_view language = file != graph.files.end() ? std::string_view(file->second.language) : "";
    top_level.insert_or_assign(language_name_key(language, c.name), &c);
  }
  if (!top_level.empty() || !facts.top_level_calls.empty() || !facts.top_level_in_files.empty()) {
    std::string key;
    auto cite = [&](uint32_t position, const CallableNode& node, const std::pair<std::string, uint32_t>& site) {
      b.add_node(position, node, RootClass::TopLevel, "toplevel:invocation",
                 fmt::format("called from module top level at {}:{}", site.first, site.second));
    };
    each_callable(true, [&](uint32_t position, const CallableNode& node) {
      key.assign(node.language).push_back('\0');
      key.append(node.simple_name);
      if (auto hit = top_level.find(key); hit != top_level.end()) {
        const AuditUnresolvedCall& call = *hit->second;
        auto file = graph.files.find(call.file);
        std::string path = file != graph.files.end() ? utf8_lossy(file->second.path) : std::string();
        cite(position, node, {path, call.site_line});
      } else if (auto placed = facts.top_level_in_files.find(top_level_file_key(node.language, node.simple_name,
                                                                                  node.file.value));
                 placed != facts.top_level_in_files.end()) {
        cite(position, node, placed->second);
      } else if (auto site = facts.top_level_calls.find(key); site != facts.top_level_calls.end()) {
        // Resolved to a callable but, lying outside every callable, given no edge.
        cite(position, node, site->second);
      }
    });
  }

  // 4. The built-in rules: entry names, FFI exports, tests, framework attributes, implicit traits, lifecycle.
  each_callable(true, [&](uint32_t position, const CallableNode& node) {
    if (b.rooted.contains(node.id)) return;
    if (auto root = builtin_root(node, spec_of(node.language)))
      b.add_node(position, node, root->root_class, root->kind, std::move(root->reason));
  });

  // 5. Names a file exports, in any language.
  if (!facts.export_names.empty())
    each_callable(true, [&](uint32_t position, const CallableNode& node) {
      if (facts.export_names.contains(node.simple_name))
        b.add_node(position, node, RootClass::Export, "lang:export", fmt::format("exported as `{}`", node.simple_name));
    });

  // 6. Names a public use re-exports, in the languages whose uses re-export.
  if (!facts.reexport_names.empty())
    each_callable(true, [&](uint32_t position, const CallableNode& node) {
      if (!spec_of(node.language).crate_module_paths) return;
      std::string_view last = after_last_path_separator(node.qualified_name);
      if (facts.reexport_names.contains(last))
        b.add_node(position, node, RootClass::Export, "rust:reexport",
                   fmt::format("re-exported via `pub use` as `{}`", last));
    });

  // 7. The user's roots.
  for (const RootMark& m : user_marks) b.add(m.callable, RootClass::User, "user:roots", fmt::format("matched `{}`", m.label));

  RootSet& set = b.set;
  const std::vector<uint32_t>& positions = b.positions;
  std::vector<uint32_t> order(set.roots.size());
  for (uint32_t i = 0; i < set.roots.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t c) { return positions[a] < positions[c]; });
  std::vector<DeadCodeRoot> sorted;
  sorted.reserve(set.roots.size());
  for (uint32_t i : order) sorted.push_back(std::move(set.roots[i]));
  set.roots = std::move(sorted);
  std::sort(set.main_roots.begin(), set.main_roots.end());
  std::sort(set.test_roots.begin(), set.test_roots.end());
  for (auto& [language, kinds] : set.kinds_by_language) std::sort(kinds.begin(), kinds.end());
  return set;
}

}  // namespace vux
