#include "resolve/fanout.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <set>
#include <unordered_set>

#include "core/external.h"
#include "core/profile.h"
#include "lang/language.h"
#include "core/names.h"
#include "resolve/class_paths.h"
#include "resolve/dispatch.h"
#include "resolve/overloads.h"
#include "core/path_name.h"
#include "resolve/rust_paths.h"
#include "resolve/type_text.h"

namespace vux {

namespace {

// Which callables take a call's number of arguments, where its language
// tells overloads apart by it.
struct ArityFit {
  const CrossFileIndex& index;
  const LanguageSpec& spec;
  std::optional<uint32_t> arguments;
  bool trailing_block = false;

  bool counts() const { return spec.parameters.counts_arguments && arguments.has_value(); }
  bool takes(CallableId id) const {
    const CallableNode* node = index.node(id);
    return !node || index.may_take(spec, arguments, id, *node, trailing_block);
  }
  bool any(const CandidateList& ids) const {
    return !counts() || std::any_of(ids.begin(), ids.end(), [&](CallableId id) { return takes(id); });
  }
};

// Of a class walk's answers, the first that takes the call's arguments;
// when none does, the first of all (a count may be wrong, and that is then
// all there is to say).
struct FirstTaking {
  const ArityFit* fit = nullptr;
  std::optional<CandidateList> first;
  // Whether the walk ends with `found`.
  bool take(CandidateList& found) {
    if (found.empty()) return false;
    if (!fit || fit->any(found)) {
      first = std::move(found);
      return true;
    }
    if (!first) first = std::move(found);
    found.clear();
    return false;
  }
};

// walk_bases over a language's tables found beforehand (null: it has none).
// Where `trait_bases` is set, every base is a trait, known by its name
// alone: a base answers with the methods its trait declares, never with
// those written for a type of the trait's name (`<Index as Clone>::clone`
// of a struct Index is no method of the trait Index a type implements),
// and the walk ends at the type's own traits.
std::optional<CandidateList> walk_bases_in(const CrossFileIndex& index, const LanguageTables* t, std::string_view type,
                                           std::string_view method, bool by_place, const ArityFit* fit = nullptr,
                                           bool trait_bases = false);

// Whether a callable is a method a trait declares, as its file's walker
// read it.
bool declared_in_trait(const CrossFileIndex& index, const LanguageTables& t, CallableId id) {
  const CallableNode* node = index.node(id);
  if (!node) return false;
  const std::vector<FactPosition>* positions = t.facts_by_name.find(node->simple_name);
  if (!positions) return false;
  for (const FactPosition& p : *positions) {
    const LanguageFileEntry& entry = t.files[p.entry];
    if (entry.file_key != node->file.value || !entry.facts) continue;
    const CallableFact& fact = entry.facts->callables[p.callable];
    if (fact.start_byte == node->start_byte && fact.end_byte == node->end_byte)
      return fact.kind == CallableFactKind::TraitDefaultMethod;
  }
  return false;
}

constexpr size_t kReexportProbes = 8;
constexpr size_t kBaseLevels = 8;
// The most classes a bare call's class scope reads up its bases: a
// hierarchy is small, and a wide one is read no further.
constexpr size_t kClassScopeClasses = 64;

constexpr size_t kBareByName = 3;
// The name of the function a file assigns to `module.exports`.
constexpr std::string_view kModuleExports = "exports";
// How many kept definitions of one name a bare call looks into for an
// include of its own file.
constexpr size_t kKeptLooks = 64;
constexpr size_t kDescriptorByName = 4;
constexpr size_t kImportedByName = 8;
// The most namesakes read to find the functions of a package a bare call
// reaches through an import that opens it.
constexpr size_t kOpenedPackageScan = 64;
// The most namesakes read for the implementations, in classes below the
// caller's, of an inherited method without a body.
constexpr size_t kImplementationScan = 256;

bool first_is_lower(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  char32_t c = decode_utf8(s, i);
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool first_is_upper(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  return is_upper_char(decode_utf8(s, i));
}

std::string_view first_segment(std::string_view path) { return path.substr(0, path.find("::")); }

std::string dots_to_colons(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '.') out += "::";
    else out += c;
  }
  return out;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (auto p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (auto p : parts) out.append(p);
  return out;
}


// Head of a receiver: up to its first ':' or '.'; the rest starts there.
std::pair<std::string_view, std::string_view> head_and_rest(std::string_view r) {
  // A plain loop: find_first_of searches the set once per byte.
  for (size_t cut = 0; cut < r.size(); ++cut)
    if (r[cut] == ':' || r[cut] == '.') return {r.substr(0, cut), r.substr(cut)};
  return {r, {}};
}

bool counts(const std::vector<CallableId>* list) { return list && !list->empty(); }

// How many of an import path's last '/'-pieces the directory of a file's
// path ends in (go/types against src/go/types/api.go: 2).
size_t shared_trailing_pieces(std::string_view file, std::string_view import_path) {
  const size_t slash = file.rfind('/');
  std::string_view directory = slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
  size_t shared = 0;
  while (!directory.empty() && !import_path.empty()) {
    const size_t a = directory.rfind('/'), b = import_path.rfind('/');
    const std::string_view x = a == std::string_view::npos ? directory : directory.substr(a + 1);
    const std::string_view y = b == std::string_view::npos ? import_path : import_path.substr(b + 1);
    if (x != y) break;
    ++shared;
    directory = a == std::string_view::npos ? std::string_view() : directory.substr(0, a);
    import_path = b == std::string_view::npos ? std::string_view() : import_path.substr(0, b);
  }
  return shared;
}

CandidateList one(CallableId id) { return CandidateList{id}; }

// A class by its name and the place of the file that defines it.
struct PlaceStep {
  std::string_view name;
  const ClassPlace* place = nullptr;
};

// Whether a method sits in the class at `place`, where its file holds
// another class of the name: its qualified name's owner sits where the
// class does.
bool sits_in(std::string_view qualified_name, const ClassPlace& place) {
  auto split = split_last_segment(qualified_name);
  if (!split) return false;
  auto owner = split_last_segment(split->first);
  return owner ? owner->first == place.enclosing : place.enclosing.empty();
}

// The methods named `method` that the class defines in its own file, in
// its body or by assignment there.
CandidateList place_methods(const CrossFileIndex& index, const LanguageTables& t, const PlaceStep& step,
                            std::string_view method, const InstalledMembers* installed,
                            SelfSide side = SelfSide::Either) {
  CandidateList out;
  if (const auto* methods = find_owner_methods(t.methods_by_owner, step.name, method))
    for (CallableId id : *methods)
      if (const CallableNode* node = index.node(id); node && node->file.value == step.place->file &&
                                                     (!step.place->shared_name || sits_in(node->qualified_name, *step.place)))
        out.push_back(id);
  if (installed)
    if (const CandidateList* more = installed->find(step.place->file, step.name, method, side))
      for (CallableId id : *more)
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

// The classes a base names, seen from the file that writes it.
void target_places(const LanguageTables& t, const BaseTarget& target, uint64_t from, std::vector<PlaceStep>& out) {
  const std::vector<ClassPlace>* all = t.class_places.find(target.name);
  if (!all) return;
  // A class the scope of the class that writes the base sees comes first.
  if (target.scope_file != 0) {
    for (const ClassPlace& p : *all)
      if (p.file == target.scope_file && p.enclosing == target.scope) out.push_back({target.name, &p});
    return;
  }
  thread_local std::vector<uint32_t> picked;
  picked.clear();
  select_places(
      target, *all, [&](const ClassPlace& p) -> std::string_view { return t.files[p.entry].path_text; },
      [](const ClassPlace& p) { return p.file; }, from, picked);
  for (uint32_t i : picked) out.push_back({target.name, &(*all)[i]});
}

// The methods named `method` of the nearest base of the start classes that
// has any, breadth first, eight levels at most: each base is the class its
// file's imports name. Every class of one base counts (a base that names
// no module may be any class of its name); the first base that answers
// wins. The start classes' own methods never count. `unknown_base` is set
// when some base names no class of the tree.
std::optional<CandidateList> walk_places(const CrossFileIndex& index, const LanguageTables& t,
                                         const std::vector<PlaceStep>& start, std::string_view method,
                                         bool* unknown_base = nullptr, const InstalledMembers* installed = nullptr,
                                         const ArityFit* fit = nullptr, SelfSide side = SelfSide::Either) {
  // A base whose methods of the name take none of the call's arguments
  // leaves the walk to the bases above it, whose overloads it inherits.
  FirstTaking answer{fit, std::nullopt};
  PhaseSpan span = phase_span("xfile::via-bases");
  std::vector<const ClassPlace*> seen;
  std::unordered_set<const ClassPlace*> seen_many;
  auto first_visit = [&](const ClassPlace* p) {
    if (!seen_many.empty()) return seen_many.insert(p).second;
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) return false;
    seen.push_back(p);
    if (seen.size() > 16) seen_many.insert(seen.begin(), seen.end());
    return true;
  };
  std::vector<PlaceStep> level, next, group;
  for (const PlaceStep& s : start)
    if (first_visit(s.place)) level.push_back(s);
  for (size_t depth = 1; depth < kBaseLevels && !level.empty(); ++depth) {
    next.clear();
    for (const PlaceStep& step : level) {
      if (step.place->open_bases && unknown_base) *unknown_base = true;
      for (const BaseTarget& target : step.place->bases) {
        group.clear();
        target_places(t, target, step.place->file, group);
        if (group.empty() && unknown_base) *unknown_base = true;
        CandidateList found;
        for (const PlaceStep& g : group) {
          if (!first_visit(g.place)) continue;
          CandidateList own = place_methods(index, t, g, method, installed, side);
          found.insert(found.end(), own.begin(), own.end());
          next.push_back(g);
        }
        if (answer.take(found)) return answer.first;
      }
    }
    level.swap(next);
  }
  return answer.first;
}

class Fanout {
 public:
  Fanout(const FanoutContext& ctx, const CallSite& site, std::optional<std::string_view> caller, FanoutOut& out,
         SelfSide side)
      : ctx_(ctx),
        ix_(ctx.index),
        lang_(ctx.language),
        spec_(ctx.spec ? *ctx.spec : spec_or_default(ctx.language)),
        tables_(ctx.tables ? ctx.tables : ctx.index.language(ctx.language)),
        site_(site),
        n_(site.name),
        caller_(caller),
        side_(side),
        out_(out) {}

  // The receiver's head is a value where the site stands: its name binds
  // no module, package or import there.
  void receiver_is_value() { value_receiver_ = true; }
  // The receiver is the declared type of the value called on.
  void receiver_is_type() { typed_receiver_ = true; }

  std::optional<CandidateList> run() { return with_overloads(chain()); }

  // The implementations below the caller's class of a method without a
  // body that the site reaches.
  CandidateList implementations_of(CallableId reached) const {
    CandidateList found{reached};
    add_implementations(found);
    found.erase(found.begin());
    return found;
  }

 private:
  std::optional<CandidateList> chain() {
    if (spec_.describes_interfaces) {
      const auto* l = named();
      if (l && !l->empty() && l->size() <= kDescriptorByName) return *l;
      return std::nullopt;
    }
    std::string_view r0 = site_.receiver;
    if (r0.empty()) {
      if (auto a = dotted_name()) return a;
      if (spec_.intra_file.imports_bind_scope)
        if (auto a = required_file_export()) return a;
      std::optional<CandidateList> a = bare_call();
      if (a && spec_.intra_file.imports_bind_scope) a = past_own_names(std::move(*a));
      if (a) return spec_.types.class_scope_lookup ? in_class_scope(std::move(*a)) : a;
      return constructors();
    }
    if (tables_ && !tables_->class_places.empty() && is_super_receiver(spec_, trim_unicode(r0))) {
      // Where the walker records no class without methods, a base may be
      // such a class, known to no walk: the call then goes on as any other.
      bool unknown_base = false;
      auto found = super_call(unknown_base);
      if (found || !unknown_base || spec_.records_class_headers) return found;
    }
    // A literal has its type whatever the file imports: the methods written
    // for that type answer, and nothing of the name elsewhere.
    if (spec_.types.literal_types)
      if (const StaticTexts types = spec_.types.literal_types(trim_unicode(r0)); !types.empty())
        return literal_methods(types);
    if (!spec_.types.class_new_method.empty())
      if (const std::optional<std::string_view> path = constant_path(r0))
        if (auto a = class_path_methods(*path)) return a;
    if (auto a = receiver_alias(r0)) return a;
    std::string_view r = trim_unicode(r0);
    if (r.empty()) return last_rule();
    if (auto a = receiver_texts(r)) return a;
    bool stop = false;
    if (auto a = receiver_type(r, stop)) return a;
    if (stop) return std::nullopt;
    if (const auto& t = typed_through_module_)
      if (auto a = name_through_alias(t->head, t->rest, t->module, t->bound_file)) return a;
    // What the class of a receiver's name writes came first (a default
    // import of a class: `AxiosHeaders.from(x)`); a module object's own
    // functions come before the name alone, and before the library's list.
    if (auto a = module_file_member(r0)) return a;
    bool give_up = false;
    if (auto a = fan_out(r, give_up)) return a;
    if (give_up) return std::nullopt;
    return last_rule();
  }

