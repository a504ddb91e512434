/*
 * Turns the call sites that hand handlers to a framework into entries, by working out which graph
 * callable each site means. match_registrations gathers a rule's sites from the language index and
 * reads the name at each site as a module path, as an object or function value, or as text that
 * names a method. Such text is split into owner and method by string_target_parts, and
 * lookup_owner_method and lookup_by_name then search the index. Once one reading yields an entry,
 * the later ones are not tried for that site. The graph and the index are only read; results go to
 * the caller's list.
 */
#include "resolve/frameworks/registrations.h"

#include <array>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "core/facts.h"
#include "core/ids.h"
#include "core/names.h"
#include "core/path_name.h"
#include "lang/language.h"

namespace vux {

namespace {

// Registration verbs so common that a call without a key (app.use(logger))
// says nothing about a handler.
constexpr std::array<std::string_view, 21> kGenericVerbs = {
    "get", "post", "put",   "delete",  "patch", "head", "options", "add",  "all",    "use",   "route",
    "match", "handle", "process", "on", "view", "resource", "any", "list", "create", "update"};

// File suffixes that never name a method ("report.html" is no report.html()).
constexpr std::array<std::string_view, 27> kFileSuffixes = {
    "html", "htm", "css", "js",  "mjs", "cjs", "json", "yml", "yaml", "toml", "xml", "txt", "md", "csv",
    "svg",  "png", "jpg", "jpeg", "gif", "ico", "pdf",  "zip", "gz",  "lock", "sql", "sh",  "log"};

// Tried, in order, after a module path without an extension.
constexpr std::array<std::string_view, 7> kModuleSuffixes = {"js", "mjs", "cjs", "ts", "tsx", "py", "rb"};

// The names under which the plugins synthesize closures and handlers.
constexpr std::array<std::string_view, 3> kClosurePrefixes = {"handler_at_", "closure_at_", "async_at_"};

// In bytes, measured after trimming; a longer text is dropped before any form is tried on it.
constexpr size_t kMaxStringTarget = 200;

template <size_t N>
bool in_ignoring_case(const std::array<std::string_view, N>& list, std::string_view text) {
  for (std::string_view item : list)
    if (equals_ignore_ascii_case(item, text)) return true;
  return false;
}

// The dot must not be the first character of the last component: "jobs/run.js" has an extension,
// while ".env" and "a.b/run" have none.
bool has_extension(std::string_view path) {
  std::string_view name = after_last_of(path, "/");
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

// The owner and method a string target names, tried in a fixed order of
// forms; none when it names no method.
struct TargetParts {
  std::optional<std::string> owner;
  std::string method;
};

// The order of forms matters, since the first that fits wins, and a form whose method part is no
// identifier falls through to the next. Only the controller form depends on the language, through
// `controller_actions`.
std::optional<TargetParts> string_target_parts(std::string_view t, bool controller_actions) {
  if (size_t hash = t.find('#'); controller_actions && hash != std::string_view::npos) {
    std::string_view method = t.substr(hash + 1);
    if (is_unicode_identifier(method)) {
      std::string owner;
      std::string_view name = after_last_of(t.substr(0, hash), "/");
      size_t i = 0;
      // Joins the parts between underscores, each with its first letter raised:
      // "admin/user_profiles#edit" gives the owner "UserProfilesController" and the method "edit".
      // Doubled or trailing underscores add nothing, because an empty part has j == i. The step to
      // j + 1 also ends the loop once j is the end of the name.
      while (i <= name.size()) {
        size_t j = std::min(name.find('_', i), name.size());
        if (j > i) owner += capitalize_first(name.substr(i, j - i));
        i = j + 1;
      }
      return TargetParts{owner + "Controller", std::string(method)};
    }
  }
  // "App\Http\UserController@index" gives "UserController" and "index": the namespace is cut
  // because the index files owners under their bare type.
  if (size_t at = t.find('@'); at != std::string_view::npos && is_unicode_identifier(t.substr(at + 1)))
    return TargetParts{std::string(after_last_of(t.substr(0, at), "\\")), std::string(t.substr(at + 1))};
  if (size_t sep = t.find("::"); sep != std::string_view::npos && is_unicode_identifier(t.substr(sep + 2)))
    return TargetParts{std::string(after_last_of(t.substr(0, sep), "\\")), std::string(t.substr(sep + 2))};
  // Directories are dropped before the split, so "admin/users.index" gives "users" and "index".
  // Both sides must be identifiers, which refuses "a.b.c", whose owner would be "a.b".
  std::string_view s = after_last_of(t, "/");
  if (size_t dot = s.rfind('.'); dot != std::string_view::npos) {
    std::string_view owner = s.substr(0, dot), method = s.substr(dot + 1);
    if (is_unicode_identifier(owner) && is_unicode_identifier(method) && !in_ignoring_case(kFileSuffixes, method))
      return TargetParts{std::string(owner), std::string(method)};
  }
  // Tests the whole text, not the part after the last '/', so a plain path such as "admin/users"
  // names no method.
  if (is_unicode_identifier(t)) return TargetParts{std::nullopt, std::string(t)};
  return std::nullopt;
}

// The innermost non-synthesized callable of `file` whose span holds `byte`;
// the earlier in graph order on equal spans.
const CallableNode* enclosing_callable(const MatchContext& context, FileId file, uint32_t byte) {
  const CallableNode* best = nullptr;
  for (const CallableNode* c : context.callables_of(file)) {
    // Skipping these makes a registration written inside a closure count for the named callable
    // around it, whose owner is the one a handler lookup needs.
    if (c->synthetic || (!c->qualified_name.empty() && c->qualified_name.front() == '<')) continue;
    if (c->start_byte > byte || c->end_byte < byte) continue;
    // The strict comparison keeps the earlier callable when two spans have the same length.
    if (!best || c->end_byte - c->start_byte < best->end_byte - best->start_byte) best = c;
  }
  return best;
}

}  // namespace

bool is_unicode_identifier(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  char32_t first = decode_utf8(text, i);
  if (first != U'_' && !is_alphabetic_char(first)) return false;
  while (i < text.size()) {
    char32_t c = decode_utf8(text, i);
    if (c != U'_' && !is_alphanumeric_char(c)) return false;
  }
  return true;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  size_t i = 0;
  char32_t first = decode_utf8(text, i);
  std::string out;
  // ASCII letters are raised by hand, which spares the common case the conversion to UTF-16 and
  // back.
  if (first < 0x80) {
    out += first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : static_cast<char>(first);
  } else {
    // The full mapping, which may be several characters ("ß" gives "SS").
    UChar in[2];
    int32_t in_len = 0;
    U16_APPEND_UNSAFE(in, in_len, static_cast<UChar32>(first));
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not vary with the locale
    // of the machine. On failure the character is kept as it was.
    int32_t n = u_strToUpper(upper, 8, in, in_len, "", &status);
    if (U_FAILURE(status) || n > 8) {
      append_utf8(out, first);
    } else {
      // No step in the loop header: U16_NEXT moves k itself, by two units for a surrogate pair.
      for (int32_t k = 0; k < n;) {
        UChar32 cp;
        U16_NEXT(upper, k, n, cp);
        append_utf8(out, static_cast<char32_t>(cp));
      }
    }
  }
  out.append(text.substr(i));
  return out;
}

// A callable in the site's own file wins, even if other files have the same name; among several in
// that file the first listed is taken. Elsewhere the name must be unique, so one shared by two
// other files gives none.
std::optional<CallableId> lookup_by_name(const LanguageIndex& index, std::string_view name, FileId file) {
  auto it = index.by_simple_name.find(name);
  if (it == index.by_simple_name.end()) return std::nullopt;
  for (const auto& [f, id] : it->second)
    if (f == file) return id;
  if (it->second.size() == 1) return it->second.front().second;
  return std::nullopt;
}

// Goes from the strictest reading of the owner to the loosest, and each step accepts only a single
// candidate; an ambiguous step passes on to the next. `file` matters only when there is no owner.
std::optional<CallableId> lookup_owner_method(const LanguageIndex& index, std::optional<std::string_view> owner,
                                              std::string_view method, FileId file) {
  if (!owner) return lookup_by_name(index, method, file);
  if (auto it = index.by_owner_and_name.find(TextPair{*owner, method});
      it != index.by_owner_and_name.end() && it->second.size() == 1)
    return it->second.front();

  // The owner as written in other forms: a qualified owner by its last
  // segment, and "UsersController" also as "Users", both ignoring case.
  constexpr std::string_view kController = "Controller";
  std::optional<std::string_view> without_suffix;
  if (owner->ends_with(kController)) without_suffix = owner->substr(0, owner->size() - kController.size());
  if (auto it = index.owners_by_name.find(method); it != index.owners_by_name.end()) {
    std::optional<CallableId> only;
    size_t count = 0;
    for (const auto& [key_owner, cut, ids] : it->second) {
      if (!equals_ignore_ascii_case(cut, *owner) &&
          !(without_suffix && equals_ignore_ascii_case(cut, *without_suffix)))
        continue;
      // Counts over all matching owners together, so "Users" and "UsersController" with one such
      // method each make two and neither is chosen. At a count of one, `only` is necessarily that
      // callable.
      count += ids->size();
      if (!ids->empty()) only = ids->front();
    }
    if (count == 1) return only;
  }

  // Last, the owner is taken as a file stem: "users.index" can mean the function index in
  // users.js.
  if (auto it = index.by_module_and_name.find(TextPair{*owner, method});
      it != index.by_module_and_name.end() && it->second.size() == 1)
    return it->second.front();
  return std::nullopt;
}

void match_registrations(const MatchContext& context, const LanguageIndex& index, const FrameworkRule& rule,
                         std::vector<FrameworkEntry>& out) {
  if (rule.registrars.empty()) return;
  const Graph& graph = context.graph();

  std::vector<RegistrarSite> hits;
  // Two of the rule's names may lead to the same site, for instance when they differ only in case.
  // Each site is kept once, at its first place, so that it does not yield its entries twice.
  std::unordered_set<const CallSite*> seen;
  for (const std::string& name : rule.registrars) {
    auto it = index.registrar_sites.find(ascii_lowercase(name));
    if (it == index.registrar_sites.end()) continue;
    for (const RegistrarSite& hit : it->second)
      if (seen.insert(hit.site).second) hits.push_back(hit);
  }
  if (hits.empty()) return;

  const LanguageSpec* spec = language_spec(rule.language);
  const bool controller_actions = spec && spec->controller_action_targets;

  for (const auto& [facts, site] : hits) {
    const CallSite& s = *site;
    const std::string_view registrar = s.registrar;
    const std::string_view name = s.name;
    const std::string_view key = s.key;
    const FileId file{facts->file_key};
    const std::string_view last = after_last_of(registrar, ".:->");
    const bool bare = last.size() == registrar.size();

    // A bare call passes even without a key: `use(logger)` is examined, `app.use(logger)` is not,
    // and `app.get("/x", h)` passes because of its key.
    if (in_ignoring_case(kGenericVerbs, last) && key.empty() && !bare) continue;

    auto add = [&](const CallableNode& handler, std::string label, std::string evidence, MatchEvidence kind) {
      FrameworkEntry e = entry_for(rule, handler);
      e.label = std::move(label);
      e.evidence = std::move(evidence);
      // The entry points at the place of registration, not at the handler's own definition, which
      // may lie in another file.
      e.file = file;
      e.line = s.site_line;
      e.evidence_kind = kind;
      out.push_back(std::move(e));
    };
    // For the registrar `app.GET` and the key "/users" the label is `get("/users")`, while the
    // evidence keeps the registrar as written. Without a key the label is empty.
    auto key_label = [&] {
      return key.empty() ? std::string() : ascii_lowercase(last) + "(\"" + std::string(key) + "\")";
    };
    auto registered = [&](const CallableNode& handler, MatchEvidence kind) {
      std::string evidence = key.empty() ? "registered by `" + std::string(registrar) + "`"
                                         : "registered by `" + std::string(registrar) + "(\"" + std::string(key) + "\")`";
      add(handler, key_label(), std::move(evidence), kind);
    };
    // An id that the graph does not hold gives null, which the callers below treat like a failed
    // lookup.
    auto callable = [&](std::optional<CallableId> id) -> const CallableNode* {
      if (!id) return nullptr;
      auto it = graph.callables.find(*id);
      return it == graph.callables.end() ? nullptr : &it->second;
    };

    if (s.is_string_ref()) {
      // A module loaded by path: its worker functions are the handlers.
      std::string_view t = trim_unicode(name);
      if ((t.size() >= 2 && t.starts_with("./")) || (t.size() > 2 && t.starts_with("../"))) {
        std::optional<std::pair<size_t, FileId>> module;
        if (auto from = graph.files.find(file); from != graph.files.end()) {
          // The path is relative to the file that holds the site, so that file must be in the
          // graph for the module to be found.
          std::string target = path_from(from->second.path, t);
          if (has_extension(target)) {
            module = context.file_at(target);
          } else {
            module = context.file_at(target);
            for (std::string_view suffix : kModuleSuffixes) {
              auto found = context.file_at(target + "." + std::string(suffix));
              // Among the exact path and its suffixed forms, the file that stands first in the
              // graph wins, whatever its suffix: with job.ts at position 3 and job.js at 8,
              // "./job" means job.ts.
              if (found && (!module || found->first < module->first)) module = found;
            }
          }
        }
        size_t before = out.size();
        if (module) {
          for (const CallableNode* c : context.callables_of(module->second)) {
            if (c->synthetic || !is_worker_module_function(*c, context, module->second)) continue;
            add(*c, std::string(last) + "(\"" + std::string(name) + "\")",
                "module loaded by `" + std::string(registrar) + "(\"" + std::string(name) + "\")`",
                MatchEvidence::ModulePath);
          }
        }
        // A path that yielded no worker function may still name a method by its string, as
        // "./users.index" does, so it goes on to the string forms.
        if (out.size() > before) continue;
      }
    } else if (s.is_value_ref()) {
      // An object handed over whose entry methods the framework calls.
      size_t before = out.size();
      // The name is tried as the owner of each entry method, and every method found gives an entry
      // of its own. Only when none is found is the name read as a function.
      for (const std::string& m : rule.methods) {
        if (const CallableNode* c = callable(lookup_owner_method(index, name, m, file))) {
          add(*c, key_label(),
              "`" + std::string(name) + "` handed to `" + std::string(registrar) + "`; `" + m +
                  "` is an entry method of it",
              MatchEvidence::BaseType);
        }
      }
      if (out.size() > before) continue;

      std::optional<CallableId> candidate;
      // Inside a method of Panel, a handed `on_click` is first sought as Panel's own method, since
      // the plain name may be ambiguous across files.
      if (rule.handler_on_enclosing_owner) {
        if (const CallableNode* enclosing = enclosing_callable(context, file, s.site_byte)) {
          if (auto owner = bare_owner(enclosing->qualified_name))
            candidate = lookup_owner_method(index, *owner, name, file);
        }
      }
      if (!candidate) candidate = lookup_by_name(index, name, file);
      bool closure = false;
      // The prefix changes only the kind of evidence recorded; the handler is found in the same
      // way.
      for (std::string_view prefix : kClosurePrefixes) closure = closure || name.starts_with(prefix);
      if (const CallableNode* c = callable(candidate))
        registered(*c, closure ? MatchEvidence::Closure : MatchEvidence::Registrar);
      continue;
    }

    // A handler named by a string.
    if (!rule.string_targets) continue;
    std::string_view t = trim_unicode(name);
    if (t.empty() || t.size() > kMaxStringTarget) continue;
    std::optional<TargetParts> parts = string_target_parts(t, controller_actions);
    if (!parts) continue;
    std::optional<std::string_view> owner;
    // `owner` is a view into `parts`, which must stay alive until the lookup is done. Left unset,
    // it sends the lookup to the simple name alone.
    if (parts->owner) owner = *parts->owner;
    if (const CallableNode* c = callable(lookup_owner_method(index, owner, parts->method, file)))
      registered(*c, MatchEvidence::StringTarget);
  }
}

}  // namespace vux
