#include "resolve/import_table.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/fork_guard.h"
#include "core/names.h"
#include "core/path_name.h"
#include "core/profile.h"
#include "lang/language.h"
#include "resolve/intra_file_rules.h"
#include "resolve/reexports.h"
#include "resolve/rust_paths.h"

namespace vux {

namespace {

constexpr std::array<std::string_view, 15> kSystemHeaderPrefixes = {
    "sys/", "bits/", "linux/", "asm/", "asm-generic/", "netinet/", "arpa/", "net/",
    "mach/", "mach-o/", "gnu/", "machine/", "libkern/", "os/", "xlocale/"};

constexpr std::array<std::string_view, 115> kSystemHeaderNames = {
    "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h",
    "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h", "stdarg.h", "stdatomic.h",
    "stdbit.h", "stdbool.h", "stdckdint.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "stdnoreturn.h",
    "string.h", "tgmath.h", "threads.h", "time.h", "uchar.h", "wchar.h", "wctype.h", "aio.h",
    "alloca.h", "cpio.h", "dirent.h", "dlfcn.h", "endian.h", "err.h", "execinfo.h", "fcntl.h",
    "features.h", "fmtmsg.h", "fnmatch.h", "ftw.h", "getopt.h", "glob.h", "grp.h", "iconv.h",
    "ifaddrs.h", "langinfo.h", "libgen.h", "libintl.h", "link.h", "malloc.h", "memory.h", "monetary.h",
    "mqueue.h", "ndbm.h", "netdb.h", "nl_types.h", "paths.h", "poll.h", "pthread.h", "pwd.h",
    "regex.h", "sched.h", "search.h", "semaphore.h", "spawn.h", "strings.h", "stropts.h", "syslog.h",
    "tar.h", "termios.h", "ucontext.h", "ulimit.h", "unistd.h", "utime.h", "utmp.h", "utmpx.h",
    "wordexp.h", "elf.h", "byteswap.h", "error.h", "sysexits.h", "windows.h", "winsock.h", "winsock2.h",
    "ws2tcpip.h", "windef.h", "winbase.h", "winuser.h", "winnt.h", "winerror.h", "tchar.h", "io.h",
    "process.h", "direct.h", "conio.h", "shlobj.h", "shellapi.h", "objbase.h", "intrin.h", "crtdbg.h",
    "immintrin.h", "emmintrin.h", "xmmintrin.h", "pmmintrin.h", "tmmintrin.h", "smmintrin.h", "nmmintrin.h",
    "wmmintrin.h", "x86intrin.h", "arm_neon.h", "cpuid.h"};

constexpr uint8_t kIncludeDepth = 8;
constexpr uint8_t kImportDepth = 4;

std::string_view strip_suffix(std::string_view text, std::string_view suffix) {
  return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) out.append(to);
    else out += c;
  }
  return out;
}

void push_unique(std::vector<std::string>& list, std::string_view value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

// The lists are short: a name seldom has more than a callable or two in the
// files one file reaches.
void add_unique(std::vector<CallableId>& list, CallableId id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// The texts of a path's components (path_components).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (const PathComponent& c : path_components(path)) out.push_back(c.text());
  return out;
}

std::string join_components(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(p);
  }
  return out;
}

bool ends_with_components(std::string_view path, std::string_view suffix) {
  std::vector<std::string_view> p = components(path), s = components(suffix);
  if (s.size() > p.size()) return false;
  return std::equal(s.begin(), s.end(), p.end() - static_cast<std::ptrdiff_t>(s.size()));
}

// The path that a module specifier written in the file at `path` names:
// joined to the file's directory (one starting with '/' stands alone) and,
// when one of its segments is "." or "..", read lexically. `dotted` tells
// which.
std::string module_candidate(std::string_view spec, std::string_view path, bool& dotted) {
  dotted = false;
  for (size_t start = 0; start <= spec.size();) {
    size_t cut = spec.find_first_of("/\\", start);
    if (cut == std::string_view::npos) cut = spec.size();
    std::string_view piece = spec.substr(start, cut - start);
    if (piece == "." || piece == "..") dotted = true;
    start = cut + 1;
  }
  std::string candidate = join_relative(directory_of(path), spec);
  return dotted ? path_key(candidate) : candidate;
}

}  // namespace

const FileFacts* module_file(std::string_view spec, const FileFacts& file, const CrossFileIndex& index,
                             const LanguageSpec* language) {
  if (!language || language->module_suffixes.empty()) return nullptr;
  bool dotted = false;
  const std::string base = module_candidate(spec, file.path, dotted);
  if (const FileFacts* f = index.file_by_path(base)) return f;
  for (const SuffixStandIn& stand_in : language->module_stand_ins) {
    if (!base.ends_with(stand_in.written)) continue;
    const std::string_view stem = std::string_view(base).substr(0, base.size() - stand_in.written.size());
    for (std::string_view source : stand_in.sources)
      if (const FileFacts* f = index.file_by_path(std::string(stem) + std::string(source))) return f;
  }
  for (std::string_view suffix : language->module_suffixes)
    if (const FileFacts* f = index.file_by_path(base + std::string(suffix))) return f;
  for (std::string_view suffix : language->module_suffixes)
    if (const FileFacts* f = index.file_by_path(base + "/index" + std::string(suffix))) return f;
  return nullptr;
}