  // A call on a class or module written by its path (class_paths.h): the
  // methods written for it, on the side the receiver stands for (the side
  // asked, where it is the class's objects; else the class itself). None
  // when it has none of the name: its bases may.
  std::optional<CandidateList> class_path_methods(std::string_view path) const {
    const std::vector<CallableId>* direct = owned(last_scoped_segment(path), n_);
    if (!direct || direct->empty()) return std::nullopt;
    CandidateList found = *direct;
    keep_class_path_methods(
        found, path, side_ == SelfSide::Instances,
        [&](CallableId id) {
          const CallableNode* node = ix_.node(id);
          return node ? std::string_view(node->qualified_name) : std::string_view();
        },
        [&](CallableId id) {
          const CallableNode* node = ix_.node(id);
          return node ? fact_kind(*node) : CallableFactKind::InherentMethod;
        });
    if (found.empty()) return std::nullopt;
    return found;
  }
  // The kind its walker gave a callable, which the graph keeps only as
  // shown (a static method is a method there).
  CallableFactKind fact_kind(const CallableNode& node) const {
    if (const FileFacts* f = ix_.file_by_key(node.file.value))
      for (const CallableFact& c : f->callables)
        if (c.start_byte == node.start_byte && c.end_byte == node.end_byte && c.simple_name == node.simple_name)
          return c.kind;
    return CallableFactKind::InherentMethod;
  }

  // Where the language tells overloads apart by the number of arguments,
  // an answer stands for every overload of each callable it names (a look-up
  // by qualified name finds one of them), and reaches those that take the
  // call's arguments: all when the count is unknown or none takes it.
  std::optional<CandidateList> with_overloads(std::optional<CandidateList> answer) const {
    if (!answer || !spec_.parameters.counts_arguments || !tables_) return answer;
    CandidateList all;
    for (CallableId id : *answer) {
      if (std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
      if (!overloads_listed_) add_overloads(id, all);
    }
    if (!fit_.counts()) return all;
    CandidateList taking;
    for (CallableId id : all)
      if (fit_.takes(id)) taking.push_back(id);
    if (taking.empty()) return all;
    return taking;
  }

  // Appends the callables of the same qualified name as `id` (in the same
  // package where names leave it out) that `out` does not hold.
  void add_overloads(CallableId id, CandidateList& out) const {
    const CallableNode* node = ix_.node(id);
    if (!node) return;
    const std::optional<std::string_view> owner = bare_owner(node->qualified_name);
    if (!owner) return;
    const std::vector<CallableId>* same = owned(*owner, node->simple_name);
    if (!same || same->size() < 2) return;
    const FileFacts* home = spec_.names_leave_out_packages ? ix_.file_by_key(node->file.value) : nullptr;
    for (CallableId other : *same) {
      if (other == id || std::find(out.begin(), out.end(), other) != out.end()) continue;
      const CallableNode* o = ix_.node(other);
      if (!o || o->qualified_name != node->qualified_name) continue;
      if (home) {
        const FileFacts* theirs = ix_.file_by_key(o->file.value);
        if (!theirs || theirs->module_path != home->module_path) continue;
      }
      out.push_back(other);
    }
  }

  std::optional<CallableId> lookup(std::string_view name) const {
    return lookup_qualified_in(ix_, tables_, spec_, name);
  }
  const std::vector<CallableId>* owned(std::string_view owner, std::string_view name) const {
    return tables_ ? find_owner_methods(tables_->methods_by_owner, owner, name) : nullptr;
  }
  // Asked of crate paths alone.
  const std::vector<CallableId>* owned_type(std::string_view owner, std::string_view name) const {
    return tables_ ? find_owner_methods(tables_->methods_by_owner_type, owner, name) : nullptr;
  }
  const StdlibNames* stdlib() const { return ctx_.stdlib ? *ctx_.stdlib : stdlib_names_for(lang_); }
  bool in_stdlib() const {
    const StdlibNames* names = stdlib();
    return names && names->names.contains(n_);
  }
  // Whether an imported module path names a module of the standard library
  // (`os.path`, `fs`, `node:fs`).
  bool library_module(std::string_view module) const {
    const StdlibNames* names = stdlib();
    if (!names) return false;
    return in_name_set(library_module_name(spec_, module), names->names);
  }
  // A receiver whose head the file imports as a module of the standard
  // library (`subprocess.run`, `os.path.join`, `fs.readFileSync`) calls
  // into the library: no callable of the project is that call, whatever its
  // name. A dotted import binds the module under its local name or its
  // first segment (`import os.path` binds os). An import that wrote a
  // relative path (`require('./fs')`) names a file of the project, whatever
  // its last piece is called.
  bool library_module_receiver(std::string_view r) const {
    if (value_receiver_ || !stdlib()) return false;
    const std::string_view head = head_and_rest(r).first;
    if (ctx_.module_imports) {
      if (const auto it = ctx_.module_imports->find(head); it != ctx_.module_imports->end()) {
        const std::string_view written = it->second;
        if (written.starts_with('.') || written.starts_with('/')) return false;
      }
    }
    for (const auto& [key, path] : ctx_.imports.aliases) {
      const std::string_view module = path;
      if ((key == head || module.substr(0, module.find('.')) == head) && library_module(module)) return true;
    }
    return false;
  }
  const std::vector<CallableId>* named() const {
    if (!tables_) return nullptr;
    return tables_->callables_by_name.find(n_);
  }
  // A name made of pieces is joined in one buffer per thread: most of
  // these names are asked for once and found nowhere, so a string of
  // their own would cost an allocation each.
  std::optional<CallableId> lookup_joined(std::initializer_list<std::string_view> parts) const {
    thread_local std::string joined;
    joined.clear();
    for (std::string_view p : parts) joined.append(p);
    return lookup(joined);
  }

  std::optional<CandidateList> receiver_alias(std::string_view r0) {
    if (value_receiver_) return std::nullopt;
    auto [head, rest] = head_and_rest(r0);
    auto alias = ctx_.imports.aliases.find(head);
    if (alias == ctx_.imports.aliases.end()) return std::nullopt;
    // A name bound to a file of the tree: its own callable, and no namesake
    // elsewhere at any confidence but medium.
    const auto file = rest.empty() ? ctx_.imports.module_files.find(head) : ctx_.imports.module_files.end();
    if (file != ctx_.imports.module_files.end()) {
      if (auto member = file->second.find(n_); member != file->second.end()) return member->second;
    }
    const std::string& p = alias->second;
    if (auto id = lookup_joined({p, rest, ".", n_})) return one(*id);
    if (auto id = lookup_joined({p, dots_to_colons(rest), "::", n_})) return one(*id);
    if (!spec_.module_joiner.empty())
      if (auto id = lookup_joined({p, rest, spec_.module_joiner, n_})) return one(*id);
    // A callable of the bare name is no member of a module of the standard
    // library: only an exact path into it (above) may stand for one.
    if (library_module_receiver(trim_unicode(r0))) return std::nullopt;
    const bool bound_file = file != ctx_.imports.module_files.end();
    // A receiver that names a class through the module (`Rpc.ServerClient`,
    // as type propagation writes a parameter annotated so) is a value of
    // that class: the class answers first, and the name alone only when it
    // does not (see `run`).
    if (binds_module(head) && !module_object(head, rest)) {
      typed_through_module_ = TypedReceiver{head, rest, p, bound_file};
      return std::nullopt;
    }
    return name_through_alias(head, rest, p, bound_file);
  }

  // A receiver an import binds to a file of the tree without an alias (a
  // default import, `import utils from './utils'`): the file's own
  // function of the name, as for a namespace import, whatever the
  // standard library calls its namesakes. None when the file has none.
  // (A file whose default is a class answers through the class first.)
  std::optional<CandidateList> module_file_member(std::string_view r0) const {
    if (value_receiver_) return std::nullopt;
    const auto [head, rest] = head_and_rest(r0);
    if (!rest.empty()) return std::nullopt;
    const auto file = ctx_.imports.module_files.find(head);
    if (file == ctx_.imports.module_files.end()) return std::nullopt;
    const auto member = file->second.find(n_);
    if (member == file->second.end() || member->second.empty()) return std::nullopt;
    return member->second;
  }

  // The name alone, which ties it to no module: certain only where the
  // callable lies in the module the alias names, which no file bound to it
  // holds, and no other callable has the name. A function nested in
  // another is no member of any module object.
  std::optional<CandidateList> name_through_alias(std::string_view head, std::string_view rest, std::string_view module,
                                                  bool bound_file) {
    if (auto id = lookup(n_); id && !(module_object(head, rest) && nested_.nested(ix_, *id))) {
      const auto* all = named();
      out_.namesake = bound_file || (all && all->size() > 1) || !in_module(*id, module);
      return one(*id);
    }
    return std::nullopt;
  }

  // A call named by the whole dotted path it is written as (`Foo.bar`,
  // `Helper.help`: walkers that keep the callee's text) whose head an
  // import binds reaches what the path names through that import: the
  // module an alias stands for, or a name the file imports by name.
  std::optional<CandidateList> dotted_name() const {
    const size_t last = n_.rfind('.');
    if (last == std::string_view::npos || last == 0 || last + 1 == n_.size()) return std::nullopt;
    const std::string_view path = n_.substr(0, last), name = n_.substr(last + 1);
    const auto [head, rest] = head_and_rest(path);
    const ImportTable& t = ctx_.imports;
    if (auto alias = t.aliases.find(head); alias != t.aliases.end()) {
      const std::string& p = alias->second;
      if (auto id = lookup_joined({p, rest, ".", name})) return one(*id);
      if (auto id = lookup_joined({p, dots_to_colons(rest), "::", name})) return one(*id);
    }
    if (auto vis = t.visible.find(head); vis != t.visible.end()) {
      const std::string colons = dots_to_colons(rest);
      for (const std::string& q : vis->second) {
        if (auto id = lookup_joined({q, rest, ".", name})) return one(*id);
        if (auto id = lookup_joined({q, colons, "::", name})) return one(*id);
      }
      // Qualified names that leave the package out (scala's Helper::help)
      // are those of the file of the imported package, never a namesake's.
      if (!spec_.names_leave_out_packages) {
        if (auto id = lookup_joined({dots_to_colons(path), "::", name})) return one(*id);
      } else {
        for (const std::string& q : vis->second)
          if (q.find("::") == std::string::npos)
            if (auto id = package_lookup(cat({q, rest, ".", name}), name)) return one(*id);
      }
    }
    // An object of the caller's own package needs no import
    // (`Duration.fromNanos` in package zio).
    if (spec_.names_leave_out_packages && !t.aliases.contains(head) && !t.visible_at(head, site_.site_byte))
      if (const FileFacts* mine = ix_.file_by_key(ctx_.file.value); mine && !mine->module_path.empty())
        if (auto id = package_member(mine->module_path, n_, name)) return one(*id);
    return std::nullopt;
  }

  // An import path as its package and the rest, from its first type on
  // (p.util.Util.check: p.util and Util.check); a path without a type
  // before its last piece is a package and a member (p.internal.check).
  static std::pair<std::string_view, std::string_view> package_and_member(std::string_view path) {
    for (size_t start = 0;;) {
      const size_t cut = path.find('.', start);
      if (cut == std::string_view::npos) break;
      if (first_is_upper(path.substr(start, cut - start)))
        return {start == 0 ? std::string_view() : path.substr(0, start - 1), path.substr(start)};
      start = cut + 1;
    }
    const size_t last = path.rfind('.');
    if (last == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, last), path.substr(last + 1)};
  }

