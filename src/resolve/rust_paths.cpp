#include "resolve/rust_paths.h"

#include <algorithm>

#include "core/names.h"
#include "resolve/cross_file_index.h"

namespace vux {

namespace {

// The starts of the "::" separators of a qualified name that stand outside
// angle brackets: a::Map<K, b::V>::get has two, a::<T as c::Tr>::m two.
// The '>' of an arrow (Fn() -> T) closes nothing.
std::vector<size_t> scope_cuts(std::string_view q) {
  std::vector<size_t> cuts;
  int depth = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>' && (i == 0 || q[i - 1] != '-')) {
      if (depth > 0) --depth;
    } else if (c == ':' && depth == 0 && i + 1 < q.size() && q[i + 1] == ':') {
      cuts.push_back(i);
      ++i;
    }
  }
  return cuts;
}

// The segment of the impl scope a method is written in, with the text
// before that segment (the module path).
struct ImplScope {
  std::string_view module;
  std::string_view scope;
};

std::optional<ImplScope> impl_scope(std::string_view q) {
  const std::vector<size_t> cuts = scope_cuts(q);
  if (cuts.empty()) return std::nullopt;
  const size_t end = cuts.back();
  const size_t start = cuts.size() >= 2 ? cuts[cuts.size() - 2] + 2 : 0;
  return ImplScope{q.substr(0, cuts.size() >= 2 ? cuts[cuts.size() - 2] : 0), q.substr(start, end - start)};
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

// A written type reduced to its bare name: no reference, lifetime,
// mutability or `dyn`, no generic arguments, no module path.
std::string_view bare_type(std::string_view t) {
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
  t = t.substr(0, t.find('<'));
  if (const size_t cut = t.rfind("::"); cut != std::string_view::npos) t = t.substr(cut + 2);
  return trim_unicode(t);
}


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
  std::string_view type = at->scope;
  if (const size_t cast = cast_at(type); cast != std::string_view::npos) type = type.substr(1, cast - 1);
  type = bare_type(type);
  if (type.empty()) return std::nullopt;
  return type;
}

bool is_rust_trait_impl(std::string_view qualified_name) {
  const std::optional<ImplScope> at = impl_scope(qualified_name);
  return at && cast_at(at->scope) != std::string_view::npos;
}

std::optional<SelfMethods> rust_self_methods(const CrossFileIndex& index, const LanguageTables& tables,
                                             std::string_view caller, std::string_view name) {
  const std::optional<std::string_view> type = rust_self_type(caller);
  const std::optional<ImplScope> scope = impl_scope(caller);
  if (!type || !scope) return std::nullopt;
  // The index files a method under its owner's type as written: the bare
  // name for inherent methods, the whole type text for a trait's (List<E>,
  // a::List), so the caller's own spelling finds its sibling impls too.
  const std::vector<CallableId>* lists[2] = {find_owner_methods(tables.methods_by_owner_type, *type, name), nullptr};
  if (const std::optional<std::string_view> written = owner_type_of(caller); written && *written != *type)
    lists[1] = find_owner_methods(tables.methods_by_owner_type, *written, name);
  const CallableNode* own = nullptr;
  if (const CallableId* id = tables.callable_by_qualified_name.find(caller)) own = index.node(*id);
  std::vector<const CallableNode*> inherent, traits;
  bool calls_itself = false;
  for (const std::vector<CallableId>* list : lists) {
    if (!list) continue;
    for (CallableId id : *list) {
      const CallableNode* node = index.node(id);
      if (!node || rust_self_type(node->qualified_name) != type) continue;
      std::vector<const CallableNode*>& tier = is_rust_trait_impl(node->qualified_name) ? traits : inherent;
      if (std::find(tier.begin(), tier.end(), node) != tier.end()) continue;
      if (&tier == &traits && node->qualified_name == caller) {
        calls_itself = true;
        continue;
      }
      tier.push_back(node);
    }
  }
  // Of several, those nearest the caller: in its file, its module, its crate.
  const std::string_view crate = caller.substr(0, caller.find("::"));
  auto nearest = [&](const std::vector<const CallableNode*>& tier) {
    SelfMethods out;
    auto take = [&](auto&& near) {
      for (const CallableNode* node : tier)
        if (near(*node)) out.ids.push_back(node->id);
      return !out.ids.empty();
    };
    out.placed = (own && take([&](const CallableNode& n) { return n.file == own->file; })) ||
                 take([&](const CallableNode& n) {
                   const std::optional<ImplScope> at = impl_scope(n.qualified_name);
                   return at && at->module == scope->module;
                 }) ||
                 take([&](const CallableNode& n) {
                   return std::string_view(n.qualified_name).substr(0, n.qualified_name.find("::")) == crate;
                 });
    if (!out.placed) take([](const CallableNode&) { return true; });
    return out;
  };
  if (!inherent.empty()) return nearest(inherent);
  if (!traits.empty()) return nearest(traits);
  if (calls_itself && own) return SelfMethods{{own->id}, true};
  return std::nullopt;
}

}  // namespace vux