std::optional<std::string> absolute_module(std::string_view target, std::string_view module) {
  size_t dots = 0;
  while (dots < target.size() && target[dots] == '.') ++dots;
  std::string_view package = module;
  for (size_t level = 0; level < dots; ++level) {
    if (package.empty()) return std::nullopt;
    size_t cut = package.rfind('.');
    package = cut == std::string_view::npos ? std::string_view() : package.substr(0, cut);
  }
  const std::string_view rest = target.substr(dots);
  if (package.empty()) {
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  std::string out(package);
  if (!rest.empty()) out.append(".").append(rest);
  return out;
}

namespace {

// `p.q.Obj` and member m as Obj::m: the pieces from the first that starts
// with an upper-case letter on, joined with "::"; empty when no piece of
// the prefix does.
std::string type_scoped_path(std::string_view prefix, std::string_view member) {
  std::string out;
  bool started = false;
  for (size_t start = 0; start <= prefix.size();) {
    size_t cut = prefix.find('.', start);
    if (cut == std::string_view::npos) cut = prefix.size();
    std::string_view piece = prefix.substr(start, cut - start);
    start = cut + 1;
    if (!started && !piece.empty() && piece.front() >= 'A' && piece.front() <= 'Z') started = true;
    if (!started) continue;
    out.append(piece).append("::");
  }
  if (!started) return {};
  out.append(member);
  return out;
}

// One import record as the rules read it: its target trimmed, its alias as
// recorded and trimmed.
struct ImportAt {
  std::string_view target;
  std::string_view alias;
  std::string_view alias_trimmed;
};

struct TableBuilder {
  const FileFacts& file;
  const LanguageSpec& spec;
  const CrossFileIndex& index;
  ImportTable& table;
  const LanguageSpec* language = language_spec(file.language);
  // The crate a rust file belongs to and its module, which its use paths
  // count from; no crate: the paths are taken as written.
  const std::string* crate = nullptr;
  std::string module{};
  // The modules that from-imports of '*' open, as absolute as the file's
  // module lets them be.
  std::vector<std::string> star_modules{};
  // The import at hand binds the names it lists and no other (see
  // `ImportTable::lists_its_names_only`); set by its rule, for the one record.
  bool listing_only = false;
  // What the imports wrote: some import that lists its names only, some
  // other import.
  bool wrote_listed = false, wrote_other = false;
  // The aliases that a listing-only import bound last: their modules bring
  // no names to a bare call.
  TextKeySet listed_aliases{};
  // Where imports hold in their block only: the span of the callable the
  // import at hand is written in (none: it stands outside every callable),
  // and the names some import outside every callable made visible.
  std::optional<std::pair<uint32_t, uint32_t>> holder{};
  TextKeySet free_visible{};

  // Adds what one import makes known: the first rule of kImportRules for
  // its kind and the file's language does; a kind no rule takes adds nothing.
  void import(const ImportRecord& imp);

  // --- what the rules write ---

  void wrote() { (listing_only ? wrote_listed : wrote_other) = true; }
  void resolve(std::string_view spec, uint8_t depth = kImportDepth) {
    wrote();
    resolve_module_path(spec, file, index, table, depth);
  }
  void alias(std::string_view key, std::string_view value) {
    wrote();
    const auto at = table.aliases.insert_or_assign(std::string(key), std::string(value)).first;
    if (listing_only) listed_aliases.insert(at->first);
    else if (!listed_aliases.empty()) listed_aliases.erase(at->first);
  }
  void open(std::string_view ns) {
    wrote();
    table.namespaces.emplace_back(ns);
  }
  void make_visible(std::string_view key, std::string value) {
    wrote();
    table.visible[std::string(key)].push_back(std::move(value));
    if (!spec.imports_bind_block) return;
    if (holder) {
      if (!free_visible.contains(key)) table.held_visible[std::string(key)].push_back(*holder);
    } else if (free_visible.insert(std::string(key)).second) {
      table.held_visible.erase(std::string(key));
    }
  }

  // --- the rules, in the order of kImportRules ---

  // A rust use path, made absolute from the crate root: visible under its
  // alias, or else its last segment.
  void rust_use(const ImportAt& at) {
    std::string path = crate ? absolutize_use_path(at.target, *crate, module) : std::string(at.target);
    std::string key(!at.alias.empty() ? at.alias : last_scoped_segment(path));
    make_visible(key, std::move(path));
  }

  // A namespace or module opened whole (`using namespace std`).
  void open_target(const ImportAt& at) {
    if (!at.target.empty()) open(at.target);
  }

  // A module opened whole, its last '.'-piece standing for it (`open
  // Data.Map`, haskell's `import Data.Map`).
  void open_module(const ImportAt& at) {
    if (at.target.empty()) return;
    open(at.target);
    alias(after_last_of(at.target, "."), at.target);
  }

  // A build file that `load("//pkg:defs.bzl", ...)` names.
  void load_file(const ImportAt& at) {
    std::string_view s = at.target;
    while (s.starts_with("//")) s.remove_prefix(2);
    s = trim_chars(s, "\"");
    std::string p = replace_all(s, ':', "/");
    resolve(p);
    resolve(p + ".bzl");
  }

  // `using X = A.B` or `using A.B`: the alias, or else the last '.'-piece,
  // stands for the target.
  void alias_using(const ImportAt& at) { alias(!at.alias.empty() ? at.alias : after_last_of(at.target, "."), at.target); }

  // elixir's `alias Foo.Bar`: binds Bar (or the alias) and nothing else.
  void alias_listed(const ImportAt& at) {
    listing_only = true;
    std::string_view key = !at.alias.empty() ? at.alias : after_last_of(at.target, ".");
    if (!key.empty()) alias(key, at.target);
  }

  // An import whose alias, or else the module's last piece, stands for the
  // module (go, python, javascript); a relative one binds the file it names.
  void alias_module(const ImportAt& at) {
    const std::string_view t = at.target, a = at.alias_trimmed;
    std::string_view key, value;
    if (a.empty() || a == "_") {
      key = t.find('/') != std::string_view::npos   ? after_last_of(t, "/")
            : t.find('.') != std::string_view::npos ? after_last_of(t, ".")
                                                    : t;
      value = t;
    } else {
      key = a;
      value = t.find('/') != std::string_view::npos ? after_last_of(t, "/") : t;
    }
    if (!key.empty()) alias(key, value);
    if (!key.empty() && (t.starts_with('.') || t.starts_with('/'))) bind_module_file(t, key);
  }

  // An import of classes or members of a package (java, scala, kotlin):
  // `p.*` or `p._` opens the package; `p.A`, `p.{A, B => C}` make each
  // member visible under its name; either way the package's last piece
  // stands for it.
  void class_members(const ImportAt& at) {
    const std::string_view t = at.target, a = at.alias_trimmed;
    size_t dot = t.rfind('.');
    if (t.empty() || dot == std::string_view::npos) return;
    std::string_view prefix = t.substr(0, dot);
    std::string_view rest = trim_chars(t.substr(dot + 1), "{}");
    if (rest == "*" || rest == "_") {
      open(prefix);
    } else {
      listing_only = spec.member_imports_list_their_names;
      // One member renamed by the import (kotlin's `import a.B as C`,
      // whose alias is otherwise the member's own name) is bound under
      // its new name.
      const bool renamed = !a.empty() && a != rest && rest.find(',') == std::string_view::npos;
      for (size_t start = 0; start <= rest.size();) {
        size_t cut = rest.find(',', start);
        if (cut == std::string_view::npos) cut = rest.size();
        std::string_view piece = trim_unicode(rest.substr(start, cut - start));
        start = cut + 1;
        if (piece.empty()) continue;
        std::string_view member = piece, name = piece;
        if (size_t arrow = piece.find("=>"); arrow != std::string_view::npos) {
          member = trim_unicode(piece.substr(0, arrow));
          name = trim_unicode(piece.substr(arrow + 2));
        } else if (renamed) {
          name = a;
        }
        make_visible(name, std::string(prefix) + "." + std::string(member));
        if (listing_only) {
          // Where qualified names leave packages out (scala's
          // ScalaRunTime::array_apply), the member is also known by its
          // path from the first type or object on.
          std::string scoped = type_scoped_path(prefix, member);
          if (!scoped.empty()) make_visible(name, std::move(scoped));
        }
      }
    }
    alias(after_last_of(prefix, "."), prefix);
  }

  // An import that names a source file (dart, solidity, nix): what the file
  // defines becomes visible; an alias stands for the file's stem.
  void source_file(const ImportAt& at) {
    if (at.target.empty()) return;
    std::string p(trim_chars(at.target, "\"'<>"));
    resolve(p);
    resolve(p + ".sol");
    resolve(p + ".dart");
    resolve(p + ".nix");
    if (!at.alias.empty()) {
      std::string_view stem = after_last_of(p, "/");
      stem = strip_suffix(strip_suffix(strip_suffix(stem, ".dart"), ".sol"), ".nix");
      alias(at.alias, stem);
    }
  }

  // Any other import: the piece after the last '.', '/' or ':' stands for
  // the module.
  void alias_last_piece(const ImportAt& at) {
    if (at.target.empty()) return;
    std::string_view key = after_last_of(at.target, "./:");
    if (!key.empty()) alias(key, at.target);
  }

  // haskell's `import qualified M as U`: binds U (or M) and nothing else.
  void alias_qualified(const ImportAt& at) {
    listing_only = true;
    std::string_view key = !at.alias.empty() ? at.alias : at.target;
    if (!key.empty()) alias(key, at.target);
  }

  // A static import of a class's member (`import static p.Util.check`,
  // target and alias as written) makes the member visible under its name;
  // one of all the class's static members (p.Util.*) opens the class, whose
  // members a bare call then names by their qualified names.
  void static_import(const ImportAt& at) {
    const std::string_view t = at.target, a = at.alias_trimmed;
    if (t.ends_with(".*")) {
      if (t.size() > 2) open(t.substr(0, t.size() - 2));
      return;
    }
    std::string_view name = a.empty() ? after_last_of(t, ".") : a;
    if (!name.empty() && name != "*") make_visible(name, std::string(t));
  }

  // `from m import a, b as c`: each name visible under its local name by
  // its qualified name; a relative specifier that names a file of the tree
  // binds that file's callables of the name.
  void from_import(const ImportAt& at) {
    const std::string_view t = at.target;
    const bool relative = !t.empty() && (t.front() == '.' || t.front() == '/');
    // A relative specifier that names a file of the tree brings in that
    // file's callables only, not every callable of the name.
    const FileFacts* named_file = relative ? module_file(t, file, index, language) : nullptr;
    // The named file's callables by qualified name, read once for all the
    // names of the import.
    TextKeyMap<std::vector<const CallableFact*>> by_name;
    if (named_file)
      for (const CallableFact& c : named_file->callables) by_name[c.qualified_name].push_back(&c);
    // Dots count from the file's own module, where the language names one:
    // the name is then known by its whole qualified name.
    const std::optional<std::string> absolute =
        t.starts_with('.') && !file.module_path.empty() ? absolute_module(t, file.module_path) : std::nullopt;
    for_each_listed_import(at.alias, [&](std::string_view name, std::string_view local) {
      if (name == "*") star_modules.push_back(absolute ? *absolute : std::string(t));
      // Joined in one string sized up front: the sum of pieces built a
      // string for each of them.
      std::string qualified;
      qualified.reserve(t.size() + 1 + name.size());
      qualified.append(t).append(".").append(name);
      make_visible(local, std::move(qualified));
      if (named_file && (from_file(*named_file, by_name, name, local) || constructor_of(*named_file, name, local)))
        return;
      if (name != "*" && passed_on(t, name, local)) return;
      // A default import of a file that defines no callable of the name
      // binds the file whole: its default is its module object (`export
      // default { forEach, merge }`).
      if (named_file && !spec.module_default_name.empty() && name == spec.module_default_name)
        bind_module_file(t, local);
      // A file that is named but does not define the name passes it on from
      // elsewhere; the name alone would stand for every namesake.
      if (relative && !named_file) make_visible(local, std::string(name));
      if (absolute && name != "*") make_visible(local, *absolute + "." + std::string(name));
    });
  }

  // A file a shell script sources.
  void source(const ImportAt& at) {
    if (!at.target.empty()) resolve(at.target);
  }

  // `require "a.b"`: the file it names (ruby, lua, clojure forms), the
  // module opened whole, its last piece (or the alias) standing for it.
  void require(const ImportAt& at) {
    const std::string_view t = at.target;
    if (t.empty()) return;
    std::string ts(t);
    resolve(ts);
    resolve(ts + ".rb");
    resolve(ts + ".lua");
    resolve(ts + ".clj");
    std::string slashed = replace_all(t, '.', "/");
    resolve(slashed + ".lua");
    resolve(slashed + ".clj");
    std::string_view key = !at.alias.empty() ? at.alias : after_last_of(t, "./:");
    if (!key.empty()) alias(key, t);
    open(t);
  }

  // A C-family include: the header and what it includes, 8 levels deep; a
  // system header brings nothing.
  void include_header(const ImportAt& at) {
    if (!at.target.empty()) resolve(at.target, kIncludeDepth);
  }
  void include_system_header(const ImportAt& at) {
    if (!is_system_header(at.target)) resolve(at.target, kIncludeDepth);
  }

  // A build file that a build language's include names.
  void include_build_file(const ImportAt& at) {
    std::string ts(at.target);
    resolve(ts);
    for (std::string_view ext : {".cmake", ".v", ".hrl", ".f90", ".f95"}) resolve(ts + std::string(ext));
    resolve("CMakeLists.txt");
  }

  // C#'s `using static A.B`: the class whose static members bare calls name.
  void using_static(const ImportAt& at) { make_visible("__using_static__", std::string(at.target)); }

  // A PowerShell script or module dot-sourced or imported: the file it
  // names, and the module opened whole.
  void dot_source(const ImportAt& at) {
    std::string ts(at.target);
    resolve(ts);
    resolve(ts + ".psm1");
    resolve(ts + ".ps1");
    open(at.target);
  }

  // --- what the rules read ---

  // The top-level callables of `f` named `name` (their qualified name is
  // the name: a method of that name is no import), entered under `local`;
  // false when it has none (the name comes to it from elsewhere, through a
  // re-export that the facts do not name).
  bool from_file(const FileFacts& f, const TextKeyMap<std::vector<const CallableFact*>>& by_name,
                 std::string_view name, std::string_view local) {
    auto named = by_name.find(name);
    if (named == by_name.end()) return false;
    std::vector<CallableId> ids;
    for (const CallableFact* c : named->second)
      if (auto id = index.callable_by_span(f.file_key, c->start_byte, c->end_byte)) ids.push_back(*id);
    if (ids.empty()) return false;
    std::vector<CallableId>& entry = table.from_files[std::string(local)];
    for (CallableId id : ids) add_unique(entry, id);
    return true;
  }

  // A name the module `t` binds by an import of its own, followed to the
  // module that defines it: visible by that definition's name, and bound to
  // the callables a call of it reaches there (the function, or the class's
  // constructor; a class without one is left to the constructor rules, as
  // if imported from its own module). False when the module defines the
  // name itself or the chain ends nowhere.
  bool passed_on(std::string_view t, std::string_view name, std::string_view local) {
    if (!spec.imports_follow_reexports) return false;
    std::optional<ReexportEnd> end = follow_reexport(index, file, t, name);
    if (!end || end->hops == 0) return false;
    make_visible(local, std::move(end->qualified_name));
    if (!end->callables.empty()) {
      std::vector<CallableId>& entry = table.from_files[std::string(local)];
      for (CallableId id : end->callables) add_unique(entry, id);
    }
    return true;
  }

  // A relative specifier bound whole to a local name: the named file's
  // top-level callables under that name. Bound, even to nothing, when the
  // file is found: its members are then never any namesake's.
  void bind_module_file(std::string_view t, std::string_view key) {
    const FileFacts* named = module_file(t, file, index, language);
    if (!named) return;
    TextKeyMap<std::vector<CallableId>>& members = table.module_files[std::string(key)];
    members.clear();
    for (const CallableFact& c : named->callables) {
      if (c.qualified_name != c.simple_name) continue;
      if (auto id = index.callable_by_span(named->file_key, c.start_byte, c.end_byte))
        add_unique(members[c.simple_name], *id);
    }
  }

  // The constructor of the class `name` that `f` defines, entered under
  // `local`: the name of an imported class stands for it at a call. False
  // when the file defines none.
  bool constructor_of(const FileFacts& f, std::string_view name, std::string_view local) {
    if (spec.constructor_name.empty()) return false;
    bool found = false;
    for (const CallableFact& c : f.callables) {
      if (c.simple_name != spec.constructor_name || bare_owner(c.qualified_name) != name) continue;
      if (auto id = index.callable_by_span(f.file_key, c.start_byte, c.end_byte)) {
        add_unique(table.from_files[std::string(local)], *id);
        found = true;
      }
    }
    return found;
  }
};

// What selects a rule besides the import's kind: a trait of the importing
// language.
using LanguageTest = bool (*)(const LanguageSpec&);
bool crate_paths(const LanguageSpec& s) { return s.crate_module_paths; }
bool using_aliases(const LanguageSpec& s) { return s.using_style == UsingStyle::Alias; }
bool using_opens(const LanguageSpec& s) { return s.using_style == UsingStyle::Opens; }
bool imports_alias_modules(const LanguageSpec& s) { return s.import_style == ImportStyle::ModuleAlias; }
bool imports_open_modules(const LanguageSpec& s) { return s.import_style == ImportStyle::OpensModule; }
bool imports_class_members(const LanguageSpec& s) { return s.import_style == ImportStyle::ClassMembers; }
bool imports_source_files(const LanguageSpec& s) { return s.import_style == ImportStyle::SourceFile; }
bool includes_headers(const LanguageSpec& s) { return s.include_style == IncludeStyle::Headers; }
bool includes_build_files(const LanguageSpec& s) { return s.include_style == IncludeStyle::BuildFiles; }

struct ImportRule {
  ImportKind kind;
  LanguageTest language;  // null: every language
  void (TableBuilder::*step)(const ImportAt&);
};

// What each import does, by its kind and the importing language's traits.
// The first rule that matches is the one: a kind's rules for some
// languages stand before its rule for any.
constexpr ImportRule kImportRules[] = {
    {ImportKind::Use, crate_paths, &TableBuilder::rust_use},
    {ImportKind::Use, nullptr, &TableBuilder::open_target},
    {ImportKind::PubUse, crate_paths, &TableBuilder::rust_use},
    {ImportKind::Open, nullptr, &TableBuilder::open_module},
    {ImportKind::Load, nullptr, &TableBuilder::load_file},
    {ImportKind::Using, using_aliases, &TableBuilder::alias_using},
    {ImportKind::Using, using_opens, &TableBuilder::open_target},
    {ImportKind::Alias, nullptr, &TableBuilder::alias_listed},
    {ImportKind::Import, imports_alias_modules, &TableBuilder::alias_module},
    {ImportKind::Import, imports_open_modules, &TableBuilder::open_module},
    {ImportKind::Import, imports_class_members, &TableBuilder::class_members},
    {ImportKind::Import, imports_source_files, &TableBuilder::source_file},
    {ImportKind::Import, nullptr, &TableBuilder::alias_last_piece},
    {ImportKind::ImportQualified, nullptr, &TableBuilder::alias_qualified},
    {ImportKind::FromImport, imports_class_members, &TableBuilder::static_import},
    {ImportKind::FromImport, nullptr, &TableBuilder::from_import},
    {ImportKind::Source, nullptr, &TableBuilder::source},
    {ImportKind::Require, nullptr, &TableBuilder::require},
    {ImportKind::Include, includes_headers, &TableBuilder::include_header},
    {ImportKind::SystemInclude, includes_headers, &TableBuilder::include_system_header},
    {ImportKind::Include, includes_build_files, &TableBuilder::include_build_file},
    {ImportKind::FindPackage, includes_build_files, &TableBuilder::include_build_file},
    {ImportKind::AddSubdirectory, includes_build_files, &TableBuilder::include_build_file},
    {ImportKind::UsingStatic, nullptr, &TableBuilder::using_static},
    {ImportKind::UsingModule, using_opens, &TableBuilder::open_target},
    {ImportKind::UsingAssembly, using_opens, &TableBuilder::open_target},
    {ImportKind::UsingNamespace, nullptr, &TableBuilder::open_target},
    {ImportKind::DotSource, nullptr, &TableBuilder::dot_source},
    {ImportKind::ImportModule, nullptr, &TableBuilder::dot_source},
};

void TableBuilder::import(const ImportRecord& imp) {
  listing_only = false;
  const ImportAt at{trim_unicode(imp.target), imp.alias, trim_unicode(imp.alias)};
  for (const ImportRule& rule : kImportRules)
    if (rule.kind == imp.kind && (!rule.language || rule.language(spec))) return (this->*rule.step)(at);
}

// How many leading directories two paths share.
size_t shared_directories(std::string_view a, std::string_view b) {
  size_t shared = 0;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '/') ++shared;
  return shared;
}

// Of several definitions that a declaration may stand for (programs of one
// tree that each define the function, a library beside its test doubles),
// those whose files share the most directories with the calling file: the
// program it is built into. Ties are all kept.
void nearest_definitions(const std::vector<CallableId>& definitions, std::string_view home,
                         const CrossFileIndex& index, std::vector<CallableId>& out) {
  out.clear();
  const std::string here = path_key(home);
  size_t best = 0;
  std::vector<size_t> shared(definitions.size(), 0);
  for (size_t i = 0; i < definitions.size(); ++i) {
    const CallableNode* node = index.node(definitions[i]);
    const FileFacts* f = node ? index.file_by_key(node->file.value) : nullptr;
    if (f) shared[i] = shared_directories(path_key(f->path), here);
    best = std::max(best, shared[i]);
  }
  for (size_t i = 0; i < definitions.size(); ++i)
    if (shared[i] == best) out.push_back(definitions[i]);
}

}  // namespace