  // Whether a callable lies in a package: by its qualified name, or by its
  // file's module path where names leave the package out.
  bool in_package(const CallableNode& node, std::string_view package) const {
    if (spec_.names_leave_out_packages) {
      const FileFacts* f = ix_.file_by_key(node.file.value);
      return f && f->module_path == package;
    }
    const std::string_view q = node.qualified_name;
    return package.empty() || (q.size() > package.size() && q.starts_with(package) && q[package.size()] == '.');
  }

  // Where names leave the package out, the callable an import path names:
  // that of the path from its first type on (a.U.check is U::check) in a
  // file of the path's package; the last of several, as a look-up of one
  // qualified name gives.
  std::optional<CallableId> package_lookup(std::string_view path, std::string_view name) const {
    const auto [package, member] = package_and_member(path);
    if (auto id = package_member(package, member, name)) return id;
    // A path from a type on (`import RuntimeFlags.Patch.isEnabled`) is
    // written relative to the caller's own package or one the file opens.
    if (package.empty()) {
      const FileFacts* mine = ix_.file_by_key(ctx_.file.value);
      if (mine && !mine->module_path.empty())
        if (auto id = package_member(mine->module_path, member, name)) return id;
      for (const std::string& opened : ctx_.imports.namespaces)
        if (auto id = package_member(opened, member, name)) return id;
    }
    // An object named in lower case (`object javaz`) reads as a package:
    // the piece before the member may be it.
    if (member.find('.') != std::string_view::npos || package.empty()) return std::nullopt;
    const size_t cut = package.rfind('.');
    const std::string_view outer = cut == std::string_view::npos ? std::string_view() : package.substr(0, cut);
    return package_member(outer, path.substr(cut == std::string_view::npos ? 0 : cut + 1), name);
  }

  std::optional<CallableId> package_member(std::string_view package, std::string_view member,
                                           std::string_view name) const {
    const std::string scoped = dots_to_colons(member);
    // Most paths name nothing of the tree: one probe says so.
    if (!tables_ || !lookup(scoped)) return std::nullopt;
    const std::vector<CallableId>* all = tables_->callables_by_name.find(name);
    if (!all) return std::nullopt;
    std::optional<CallableId> last;
    for (CallableId id : *all)
      if (const CallableNode* node = ix_.node(id); node && node->qualified_name == scoped && in_package(*node, package))
        last = id;
    return last;
  }

  // What the file's member imports name under the called name (`import
  // static p.Util.check`, kotlin's `import p.check`, scala's `import
  // p.U.check`): the callable of each path; else the callables of the name
  // right below a path (the constructors of an imported class, p.Util.Util);
  // else, as namesakes, callables of the name in a path's package that the
  // names place otherwise (a companion's member, a static member a class
  // inherits). Never one elsewhere: the import names the place, inside the
  // tree or outside it.
  std::optional<CandidateList> imported_member(const std::vector<std::string>& paths) {
    CandidateList found;
    for (const std::string& q : paths) {
      // The table's form from the first type on stands for nothing alone.
      if (spec_.names_leave_out_packages) {
        if (q.find("::") != std::string::npos) continue;
        if (auto id = package_lookup(q, n_)) found.push_back(*id);
      } else if (auto id = lookup(q)) {
        found.push_back(*id);
      }
    }
    if (!found.empty()) return found;
    const auto* all = named();
    if (!counts(all)) return std::nullopt;
    CandidateList below, near;
    for (CallableId id : *all) {
      const CallableNode* node = ix_.node(id);
      if (!node) continue;
      const std::string_view qn = node->qualified_name;
      for (const std::string& q : paths) {
        if (spec_.names_leave_out_packages && q.find("::") != std::string::npos) continue;
        if (!spec_.names_leave_out_packages && qn.size() == q.size() + 1 + n_.size() && qn.starts_with(q) &&
            qn[q.size()] == '.') {
          below.push_back(id);
          break;
        }
        if (in_package(*node, package_and_member(q).first)) {
          near.push_back(id);
          break;
        }
      }
    }
    CandidateList& picked = below.empty() ? near : below;
    if (picked.empty()) return std::nullopt;
    if (picked.size() > ix_.fanout_cap) {
      out_.overcap = saturate(picked.size());
      return std::nullopt;
    }
    out_.namesake = below.empty();
    return std::move(picked);
  }

  // A call on the self receiver that the class and its bases leave open:
  // a function the file imports by name (an extension of the class's
  // type), as certain as a bare call of it, or one of a package it opens.
  std::optional<CandidateList> imported_function() {
    const ImportTable& t = ctx_.imports;
    if (auto vis = t.visible.find(n_); vis != t.visible.end()) {
      std::optional<CandidateList> found = imported_member(vis->second);
      out_.by_import = found && !out_.namesake;
      return found;
    }
    for (const std::string& s : t.namespaces)
      if (auto id = lookup_joined({s, ".", n_})) return one(*id);
    return std::nullopt;
  }

  std::optional<CandidateList> receiver_texts(std::string_view r) {
    if (auto id = lookup_joined({r, ".", n_})) return one(*id);
    if (!spec_.module_joiner.empty())
      if (auto id = lookup_joined({r, spec_.module_joiner, n_})) return one(*id);
    bool skip_relative = false;
    if (auto id = lookup_joined({r, "::", n_})) {
      const auto* direct = owned(r, n_);
      if (spec_.types.overloaded_methods && direct && direct->size() >= 2) {
        // Overloads of a namespace's function (`util::parse(...)`): those
        // the call's arguments fit. A class's are left to its type.
        if (first_is_lower(r) && spec_.argument_range && site_.arity) return fitting_arguments(*direct);
        skip_relative = true;
      } else {
        return one(*id);
      }
    }
    if (!skip_relative && spec_.crate_module_paths && caller_) {
      std::vector<std::string_view> pieces = split_path(*caller_);
      std::string prefix;
      for (size_t j = 1; j < pieces.size(); ++j) {
        if (j > 1) prefix += "::";
        prefix.append(pieces[j - 1]);
        if (auto id = lookup_joined({prefix, "::", r, "::", n_})) return one(*id);
      }
    }
    auto [head, rest] = head_and_rest(r);
    auto vis = value_receiver_ ? ctx_.imports.visible.end() : ctx_.imports.visible.find(head);
    if (vis != ctx_.imports.visible.end()) {
      std::string colons = dots_to_colons(rest);
      for (const std::string& q : vis->second) {
        if (auto id = lookup_joined({q, colons, "::", n_})) return one(*id);
        if (auto id = lookup_joined({q, rest, ".", n_})) return one(*id);
      }
    }
    if (spec_.crate_module_paths && caller_ && r.find("::") != std::string_view::npos) {
      std::string_view f = first_segment(r);
      if (auto base = resolve_relative_path(f, *caller_)) {
        if (auto id = lookup_joined({*base, r.substr(f.size()), "::", n_})) return one(*id);
      }
    }
    return std::nullopt;
  }

  std::optional<CandidateList> receiver_type(std::string_view r, bool& stop) {
    if (is_self_receiver(spec_, r)) {
      if (spec_.types.inherent_methods_first && caller_ && tables_)
        if (std::optional<SelfMethods> own = rust_self_methods(ix_, *tables_, ctx_.imports, *caller_, n_, in_stdlib())) {
          stop = own->ids.empty();
          out_.own_type = own->certain;
          if (stop) return std::nullopt;
          return std::move(own->ids);
        }
      std::optional<CandidateList> found = inherited();
      if (found) add_implementations(*found);
      if (!found && !class_answers_ && spec_.self_calls_reach_imports) found = imported_function();
      return found;
    }
    // A function the file installs on its class itself (`P.all = allStatic`)
    // is what a call through the class's name reaches, as sure as a call on
    // the class's self receiver.
    if (ctx_.installed)
      if (const CandidateList* own = ctx_.installed->on_side(ctx_.file.value, r, n_, SelfSide::Type)) return *own;
    const bool crate_path = spec_.crate_module_paths && r.find("::") != std::string_view::npos;
    if (crate_path) {
      if (is_external_root(first_segment(r), ctx_.imports, ix_)) {
        stop = true;
        const auto* owned = owned_type(r, n_);
        if (counts(owned)) return *owned;
        return std::nullopt;
      }
    } else {
      std::string_view tested = r;
      if (spec_.types.underscored_type_names) {
        while (!tested.empty() && tested.front() == '_') tested.remove_prefix(1);
      }
      // A declared type is a type however it is spelt: a lower-case class
      // (`hb_buffer_t`) answers before the namesakes of its method.
      if (!first_is_upper(tested) && !typed_receiver_) return std::nullopt;
    }
    if (spec_.crate_module_paths && !crate_path)
      if (std::optional<CandidateList> bound = through_type_parameter(r)) {
        out_.namesake = true;
        return bound;
      }
    std::vector<std::string_view> types{r};
    size_t cut = r.find_last_of(":.");
    std::string_view stripped = strip_type_args(cut == std::string_view::npos ? r : r.substr(cut + 1));
    if (!stripped.empty() && stripped != r) types.push_back(stripped);
    if (auto vis = ctx_.imports.visible.find(r); vis != ctx_.imports.visible.end())
      for (const std::string& q : vis->second)
        if (std::string_view last = last_scoped_segment(q); last != r) types.push_back(last);
    if (spec_.crate_module_paths) {
      size_t last = r.rfind("::");
      if (last != std::string_view::npos && last != 0) {
        std::string_view before = r.substr(0, last);
        types.push_back(before);
        if (std::string_view seg = last_scoped_segment(before); seg != before) types.push_back(seg);
      }
    }
    CandidateList merged;
    for (std::string_view t : types) {
      if (counts(type_methods(t, merged))) continue;
      if (auto found = walk_bases_in(ix_, tables_, t, n_, spec_.records_class_headers, &fit_, spec_.crate_module_paths))
        return found;
    }
    for (std::string_view t : types) {
      const auto* direct = type_methods(t, merged);
      if (!counts(direct)) continue;
      if (spec_.directory_is_one_package && t.find('.') == std::string_view::npos)
        if (CandidateList own = in_callers_package(*direct); !own.empty()) return own;
      if (!spec_.crate_module_paths) return *direct;
      CandidateList own = of_receiver_crate(r, t, *direct);
      if (!own.empty()) return own;
    }
    return std::nullopt;
  }

  // Where a directory is one package, a type named without a package is
  // the caller's package's own: of the methods of its name, those written
  // in that package (none where the caller's package is not known, or
  // none of them is written there).
  CandidateList in_callers_package(const std::vector<CallableId>& ids) const {
    CandidateList out;
    const CrossFileIndex::PackageFunctions* mine = ix_.package_functions(ctx_.file.value);
    if (!mine) return out;
    for (CallableId id : ids)
      if (const CallableNode* node = ix_.node(id); node && ix_.package_functions(node->file.value) == mine)
        out.push_back(id);
    return out;
  }

  // The methods of the name a type owns; in Rust, with the trait
  // implementations written for it as a generic type (`merged` holds both
  // where there are both).
  const std::vector<CallableId>* type_methods(std::string_view type, CandidateList& merged) const {
    const auto* direct = owned(type, n_);
    if (!spec_.crate_module_paths || !tables_) return direct;
    const auto* generic = find_owner_methods(tables_->rust_generic_impls, type, n_);
    if (!counts(generic)) return direct;
    if (!counts(direct)) return generic;
    merged = *direct;
    merged.insert(merged.end(), generic->begin(), generic->end());
    return &merged;
  }

