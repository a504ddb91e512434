#include "resolve/rust_paths.h"

#include <algorithm>
#include <cctype>

#include "core/names.h"
#include "resolve/cross_file_index.h"
#include "resolve/import_table.h"

namespace vux {

namespace {

// The segment of the impl scope a method is written in, with the text
// before that segment (the module path). Only the "::" outside angle
// brackets separate segments: a::Map<K, b::V>::get is in the scope
// Map<K, b::V>, a::<T as c::Tr>::m in <T as c::Tr>; the '>' of an arrow
// (Fn() -> T) closes nothing.
struct ImplScope {
  std::string_view module;
  std::string_view scope;
};

std::optional<ImplScope> impl_scope(std::string_view q) {
  constexpr size_t kNone = std::string_view::npos;
  size_t last = kNone, before = kNone;
  int depth = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>' && (i == 0 || q[i - 1] != '-')) {
      if (depth > 0) --depth;
    } else if (c == ':' && depth == 0 && i + 1 < q.size() && q[i + 1] == ':') {
      before = last;
      last = i;
      ++i;
    }
  }
  if (last == kNone) return std::nullopt;
  if (before == kNone) return ImplScope{{}, q.substr(0, last)};
  return ImplScope{q.substr(0, before), q.substr(before + 2, last - before - 2)};
}

// The " as " of a trait implementation's scope (<T as Trait>) that stands
// outside the type's own angle brackets; npos when none does.
size_t cast_at(std::string_view scope) {
  if (!scope.starts_with('<')) return std::string_view::npos;
  int depth = 0;
  for (size_t i = 1; i < scope.size(); ++i) {
    const char c = scope[i];
    if (c == '<') ++depth;
    else if (c == '>' && scope[i - 1] != '-' && depth > 0) --depth;
    else if (depth == 0 && scope.compare(i, 4, " as ") == 0) return i;
  }
  return std::string_view::npos;
}

// The type an impl scope is written for: T of <T as Trait>, else the scope.
std::string_view written_type(std::string_view scope) {
  if (const size_t cast = cast_at(scope); cast != std::string_view::npos) scope = scope.substr(1, cast - 1);
  return trim_unicode(scope);
}

// A written type without its lifetimes' names and blanks, so that impls for
// one type compare equal: &'de Map<String, Value> and &'a Map<String,
// Value> both give &Map<String,Value>, while &'a mut Map gives &mutMap.
std::string spelling_of(std::string_view type) {
  std::string out;
  for (size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    if (c == '\'') {
      while (i + 1 < type.size() && (std::isalnum(static_cast<unsigned char>(type[i + 1])) || type[i + 1] == '_')) ++i;
    } else if (c != ' ' && c != '\t') {
      out += c;
    }
  }
  return out;
}

// The namesakes of a method that a call on self reads one by one; past
// this many it asks the index by the type's spellings.
constexpr size_t kSelfMethodScan = 256;

std::string join_path(const std::vector<std::string_view>& pieces, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += "::";
    out += pieces[i];
  }
  return out;
}

std::string super_rule(std::string_view path, std::string_view module) {
  std::vector<std::string_view> segments;
  for (std::string_view piece : split_path(module))
    if (!piece.empty()) segments.push_back(piece);
  constexpr std::string_view kSuper = "super::";
  while (path.starts_with(kSuper)) {
    path.remove_prefix(kSuper.size());
    if (!segments.empty()) segments.pop_back();
  }
  if (path == "super") {
    if (!segments.empty()) segments.pop_back();
    path = {};
  }
  std::string base = join_path(segments, segments.size());
  if (!base.empty() && !path.empty()) return base + "::" + std::string(path);
  if (!base.empty()) return base;
  return std::string(path);
}