bool includes_file(const FileFacts& from, const FileFacts& file, const CrossFileIndex& index) {
  for (const ImportRecord& imp : from.imports) {
    if (imp.kind != ImportKind::Include && imp.kind != ImportKind::SystemInclude) continue;
    const std::string_view t = trim_unicode(imp.target);
    if (t.empty()) continue;
    if (const FileFacts* reached = module_target(t, from, index); reached && reached->file_key == file.file_key)
      return true;
  }
  return false;
}

const std::unordered_set<uint64_t>& include_closure(ImportTable& table, const CrossFileIndex& index) {
  if (table.included) return *table.included;
  std::unordered_set<uint64_t>& seen = table.included.emplace();
  if (!table.file) return seen;
  // Breadth first, as deep as the include walk goes; each file once.
  std::vector<const FileFacts*> level{table.file}, next;
  for (uint8_t depth = kIncludeDepth; depth > 0 && !level.empty(); --depth) {
    next.clear();
    for (const FileFacts* f : level)
      for (const ImportRecord& imp : f->imports) {
        const std::string_view t = trim_unicode(imp.target);
        if (imp.kind != ImportKind::Include && (imp.kind != ImportKind::SystemInclude || is_system_header(t))) continue;
        const FileFacts* reached = module_target(t, *f, index);
        if (reached && reached != table.file && seen.insert(reached->file_key).second) next.push_back(reached);
      }
    level.swap(next);
  }
  return seen;
}