  // A type of the caller's crate is none of another crate's: the methods
  // another crate writes for its own type of the name (`<Index as
  // Clone>::clone` of one crate for a value of another's Index) are a
  // namesake's. Those a trait declares, and those written for a standard
  // type, stay: any crate's type may reach them, and so do the
  // implementations of a trait of the name (`Error::invalid_value` on a
  // trait Error reaches every crate's). Where the receiver's path or the
  // caller's file may read the name as another crate's type
  // (`other::Type`, an import or a glob from there, a re-export of the
  // crate), or the name is a type parameter of the caller (a blanket
  // implementation's `Q`), every method stays.
  CandidateList of_receiver_crate(std::string_view receiver, std::string_view type,
                                  const std::vector<CallableId>& ids) const {
    if (!caller_ || !tables_ || type.find("::") != std::string_view::npos) return ids;
    const std::string_view crate = first_segment(*caller_);
    // A path names its crate by its root; a type's own generic arguments
    // (`HashSet::<u8>`) name none.
    if (receiver.find("::") != std::string_view::npos && !own_path(receiver, crate) &&
        !first_is_upper(first_segment(receiver)))
      return ids;
    if (!own_crate_type(type, crate) || caller_type_parameter(type)) return ids;
    CandidateList kept;
    for (CallableId id : ids) {
      const CallableNode* node = ix_.node(id);
      if (node && first_segment(node->qualified_name) != crate) {
        const std::optional<std::string_view> self = rust_self_type(node->qualified_name);
        const std::string_view trait = impl_trait_text(node->qualified_name);
        if (self && !is_standard_type_name(*self) && strip_type_args(last_scoped_segment(trait)) != type &&
            !declared_in_trait(ix_, *tables_, id))
          continue;
      }
      kept.push_back(id);
    }
    return kept;
  }

  // A path through a type parameter of the caller (`F::right(x)` in an
  // impl over `F: Merge`), or a value of one the caller declares (`less:
  // F` in `fn f<F: Merge>`), reaches whatever type the caller is given, through
  // the traits that bound it. A method written for a parameter of the same
  // spelling (`impl<F: Fn()> Merge for F`) is one of that trait's
  // implementations, no more the callee than the others: the answer is the
  // method as the traits such methods implement and those the caller bounds
  // the parameter by declare it, and their implementations while the
  // fan-out cap holds them. None where the caller's crate writes no such
  // method, or the parameter is the caller's own type (`Self`).
  std::optional<CandidateList> through_type_parameter(std::string_view r) const {
    if (!site_.type_parameter_receiver || !caller_ || !tables_ || rust_self_type(*caller_) == r) return std::nullopt;
    // The traits the caller's signature bounds the parameter by, and those
    // the crate's own methods for a type of its spelling implement (a
    // blanket implementation may be what brings the method).
    std::vector<std::string_view> traits = caller_bound_traits(r);
    const auto* owned_here = owned(r, n_);
    const bool blanket = counts(owned_here);
    if (blanket) {
      const std::string_view crate = first_segment(*caller_);
      bool own_crate = false;
      for (CallableId id : *owned_here) {
        const CallableNode* node = ix_.node(id);
        const std::string_view trait = node ? impl_trait_text(node->qualified_name) : std::string_view();
        if (trait.empty()) return std::nullopt;
        if (first_segment(node->qualified_name) != crate) continue;
        own_crate = true;
        const std::string_view bare = strip_type_args(last_scoped_segment(trait));
        if (std::find(traits.begin(), traits.end(), bare) == traits.end()) traits.push_back(bare);
      }
      if (!own_crate) return std::nullopt;
    } else if (traits.empty()) {
      return std::nullopt;
    }
    // The method as each trait declares it, found by the trait's name.
    CandidateList found;
    for (std::string_view trait : traits)
      if (const auto* declared = owned(trait, n_))
        for (CallableId id : *declared)
          if (declared_in_trait(ix_, *tables_, id) && std::find(found.begin(), found.end(), id) == found.end())
            found.push_back(id);
    // Bounds alone that declare no such method (a library's trait, a
    // supertrait's method) settle nothing.
    if (!blanket && found.empty()) return std::nullopt;
    // The implementations join as those below a method without a body do:
    // from a bounded number of namesakes, and only while the fan-out cap
    // holds them all.
    const auto* all = named();
    if (!all || all->size() > kImplementationScan) return found;
    CandidateList implementations;
    for (CallableId id : *all) {
      const CallableNode* node = ix_.node(id);
      const std::string_view trait = node ? impl_trait_text(node->qualified_name) : std::string_view();
      if (!trait.empty() &&
          std::find(traits.begin(), traits.end(), strip_type_args(last_scoped_segment(trait))) != traits.end())
        implementations.push_back(id);
    }
    if (!implementations.empty() && implementations.size() <= ix_.fanout_cap)
      found.insert(found.end(), implementations.begin(), implementations.end());
    return found;
  }

  // The traits the caller bounds its type parameter `name` by, bare,
  // wherever its signature writes them: its own list, a `where` clause, or
  // the impl or trait it is written in. Off the hint's list where the
  // caller's facts are not at hand.
  std::vector<std::string_view> caller_bound_traits(std::string_view name) const {
    std::vector<std::string_view> out;
    const CallableFact* fact = caller_fact();
    if (!fact) {
      const CallableId* caller_id = tables_->callable_by_qualified_name.find(*caller_);
      const CallableNode* caller_node = caller_id ? ix_.node(*caller_id) : nullptr;
      if (caller_node) out = type_parameter_bounds(caller_node->signature_hint, caller_node->simple_name, name);
      return out;
    }
    for (const TypeParameterFact& t : fact->signature.type_parameters)
      if (t.name == name)
        for (const std::string& bound : t.bounds) add_bound_traits(bound, out);
    return out;
  }

  // The caller's own fact: the callable of its name in the site's file
  // whose span holds the site (the first of the name where none does).
  const CallableFact* caller_fact() const {
    if (!ctx_.facts || !caller_) return nullptr;
    // The spans first: they rule out most callables without a look at a name.
    for (const CallableFact& c : ctx_.facts->callables)
      if (c.start_byte <= site_.site_byte && site_.site_byte < c.end_byte && c.qualified_name == *caller_) return &c;
    for (const CallableFact& c : ctx_.facts->callables)
      if (c.qualified_name == *caller_) return &c;
    return nullptr;
  }

  // Whether the caller declares a type parameter of the name: in the
  // generic arguments of its own name or of its impl's type, read off its
  // qualified name and its signature before the parameters.
  bool caller_type_parameter(std::string_view type) const {
    const CallableId* id = tables_->callable_by_qualified_name.find(*caller_);
    const CallableNode* node = id ? ix_.node(*id) : nullptr;
    std::string_view signature = node ? std::string_view(node->signature_hint) : std::string_view();
    signature = signature.substr(0, signature.find('('));
    auto declares = [&](std::string_view text) {
      for (size_t at = text.find(type); at != std::string_view::npos; at = text.find(type, at + 1)) {
        const size_t after = at + type.size();
        if (after < text.size() && (std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '_'))
          continue;
        size_t before = at;
        while (before > 0 && text[before - 1] == ' ') --before;
        if (before > 0 && (text[before - 1] == '<' || text[before - 1] == ',')) return true;
      }
      return false;
    };
    return declares(*caller_) || declares(signature);
  }

  // Whether a path begins in the crate: at its name or a relative root.
  static bool own_path(std::string_view path, std::string_view crate) {
    const std::string_view root = first_segment(path);
    return root == crate || root == "crate" || root == "self" || root == "super" || root == "Self";
  }

  // Whether the caller's file reads a type's name as its own crate's: the
  // crate writes methods for a type of the name, and no import, glob or
  // re-export of the crate brings one from another. (A type alias is no
  // import: a crate that names another's type so writes no inherent
  // methods for it.)
  bool own_crate_type(std::string_view type, std::string_view crate) const {
    if (!ix_.rust_crate_owns(crate, type)) return false;
    auto own = [&](std::string_view path) { return own_path(path, crate); };
    for (std::string_view key : {type, std::string_view("*")})
      if (auto vis = ctx_.imports.visible.find(key); vis != ctx_.imports.visible.end())
        for (const std::string& path : vis->second)
          if (!own(path)) return false;
    // Every re-export of a crate is known under its root and its name.
    const auto reexport = tables_->rust_reexports.find(cat({crate, "::", type}));
    return reexport == tables_->rust_reexports.end() || own(reexport->second);
  }

  bool value_receiver_ = false;
  bool typed_receiver_ = false;

  // The caller's class where the caller's file defines it (else every
  // class of its name: a method may be written away from its class).
  std::vector<PlaceStep> own_places(std::string_view owner) const {
    std::vector<PlaceStep> start;
    const auto* all = tables_->class_places.find(owner);
    if (!all) return start;
    // Of the file's classes of the name, the one the caller sits in.
    const ClassPlace* mine = nullptr;
    if (caller_)
      for (const ClassPlace& p : *all)
        if (p.file == ctx_.file.value && p.shared_name && sits_in(*caller_, p)) mine = &p;
    if (mine) return {{owner, mine}};
    for (const ClassPlace& p : *all)
      if (p.file == ctx_.file.value) start.push_back({owner, &p});
    if (start.empty())
      for (const ClassPlace& p : *all) start.push_back({owner, &p});
    return start;
  }

  // A call through `super` (or the language's word for it) reaches the
  // method of the nearest base of the caller's class that answers: never
  // the class itself, nor a class below it, nor an unrelated namesake.
  std::optional<CandidateList> super_call(bool& unknown_base) const {
    if (!caller_ || !tables_) return std::nullopt;
    std::optional<std::string_view> owner = bare_owner(*caller_);
    // A labelled super (`super@Outer` in an inner class) names the class
    // whose bases answer.
    if (const std::string_view label = super_label(spec_, trim_unicode(site_.receiver)); !label.empty()) owner = label;
    if (!owner) return std::nullopt;
    return walk_places(ix_, *tables_, own_places(*owner), n_, &unknown_base, ctx_.installed, &fit_, side_);
  }

  // A call on the caller's own object or class that its class does not
  // answer reaches the method it inherits: that of the nearest base that
  // defines it, wherever the base is written. A class that defines the
  // method itself was answered in its own file.
  //
  // The walk is walk_bases' (nearest first, eight levels), except that a
  // base the caller's file defines is that class, not a namesake in
  // another file (two test modules' BaseTest); it stops being so only
  // where the class names itself as its base (class Message(email.Message)).
  std::optional<CandidateList> inherited() const {
    if (!caller_ || !tables_) return std::nullopt;
    const std::optional<std::string_view> owner = bare_owner(*caller_);
    // A caller known by no class (a method of a class without a name of
    // its own) leaves the receiver's class unknown.
    if (!owner || (!tables_->class_places.empty() && !tables_->class_places.contains(*owner))) {
      self_open_ = !spec_.records_class_headers;
      return std::nullopt;
    }
    if (!tables_->class_places.empty()) {
      std::vector<PlaceStep> start = own_places(*owner);
      // The class answers itself (a call its own file did not settle).
      CandidateList own;
      bool elsewhere = false;
      for (const PlaceStep& step : start) {
        CandidateList methods = place_methods(ix_, *tables_, step, n_, ctx_.installed, side_);
        if (step.place->file != ctx_.file.value) elsewhere = elsewhere || !methods.empty();
        else own.insert(own.end(), methods.begin(), methods.end());
      }
      // Methods of the class that take none of the call's arguments leave
      // it to an overload the class inherits (a default method calling its
      // parent interface's), and answer only when no base does.
      if (!own.empty() && fit_.any(own)) return own;
      class_answers_ = elsewhere;
      if (elsewhere) return std::nullopt;
      bool unknown_base = false;
      auto found = walk_places(ix_, *tables_, start, n_, &unknown_base, ctx_.installed, &fit_, side_);
      if (!own.empty() && (!found || !fit_.any(*found))) return own;
      self_open_ = !found && unknown_base && !spec_.records_class_headers;
      return found;
    }
    if (counts(owned(*owner, n_))) {
      class_answers_ = true;
      return std::nullopt;
    }
    if (!ctx_.file_classes)
      return walk_bases_in(ix_, tables_, *owner, n_, spec_.records_class_headers, &fit_, spec_.crate_module_paths);
    auto here = [&](std::string_view cls) { return ctx_.file_classes->contains(cls); };
    struct Step {
      std::string_view cls;
      bool local;  // the file's own class of that name
    };
    std::vector<Step> level{{*owner, here(*owner)}}, next;
    std::set<std::pair<std::string_view, bool>> seen;
    for (size_t depth = 0; depth < kBaseLevels && !level.empty(); ++depth) {
      next.clear();
      for (const Step& step : level) {
        if (!seen.emplace(step.cls, step.local).second) continue;
        if (depth != 0) {
          if (const auto* methods = owned(step.cls, n_); counts(methods)) {
            if (!step.local) return *methods;
            CandidateList local;
            for (CallableId id : *methods)
              if (const CallableNode* node = ix_.node(id); node && node->file == ctx_.file) local.push_back(id);
            if (!local.empty()) return local;
          }
        }
        if (const auto* bases = tables_->bases_by_class.find(step.cls))
          for (const std::string& b : *bases) next.push_back({b, here(b) && !(step.local && b == step.cls)});
      }
      level.swap(next);
    }
    return std::nullopt;
  }