// A written type without reference, lifetime, mutability, `dyn` or generic
// arguments, its path kept: &'a super::List<E> gives super::List.
std::string_view type_path(std::string_view t) {
  t = trim_unicode(t);
  for (bool changed = true; changed;) {
    changed = false;
    if (t.starts_with('&')) {
      t = trim_unicode(t.substr(1));
      changed = true;
    } else if (t.starts_with('\'')) {
      const size_t blank = t.find(' ');
      t = blank == std::string_view::npos ? std::string_view() : trim_unicode(t.substr(blank));
      changed = true;
    } else if (t.starts_with("mut ") || t.starts_with("dyn ")) {
      t = trim_unicode(t.substr(4));
      changed = true;
    }
  }
  return trim_unicode(t.substr(0, t.find('<')));
}

// The same reduced to its bare name, without the path.
std::string_view bare_type(std::string_view t) {
  t = type_path(t);
  if (const size_t cut = t.rfind("::"); cut != std::string_view::npos) t = t.substr(cut + 2);
  return t;
}

// A module path with the `self`, `super` and `crate` pieces an impl header
// wrote into it taken as paths (a::b::super is a); none of them: as it is.
std::string canonical_module(std::string_view module) {
  if (module.find("self") == std::string_view::npos && module.find("super") == std::string_view::npos &&
      module.find("crate") == std::string_view::npos)
    return std::string(module);
  std::vector<std::string_view> kept;
  const std::vector<std::string_view> pieces = split_path(module);
  for (std::string_view piece : pieces) {
    if (piece == "self") continue;
    if (piece == "super") {
      if (!kept.empty()) kept.pop_back();
    } else if (piece == "crate") {
      kept.assign(1, pieces.front());
    } else {
      kept.push_back(piece);
    }
  }
  return join_path(kept, kept.size());
}

}  // namespace

std::vector<std::string_view> split_path(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t cut = text.find("::", start);
    if (cut == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, cut - start));
    start = cut + 2;
  }
}

std::string common_module_prefix(const std::vector<CallableFact>& callables, std::string_view crate) {
  std::vector<std::string_view> prefix;
  bool first = true;
  for (const CallableFact& c : callables) {
    std::vector<std::string_view> pieces = split_path(c.qualified_name);
    pieces.pop_back();
    if (first) {
      prefix = std::move(pieces);
      first = false;
      continue;
    }
    size_t shared = 0;
    while (shared < prefix.size() && shared < pieces.size() && prefix[shared] == pieces[shared]) ++shared;
    prefix.resize(shared);
  }
  if (prefix.empty()) return std::string(crate);
  return join_path(prefix, prefix.size());
}

std::string absolutize_use_path(std::string_view path, std::string_view crate, std::string_view module) {
  if (path.empty()) return {};
  if (path == "self") return std::string(module);
  if (path == "crate") return std::string(crate);
  if (path == "super" || path.starts_with("super::")) return super_rule(path, module);
  if (path.starts_with("self::")) {
    std::string_view rest = path.substr(6);
    if (module.empty()) return std::string(rest);
    return std::string(module) + "::" + std::string(rest);
  }
  if (path.starts_with("crate::")) return std::string(crate) + "::" + std::string(path.substr(7));
  return std::string(path);
}

std::string rust_crate_name(const FileFacts& file) {
  for (const ImportRecord& imp : file.imports)
    if (imp.kind == ImportKind::CrateRoot) return imp.target;
  if (!file.callables.empty()) {
    std::string_view qn = file.callables.front().qualified_name;
    return std::string(qn.substr(0, qn.find("::")));
  }
  return "crate";
}

std::optional<std::string> resolve_relative_path(std::string_view segment, std::string_view caller) {
  std::vector<std::string_view> pieces = split_path(caller);
  if (segment == "self" && pieces.size() >= 2) return join_path(pieces, pieces.size() - 1);
  if (segment == "super" && pieces.size() >= 3) return join_path(pieces, pieces.size() - 2);
  if (segment == "crate" && !pieces.empty()) return std::string(pieces.front());
  return std::nullopt;
}