namespace {

// Whether a definition kept to the files of its translation unit (`static`,
// an anonymous namespace) may be what the table's file calls through a
// declaration of `declaring`: the table's file is its file, includes it, is
// a header its file includes, or shares a unit with it (a file includes
// both); a header's own is also what the file's own
// declaration announces (another header of the same unit defines it).
bool kept_in_reach(const KeptDefinition& def, const FileFacts& home, const FileFacts& declaring,
                   const CrossFileIndex& index, ImportTable& table) {
  const FileFacts* caller = table.file;
  if (!caller) return true;
  if (home.file_key == caller->file_key) return true;
  if (include_closure(table, index).contains(home.file_key)) return true;
  if (index.shares_unit(caller->file_key, home.file_key)) return true;
  if (def.reach == DefinitionReach::Includers) return declaring.file_key == caller->file_key;
  return includes_file(home, *caller, index);
}

}  // namespace

void bind_file_names(const FileFacts& target, const CrossFileIndex& index, ImportTable& table, bool callables) {
  // A declaration of C and its kin stands for the definitions other files
  // may link to, in any language of its family (a C header announces what
  // a C++ file defines in `extern "C"`, and the other way round); with none
  // in the tree, for itself.
  const LanguageSpec& spec = spec_or_default(target.language);
  std::vector<const LanguageTables*> linked;
  if (spec.pairs_declarations) {
    if (const LanguageTables* own = index.language(target.language)) linked.push_back(own);
    for (const LanguageSpec* member : family_members(spec.family))
      if (member->id != target.language && member->pairs_declarations)
        if (const LanguageTables* theirs = index.language(member->id)) linked.push_back(theirs);
  }
  std::vector<CallableId> nearest, across;
  std::string key;
  auto definitions = [&](std::string_view qualified_name) -> const std::vector<CallableId>* {
    if (qualified_name.find('<') != std::string_view::npos) {
      key = linkage_key(qualified_name);
      qualified_name = key;
    }
    const std::vector<CallableId>* found = nullptr;
    size_t lists = 0;
    for (const LanguageTables* tables : linked) {
      const std::vector<CallableId>* defs = tables->linked_definitions.find(qualified_name);
      if (!defs || defs->empty()) continue;
      if (lists++ == 0) {
        found = defs;
        continue;
      }
      if (lists == 2) across.assign(found->begin(), found->end());
      across.insert(across.end(), defs->begin(), defs->end());
      found = &across;
    }
    if (!found) {
      // With no definition every file sees, one kept to the files of its
      // translation unit, when the table's file is one of them (a header's
      // `static` function, one branch of a conditional head): never one
      // that another source file keeps to itself.
      across.clear();
      for (const LanguageTables* tables : linked)
        if (const std::vector<KeptDefinition>* kept = tables->kept_definitions.find(qualified_name))
          for (const KeptDefinition& def : *kept) {
            const CallableNode* node = index.node(def.id);
            const FileFacts* home = node ? index.file_by_key(node->file.value) : nullptr;
            if (!home || home->file_key == target.file_key) continue;
            if (kept_in_reach(def, *home, target, index, table)) across.push_back(def.id);
          }
      if (across.empty()) return nullptr;
      found = &across;
    }
    if (found->size() == 1) return found;
    nearest_definitions(*found, table.home, index, nearest);
    return &nearest;
  };
  auto called = [&](std::string_view name) { return !table.bare_calls || table.bare_calls->contains(name); };
  if (callables) {
    for (const CallableFact& c : target.callables) {
      if (!called(c.simple_name)) continue;
      const bool declaration = c.is_declaration && std::find(c.attributes.begin(), c.attributes.end(), "macro") ==
                                                       c.attributes.end();
      const std::vector<CallableId>* defs = declaration ? definitions(c.qualified_name) : nullptr;
      std::optional<CallableId> own;
      if (!defs) own = index.callable_by_span(target.file_key, c.start_byte, c.end_byte);
      if (!defs && !own) continue;
      std::vector<CallableId>& entry = table.from_files[c.simple_name];
      if (defs)
        for (CallableId id : *defs) add_unique(entry, id);
      else
        add_unique(entry, *own);
    }
  }
  if (linked.empty()) return;
  // The table's own file calls the definitions it holds itself (each
  // branch of a conditional one) before any other file's.
  TextKeyMap<std::vector<CallableId>> own;
  if (!callables)
    for (const CallableFact& c : target.callables)
      if (!c.is_declaration && called(c.simple_name))
        if (auto id = index.callable_by_span(target.file_key, c.start_byte, c.end_byte))
          own[c.qualified_name].push_back(*id);
  // A declaration paired with a definition that no other file may link to
  // (`static`) leaves its name bound to nothing: an empty entry.
  for (const DeclarationLink& link : target.declaration_links) {
    if (!called(link.name)) continue;
    std::vector<CallableId>& entry = table.from_files[link.name];
    const auto mine = own.find(link.target);
    const std::vector<CallableId>* defs = mine != own.end() ? &mine->second : definitions(link.target);
    if (defs)
      for (CallableId id : *defs) add_unique(entry, id);
  }
}

