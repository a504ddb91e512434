/*
 * Turns relations between types into call edges, in two independent passes. One matches trait
 * implementations to declarations through tables keyed by language, trait and method. The other
 * builds a table from class names to base names out of the file facts, then searches the ancestors
 * of each method's class for a method of the same name. The text helpers bring base and trait
 * names to one form, so that both sides of a look-up agree. The tables hold views into the graph
 * and the facts, which must stay unchanged while a pass runs.
 */
#include "resolve/dispatch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/names.h"
#include "lang/language.h"
#include "resolve/cross_file_index.h"

namespace vux {

namespace {

// A look-up key that owns no text. It orders by a, then b, then c, and dispatch_fanout takes the
// order of its groups from that.
struct TextTriple {
  std::string_view a, b, c;
  friend bool operator==(const TextTriple&, const TextTriple&) = default;
  friend auto operator<=>(const TextTriple& x, const TextTriple& y) {
    return std::tie(x.a, x.b, x.c) <=> std::tie(y.a, y.b, y.c);
  }
};

struct TextTripleHash {
  size_t operator()(const TextTriple& k) const noexcept {
    std::hash<std::string_view> h;
    size_t v = h(k.a);
    // The product is taken before the xor. Multiplying between the parts makes their order count,
    // so the same texts in other places usually hash differently.
    v = v * 1000003u ^ h(k.b);
    return v * 1000003u ^ h(k.c);
  }
};

struct TextPair {
  std::string_view a, b;
  friend bool operator==(const TextPair&, const TextPair&) = default;
};

struct TextPairHash {
  size_t operator()(const TextPair& k) const noexcept {
    std::hash<std::string_view> h;
    return h(k.a) * 1000003u ^ h(k.b);
  }
};

struct SpanKeyHash {
  size_t operator()(const std::pair<uint64_t, uint32_t>& k) const noexcept {
    return IdHash{}(k.first) ^ (IdHash{}(static_cast<uint64_t>(k.second)) * 31);
  }
};

struct OwnerKeyHash {
  size_t operator()(const std::pair<uint64_t, std::string_view>& k) const noexcept {
    return IdHash{}(k.first) ^ (std::hash<std::string_view>{}(k.second) * 31);
  }
};

// `position` must be an offset counted while iterating this same graph.
const CallableNode& node_at(const Graph& graph, uint32_t position) {
  return (graph.callables.begin() + position)->second;
}

// The edge stands for a possible run-time jump, not for a written call, so its site is the start
// of `from`.
CallEdge dynamic_edge(const CallableNode& from, CallableId to, std::string_view resolver) {
  return CallEdge{from.id, to, from.start_line, from.start_byte, Confidence::Low, Via::of(Via::Kind::Dynamic),
                  std::string(resolver), 1};
}

}  // namespace

std::optional<std::string_view> base_key(std::string_view base_text) {
  // The arguments go first, since they may hold dots of their own: 'Mapping[str, a.B]' becomes
  // 'Mapping', where the last segment of the whole text would lie inside the brackets.
  size_t cut = base_text.find_first_of("[<");
  if (cut != std::string_view::npos) base_text = base_text.substr(0, cut);
  std::string_view key = last_segment(trim_unicode(base_text));
  if (!is_dispatch_base(key)) return std::nullopt;
  return key;
}

// Calls add up: register_class passes the same list for each class of one name, and the search
// through `keys` stops a base they share from being listed twice.
void add_base_keys(std::vector<std::string_view>& keys, const std::vector<std::string>& bases) {
  for (const std::string& b : bases)
    if (auto key = base_key(b); key && std::find(keys.begin(), keys.end(), *key) == keys.end())
      keys.push_back(*key);
}

std::string_view impl_trait_text(std::string_view qualified_name) {
  const size_t open = qualified_name.find('<');
  if (open == std::string_view::npos) return {};
  const size_t as = qualified_name.find(" as ", open);
  if (as == std::string_view::npos) return {};
  const size_t from = as + 4;
  uint32_t depth = 0;
  for (size_t i = from; i < qualified_name.size(); ++i) {
    // Only a '>' met at depth zero closes the implementation's own bracket. In `<Wrap as
    // Into<Vec<T>>>::f` the depth rises to 2, two '>' bring it back to 0, and the third returns
    // `Into<Vec<T>>`. The decrement passes below zero only on that returning step.
    if (qualified_name[i] == '<') ++depth;
    else if (qualified_name[i] == '>' && depth-- == 0) return trim_unicode(qualified_name.substr(from, i - from));
  }
  return {};
}

bool trait_path_may_name(std::string_view written, std::string_view declared) {
  written = trim_unicode(written.substr(0, std::min(written.find('<'), written.size())));
  // Heads may be stacked, so passes repeat until one removes nothing: `super::super::geo::Shape`
  // loses one `super::` in each of two passes and leaves `geo::Shape`.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view head : {"::", "crate::", "self::", "super::", "$crate::"})
      if (written.starts_with(head)) {
        written.remove_prefix(head.size());
        cut = true;
      }
  }
  if (written.empty()) return false;
  if (written.find("::") == std::string_view::npos) return last_scoped_segment(declared) == written;
  if (declared == written) return true;
  // The match must start at a segment boundary: `geo::Shape` ends `crate::geo::Shape` properly,
  // but not `crate::mygeo::Shape`. The size test comes first and keeps the subtraction below from
  // wrapping.
  return declared.size() > written.size() + 2 && declared.ends_with(written) &&
         declared.substr(declared.size() - written.size() - 2, 2) == "::";
}