  // Whether a callable declares a method without a body (an interface's,
  // or an abstract one), as its file's walker read it.
  bool bodiless(CallableId id) const {
    const CallableNode* node = ix_.node(id);
    if (!node || !tables_) return false;
    const std::vector<FactPosition>* positions = tables_->facts_by_name.find(node->simple_name);
    if (!positions) return false;
    for (const FactPosition& p : *positions) {
      const LanguageFileEntry& entry = tables_->files[p.entry];
      if (entry.file_key != node->file.value || !entry.facts) continue;
      const CallableFact& fact = entry.facts->callables[p.callable];
      if (fact.start_byte == node->start_byte && fact.end_byte == node->end_byte) return fact.is_declaration;
    }
    return false;
  }

  // Whether `ancestor` is among the bases of `cls`, up to eight levels up,
  // each class known by its name.
  bool derives_from(std::string_view cls, std::string_view ancestor) const {
    return vux::derives_from(tables_->bases_by_class, cls, ancestor, [](std::string_view b) { return b; });
  }

  // A call on the caller's object that reaches an inherited method without
  // a body runs, at run time, the method of the class below the caller's
  // that implements it: those implementations join the declaration, while
  // they are no more than the fan-out cap. (An inherited method with a
  // body is what the call reaches; an override below it is dispatch.)
  void add_implementations(CandidateList& found) const {
    if (!caller_) return;
    if (const std::optional<std::string_view> owner = bare_owner(*caller_)) add_implementations_below(found, *owner);
  }

  // The same below a class named otherwise than by the caller: the class
  // whose method a call reaches, where the object may be of any class
  // below it.
  void add_implementations_below(CandidateList& found, std::string_view owner) const {
    if (!tables_ || found.empty()) return;
    if (!std::any_of(found.begin(), found.end(), [&](CallableId id) { return bodiless(id); })) return;
    const auto* namesakes = named();
    if (!namesakes || namesakes->size() > kImplementationScan) return;
    CandidateList below;
    for (CallableId id : *namesakes) {
      if (std::find(found.begin(), found.end(), id) != found.end()) continue;
      const CallableNode* node = ix_.node(id);
      if (!node || !fit_.takes(id) || bodiless(id)) continue;
      const std::optional<std::string_view> cls = bare_owner(node->qualified_name);
      if (cls && *cls != owner && derives_from(*cls, owner)) below.push_back(id);
    }
    // An overload that takes other arguments is no implementation of the
    // one called.
    below = fitting_arguments(below);
    if (below.empty() || below.size() > ix_.fanout_cap) return;
    found.insert(found.end(), below.begin(), below.end());
  }

  static bool declared_virtual(const CallableNode& node) {
    return std::find(node.attributes.begin(), node.attributes.end(), "virtual") != node.attributes.end();
  }

  // Where every callable of the name is a method of one class hierarchy,
  // its top class declaring the method virtual, a call on an object of
  // unknown type that reaches any of them calls that virtual: the top
  // class's method is what the call names, however many classes below
  // override it, and the implementations below join a declaration without
  // a body while they are no more than the fan-out cap. None where the
  // namesakes belong to two hierarchies, or one of them to no class.
  std::optional<CandidateList> one_hierarchy(const std::vector<CallableId>& namesakes) const {
    if (!spec_.types.virtual_overrides || !tables_ || namesakes.size() > kImplementationScan) return std::nullopt;
    std::vector<std::string_view> owners, tops;
    for (CallableId id : namesakes) {
      const CallableNode* node = ix_.node(id);
      if (!node) return std::nullopt;
      const std::optional<std::string_view> owner = bare_owner(node->qualified_name);
      if (!owner) return std::nullopt;
      if (std::find(owners.begin(), owners.end(), *owner) == owners.end()) owners.push_back(*owner);
      if (declared_virtual(*node) && std::find(tops.begin(), tops.end(), *owner) == tops.end()) tops.push_back(*owner);
    }
    std::optional<std::string_view> top;
    for (std::string_view t : tops) {
      const bool above_all = std::all_of(owners.begin(), owners.end(), [&](std::string_view o) {
        return o == t || derives_from(o, t);
      });
      if (!above_all) continue;
      if (top) return std::nullopt;
      top = t;
    }
    if (!top) return std::nullopt;
    CandidateList found;
    for (CallableId id : namesakes)
      if (const CallableNode* node = ix_.node(id); node && bare_owner(node->qualified_name) == *top)
        found.push_back(id);
    found = fitting_arguments(found);
    add_implementations_below(found, *top);
    return found;
  }

  std::optional<CandidateList> fan_out(std::string_view r, bool& give_up) {
    // A variable's sigil is no part of its name: `$repo` is a lowercase
    // receiver, `$self` the self receiver.
    const std::string_view word = receiver_name(spec_, r);
    if ((is_self_receiver(spec_, r) && !self_open_) || !first_is_lower(word)) return std::nullopt;
    PhaseSpan span = phase_span("xfile::fanout");
    if (in_stdlib() || library_module_receiver(r)) return std::nullopt;
    const auto* l0 = named();
    if (!counts(l0)) return std::nullopt;
    const uint32_t cap = ix_.fanout_cap;
    // Without keyword arguments or a macro the size of the filtered list is
    // known from the index: most sites over the cap end here.
    if (site_.keyword_arguments.empty() && !site_.is_macro) {
      size_t abstract = 0;
      if (const LanguageTables* t = tables_)
        if (const uint32_t* count = t->abstract_count_by_name.find(n_)) abstract = *count;
      size_t l1 = l0->size() - abstract;
      if (l1 == 0) l1 = l0->size();
      if (l1 > cap) {
        if (auto top = one_hierarchy(*l0)) return top;
        out_.overcap = saturate(l1);
        give_up = true;
        return std::nullopt;
      }
    }
    CandidateList l1;
    for (CallableId id : *l0)
      if (!ix_.abstract_method(id)) l1.push_back(id);
    // An abstract method whose only override is the caller itself (a
    // recursion through the base type) is what the call names.
    const bool only_caller = caller_ && !l1.empty() && std::all_of(l1.begin(), l1.end(), [&](CallableId id) {
      const CallableNode* node = ix_.node(id);
      return node && node->qualified_name == *caller_;
    });
    if (l1.empty() || only_caller) l1 = *l0;
    CandidateList l2;
    for (CallableId id : l1)
      if (accepts_keyword_args(ix_, id, site_)) l2.push_back(id);
    if (l2.empty()) l2 = std::move(l1);
    if (site_.is_macro && l2.size() >= 2) {
      CandidateList l3 = drop_trait_methods(ix_, l2, impl_trait_names(ix_, l2));
      give_up = true;
      if (l3.size() == 1) return l3;
      out_.overcap = saturate(l2.size());
      return std::nullopt;
    }
    if (l2.size() > cap) {
      if (auto top = one_hierarchy(*l0)) return top;
      out_.overcap = saturate(l2.size());
      give_up = true;
      return std::nullopt;
    }
    if (spec_.crate_module_paths) {
      CandidateList v = visible_candidates(ix_, l2, ctx_.file, caller_, ctx_.imports);
      if (v.empty()) return std::nullopt;
      return v;
    }
    const auto [head, rest] = head_and_rest(r);
    if (auto module = ctx_.imports.aliases.find(head); !value_receiver_ && module != ctx_.imports.aliases.end())
      return module_members(std::move(l2), head, rest, module->second);
    return l2;
  }

  // The namesakes a call through a module's alias reaches by its name
  // alone: none certain unless every one lies in the module itself, and,
  // where the import binds the module object to that name (`np` of
  // `import numpy as np`, not `server` of `import extlib.server`, which
  // binds extlib), never a function nested in another, which no module
  // holds.
  std::optional<CandidateList> module_members(CandidateList candidates, std::string_view head, std::string_view rest,
                                              std::string_view module) {
    if (module_object(head, rest))
      std::erase_if(candidates, [&](CallableId id) { return nested_.nested(ix_, id); });
    if (candidates.empty()) return std::nullopt;
    out_.namesake = !std::all_of(candidates.begin(), candidates.end(), [&](CallableId id) { return in_module(id, module); });
    return candidates;
  }

  // Whether an import of the file binds a module object to the name (null
  // table: taken to).
  bool binds_module(std::string_view name) const {
    return !ctx_.module_imports || ctx_.module_imports->find(name) != ctx_.module_imports->end();
  }

  // Whether a receiver is the module an import binds, or a module below it
  // (`np`, `np.linalg`): its head is bound to a module object and no piece
  // after the head names a class. A receiver that does (`pd.Index`, as
  // type propagation writes a parameter annotated `index: pd.Index`, or
  // `AST.Refinement`) is a value of that class or the class itself, whose
  // methods the module's name says nothing about.
  bool module_object(std::string_view head, std::string_view rest) const {
    if (!binds_module(head)) return false;
    for (size_t start = 0; start < rest.size();) {
      while (start < rest.size() && (rest[start] == '.' || rest[start] == ':')) ++start;
      size_t end = start;
      while (end < rest.size() && rest[end] != '.' && rest[end] != ':') ++end;
      std::string_view piece = rest.substr(start, end - start);
      if (spec_.types.underscored_type_names)
        while (!piece.empty() && piece.front() == '_') piece.remove_prefix(1);
      if (first_is_upper(piece)) return false;
      start = end;
    }
    return true;
  }

  // Whether a callable lies in a module path as an import writes it
  // (`pkg.sub`, `lib/util`): its qualified name starts with the module's
  // path, or its file is a file of that path or one below it, by whole
  // pieces of the file's key below the input root (where the root lies
  // below the top package, the path without its leading pieces).
  bool in_module(CallableId id, std::string_view module) const {
    const CallableNode* node = ix_.node(id);
    if (!node) return false;
    thread_local std::string place;
    place.assign(module).append(".");
    if (holds_place(node->qualified_name, place)) return true;
    const FileFacts* file = ix_.file_by_key(node->file.value);
    if (!file) return false;
    const std::string key = ascii_lowercase(ix_.path_in_tree(*file));
    std::string form = ascii_lowercase(module);
    std::replace(form.begin(), form.end(), '.', '/');
    for (std::string_view f = form; !f.empty();) {
      if (path_form_matches(key, f)) return true;
      const size_t cut = f.find('/');
      if (cut == std::string_view::npos) break;
      f.remove_prefix(cut + 1);
    }
    return false;
  }

  // The methods written for the types a literal receiver has: certain where
  // one answers and the standard library has no method of the name, which
  // the type's own methods, outside the run, would be first.
  std::optional<CandidateList> literal_methods(StaticTexts types) {
    if (!tables_) return std::nullopt;
    CandidateList found;
    auto add = [&](CallableId id) {
      if (std::find(found.begin(), found.end(), id) == found.end()) found.push_back(id);
    };
    for (std::string_view type : types) {
      if (spec_.crate_module_paths) {
        for (CallableId id : rust_methods_of_type(ix_, *tables_, type, n_)) add(id);
      } else if (const auto* direct = owned(type, n_)) {
        for (CallableId id : *direct) add(id);
      }
    }
    if (found.empty()) return std::nullopt;
    out_.literal_type = found.size() == 1 && !in_stdlib();
    return found;
  }