bool is_system_header(std::string_view target) {
  std::string_view t = trim_chars(trim_unicode(target), "<>");
  if (after_last_of(t, "/").find('.') == std::string_view::npos) return true;
  for (std::string_view prefix : kSystemHeaderPrefixes)
    if (t.starts_with(prefix)) return true;
  for (std::string_view name : kSystemHeaderNames)
    if (t == name) return true;
  return false;
}

bool names_type_of_tree(std::string_view type, const FileFacts& file, const TextKeySet& classes,
                        const CrossFileIndex& index) {
  const std::string_view written = strip_type_args(trim_unicode(type));
  const std::string_view head = written.substr(0, written.find('.'));
  if (head.empty()) return false;
  if (head.size() == written.size() &&
      (classes.contains(head) ||
       std::find(file.declared_types.begin(), file.declared_types.end(), head) != file.declared_types.end()))
    return true;
  for (const ImportRecord& r : file.imports) {
    bool binds = false;
    if (r.kind == ImportKind::FromImport) {
      for_each_listed_import(r.alias, [&](std::string_view, std::string_view local) { binds = binds || local == head; });
    } else if (r.kind == ImportKind::Import || r.kind == ImportKind::Require) {
      const std::string_view local = r.alias.empty() ? std::string_view(r.target).substr(0, r.target.find('.'))
                                                     : std::string_view(r.alias);
      binds = local == head;
    }
    if (binds && (module_file(r.target, file, index, &spec_or_default(file.language)) ||
                  module_target(r.target, file, index)))
      return true;
  }
  return false;
}