namespace {

using ClassBaseTable = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// A base names a class by its bare name, which several modules may define
// (every database backend has its own `DatabaseWrapper`): the bases of every
// class of that name count, or a subclass of one loses its ancestors to the
// other. A class whose bases all fail still gets an (empty) entry.
void register_class(ClassBaseTable& table, std::string_view name, const std::vector<std::string>& bases) {
  add_base_keys(table[name], bases);
}

bool overridable(const CallableFact& fact) {
  switch (fact.kind) {
    case CallableFactKind::FreeFunction:
    case CallableFactKind::Constructor:
    case CallableFactKind::Destructor:
    case CallableFactKind::NamedClosure:
    case CallableFactKind::NamedLambda:
      return false;
    default:
      break;
  }
  // Python's construction and finalising methods are refused by name, whatever kind their fact
  // carries, so a subclass's `__init__` gets no edge from its base's.
  return fact.simple_name != "__init__" && fact.simple_name != "__new__" && fact.simple_name != "__del__";
}

}  // namespace

bool is_dispatch_base(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kRoots{
      "ABC",      "ABCMeta",   "Enum",       "IntEnum",   "StrEnum",      "Generic",
      "Protocol", "TypedDict", "NamedTuple", "Exception", "BaseException"};
  if (!starts_upper_after_underscores(name)) return false;
  // The match is exact: `Enum` is refused, while `EnumMeta` or `ValueError` passes.
  return std::find(kRoots.begin(), kRoots.end(), name) == kRoots.end();
}