  std::optional<CandidateList> last_rule() {
    if (!site_.is_macro || in_stdlib()) return std::nullopt;
    const auto* l = named();
    if (l && l->size() == 1) return *l;
    return std::nullopt;
  }

  // The functions of the name in the caller's own package: all of them
  // that build with the caller, as files for other systems
  // (`lockrank_on.go`, `_off.go`) define one each. None when no build
  // reads the caller's file. When the package has none, the functions
  // bound to the name in the caller's own file (`run := func() {...}`):
  // every one of them, as one answer serves all the file's calls of a name.
  CandidateList own_package_functions() const {
    CandidateList out;
    const CrossFileIndex::PackageFunctions* package = ix_.package_functions(ctx_.file.value);
    if (!package) return out;
    const auto named = package->find(n_);
    if (named == package->end()) return out;
    const FileFacts* mine = ix_.file_by_key(ctx_.file.value);
    if (!mine) return out;
    CandidateList bound;
    for (CallableId id : named->second) {
      const CallableNode* node = ix_.node(id);
      const FileFacts* theirs = node ? ix_.file_by_key(node->file.value) : nullptr;
      if (!theirs) continue;
      if (!spec_.package_function_for || spec_.package_function_for(mine->path, theirs->path, node->signature_hint))
        out.push_back(id);
      else if (node->file == ctx_.file)
        bound.push_back(id);
    }
    return out.empty() ? bound : out;
  }

  // The functions a bare call names through an import that opens a
  // package (`import . "p"`): those of the package's qualified name that
  // build with the caller, read off the namesakes while they are few, else
  // the one the qualified name gives. A function bound to the name inside
  // a body of p is none of them.
  std::optional<CandidateList> opened_package_function() const {
    const auto opened = ctx_.imports.aliases.find(".");
    if (opened == ctx_.imports.aliases.end()) return std::nullopt;
    const FileFacts* mine = ix_.file_by_key(ctx_.file.value);
    const auto* namesakes = named();
    if (mine && namesakes && namesakes->size() <= kOpenedPackageScan) {
      // The import path as written: of two packages of one name, the one
      // whose directory ends in more of its pieces is the one imported.
      std::string_view path;
      for (const ImportRecord& imp : mine->imports)
        if (imp.alias == "." && imp.kind == ImportKind::Import) path = imp.target;
      CandidateList out;
      size_t best = 0;
      for (CallableId id : *namesakes) {
        const CallableNode* node = ix_.node(id);
        if (!node || node->kind != CallableKind::Function) continue;
        const std::string_view q = node->qualified_name;
        if (q.size() != opened->second.size() + 1 + n_.size() || !q.starts_with(opened->second) ||
            q[opened->second.size()] != '.')
          continue;
        const FileFacts* theirs = ix_.file_by_key(node->file.value);
        if (!theirs) continue;
        if (spec_.package_function_for && !spec_.package_function_for(mine->path, theirs->path, node->signature_hint))
          continue;
        const size_t shared = shared_trailing_pieces(theirs->path, path);
        if (shared < best) continue;
        if (shared > best) out.clear();
        best = shared;
        out.push_back(id);
      }
      if (!out.empty() && out.size() <= ix_.fanout_cap) return out;
      if (!out.empty()) out_.overcap = saturate(out.size());
      return std::nullopt;
    }
    if (auto id = lookup_joined({opened->second, ".", n_})) {
      const CallableNode* node = ix_.node(*id);
      const FileFacts* theirs = node ? ix_.file_by_key(node->file.value) : nullptr;
      if (mine && theirs &&
          (!spec_.package_function_for || spec_.package_function_for(mine->path, theirs->path, node->signature_hint)))
        return one(*id);
    }
    return std::nullopt;
  }

  // The functions of the name at the top of the caller's package (the
  // default package when the file names none), in any of its files: every
  // overload of that qualified name that no callable or class of its file
  // holds (a member of an object literal is named like one).
  std::optional<CandidateList> package_function() {
    const FileFacts* mine = ix_.file_by_key(ctx_.file.value);
    if (!mine || !tables_) return std::nullopt;
    const std::optional<CallableId> id =
        mine->module_path.empty() ? lookup(n_) : lookup_joined({mine->module_path, ".", n_});
    if (!id) return std::nullopt;
    const CallableNode* found = ix_.node(*id);
    const auto* namesakes = named();
    if (!found || !namesakes) return std::nullopt;
    CandidateList out;
    for (CallableId other : *namesakes) {
      if (out.size() == kImplementationScan) break;
      const CallableNode* node = ix_.node(other);
      if (node && node->qualified_name == found->qualified_name && at_top_of_file(*node)) out.push_back(other);
    }
    if (out.empty()) return std::nullopt;
    overloads_listed_ = true;
    return out;
  }

  // Whether no other callable of a callable's file (a function, or a class
  // where classes are callables) holds it.
  bool at_top_of_file(const CallableNode& node) const {
    const FileFacts* file = ix_.file_by_key(node.file.value);
    if (!file) return false;
    for (const CallableFact& c : file->callables)
      if (c.start_byte <= node.start_byte && c.end_byte >= node.end_byte &&
          !(c.start_byte == node.start_byte && c.end_byte == node.end_byte))
        return false;
    return true;
  }

  // Whether the caller is a method of a class that names a base (a
  // function at the top of a file has its package for an owner, and no
  // bases).
  bool caller_has_bases() const {
    if (!caller_ || !tables_) return false;
    const std::optional<std::string_view> owner = bare_owner(*caller_);
    if (!owner) return false;
    if (const std::vector<ClassPlace>* places = tables_->class_places.find(*owner))
      return std::any_of(places->begin(), places->end(), [](const ClassPlace& p) { return !p.bases.empty(); });
    return tables_->bases_by_class.find(*owner) != nullptr;
  }

  std::optional<CandidateList> bare_call() {
    const ImportTable& t = ctx_.imports;
    if (spec_.directory_is_one_package) {
      if (CandidateList own = own_package_functions(); !own.empty()) {
        // More of them than the fan-out cap are too many, as for a
        // receiver: the site stays unresolved.
        if (own.size() <= ix_.fanout_cap) return own;
        out_.overcap = saturate(own.size());
        return std::nullopt;
      }
      // Another package's function is named bare only through an import
      // that opens its package (`import . "p"`); else the name is a
      // builtin or the caller's own.
      return opened_package_function();
    }
    // A name bound to a file's callables is those callables. One bound to
    // none of them (a declaration whose only definitions other files may
    // not link to) names a function the tree does not define: no callable
    // by its qualified name, and no namesake.
    const auto bound = t.from_files.find(n_);
    if (bound != t.from_files.end()) {
      if (!bound->second.empty()) return fitting_arguments(bound->second);
      return std::nullopt;
    }
    // A member the caller's class declares or inherits is what a bare call
    // of its name reaches, whatever the file imports: it hides what a
    // member import or an opened class names (`import static p.P.*`), and
    // a file that imports nothing calls it all the same. (The class's own
    // methods were answered in its file, unless they take other arguments.)
    if (spec_.import_style == ImportStyle::ClassMembers && caller_has_bases())
      if (std::optional<CandidateList> member = inherited(); member && !member->empty()) {
        // Members that take none of the call's arguments leave it to a
        // function of the caller's package that does (an extension of the
        // class, written beside it).
        if (spec_.package_functions_called_bare && fit_.counts() && !fit_.any(*member))
          if (std::optional<CandidateList> own = package_function(); own && fit_.any(*own)) return own;
        // Where no import names the callee, more overloads than the fan-out
        // cap are as many namesakes (the file's own, which it left
        // unresolved for that reason).
        if (!t.visible.contains(n_) && t.namespaces.empty()) {
          const size_t taking = static_cast<size_t>(
              std::count_if(member->begin(), member->end(), [&](CallableId id) { return fit_.takes(id); }));
          if (const size_t n = taking == 0 || !fit_.counts() ? member->size() : taking; n > ix_.fanout_cap) {
            out_.overcap = saturate(n);
            return std::nullopt;
          }
        }
        add_implementations(*member);
        return member;
      }
    if (auto vis = t.visible.find(n_); vis != t.visible.end()) {
      if (spec_.import_style == ImportStyle::ClassMembers) return imported_member(vis->second);
      CandidateList found;
      for (const std::string& q : vis->second)
        if (auto id = lookup(q)) found.push_back(*id);
      if (!found.empty()) return found;
    }
    if (auto alias = t.aliases.find(n_); alias != t.aliases.end()) {
      if (auto id = lookup(alias->second)) return one(*id);
      if (auto id = lookup(n_)) return one(*id);
    }
    // A function of the caller's own package, whichever of its files
    // defines it, comes before what a wildcard import opens.
    if (spec_.package_functions_called_bare)
      if (std::optional<CandidateList> own = package_function()) return own;
    for (const std::string& s : t.namespaces) {
      if (auto id = lookup_joined({s, ".", n_})) return one(*id);
      if (auto id = lookup_joined({s, "::", n_})) return one(*id);
      if (spec_.names_leave_out_packages)
        if (auto id = package_lookup(cat({s, ".", n_}), n_)) return one(*id);
    }
    const std::vector<CallableId>& imported = ctx_.imported_by_name.find(n_);
    if (!imported.empty() && imported.size() <= kImportedByName) return imported;
    if (t.visible.empty() && t.namespaces.empty() && t.aliases.empty()) return std::nullopt;
    if (in_stdlib()) return std::nullopt;
    const auto* l = named();
    CandidateList linkable;
    if (l && tables_ && !tables_->kept_to_own_file.empty()) {
      linkable = without_other_units(*l);
      l = &linkable;
    }
    if (l && !l->empty() && l->size() <= kBareByName) {
      CandidateList list = spec_.crate_module_paths ? visible_candidates(ix_, *l, ctx_.file, caller_, t) : *l;
      // Imports that bind only what they list bring no other name: of the
      // namesakes, only the file's own may be the one.
      if (t.lists_its_names_only)
        std::erase_if(list, [&](CallableId id) {
          const CallableNode* node = ix_.node(id);
          return !node || node->file != ctx_.file;
        });
      if (!list.empty()) {
        out_.namesake = outside_named_place(list);
        return list;
      }
    }
    return std::nullopt;
  }

  // A call of a name an import binds to a whole file of the tree (`const
  // accepts = require('./accepts')`) calls what that file exports: its
  // function of that name, else the function it assigns to
  // `module.exports`.
  std::optional<CandidateList> required_file_export() const {
    const auto file = ctx_.imports.module_files.find(n_);
    if (file == ctx_.imports.module_files.end()) return std::nullopt;
    for (std::string_view member : {n_, kModuleExports})
      if (auto found = file->second.find(member); found != file->second.end() && !found->second.empty())
        return found->second;
    return std::nullopt;
  }

  // Where an import binds a name through its scope, a bare call of a name
  // the file imports is the import's: never a callable of the file itself
  // (those nearer the call were weighed in the file). A name bound to a
  // whole module (`const accepts = require('accepts')`) is no function
  // assigned to some object's member either, which binds no name (a name
  // an import lists may be a module's member: `exports.f = ...`). None
  // when nothing else is left.
  std::optional<CandidateList> past_own_names(CandidateList list) const {
    const ImportTable& t = ctx_.imports;
    const bool module_name = t.aliases.contains(n_) && !t.visible.contains(n_) && !t.from_files.contains(n_);
    if (!module_name && !t.visible.contains(n_) && !t.from_files.contains(n_)) return list;
    const auto binds = module_name ? spec_.intra_file.binds_own_name : nullptr;
    std::erase_if(list, [&](CallableId id) {
      const CallableNode* node = ix_.node(id);
      return !node || node->file == ctx_.file || (binds && !binds(node->simple_name, node->signature_hint));
    });
    if (list.empty()) return std::nullopt;
    return list;
  }