const FileFacts* module_target(std::string_view spec, const FileFacts& file, const CrossFileIndex& index) {
  bool dotted = false;
  const std::string candidate = module_candidate(spec, file.path, dotted);
  const FileFacts* target = index.file_by_path(candidate);
  if (!target) {
    std::vector<std::string_view> parts = components(spec);
    if (parts.empty()) return nullptr;
    std::string_view last = parts.back();
    if (last == "." || last == ".." || last == "/") return nullptr;
    const std::vector<const FileFacts*>* named = index.files_by_name(last);
    if (!named) return nullptr;
    std::string suffix(spec);
    if (dotted) {
      size_t skip = 0;
      while (skip < parts.size() && (parts[skip] == "." || parts[skip] == "..")) ++skip;
      suffix = join_components(std::vector<std::string_view>(parts.begin() + static_cast<std::ptrdiff_t>(skip), parts.end()));
    }
    // A file ends so below its input root: the directories above the input
    // are no part of the tree, so `app/users` never names users.rb of a
    // tree checked out at ~/app. Of several files that end so (the programs
    // of one tree, each with its own copy of a header), the one nearest the
    // including file.
    size_t best = 0;
    std::string here;
    for (const FileFacts* f : *named) {
      if (!ends_with_components(index.path_in_tree(*f), suffix)) continue;
      if (!target) {
        target = f;
        if (named->size() == 1) break;
        here = path_key(file.path);
        best = shared_directories(path_key(f->path), here);
      } else if (const size_t shared = shared_directories(path_key(f->path), here); shared > best) {
        target = f;
        best = shared;
      }
    }
  }
  return target;
}