std::optional<std::string_view> rust_self_type(std::string_view qualified_name) {
  const std::optional<ImplScope> at = impl_scope(qualified_name);
  if (!at) return std::nullopt;
  const std::string_view type = bare_type(written_type(at->scope));
  if (type.empty()) return std::nullopt;
  return type;
}

bool is_rust_trait_impl(std::string_view qualified_name) {
  const std::optional<ImplScope> at = impl_scope(qualified_name);
  return at && cast_at(at->scope) != std::string_view::npos;
}

namespace {

// One method a call on self may reach, with what places it.
struct SelfCandidate {
  CallableId id;
  std::string_view qualified_name;
  uint64_t file = 0;
  std::string module;     // of its impl scope, canonical
  std::string spelling;   // of its impl's type (written_type)
  bool trait_impl = false;
  bool trait_declared = false;  // written in the trait itself
};

// The methods of `name` whose self has `type`: read from the facts, which
// say what a trait declares, while the name has few methods; else those the
// index files under the type's spellings.
std::vector<SelfCandidate> self_candidates(const CrossFileIndex& index, const LanguageTables& tables,
                                           std::string_view type, std::initializer_list<std::string_view> spellings,
                                           std::string_view name) {
  std::vector<SelfCandidate> out;
  auto add = [&](CallableId id, std::string_view q, uint64_t file, bool declared) {
    if (rust_self_type(q) != type) return;
    for (const SelfCandidate& c : out)
      if (c.id == id) return;
    const std::optional<ImplScope> at = impl_scope(q);
    out.push_back({id, q, file, canonical_module(at ? at->module : std::string_view()),
                   at ? spelling_of(written_type(at->scope)) : std::string(), is_rust_trait_impl(q), declared});
  };
  if (const std::vector<FactPosition>* facts = tables.facts_by_name.find(name);
      facts && facts->size() <= kSelfMethodScan) {
    for (const FactPosition& at : *facts) {
      const FileFacts* file = tables.files[at.entry].facts;
      const CallableFact& c = file->callables[at.callable];
      if (const auto* known = index.callable_at_span(file->file_key, c.start_byte, c.end_byte))
        add(known->id, known->qualified_name, file->file_key, c.kind == CallableFactKind::TraitDefaultMethod);
    }
    return out;
  }
  for (std::string_view key : spellings)
    if (const std::vector<CallableId>* ids = find_owner_methods(tables.methods_by_owner_type, key, name))
      for (CallableId id : *ids)
        if (const CallableNode* node = index.node(id)) add(id, node->qualified_name, node->file.value, false);
  return out;
}

}  // namespace

std::vector<CallableId> rust_methods_of_type(const CrossFileIndex& index, const LanguageTables& tables,
                                             std::string_view type, std::string_view name) {
  std::vector<CallableId> out;
  for (const SelfCandidate& c : self_candidates(index, tables, type, {type}, name))
    if (!c.trait_declared) out.push_back(c.id);
  return out;
}