std::vector<CallEdge> dispatch_fanout(const Graph& graph) {
  // Most runs hold no trait implementation at all: no index for them.
  if (std::none_of(graph.callables.begin(), graph.callables.end(),
                   [](const auto& entry) { return entry.second.trait_impl_target.has_value(); }))
    return {};
  std::unordered_map<TextTriple, std::vector<CallableId>, TextTripleHash> implementations;
  std::unordered_map<TextTriple, uint32_t, TextTripleHash> declarations;
  uint32_t position = 0;
  for (const auto& [id, node] : graph.callables) {
    uint32_t at = position++;
    if (node.trait_impl_target) {
      implementations[TextTriple{node.language, *node.trait_impl_target, node.simple_name}].push_back(id);
      continue;
    }
    auto owner = bare_owner(node.qualified_name);
    if (!owner) continue;
    // Every owned callable that implements no trait is entered, whether or not its owner is a
    // trait; only keys shared with an implementation are read later. Of several callables with one
    // key, the first in graph order stays.
    declarations.try_emplace(TextTriple{node.language, *owner, node.simple_name}, at);
  }

  std::vector<const std::pair<const TextTriple, std::vector<CallableId>>*> keys;
  keys.reserve(implementations.size());
  for (const auto& entry : implementations) keys.push_back(&entry);
  // The hash map's iteration order is unspecified, so the groups are sorted to make the output
  // repeatable. The pointers stay valid because the map no longer changes.
  std::sort(keys.begin(), keys.end(), [](const auto* x, const auto* y) { return x->first < y->first; });

  std::vector<CallEdge> edges;
  for (const auto* entry : keys) {
    auto decl = declarations.find(entry->first);
    // A trait with no declaration in the graph, such as a library's, gives no source for an edge.
    if (decl == declarations.end()) continue;
    const CallableNode& declaration = node_at(graph, decl->second);
    // An implementation that names its trait by a path implements the
    // trait at that path, which another crate's may be.
    std::string_view declared = declaration.qualified_name;
    // Drops the method to leave the trait's path: `crate::geo::Shape::area` becomes
    // `crate::geo::Shape`.
    if (size_t cut = declared.rfind("::"); cut != std::string_view::npos) declared = declared.substr(0, cut);
    for (CallableId impl : entry->second) {
      auto node = graph.callables.find(impl);
      std::string_view written = node != graph.callables.end() ? impl_trait_text(node->second.qualified_name) : "";
      // The key compared only names, so a written path is checked here: `<Circle as
      // other::Shape>::area` gets no edge from `crate::geo::Shape`. With no trait text to read,
      // the key match is enough.
      if (!written.empty() && !trait_path_may_name(written, declared)) continue;
      edges.push_back(dynamic_edge(declaration, impl, "dispatch:fanout"));
    }
  }
  return edges;
}