void resolve_module_path(std::string_view spec, const FileFacts& file, const CrossFileIndex& index,
                         ImportTable& table, uint8_t depth) {
  if (depth == 0) return;
  const FileFacts* target = module_target(spec, file, index);
  if (!target) return;
  auto [reached, fresh] = table.reached_files.try_emplace(target->file_key, depth);
  if (!fresh) {
    if (reached->second >= depth) return;
    reached->second = depth;
  }
  TextKeyMap<std::vector<std::string>>& visible = table.visible;
  for (const CallableFact& c : target->callables) visible[c.simple_name].push_back(c.qualified_name);
  for (const DeclarationLink& link : target->declaration_links) visible[link.name].push_back(link.target);
  // The names stand for the target's own callables, never for namesakes in
  // files it does not reach; once is enough for a file reached again.
  if (fresh) bind_file_names(*target, index, table, true);
  for (const ImportRecord& imp : target->imports) {
    std::string_view t = trim_unicode(imp.target);
    if (imp.kind == ImportKind::Include || (imp.kind == ImportKind::SystemInclude && !is_system_header(t)))
      resolve_module_path(t, *target, index, table, static_cast<uint8_t>(depth - 1));
  }
}

ImportTable build_import_table(const FileFacts& file, const CrossFileIndex& index) {
  ImportTable table;
  table.home = file.path;
  table.file = &file;
  table.bare_calls.emplace();
  for (const CallSite& site : file.calls)
    if (site.receiver.empty()) table.bare_calls->insert(site.name.view());
  const LanguageSpec& spec = spec_or_default(file.language);
  TableBuilder builder{file, spec, index, table};
  // A rust file's use paths count from its crate root, which its first
  // crate-root import names.
  if (spec.crate_module_paths) {
    for (const ImportRecord& imp : file.imports) {
      if (imp.kind == ImportKind::CrateRoot) {
        builder.crate = &imp.target;
        builder.module = common_module_prefix(file.callables, imp.target);
        break;
      }
    }
  }
  PhaseSpan span = phase_span("xfile::import-table");
  for (const DeclarationLink& link : file.declaration_links) push_unique(table.visible[link.name], link.target);
  // The file's own declarations stand for their definitions as those of a
  // file it includes do.
  if (!file.declaration_links.empty()) bind_file_names(file, index, table, false);
  if (spec.imports_bind_block && !file.imports.empty() && !file.callables.empty()) {
    std::vector<CallSite> places(file.imports.size());
    for (size_t i = 0; i < file.imports.size(); ++i) places[i].site_byte = file.imports[i].byte;
    const std::vector<uint32_t> holders = intra::enclosing_callables(file.callables, places);
    for (size_t i = 0; i < file.imports.size(); ++i) {
      builder.holder.reset();
      if (holders[i] != intra::kNoCallable)
        builder.holder.emplace(file.callables[holders[i]].start_byte, file.callables[holders[i]].end_byte);
      builder.import(file.imports[i]);
    }
  } else {
    for (const ImportRecord& imp : file.imports) builder.import(imp);
  }
  table.lists_its_names_only = builder.wrote_listed && !builder.wrote_other && file.declaration_links.empty();

  auto add_form = [&](std::string_view text) {
    std::string form = dotted_form(text);
    if (!form.empty()) table.path_forms.push_back(std::move(form));
  };
  const bool one_module = !spec.package_initializer.empty();
  for (const std::string& module : builder.star_modules) {
    if (!one_module) {
      add_form(module);
    } else if (std::string form = dotted_form(module); !form.empty()) {
      table.module_forms.push_back(std::move(form));
    }
  }
  std::sort(table.module_forms.begin(), table.module_forms.end());
  table.module_forms.erase(std::unique(table.module_forms.begin(), table.module_forms.end()), table.module_forms.end());
  if (spec.module_imports_bring_names) {
    for (const std::string& ns : table.namespaces) add_form(ns);
    for (const auto& [key, value] : table.aliases)
      if (!builder.listed_aliases.contains(key)) add_form(value);
  }
  std::sort(table.path_forms.begin(), table.path_forms.end());
  table.path_forms.erase(std::unique(table.path_forms.begin(), table.path_forms.end()), table.path_forms.end());
  span.stop();
  return table;
}