std::optional<SelfMethods> rust_self_methods(const CrossFileIndex& index, const LanguageTables& tables,
                                             const ImportTable& imports, std::string_view caller,
                                             std::string_view name, bool library_name) {
  const std::optional<std::string_view> type = rust_self_type(caller);
  const std::optional<ImplScope> scope = impl_scope(caller);
  if (!type || !scope) return std::nullopt;
  const std::string_view written = written_type(scope->scope);
  const std::string spelling = spelling_of(written);
  const std::vector<SelfCandidate> all =
      self_candidates(index, tables, *type, {*type, written, owner_type_of(caller).value_or(*type)}, name);
  if (all.empty()) return std::nullopt;

  const std::string_view crate = caller.substr(0, caller.find("::"));
  const std::string module = canonical_module(scope->module);
  const CallableId* own_id = tables.callable_by_qualified_name.find(caller);
  const CallableNode* own = own_id ? index.node(*own_id) : nullptr;
  // The modules the caller names for its type: the one of the impl
  // header's own path (super::Acyclic<G>, proc_macro2::Ident), else those of
  // the paths its imports bind the name to, each also where the crate's
  // re-exports lead (every re-export is keyed under its crate's root).
  std::vector<std::string> named;
  auto name_path = [&](std::string path) {
    for (size_t probe = 0; probe < 8 && !path.empty(); ++probe) {
      const size_t cut = path.rfind("::");
      if (cut == std::string::npos) break;
      named.push_back(path.substr(0, cut));
      auto next = tables.rust_reexports.find(path);
      if (next == tables.rust_reexports.end())
        next = tables.rust_reexports.find(path.substr(0, path.find("::")) + path.substr(cut));
      if (next == tables.rust_reexports.end() || next->second == path) break;
      path = next->second;
    }
  };
  if (const std::string_view header = type_path(written); header.find("::") != std::string_view::npos) {
    name_path(absolutize_use_path(header, crate, module));
  } else if (auto vis = imports.visible.find(*type); vis != imports.visible.end()) {
    for (const std::string& q : vis->second) name_path(q);
  }

  enum class Near : uint8_t { File, Module, Named, Crate };
  auto near = [&](const SelfCandidate& c, Near where) {
    switch (where) {
      case Near::File: return own && c.file == own->file.value;
      case Near::Module: return c.module == module;
      case Near::Named: return std::find(named.begin(), named.end(), c.module) != named.end();
      case Near::Crate: return std::string_view(c.module).substr(0, c.module.find("::")) == crate;
    }
    return false;
  };
  // The type's methods of one tier found at one place: of a crate's, only
  // those of one module (two modules with a type of the name leave it open
  // which one the caller's is); of several, those written for the type as
  // the caller's impl writes it (Value, not &'de Value).
  auto found = [&](bool trait_impl, Near where) -> std::optional<SelfMethods> {
    std::vector<const SelfCandidate*> kept;
    for (const SelfCandidate& c : all) {
      if (c.trait_impl != trait_impl || c.trait_declared || c.qualified_name == caller || !near(c, where)) continue;
      if (where == Near::Crate && !kept.empty() && c.module != kept.front()->module) return std::nullopt;
      kept.push_back(&c);
    }
    if (kept.empty()) return std::nullopt;
    const bool any_alike =
        std::any_of(kept.begin(), kept.end(), [&](const SelfCandidate* c) { return c->spelling == spelling; });
    SelfMethods out;
    for (const SelfCandidate* c : kept)
      if (!any_alike || c->spelling == spelling) out.ids.push_back(c->id);
    return out;
  };
  // A standard type's inherent methods lie outside the run: where the
  // library has a callable of the name, the run's method is no certain one.
  const bool standard = is_standard_type_name(*type);
  auto answer = [&](std::optional<SelfMethods> ids) {
    if (ids && standard && library_name) ids->certain = false;
    return ids;
  };
  for (Near where : {Near::File, Near::Module, Near::Named})
    if (auto ids = found(false, where)) return answer(std::move(ids));
  for (Near where : {Near::File, Near::Module})
    if (auto ids = found(true, where)) return answer(std::move(ids));
  if (auto ids = found(false, Near::Crate)) return answer(std::move(ids));
  const bool calls_itself = std::any_of(all.begin(), all.end(), [&](const SelfCandidate& c) {
    return c.trait_impl && c.qualified_name == caller;
  });
  // A standard type's method of the caller's name is most likely the one
  // the caller hands its work to (`fn to_bits(self) { self.to_bits() }`);
  // so is that of a type of another crate, which the header's path or the
  // file's imports name (`impl TermLike for Term { fn flush(&self) {
  // self.flush() } }` with `use console::Term`): its own methods lie
  // outside the run and come before the trait's.
  const bool foreign = !named.empty() && !index.rust_crate_root(named.front().substr(0, named.front().find("::")));
  if (calls_itself && (standard || foreign)) return SelfMethods{};
  if (calls_itself && own) return SelfMethods{{own->id}};
  return answer(found(true, Near::Crate));
}

}  // namespace vux