  // Of several overloads, those whose parameters the call's arguments fit,
  // where the language reads parameters off signatures and the site counts
  // its arguments; all of them when none fits (a call through a macro, a
  // text the reading gets wrong). A declaration says how few arguments it
  // takes; a definition, only how many at most.
  CandidateList fitting_arguments(const CandidateList& list) const {
    if (list.size() < 2 || !spec_.argument_range || !site_.arity) return list;
    const uint32_t count = *site_.arity;
    CandidateList fit;
    for (CallableId id : list) {
      const CallableNode* node = ix_.node(id);
      std::optional<ArgumentRange> range =
          node ? spec_.argument_range(node->signature_hint, node->simple_name) : std::nullopt;
      // A definition does not repeat the default values its declaration
      // gives: it may take fewer arguments than it has parameters.
      if (range && !trim_unicode(node->signature_hint).ends_with(';')) range->least = 0;
      if (!range || range->fits(count)) fit.push_back(id);
    }
    return fit.empty() ? list : fit;
  }

  // The candidates less the definitions another source file keeps to itself
  // (a `static` function, an anonymous namespace's), which no file outside
  // its translation unit calls: the file itself, a file that includes it,
  // a header it includes, a file some file includes beside it.
  CandidateList without_other_units(const CandidateList& list) const {
    // More namesakes that others may link to than a bare call takes by
    // name: no answer either way, and the files of the rest need no look.
    const size_t linkable = static_cast<size_t>(std::count_if(
        list.begin(), list.end(), [&](CallableId id) { return !tables_->kept_to_own_file.contains(id.value); }));
    if (linkable > kBareByName) return list;
    // Whether a file includes the caller is read off its includes: a name
    // kept in hundreds of files (`probe`, `init`) is looked up so only in
    // the files the caller reaches or is.
    const bool read_includes = list.size() - linkable <= kKeptLooks;
    CandidateList kept;
    // A file no other file's unit holds shares units only with the files
    // it reaches itself: the look is needed where some unit joins it.
    const bool joined = ix_.unit_joined(ctx_.file.value);
    for (CallableId id : list) {
      const CallableNode* node = tables_->kept_to_own_file.contains(id.value) ? ix_.node(id) : nullptr;
      if (node && node->file != ctx_.file && !ctx_.imports.reached_files.contains(node->file.value) &&
          !(joined && ix_.shares_unit(ctx_.file.value, node->file.value))) {
        const FileFacts* home = read_includes ? ix_.file_by_key(node->file.value) : nullptr;
        if (!home || !ctx_.imports.file || !includes_file(*home, *ctx_.imports.file, ix_)) continue;
      }
      kept.push_back(id);
    }
    return kept;
  }

  // Inside a method, a bare name is the method's class's member before it is
  // anything outside the class (which also keeps a namesake of another class
  // away): of a bare call's candidates, those of the caller's own class,
  // else those of its nearest base that has any, else all of them. The
  // caller's class is known by its name and the scopes around it, written
  // in full or in part (an out-of-line definition may leave a namespace out).
  CandidateList in_class_scope(CandidateList list) {
    if (!caller_ || !tables_ || list.empty()) return list;
    const auto caller_split = split_last_segment(*caller_);
    const std::optional<std::string_view> owner = bare_owner(*caller_);
    if (!caller_split || !owner) return list;
    auto keep = [&](auto&& member) {
      CandidateList kept;
      for (CallableId id : list)
        if (const CallableNode* node = ix_.node(id); node && member(*node)) kept.push_back(id);
      return kept;
    };
    auto answer = [&](CandidateList kept) {
      out_.class_member = true;
      out_.namesake = false;
      if (spec_.types.virtual_overrides) add_implementations(kept);
      return kept;
    };
    const std::string_view around = scope_around(caller_split->first);
    CandidateList own = keep([&](const CallableNode& c) {
      const auto split = split_last_segment(c.qualified_name);
      return split && bare_owner(c.qualified_name) == owner && nested_scopes_agree(around, scope_around(split->first));
    });
    if (!own.empty() && names_a_class(*owner, caller_split->second, own)) return answer(std::move(own));
    // The bases, nearest first, each class once; a base is known by its
    // name alone, as the index keeps it.
    std::vector<std::string_view> level{*owner}, next, seen{*owner};
    for (size_t depth = 1; depth < kBaseLevels && !level.empty(); ++depth) {
      next.clear();
      for (std::string_view cls : level)
        if (const auto* bases = tables_->bases_by_class.find(cls))
          for (const std::string& b : *bases)
            if (seen.size() < kClassScopeClasses && std::find(seen.begin(), seen.end(), b) == seen.end()) {
              seen.push_back(b);
              next.push_back(b);
            }
      if (next.empty()) break;
      CandidateList inherited = keep([&](const CallableNode& c) {
        const std::optional<std::string_view> o = bare_owner(c.qualified_name);
        return o && std::find(next.begin(), next.end(), *o) != next.end();
      });
      if (!inherited.empty()) return answer(std::move(inherited));
      level.swap(next);
    }
    return list;
  }

  // Whether the owner a caller and its namesakes share is a class, not a
  // namespace (whose functions a call may also reach through its arguments'
  // namespaces): a class has bases, a constructor or a destructor, or
  // members defined outside its body under its name, as the caller or one
  // of the namesakes is.
  bool names_a_class(std::string_view owner, std::string_view caller_name, const CandidateList& own) const {
    if (tables_->bases_by_class.find(owner)) return true;
    if (counts(owned(owner, owner)) || counts(owned(owner, cat({"~", owner})))) return true;
    auto written_under_owner = [&](const CallableNode& c) {
      return defined_under_owner(c.signature_hint, owner, c.simple_name);
    };
    if (const CallableId* id = tables_->callable_by_qualified_name.find(*caller_))
      if (const CallableNode* caller = ix_.node(*id); caller && caller->simple_name == caller_name)
        if (written_under_owner(*caller)) return true;
    for (CallableId id : own)
      if (const CallableNode* c = ix_.node(id); c && written_under_owner(*c)) return true;
    return false;
  }

  // Whether a signature names its callable as `Owner::name(` (with type
  // arguments after the owner, and blanks before the parenthesis).
  static bool defined_under_owner(std::string_view hint, std::string_view owner, std::string_view name) {
    const std::string_view paren = hint.substr(0, hint.find('('));
    const std::string_view before = trim_unicode(paren);
    if (!before.ends_with(name)) return false;
    std::string_view head = before.substr(0, before.size() - name.size());
    if (!head.ends_with("::")) return false;
    head.remove_suffix(2);
    // Type arguments after the owner's name (`Map<K, V>::find`).
    if (head.ends_with('>')) {
      const std::optional<std::string_view> bare = without_trailing_type_arguments(head);
      if (!bare) return false;
      head = trim_unicode(*bare);
    }
    if (!head.ends_with(owner)) return false;
    if (head.size() == owner.size()) return true;
    const char c = head[head.size() - owner.size() - 1];
    return !(std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  }

  // The scopes written around a class's name (`t` of `t::Builder`); empty
  // when there are none.
  static std::string_view scope_around(std::string_view cls) {
    // The last "::" outside type arguments (`ns::Map<a::K>`).
    size_t cut = std::string_view::npos;
    int depth = 0;
    for (size_t i = 0; i + 1 < cls.size(); ++i) {
      if (cls[i] == '<') ++depth;
      else if (cls[i] == '>') --depth;
      else if (depth == 0 && cls[i] == ':' && cls[i + 1] == ':') cut = i++;
    }
    return cut == std::string_view::npos ? std::string_view() : cls.substr(0, cut);
  }

  // Whether two scopes written before a class's name may be one: the same,
  // or one a tail of the other (`t::Builder` and `Builder`), compared a
  // whole "::" segment at a time.
  static bool nested_scopes_agree(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    if (!a.ends_with(b)) return false;
    return a.size() == b.size() || b.empty() || a.substr(0, a.size() - b.size()).ends_with("::");
  }

  // Whether a qualified name lies in a module path, written in full at its
  // start or below a directory above the import root (`src.pkg.mod.f` is in
  // `pkg.mod.`), letter case aside (a checkout folder named `Django`).
  static bool holds_place(std::string_view qn, std::string_view place) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t at = 0; at + place.size() <= qn.size(); ++at) {
      if (at != 0 && qn[at - 1] != '.' && qn[at - 1] != ':') continue;
      size_t i = 0;
      while (i < place.size() && lower(qn[at + i]) == lower(place[i])) ++i;
      if (i == place.size()) return true;
    }
    return false;
  }

  // Whether candidates found by the name alone lie outside every place the
  // file's imports name for it: `from textwrap import dedent` names the
  // module textwrap, and a dedent of the tree elsewhere is a namesake, while
  // pkg.impl.helper lies inside the package of `from pkg import helper`
  // (which re-exports it). False when the imports name no place for it.
  bool outside_named_place(const CandidateList& candidates) const {
    const auto vis = ctx_.imports.visible.find(n_);
    if (vis == ctx_.imports.visible.end()) return false;
    for (CallableId id : candidates) {
      const CallableNode* node = ix_.node(id);
      if (!node) return true;
      const std::string_view qn = node->qualified_name;
      const bool inside = std::any_of(vis->second.begin(), vis->second.end(), [&](const std::string& q) {
        if (q.size() <= n_.size() + 1 || !std::string_view(q).ends_with(n_)) return false;
        const std::string_view place = std::string_view(q).substr(0, q.size() - n_.size());
        return (place.ends_with('.') || place.ends_with("::")) && holds_place(qn, place);
      });
      if (!inside) return true;
    }
    return false;
  }

  std::optional<CandidateList> constructors() {
    if (std::string_view ctor = spec_.constructor_name; !ctor.empty()) {
      // A class the file imports by name is built by that class's own
      // constructor, not by every constructor of a class of the name.
      const auto vis = ctx_.imports.visible.find(n_);
      if (vis != ctx_.imports.visible.end()) {
        CandidateList found;
        for (const std::string& q : vis->second) {
          // The name alone names no place: any class of the name has it.
          if (q == n_) continue;
          if (auto id = lookup_joined({q, ".", ctor})) found.push_back(*id);
          else if (auto scoped = lookup_joined({q, "::", ctor})) found.push_back(*scoped);
        }
        if (!found.empty()) return found;
      }
      const auto* direct = owned(n_, ctor);
      if (counts(direct)) {
        out_.namesake = outside_named_place(*direct);
        return *direct;
      }
      if (auto found = walk_bases_in(ix_, tables_, n_, ctor, spec_.records_class_headers)) return found;
      if (tables_ && tables_->method_owners.contains(n_)) out_.class_no_init = true;
    }
    auto bound = ctx_.local_types.find(n_);
    if (std::string_view m = spec_.call_operator; !m.empty() && bound != ctx_.local_types.end()) {
      const auto* direct = owned(bound->second, m);
      if (counts(direct)) return *direct;
      if (auto found = walk_bases_in(ix_, tables_, bound->second, m, spec_.records_class_headers)) return found;
    }
    return std::nullopt;
  }