bool ImportTable::visible_at(std::string_view name, uint32_t byte) const {
  if (!visible.contains(name)) return false;
  const auto held = held_visible.find(name);
  if (held == held_visible.end()) return true;
  return std::any_of(held->second.begin(), held->second.end(),
                     [&](const std::pair<uint32_t, uint32_t>& span) { return span.first <= byte && byte < span.second; });
}

ImportedByName::ImportedByName(const ImportTable& table, const CrossFileIndex& index, std::string_view language)
    : table_(table),
      index_(index),
      language_(language),
      tables_(index.language(language)),
      initializer_(spec_or_default(language).package_initializer) {}

bool ImportedByName::entry_matches(uint32_t entry) {
  if (matched_.empty()) {
    matched_.resize(tables_->files.size());
    form_pairs_.reserve(table_.path_forms.size());
    for (const std::string& form : table_.path_forms) form_pairs_.push_back(BytePairs::of(form));
  }
  uint8_t& state = matched_[entry];
  if (state == 0) {
    state = 1;
    const LanguageFileEntry& file = tables_->files[entry];
    const std::string& path = file.path_text;
    for (size_t f = 0; f < table_.path_forms.size(); ++f) {
      if (!file.path_pairs.may_hold(form_pairs_[f])) continue;
      if (path_form_matches(path, table_.path_forms[f])) {
        state = 2;
        break;
      }
    }
    if (state == 1)
      for (const std::string& form : table_.module_forms)
        if (module_form_matches(path, form, initializer_)) {
          state = 3;
          break;
        }
  }
  return state >= 2;
}

namespace {

// The id of a callable of a file the imports reach: that file's own, since
// files that define the name alike (ruby's and lua's top-level methods,
// javascript's functions) share one qualified name, which the index gives
// to one of them only.
std::optional<CallableId> own_callable(const CrossFileIndex& index, const LanguageTables& tables,
                                       const FileFacts& facts, const CallableFact& c) {
  const CallableId* named = tables.callable_by_qualified_name.find(c.qualified_name);
  if (!named) return std::nullopt;
  if (auto id = index.callable_by_span(facts.file_key, c.start_byte, c.end_byte)) return id;
  return *named;
}

// Whether a module that a from-import of '*' reaches binds `name` there:
// a module with `__all__` binds the names it lists, any other every name
// it defines.
bool star_binds(const FileFacts& module, std::string_view name) {
  bool listed = false;
  for (const ExportRecord& e : module.exports) {
    if (e.kind != ExportKind::All) continue;
    if (e.name == name) return true;
    listed = true;
  }
  return !listed;
}

}  // namespace

const std::vector<CallableId>& ImportedByName::find(std::string_view name) {
  // A name no file of the language defines, or a file without whole-module
  // imports, gets the empty list straight away: only lists worked out from
  // matching files are worth a key of their own.
  const auto& kNone = empty_value<std::vector<CallableId>>();
  if ((table_.path_forms.empty() && table_.module_forms.empty()) || !tables_) return kNone;
  const std::vector<FactPosition>* positions = tables_->facts_by_name.find(name);
  if (!positions) return kNone;
  auto [known, fresh] = found_.try_emplace(positions);
  std::vector<CallableId>& ids = known->second;
  if (!fresh) return ids;
  for (const FactPosition& at : *positions) {
    if (!entry_matches(at.entry)) continue;
    const FileFacts* facts = tables_->files[at.entry].facts;
    if (matched_[at.entry] == 3 && !star_binds(*facts, name)) continue;
    const std::optional<CallableId> id = own_callable(index_, *tables_, *facts, facts->callables[at.callable]);
    if (!id) continue;
    ids.push_back(*id);
    if (ids.size() >= kLimit) break;
  }
  return ids;
}

TextKeyMap<std::vector<CallableId>> imported_by_name_literal(const ImportTable& table, const CrossFileIndex& index,
                                                             std::string_view language) {
  TextKeyMap<std::vector<CallableId>> out;
  const LanguageTables* tables = index.language(language);
  if ((table.path_forms.empty() && table.module_forms.empty()) || !tables) return out;
  const std::string_view initializer = spec_or_default(language).package_initializer;
  for (const LanguageFileEntry& entry : tables->files) {
    bool any = false;
    for (const std::string& form : table.path_forms) any = any || path_form_matches(entry.path_text, form);
    bool module_only = false;
    if (!any)
      for (const std::string& form : table.module_forms)
        module_only = module_only || module_form_matches(entry.path_text, form, initializer);
    if (!any && !module_only) continue;
    const FileFacts* facts = index.file_by_key(entry.file_key);
    if (!facts) continue;
    for (const CallableFact& c : facts->callables)
      if (!module_only || star_binds(*facts, c.simple_name))
        if (auto id = own_callable(index, *tables, *facts, c)) out[c.simple_name].push_back(*id);
  }
  return out;
}

}  // namespace vux