std::vector<CallEdge> dispatch_inheritance(const Graph& graph, const std::vector<FileFacts>& files) {
  ClassBaseTable classes;
  for (const FileFacts& file : files) {
    if (!spec_or_default(file.language).types.overrides_from_bases) continue;
    for (const ClassBases& record : file.class_bases) {
      std::string_view name = record.class_name;
      // Bases are keyed by their last segment, so a nested class 'Outer.Inner' has to be entered
      // as 'Inner' to be found.
      if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
      if (starts_upper_after_underscores(name)) register_class(classes, name, record.bases);
    }
    // Methods carry their class's bases too. A class entered from both sources keeps one copy of
    // each base.
    for (const CallableFact& fact : file.callables) {
      if (fact.owner_bases.empty()) continue;
      auto owner = bare_owner(fact.qualified_name);
      if (owner && starts_upper_after_underscores(*owner)) register_class(classes, *owner, fact.owner_bases);
    }
  }
  // Only a class that some class names as a base can be an ancestor, so
  // only methods of those classes can be overridden.
  std::unordered_set<std::string_view> base_names;
  for (const auto& [name, bases] : classes) base_names.insert(bases.begin(), bases.end());
  if (base_names.empty()) return {};

  // Only the files of such languages are looked up, so only their callables
  // are indexed.
  SpecCache spec_of;
  std::unordered_map<std::pair<uint64_t, uint32_t>, CallableId, SpanKeyHash> by_span;  // (file, start byte)
  std::unordered_map<TextPair, std::vector<uint32_t>, TextPairHash> methods;  // (owner, name) → positions
  by_span.reserve(graph.callables.size());
  uint32_t position = 0;
  for (const auto& [id, node] : graph.callables) {
    uint32_t at = position++;
    if (node.synthetic || !spec_of(node.language).types.overrides_from_bases) continue;
    // Joins a fact to its graph node through file and start byte. Of two callables starting at the
    // same byte, the later in graph order stays.
    by_span[{node.file.value, node.start_byte}] = id;
    auto owner = bare_owner(node.qualified_name);
    if (owner && base_names.contains(*owner)) methods[TextPair{*owner, node.simple_name}].push_back(at);
  }

  // The ancestors of a class, nearest first, up to eight levels of bases.
  // The first level is the class's own header, which its methods carry:
  // another class of the same name elsewhere has other bases. The class
  // itself is not marked visited: in a cyclic hierarchy it turns up as its
  // own ancestor, and its same-named method is skipped below as the
  // override itself.
  constexpr int kMaxLevels = 8;
  std::unordered_map<std::pair<uint64_t, std::string_view>, std::vector<std::string_view>, OwnerKeyHash>
      ancestors_of;  // (file, class)
  std::vector<std::string_view> frontier, next;
  std::unordered_set<std::string_view> visited;
  auto ancestors = [&](uint64_t file_key, std::string_view cls,
                       const std::vector<std::string>& own_bases) -> const std::vector<std::string_view>& {
    auto [it, fresh] = ancestors_of.try_emplace({file_key, cls});
    // The first method asked about fills the list for its class; later calls reuse it, even when
    // empty, and do not read `own_bases`. Methods of one class in one file are thus taken to share
    // their bases.
    if (!fresh) return it->second;
    frontier.clear();
    visited.clear();
    add_base_keys(frontier, own_bases);
    for (int level = 0; level < kMaxLevels && !frontier.empty(); ++level) {
      next.clear();
      for (std::string_view name : frontier) {
        // Ends cycles and keeps a shared base once, at its nearest level: for D(B, C) with B(A)
        // and C(A) the list is B, C, A.
        if (!visited.insert(name).second) continue;
        it->second.push_back(name);
        if (auto bases = classes.find(name); bases != classes.end())
          next.insert(next.end(), bases->second.begin(), bases->second.end());
      }
      frontier.swap(next);
    }
    return it->second;
  };

  struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const noexcept {
      return IdHash{}(k.first) ^ (IdHash{}(k.second) * 31);
    }
  };
  // Holds (base, override) pairs, so two facts that lead to one callable add no second edge.
  std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> seen;
  std::vector<CallEdge> edges;
  for (const FileFacts& file : files) {
    if (!spec_or_default(file.language).types.overrides_from_bases) continue;
    for (const CallableFact& fact : file.callables) {
      if (fact.owner_bases.empty() || !overridable(fact)) continue;
      auto owner = bare_owner(fact.qualified_name);
      if (!owner || !starts_upper_after_underscores(*owner)) continue;
      auto found = by_span.find({file.file_key, fact.start_byte});
      if (found == by_span.end()) continue;
      CallableId override_id = found->second;
      // The search goes on past the nearest ancestor with the method: if A, B(A) and C(B) all
      // define `run`, C's gets an edge from B's and from A's.
      for (std::string_view ancestor : ancestors(file.file_key, *owner, fact.owner_bases)) {
        auto base_methods = methods.find(TextPair{ancestor, fact.simple_name});
        if (base_methods == methods.end()) continue;
        // An ancestor is known by name alone, so the methods of every class with that name are
        // linked.
        for (uint32_t at : base_methods->second) {
          const CallableNode& base = node_at(graph, at);
          if (base.id == override_id) continue;
          if (seen.emplace(base.id.value, override_id.value).second)
            edges.push_back(dynamic_edge(base, override_id, "dispatch:inheritance"));
        }
      }
    }
  }

  // Replaces the order of files with that of ids. Each pair of ids occurs once, so the site byte
  // has no tie to settle.
  std::sort(edges.begin(), edges.end(), [](const CallEdge& a, const CallEdge& b) {
    return std::tie(a.src.value, a.dst.value, a.site_byte) < std::tie(b.src.value, b.dst.value, b.site_byte);
  });
  return edges;
}

}  // namespace vux