  static uint32_t saturate(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

  const FanoutContext& ctx_;
  const CrossFileIndex& ix_;
  std::string_view lang_;
  const LanguageSpec& spec_;
  const LanguageTables* tables_;  // of lang_, found once per fan-out
  const CallSite& site_;
  std::string_view n_;
  std::optional<std::string_view> caller_;
  SelfSide side_;
  FanoutOut& out_;
  NestedCallables own_nested_;
  NestedCallables& nested_ = ctx_.nested ? *ctx_.nested : own_nested_;
  const ArityFit fit_{ix_, spec_, site_.arity, site_.trailing_block};
  // A receiver naming a class through a module alias, whose name alone is
  // asked only after its class (see receiver_alias).
  struct TypedReceiver {
    std::string_view head, rest, module;
    bool bound_file = false;
  };
  std::optional<TypedReceiver> typed_through_module_;
  // A self-like receiver whose class's bases the walk could not follow to
  // the end (a base known by no method, in a language whose walker records
  // no class header): the call goes on to the fan-out by name.
  mutable bool self_open_ = false;
  // The caller's class defines the method itself, in a file of its own.
  mutable bool class_answers_ = false;
  // The answer lists every overload it stands for.
  bool overloads_listed_ = false;
};

}  // namespace

const InstalledMembers::Sides* InstalledMembers::sides(uint64_t file, std::string_view owner,
                                                       std::string_view member) const {
  const auto in_file = by_file_.find(file);
  if (in_file == by_file_.end()) return nullptr;
  const auto of_owner = in_file->second.find(owner);
  if (of_owner == in_file->second.end()) return nullptr;
  const auto named = of_owner->second.find(member);
  return named == of_owner->second.end() ? nullptr : &named->second;
}

const CandidateList* InstalledMembers::on_side(uint64_t file, std::string_view owner, std::string_view member,
                                               SelfSide side) const {
  const Sides* s = sides(file, owner, member);
  if (!s) return nullptr;
  const CandidateList& list = side == SelfSide::Instances ? s->instances : side == SelfSide::Type ? s->type : s->all;
  return list.empty() ? nullptr : &list;
}

const CandidateList* InstalledMembers::find(uint64_t file, std::string_view owner, std::string_view member,
                                            SelfSide side) const {
  const Sides* s = sides(file, owner, member);
  if (!s) return nullptr;
  if (side == SelfSide::Either) return &s->all;
  const CandidateList& mine = side == SelfSide::Instances ? s->instances : s->type;
  return mine.empty() ? &s->all : &mine;
}

void InstalledMembers::add(uint64_t file, std::string_view owner, std::string_view member, CallableId id,
                           bool on_instances) {
  Sides& s = by_file_[file][std::string(owner)][std::string(member)];
  auto add_to = [&](CandidateList& ids) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  add_to(s.all);
  add_to(on_instances ? s.instances : s.type);
}

bool NestedCallables::nested(const CrossFileIndex& index, CallableId id) {
  const CallableNode* node = index.node(id);
  if (!node) return false;
  auto [known, fresh] = by_file_.try_emplace(node->file.value);
  std::unordered_set<uint64_t>& spans = known->second;
  if (fresh) {
    if (const FileFacts* file = index.file_by_key(node->file.value)) {
      // Outer spans first: by start, the longer of two that start together
      // first; a span lies in another when some span still open around its
      // start ends at or after its end.
      std::vector<std::pair<uint32_t, uint32_t>> order;
      order.reserve(file->callables.size());
      for (const CallableFact& c : file->callables) order.emplace_back(c.start_byte, c.end_byte);
      std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
      });
      order.erase(std::unique(order.begin(), order.end()), order.end());
      std::vector<uint32_t> open_ends;
      for (const auto& [start, end] : order) {
        while (!open_ends.empty() && open_ends.back() <= start) open_ends.pop_back();
        if (!open_ends.empty() && end <= open_ends.back()) spans.insert(uint64_t{start} << 32 | end);
        open_ends.push_back(end);
      }
    }
  }
  return spans.contains(uint64_t{node->start_byte} << 32 | node->end_byte);
}

std::optional<CandidateList> fan_out_reference(const FanoutContext& ctx, const CallSite& site,
                                               std::optional<std::string_view> caller, FanoutOut& out,
                                               SelfSide side, bool receiver_is_value, bool receiver_is_type) {
  Fanout fanout(ctx, site, caller, out, side);
  if (receiver_is_value) fanout.receiver_is_value();
  if (receiver_is_type) fanout.receiver_is_type();
  return fanout.run();
}

CandidateList implementations_below_caller(const FanoutContext& ctx, const CallSite& site, std::string_view caller,
                                          CallableId reached) {
  FanoutOut out;
  return Fanout(ctx, site, caller, out, SelfSide::Either).implementations_of(reached);
}

std::optional<CallableId> lookup_qualified(const CrossFileIndex& index, std::string_view language,
                                           std::string_view name) {
  return lookup_qualified_in(index, index.language(language), spec_or_default(language), name);
}

std::optional<CallableId> lookup_qualified_in(const CrossFileIndex& index, const LanguageTables* t,
                                              const LanguageSpec& language, std::string_view name) {
  // A language without re-exports (all but rust) is asked once per name.
  // Without re-exports the probe below is a single look-up, which cannot
  // find a name with "::" in a table that has no such key.
  const bool skip = t && t->no_scoped_names && t->rust_reexports.empty() && name.find("::") != std::string_view::npos;
  if (t && !skip) {
    std::string_view current = name;
    for (size_t probe = 0; probe < kReexportProbes; ++probe) {
      if (const CallableId* id = t->callable_by_qualified_name.find(current)) return *id;
      if (t->rust_reexports.empty()) break;
      auto next = t->rust_reexports.find(current);
      if (next == t->rust_reexports.end()) break;
      current = next->second;
    }
  }
  for (const LanguageSpec* other : family_members(language.family)) {
    if (other == &language) continue;
    if (auto id = index.callable_by_qualified_name(other->id, name)) return id;
  }
  return std::nullopt;
}

std::optional<CandidateList> walk_bases(const CrossFileIndex& index, std::string_view language,
                                        std::string_view type, std::string_view method) {
  // Every step asks the same language's tables: found once for the walk.
  return walk_bases_in(index, index.language(language), type, method,
                       spec_or_default(language).records_class_headers);
}

namespace {

std::optional<CandidateList> walk_bases_in(const CrossFileIndex& index, const LanguageTables* t, std::string_view type,
                                           std::string_view method, bool by_place, const ArityFit* fit,
                                           bool trait_bases) {
  if (!t) return std::nullopt;
  // Where every class is known by its file, each class of the type's name
  // walks the bases its own file names. (Elsewhere a class without methods
  // is known to no place, and the walk goes by names.)
  if (by_place && !t->class_places.empty()) {
    const std::vector<ClassPlace>* all = t->class_places.find(type);
    if (!all) return std::nullopt;
    std::vector<PlaceStep> start;
    start.reserve(all->size());
    for (const ClassPlace& p : *all) start.push_back({type, &p});
    return walk_places(index, *t, start, method, nullptr, nullptr, fit);
  }
  PhaseSpan span = phase_span("xfile::via-bases");
  // The type's own methods never count, so a type without bases has
  // nothing to give: most types asked about are such, and are answered
  // before any set or list is made.
  if (!t->bases_by_class.contains(type)) return std::nullopt;
  // The types examined so far: most walks meet a handful, kept in a short
  // list searched in order; a walk that meets more keeps them in a set.
  constexpr size_t kShort = 16;
  std::array<std::string_view, kShort> few;
  size_t few_count = 0;
  std::unordered_set<std::string_view> many;
  auto first_visit = [&](std::string_view x) {
    if (few_count > kShort) return many.insert(x).second;
    if (std::find(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(few_count), x) !=
        few.begin() + static_cast<std::ptrdiff_t>(few_count))
      return false;
    if (few_count < kShort) {
      few[few_count++] = x;
    } else {
      many.insert(few.begin(), few.end());
      many.insert(x);
      few_count = kShort + 1;
    }
    return true;
  };
  FirstTaking answer{fit, std::nullopt};
  std::vector<std::string_view> level{type};
  for (size_t depth = 0; depth < kBaseLevels && !level.empty(); ++depth) {
    std::vector<std::string_view> next;
    for (std::string_view x : level) {
      if (!first_visit(x)) continue;
      if (x != type) {
        const auto* methods = find_owner_methods(t->methods_by_owner, x, method);
        if (counts(methods)) {
          CandidateList found = *methods;
          if (trait_bases) std::erase_if(found, [&](CallableId id) { return !declared_in_trait(index, *t, id); });
          if (answer.take(found)) return answer.first;
        }
      }
      // A trait's bases are none that the run records: those filed under a
      // base's name are a namesake type's.
      if (trait_bases && x != type) continue;
      if (const auto* bases = t->bases_by_class.find(x))
        for (const std::string& b : *bases) next.push_back(b);
    }
    level = std::move(next);
  }
  return answer.first;
}

}  // namespace

bool is_external_root(std::string_view segment, const ImportTable& imports, const CrossFileIndex& index) {
  std::string_view t = strip_type_args(segment);
  if (auto alias = imports.aliases.find(t); alias != imports.aliases.end()) {
    t = first_segment(alias->second);
  } else if (auto vis = imports.visible.find(t); vis != imports.visible.end() && !vis->second.empty()) {
    t = first_segment(vis->second.front());
  }
  t = strip_type_args(t);
  if (t == "std" || t == "core" || t == "alloc") return true;
  if (index.rust_crate_root(t) || index.rust_method_owner(t)) return false;
  return true;
}

bool is_candidate_visible(const CrossFileIndex& index, CallableId candidate, FileId file,
                          std::optional<std::string_view> caller, const ImportTable& imports) {
  const CallableNode* k = index.node(candidate);
  if (!k) return true;
  std::string_view q = k->qualified_name;
  if (q.find('<') != std::string_view::npos && q.find(" as ") != std::string_view::npos) return true;
  for (const std::string& a : k->attributes)
    if (a == "macro") return true;
  constexpr std::string_view kTests = "::tests::";
  if (size_t at = q.find(kTests); at != std::string_view::npos) {
    std::string_view m = q.substr(0, at + kTests.size());
    bool passes = caller && caller->starts_with(m);
    if (!passes) {
      std::string_view crate = caller ? first_segment(*caller) : std::string_view();
      std::string star = cat({m, "*"});
      for (const auto& [name, list] : imports.visible) {
        for (const std::string& path : list) {
          std::string rewritten = path;
          if (caller) {
            if (path == "crate") rewritten = std::string(crate);
            else if (path.starts_with("crate::") && path.size() > 6) rewritten = cat({crate, std::string_view(path).substr(5)});
          }
          if (rewritten == q || rewritten == star) {
            passes = true;
            break;
          }
        }
        if (passes) break;
      }
    }
    if (!passes) return false;
  }
  if (k->vis == Visibility::Private && k->file != file) {
    auto module_of = [](std::string_view name) -> std::string_view {
      size_t cut = name.rfind("::");
      if (cut == std::string_view::npos || cut == 0) return {};
      return name.substr(0, cut);
    };
    std::string_view candidate_module = module_of(q);
    std::string_view caller_module = caller ? module_of(*caller) : std::string_view();
    if (candidate_module.empty() || candidate_module == caller_module) return true;
    return caller_module.starts_with(cat({candidate_module, "::"}));
  }
  return true;
}

CandidateList visible_candidates(const CrossFileIndex& index, const CandidateList& ids, FileId file,
                                 std::optional<std::string_view> caller, const ImportTable& imports) {
  CandidateList out;
  for (CallableId id : ids)
    if (is_candidate_visible(index, id, file, caller, imports)) out.push_back(id);
  return out;
}

bool accepts_keyword_args(const CrossFileIndex& index, CallableId candidate, const CallSite& site) {
  if (site.keyword_arguments.empty()) return true;
  const auto names = index.keyword_names(candidate);
  if (!names) return true;
  for (const std::string& k : site.keyword_arguments)
    if (!std::binary_search(names->begin(), names->end(), std::string_view(k))) return false;
  return true;
}

std::vector<std::string> impl_trait_names(const CrossFileIndex& index, const CandidateList& ids) {
  std::vector<std::string> out;
  for (CallableId id : ids) {
    const CallableNode* node = index.node(id);
    if (!node) continue;
    auto outer = split_last_segment(node->qualified_name);
    if (!outer) continue;
    auto inner = split_last_segment(outer->first);
    if (!inner) continue;
    std::string_view header = trim_unicode(inner->second);
    if (!header.starts_with('<')) continue;
    size_t as = header.find(" as ");
    if (as == std::string_view::npos) continue;
    std::string_view trait = header.substr(as + 4);
    if (size_t second = trait.find(" as "); second != std::string_view::npos) trait = trait.substr(0, second);
    while (!trait.empty() && trait.back() == '>') trait.remove_suffix(1);
    trait = trim_unicode(trait);
    trait = trait.substr(0, trait.find('<'));
    out.emplace_back(last_scoped_segment(trait));
  }
  return out;
}

CandidateList drop_trait_methods(const CrossFileIndex& index, const CandidateList& ids,
                                 const std::vector<std::string>& traits) {
  CandidateList out;
  for (CallableId id : ids) {
    const CallableNode* node = index.node(id);
    bool drop = false;
    if (node && node->qualified_name.find(" as ") == std::string::npos) {
      if (auto split = split_last_segment(node->qualified_name)) {
        std::string_view qualifier_last = last_scoped_segment(split->first);
        drop = std::find(traits.begin(), traits.end(), qualifier_last) != traits.end();
      }
    }
    if (!drop) out.push_back(id);
  }
  return out;
}

}  // namespace vux
