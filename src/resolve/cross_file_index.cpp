#include "resolve/cross_file_index.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/profile.h"
#include "core/word_hash.h"
#include "core/names.h"
#include "lang/language.h"
#include "resolve/class_scope.h"
#include "resolve/import_table.h"
#include "resolve/rust_paths.h"
#include "resolve/stubs.h"
#include "resolve/type_text.h"

namespace vux {

namespace {

constexpr std::array<std::string_view, 34> kStandardTypeNames = {
    "String", "str", "Vec", "Option", "Result", "Box", "Arc", "Rc", "Cow", "HashMap", "HashSet", "BTreeMap",
    "BTreeSet", "VecDeque", "PathBuf", "Path", "OsString", "i8", "i16", "i32", "i64", "i128", "u8", "u16",
    "u32", "u64", "u128", "isize", "usize", "f32", "f64", "bool", "char", "()"};

// The name a callable of a package initialiser (`pkg/__init__.py`) also
// goes by: its qualified name without the initialiser's own segment, the
// first segment named `stem` (`pkg.__init__.f` is `pkg.f`, and
// `pkg.__init__.C.__init__` is `pkg.C.__init__`). None without such a
// segment.
std::optional<std::string> package_name_of(std::string_view qualified_name, std::string_view stem) {
  for (size_t start = 0; start < qualified_name.size();) {
    size_t end = qualified_name.find('.', start);
    if (end == std::string_view::npos) return std::nullopt;
    if (qualified_name.substr(start, end - start) == stem) {
      std::string out(qualified_name.substr(0, start));
      out.append(qualified_name.substr(end + 1));
      return out;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The file name of a path without its extension.
std::string_view file_stem(std::string_view path) {
  std::string_view file = path.substr(path.find_last_of("/\\") + 1);
  return file.substr(0, file.rfind('.'));
}

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// A trait implementation of a standard type: a::<String as Display>::fmt.
bool is_standard_trait_impl(std::string_view qualified_name) {
  auto outer = split_last_segment(qualified_name);
  if (!outer) return false;
  auto inner = split_last_segment(outer->first);
  if (!inner) return false;
  std::string_view header = trim_unicode(inner->second);
  if (header.empty() || header.front() != '<' || header.find(" as ") == std::string_view::npos) return false;
  return is_standard_type_name(strip_type_args(header));
}

}  // namespace

uint64_t text_hash(std::string_view s) noexcept {
  uint64_t h = word_hash(s, 0x9e3779b97f4a7c15ULL);
  // The slot comes from the low bits and the tag from the high ones: both
  // must depend on every byte.
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 29);
}

size_t CrossKeyHash::operator()(const CallableSpanKey& k) const noexcept {
  return mix(mix(std::hash<uint64_t>{}(k.file), k.start), k.end);
}
size_t CrossKeyHash::operator()(const EdgeKey& k) const noexcept {
  return mix(mix(std::hash<uint64_t>{}(k.src), std::hash<uint64_t>{}(k.dst)), k.site_byte);
}
size_t CrossKeyHash::operator()(const SiteNameKey& k) const {
  return mix(mix(std::hash<uint64_t>{}(k.src), k.site_byte), std::hash<std::string_view>{}(k.name));
}

bool is_definition_to_link(const CallableNode& callable) {
  // A prototype's hint is its whole declaration, up to its ';'; a
  // definition's stops before its body.
  if (trim_unicode(callable.signature_hint).ends_with(';')) return false;
  for (const std::string& a : callable.attributes)
    if (a == "macro") return false;
  return true;
}

DefinitionReach definition_reach(const CallableNode& callable, const LanguageSpec& spec, std::string_view path) {
  if (!spec.definition_reach) return DefinitionReach::Everywhere;
  return spec.definition_reach(path, callable.qualified_name, callable.simple_name,
                               trim_unicode(callable.signature_hint));
}

std::string linkage_key(std::string_view qualified_name) {
  std::string out;
  out.reserve(qualified_name.size());
  int depth = 0;
  for (size_t i = 0; i < qualified_name.size(); ++i) {
    // An operator's name is the rest of the text, brackets and all.
    const bool segment_start = i == 0 || (i >= 2 && qualified_name[i - 1] == ':' && qualified_name[i - 2] == ':');
    if (depth == 0 && segment_start && qualified_name.substr(i).starts_with("operator")) {
      out.append(qualified_name.substr(i));
      break;
    }
    const char c = qualified_name[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (depth == 0) out += c;
  }
  return out;
}

bool links_across_files(const CallableNode& callable, const LanguageSpec& spec, std::string_view path) {
  return is_definition_to_link(callable) && definition_reach(callable, spec, path) == DefinitionReach::Everywhere;
}

namespace {

bool is_pure_declaration(std::string_view hint) {
  hint = trim_unicode(hint);
  if (!hint.ends_with(';')) return false;
  hint = trim_unicode(hint.substr(0, hint.size() - 1));
  if (!hint.ends_with('0')) return false;
  hint = trim_unicode(hint.substr(0, hint.size() - 1));
  return hint.ends_with('=') && !hint.ends_with("==");
}

}  // namespace

bool is_standard_type_name(std::string_view name) {
  for (std::string_view s : kStandardTypeNames)
    if (s == name) return true;
  return false;
}

std::string owner_key(std::string_view owner, std::string_view name) {
  std::string key;
  key.reserve(owner.size() + 1 + name.size());
  key.append(owner);
  key += '\0';
  key.append(name);
  return key;
}

std::optional<std::string_view> bare_owner(std::string_view qualified_name) {
  auto owner = owner_of(qualified_name);
  if (!owner) return std::nullopt;
  std::string_view bare = strip_type_args(*owner);
  if (bare.empty()) return std::nullopt;
  return bare;
}

namespace {

// The first of two bytes in a text, or npos: a plain loop, where
// find_first_of searches its set once per byte.
size_t find_either(std::string_view text, char a, char b) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == a || text[i] == b) return i;
  return std::string_view::npos;
}

// The parameter text of a signature hint: after the first '(' up to the
// first ')' at depth 0.
std::string_view parameter_text(std::string_view hint) {
  size_t open = hint.find('(');
  std::string_view rest = hint.substr(open + 1);
  int depth = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')') {
      if (depth == 0) return rest.substr(0, i);
      --depth;
    } else if (c == ']' || c == '}') --depth;
  }
  return rest;
}

}  // namespace

bool keyword_parameter_names(std::string_view hint, std::vector<std::string_view>& names) {
  if (hint.empty() || hint.find('(') == std::string_view::npos) return false;
  const size_t before = names.size();
  std::string_view params = parameter_text(hint);
  int depth = 0;
  size_t start = 0;
  auto take = [&](std::string_view piece) -> bool {
    piece = trim_unicode(piece);
    if (piece.starts_with("**")) return true;
    while (!piece.empty() && piece.front() == '*') piece.remove_prefix(1);
    piece = trim_unicode(piece.substr(0, find_either(piece, ':', '=')));
    if (!piece.empty()) names.push_back(piece);
    return false;
  };
  for (size_t i = 0; i <= params.size(); ++i) {
    char c = i < params.size() ? params[i] : ',';
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == ',' && (depth <= 0 || i == params.size())) {
      if (take(params.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return names.size() > before;
}

std::string_view class_key(std::string_view text) {
  size_t cut = find_either(text, '[', '<');
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  return after_last_of(trim_unicode(text), ".:\\");
}

void class_key_of(std::vector<std::string>& keys, std::string_view text) {
  text = class_key(text);
  if (text.empty()) return;
  for (const std::string& k : keys)
    if (k == text) return;
  keys.emplace_back(text);
}

std::optional<CallableId> CrossFileIndex::callable_by_qualified_name(std::string_view lang,
                                                                     std::string_view qn) const {
  const LanguageTables* t = language(lang);
  if (!t) return std::nullopt;
  const CallableId* id = t->callable_by_qualified_name.find(qn);
  if (!id) return std::nullopt;
  return *id;
}

const std::vector<CallableId>* CrossFileIndex::callables_by_name(std::string_view lang,
                                                                 std::string_view name) const {
  const LanguageTables* t = language(lang);
  if (!t) return nullptr;
  return t->callables_by_name.find(name);
}

const std::vector<CallableId>* CrossFileIndex::methods_by_owner(std::string_view lang, std::string_view owner,
                                                                std::string_view name) const {
  const LanguageTables* t = language(lang);
  if (!t) return nullptr;
  return find_owner_methods(t->methods_by_owner, owner, name);
}

const std::vector<CallableId>* CrossFileIndex::methods_by_owner_type(std::string_view lang,
                                                                     std::string_view owner,
                                                                     std::string_view name) const {
  const LanguageTables* t = language(lang);
  if (!t) return nullptr;
  return find_owner_methods(t->methods_by_owner_type, owner, name);
}

const std::string* CrossFileIndex::rust_reexport(std::string_view lang, std::string_view path) const {
  const LanguageTables* t = language(lang);
  if (!t) return nullptr;
  auto it = t->rust_reexports.find(path);
  return it == t->rust_reexports.end() ? nullptr : &it->second;
}

const std::vector<std::string>* CrossFileIndex::bases_by_class(std::string_view lang, std::string_view cls) const {
  const LanguageTables* t = language(lang);
  if (!t) return nullptr;
  return t->bases_by_class.find(cls);
}

bool CrossFileIndex::method_owner(std::string_view lang, std::string_view owner) const {
  const LanguageTables* t = language(lang);
  return t && t->method_owners.contains(owner);
}

const FileFacts* CrossFileIndex::file_by_path(std::string_view path) const {
  auto it = files_by_path_.find(path_key(path));
  return it == files_by_path_.end() ? nullptr : it->second;
}

const std::vector<const FileFacts*>* CrossFileIndex::files_by_name(std::string_view name) const {
  auto it = files_by_name_.find(name);
  return it == files_by_name_.end() ? nullptr : &it->second;
}

std::string_view CrossFileIndex::path_in_tree(const FileFacts& file) const {
  auto it = paths_in_tree_.find(file.file_key);
  return it == paths_in_tree_.end() ? std::string_view(file.path) : std::string_view(it->second);
}

const FileFacts* CrossFileIndex::file_by_key(uint64_t key) const {
  auto it = files_by_key_.find(key);
  return it == files_by_key_.end() ? nullptr : it->second;
}

std::optional<CallableId> CrossFileIndex::callable_by_span(uint64_t file, uint32_t start, uint32_t end) const {
  const SpanCallable* at = callable_at_span(file, start, end);
  if (!at) return std::nullopt;
  return at->id;
}

namespace {

const FileSiteEdges kNoSiteEdges;

}  // namespace

bool has_edge_to(std::span<const SiteEdge> site, uint64_t src, uint64_t dst) {
  for (const SiteEdge& e : site)
    if (e.src == src && e.dst == dst) return true;
  return false;
}

bool has_edge_named(std::span<const SiteEdge> site, uint64_t src, std::string_view name) {
  for (const SiteEdge& e : site)
    if (e.src == src && e.dst_known && e.dst_name == name) return true;
  return false;
}

bool FileSiteEdges::existing_edge(uint64_t src, uint64_t dst, uint32_t site_byte) const {
  return has_edge_to(at(site_byte), src, dst);
}

bool FileSiteEdges::resolved_site_name(uint64_t src, uint32_t site_byte, std::string_view name) const {
  return has_edge_named(at(site_byte), src, name);
}

std::span<const SiteEdge> FileSiteEdges::at(uint32_t site_byte) const {
  auto first = std::lower_bound(by_site.begin(), by_site.end(), site_byte,
                                [](const SiteEdge& e, uint32_t byte) { return e.site_byte < byte; });
  auto last = first;
  while (last != by_site.end() && last->site_byte == site_byte) ++last;
  return {first, last};
}

std::span<const SiteEdge> FileSiteEdges::at(uint32_t site_byte, size_t& from) const {
  // A few steps on from the last answer; a search of the rest past those,
  // and of the part before it for a site that comes out of order.
  constexpr size_t kSteps = 8;
  const size_t n = by_site.size();
  size_t i = from <= n ? from : n;
  auto before = [](const SiteEdge& e, uint32_t byte) { return e.site_byte < byte; };
  if (i > 0 && by_site[i - 1].site_byte >= site_byte) {
    i = static_cast<size_t>(std::lower_bound(by_site.begin(), by_site.begin() + static_cast<std::ptrdiff_t>(i),
                                             site_byte, before) - by_site.begin());
  } else {
    const size_t stop = std::min(n, i + kSteps);
    while (i < stop && by_site[i].site_byte < site_byte) ++i;
    if (i == stop && i < n && by_site[i].site_byte < site_byte)
      i = static_cast<size_t>(std::lower_bound(by_site.begin() + static_cast<std::ptrdiff_t>(i), by_site.end(),
                                               site_byte, before) - by_site.begin());
  }
  from = i;
  size_t end = i;
  while (end < n && by_site[end].site_byte == site_byte) ++end;
  return std::span<const SiteEdge>(by_site.data() + i, end - i);
}

const FileSiteEdges& CrossFileIndex::site_edges(uint64_t file) const {
  auto it = site_edges_by_file_.find(file);
  return it == site_edges_by_file_.end() ? kNoSiteEdges : it->second;
}

bool CrossFileIndex::existing_edge(uint64_t src, uint64_t dst, uint32_t site_byte) const {
  const CallableNode* n = node(CallableId{src});
  return (n ? site_edges(n->file.value) : edges_from_outside_).existing_edge(src, dst, site_byte);
}

bool CrossFileIndex::resolved_site_name(uint64_t src, uint32_t site_byte, std::string_view name) const {
  const CallableNode* n = node(CallableId{src});
  return (n ? site_edges(n->file.value) : edges_from_outside_).resolved_site_name(src, site_byte, name);
}

std::optional<std::span<const std::string_view>> CrossFileIndex::keyword_names(CallableId id) const {
  const uint32_t* at = keyword_entry_of_.find(id.value);
  if (!at) return std::nullopt;
  KeywordNameEntry& e = keyword_entries_[*at];
  uint8_t state = e.state.load(std::memory_order_acquire);
  if (state == 0 && e.state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
    e.any = !keyword_parameter_names(keyword_signatures_[*at], e.names);
    if (e.any) std::vector<std::string_view>().swap(e.names);
    else std::sort(e.names.begin(), e.names.end());
    e.state.store(2, std::memory_order_release);
    state = 2;
  }
  if (state == 2) {
    if (e.any) return std::nullopt;
    return std::span<const std::string_view>(e.names);
  }
  thread_local std::vector<std::string_view> own;
  own.clear();
  if (!keyword_parameter_names(keyword_signatures_[*at], own)) return std::nullopt;
  std::sort(own.begin(), own.end());
  return std::span<const std::string_view>(own);
}

bool CrossFileIndex::may_take(const LanguageSpec& spec, std::optional<uint32_t> arguments, CallableId id,
                              const CallableNode& node, bool trailing_block) const {
  if (!spec.parameters.counts_arguments || !arguments) return true;
  // A hint without '(' writes no parameter list, and has no entry.
  const uint32_t* at = keyword_entry_of_.find(id.value);
  if (!at) return true;
  CountEntry& e = count_entries_[*at];
  uint8_t state = e.state.load(std::memory_order_acquire);
  if (state == 0 && e.state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
    e.syntax = &spec.parameters;
    e.count = parameter_count(spec.parameters, node.simple_name, node.signature_hint);
    e.state.store(2, std::memory_order_release);
    state = 2;
  }
  const std::optional<ParameterCount> count = state == 2 && e.syntax == &spec.parameters
                                                  ? e.count
                                                  : parameter_count(spec.parameters, node.simple_name, node.signature_hint);
  return !count || count->takes(*arguments, trailing_block);
}

const CallableNode* CrossFileIndex::node(CallableId id) const {
  auto it = graph.callables.find(id);
  return it == graph.callables.end() ? nullptr : &it->second;
}

namespace {

template <class T>
void empty_out(T& table) {
  T().swap(table);
}

}  // namespace

namespace {

// The units of the files of languages that include headers, over the
// includes the include walk follows, each resolved once.
TranslationUnits make_units(const std::vector<FileFacts>& all, const CrossFileIndex& index) {
  std::vector<const FileFacts*> files;
  std::vector<uint64_t> keys;
  std::unordered_map<uint64_t, uint32_t> position;
  for (const FileFacts& f : all) {
    if (spec_or_default(f.language).include_style != IncludeStyle::Headers) continue;
    if (!position.try_emplace(f.file_key, static_cast<uint32_t>(files.size())).second) continue;
    files.push_back(&f);
    keys.push_back(f.file_key);
  }
  auto includes = [&](size_t i, std::vector<uint32_t>& out) {
    const FileFacts& f = *files[i];
    for (const ImportRecord& imp : f.imports) {
      const std::string_view t = trim_unicode(imp.target);
      if (t.empty()) continue;
      if (imp.kind != ImportKind::Include && (imp.kind != ImportKind::SystemInclude || is_system_header(t))) continue;
      if (const FileFacts* reached = module_target(t, f, index))
        if (auto p = position.find(reached->file_key); p != position.end()) out.push_back(p->second);
    }
  };
  return TranslationUnits(keys, includes, kUnitDepth);
}

}  // namespace

const TranslationUnits* CrossFileIndex::units() const {
  if (!units_) return nullptr;
  std::call_once(units_->once, [&] { units_->units = make_units(units_->files, *this); });
  return &units_->units;
}

bool CrossFileIndex::shares_unit(uint64_t a, uint64_t b) const {
  if (a == b) return true;
  const TranslationUnits* u = units();
  return u && u->shared(a, b);
}

bool CrossFileIndex::unit_joined(uint64_t file) const {
  const TranslationUnits* u = units();
  return u && u->joined(file);
}

void CrossFileIndex::release(const ForEachIndex& for_each) {
  std::vector<std::function<void()>> parts = release_parts();
  for_each(parts.size(), [&](size_t i) { parts[i](); });
  empty_out(languages_);
}

std::vector<std::function<void()>> CrossFileIndex::release_parts() {
  std::vector<std::function<void()>> parts;
  for (auto& entry : languages_) {
    LanguageTables& t = entry.second;
    parts.push_back([&t] {
      empty_out(t.callable_by_qualified_name);
      empty_out(t.package_names);
    });
    parts.push_back([&t] { empty_out(t.callables_by_name); });
    parts.push_back([&t] { empty_out(t.abstract_count_by_name); });
    parts.push_back([&t] { empty_out(t.methods_by_owner); });
    parts.push_back([&t] {
      empty_out(t.methods_by_owner_type);
      empty_out(t.rust_generic_impls);
    });
    parts.push_back([&t] {
      empty_out(t.rust_reexports);
      empty_out(t.below_types);
      empty_out(t.bases_by_class);
      empty_out(t.base_outers_by_class);
      empty_out(t.unnamed_bases_by_method);
      empty_out(t.class_places);
      empty_out(t.method_owners);
      empty_out(t.files);
    });
    parts.push_back([&t] {
      empty_out(t.facts_by_name);
      empty_out(t.linked_definitions);
      empty_out(t.kept_definitions);
      empty_out(t.kept_to_own_file);
      empty_out(t.linkage_keys);
    });
  }
  parts.push_back([this] {
    empty_out(files_by_path_);
    empty_out(files_by_name_);
    empty_out(files_by_key_);
    empty_out(paths_in_tree_);
  });
  parts.push_back([this] { units_.reset(); });
  parts.push_back([this] { empty_out(callable_by_span_); });
  parts.push_back([this] { empty_out(site_edges_by_file_); });
  parts.push_back([this] {
    empty_out(edges_from_outside_.by_site);
    empty_out(abstract_methods_);
    empty_out(rust_crate_roots_);
    empty_out(rust_method_owners_);
    empty_out(rust_crate_owners_);
  });
  parts.push_back([this] {
    empty_out(packages_);
    empty_out(package_of_file_);
  });
  parts.push_back([this] {
    empty_out(keyword_entry_of_);
    empty_out(keyword_signatures_);
    keyword_entries_.reset();
    count_entries_.reset();
  });
  return parts;
}

void for_each_in_order(size_t n, const std::function<void(size_t)>& fn) {
  for (size_t i = 0; i < n; ++i) fn(i);
}

namespace {

struct NameTables {
  TextTableOf<CallableId> by_qualified_name;
  bool scoped = false;  // some key of by_qualified_name holds "::"
  std::deque<std::string> package_names;  // keys of by_qualified_name of no callable
  TextTableOf<std::vector<CallableId>> by_name;
};

// Calls fn(tables, id, callable) for every callable of the graph, with the
// tables of the callable's language (which must exist). Callables come in
// file order, so the language seldom changes: its tables are found once a run.
template <class Tables, class Fn>
void for_each_callable_with(const Graph& graph, TextKeyMap<Tables>& tables, Fn fn,
                            const std::unordered_set<uint64_t>* skip = nullptr) {
  std::string_view language;
  Tables* t = nullptr;
  for (const auto& [id, c] : graph.callables) {
    if (skip && !skip->empty() && skip->contains(id.value)) continue;
    if (!t || c.language != language) {
      language = c.language;
      t = &tables.find(c.language)->second;
    }
    fn(*t, id, c);
  }
}

// An owner worked out from a qualified name depends only on the part
// before its last segment, and a class's methods come one after another in
// both the graph and the facts: so the last answer is kept and given again
// while that part stays the same.
class LastOwner {
 public:
  explicit LastOwner(std::optional<std::string_view> (*of)(std::string_view)) : of_(of) {}

  std::optional<std::string_view> operator()(std::string_view qualified_name) {
    auto split = split_last_segment(qualified_name);
    if (!split) return std::nullopt;  // no owner without a separator
    if (!known_ || split->first != qualifier_) {
      qualifier_ = split->first;
      owner_ = of_(qualified_name);
      known_ = true;
    }
    return owner_;
  }

 private:
  std::optional<std::string_view> (*of_)(std::string_view);
  bool known_ = false;
  std::string_view qualifier_;
  std::optional<std::string_view> owner_;
};

// The same class's base list is met once per method: applying it again to
// the same owner adds nothing, so a repeat of the last one is passed over.
class LastBases {
 public:
  bool repeat(std::string_view qualifier, const std::vector<std::string>& bases) {
    if (bases_ && qualifier == qualifier_ && *bases_ == bases) return true;
    qualifier_ = qualifier;
    bases_ = &bases;
    return false;
  }

 private:
  std::string_view qualifier_;
  const std::vector<std::string>* bases_ = nullptr;
};

// Calls fn(owner, bases) for the base list of each class a file's callable
// facts name, once for each run of methods that repeat it.
template <class F>
void for_each_owner_bases(const FileFacts& f, F&& fn) {
  LastBases seen;
  for (const CallableFact& c : f.callables) {
    if (c.owner_bases.empty()) continue;
    auto split = split_last_segment(c.qualified_name);
    if (!split || seen.repeat(split->first, c.owner_bases)) continue;
    if (auto owner = bare_owner(c.qualified_name)) fn(*owner, c.owner_bases);
  }
}

}  // namespace

struct CrossFileIndexBuild::State {
  State(const Graph& g, const std::vector<FileFacts>& f, const InputRoots* r) : graph(g), files(f), roots(r), index(g) {}
  const Graph& graph;
  const std::vector<FileFacts>& files;
  const InputRoots* roots;
  CrossFileIndex index;
  // Per-language tables that parts other than the one filling languages_
  // build on their own; they are moved into place once every part is done.
  TextKeyMap<NameTables> names;
  TextKeyMap<TextTableOf<uint32_t>> abstract_counts;
  TextKeyMap<TextTableOf<std::vector<std::string>>> bases;
  TextKeyMap<TextTableOf<std::vector<std::string>>> base_outers;
  TextKeyMap<std::map<std::pair<uint64_t, uint32_t>, std::vector<std::string>>> unnamed_bases;
  TextKeyMap<TextTableOf<std::vector<ClassPlace>>> places;
  TextKeyMap<TextKeyMap<std::string>> reexports;
  TextKeyMap<std::vector<LanguageFileEntry>> entries;
  TextKeyMap<TextTableOf<std::vector<FactPosition>>> facts_by_name;
  TextKeyMap<TextKeyMap<std::vector<const FileFacts*>>> modules;
  // The stub declarations that code beside them defines (stubs.h): no
  // name of the tables below leads to them.
  std::unordered_set<uint64_t> stub_shadowed;
  // The first part reads the graph's edges; the others read the callables
  // and the facts only.
  std::vector<std::function<void()>> parts;

  // The parts, in order, and the step before them: what each fills.
  void reserve_tables();  // every language's tables, sized for its callables before the parts start
  void site_edges();  // the graph's edges by the file and site of their source
  void qualified_names();  // callables by qualified name, and the package names of initialisers' callables
  void simple_names();  // callables by simple name
  void keyword_signatures();  // the signatures that keyword filters may read
  void methods_by_owner();  // methods by owner and name, the owners, and the crate roots
  void linked_definitions();  // the definitions other files may link to, by qualified name
  void methods_by_owner_type();  // methods by owner type and name
  void abstract_methods();  // the abstract methods, and how many of each name
  void class_places();  // each class of each file, with its bases as the file names them
  void class_bases();  // each class name's base keys
  void rust_reexports();  // what the crates' pub-use imports re-export
  void callable_spans();  // callables by source span
  void file_tables();  // files by key, path and name, and their paths below the input roots
  void directory_packages();  // the functions of each directory's packages
  void language_file_entries();  // each language's files, and their callable facts by name
};

void CrossFileIndexBuild::State::reserve_tables() {
  // Every language's tables exist before the parts start, so that parts
  // filling different members of one language's tables never insert into
  // the same map at once.
  // Each gets room for its language's callables up front: the tables are
  // large, and growing them rehashes every key again.
  std::string_view language;
  size_t* count = nullptr;
  TextKeyMap<size_t> callables_of;
  for (const auto& [id, c] : graph.callables) {
    if (!count || c.language != language) {
      language = c.language;
      count = &callables_of[c.language];
    }
    ++*count;
  }
  for (const auto& [language, n] : callables_of) {
    LanguageTables& t = index.languages_[language];
    t.methods_by_owner.reserve(n);
    t.methods_by_owner_type.reserve(n);
    NameTables& nt = names[language];
    nt.by_qualified_name.reserve(n);
    nt.by_name.reserve(n);
  }
}

void CrossFileIndexBuild::State::site_edges() {
  for (const CallEdge& e : graph.edges) {
    auto src = graph.callables.find(e.src);
    FileSiteEdges& home = src == graph.callables.end() ? index.edges_from_outside_
                                                       : index.site_edges_by_file_[src->second.file.value];
    SiteEdge& entry = home.by_site.emplace_back();
    entry.site_byte = e.site_byte;
    entry.src = e.src.value;
    entry.dst = e.dst.value;
    if (auto dst = graph.callables.find(e.dst); dst != graph.callables.end()) {
      entry.dst_known = true;
      entry.dst_name = dst->second.simple_name;
    }
  }
  auto by_site = [](const SiteEdge& a, const SiteEdge& b) { return a.site_byte < b.site_byte; };
  for (auto& [file, edges] : index.site_edges_by_file_) std::sort(edges.by_site.begin(), edges.by_site.end(), by_site);
  std::sort(index.edges_from_outside_.by_site.begin(), index.edges_from_outside_.by_site.end(), by_site);
}

void CrossFileIndexBuild::State::qualified_names() {
  // The package initialisers among the files, with their language's stem.
  std::unordered_map<uint64_t, std::string_view> initialisers;
  SpecCache spec_of;
  for (const FileFacts& f : files) {
    const std::string_view stem = spec_of(f.language).package_initializer;
    if (!stem.empty() && file_stem(f.path) == stem) initialisers.emplace(f.file_key, stem);
  }
  struct InInitialiser {
    NameTables* tables;
    CallableId id;
    const CallableNode* node;
  };
  std::vector<InInitialiser> in_initialisers;
  for_each_callable_with(
      graph, names,
      [&](NameTables& t, CallableId id, const CallableNode& c) {
        t.by_qualified_name.insert_or_assign(c.qualified_name, id);
        if (!t.scoped && c.qualified_name.find("::") != std::string::npos) t.scoped = true;
        if (!initialisers.empty() && initialisers.contains(c.file.value)) in_initialisers.push_back({&t, id, &c});
      },
      &stub_shadowed);
  // Entered after every name a callable holds, which keeps its own.
  for (const auto& [t, id, c] : in_initialisers) {
    std::optional<std::string> name = package_name_of(c->qualified_name, initialisers.at(c->file.value));
    if (!name || t->by_qualified_name.contains(*name)) continue;
    t->by_qualified_name.try_emplace(t->package_names.emplace_back(std::move(*name)), id);
  }
}

void CrossFileIndexBuild::State::simple_names() {
  for_each_callable_with(
      graph, names, [](NameTables& t, CallableId id, const CallableNode& c) { t.by_name[c.simple_name].push_back(id); },
      &stub_shadowed);
}

void CrossFileIndexBuild::State::keyword_signatures() {
  CrossFileIndex& ix = index;
  ix.keyword_entry_of_.reserve(graph.callables.size());
  for (const auto& [id, c] : graph.callables) {
    if (c.signature_hint.find('(') == std::string::npos) continue;
    ix.keyword_entry_of_[id.value] = static_cast<uint32_t>(ix.keyword_signatures_.size());
    ix.keyword_signatures_.push_back(c.signature_hint);
  }
  ix.keyword_entries_ = std::make_unique<CrossFileIndex::KeywordNameEntry[]>(ix.keyword_signatures_.size());
  ix.count_entries_ = std::make_unique<CrossFileIndex::CountEntry[]>(ix.keyword_signatures_.size());
}

bool CrossFileIndex::rust_crate_owns(std::string_view crate, std::string_view owner) const {
  return rust_crate_owners_.contains(owner_key(crate, owner));
}

namespace {

// Whether the type a trait implementation is written for, `type` bare, is
// a type of the implementing crate: written without a path out of the
// crate, and, for a name the standard library has, given inherent methods
// by the crate.
bool own_generic_type(const CrossFileIndex& index, std::string_view qualified_name, std::string_view type) {
  const std::string_view crate = qualified_name.substr(0, qualified_name.find("::"));
  std::string_view written = owner_type_of(qualified_name).value_or(std::string_view());
  while (!written.empty() && (written.front() == '&' || written.front() == ' ')) written.remove_prefix(1);
  written = written.substr(0, written.find('<'));
  if (const size_t cut = written.find("::"); cut != std::string_view::npos) {
    const std::string_view root = written.substr(0, cut);
    if (root != crate && root != "crate" && root != "self" && root != "super") return false;
  }
  return !is_standard_type_name(type) || index.rust_crate_owns(crate, type);
}

}  // namespace

void CrossFileIndexBuild::State::methods_by_owner() {
  // Owners of crate-path methods that are not trait implementations:
  // only crate paths leave standard-type trait implementations out of
  // the owners.
  SpecCache spec_of;
  TextKeySet rust_inherent_owners;
  for (const auto& [id, c] : graph.callables) {
    if (!spec_of(c.language).crate_module_paths) continue;
    auto split = split_last_segment(c.qualified_name);
    if (!split || split->first.find(" as ") != std::string_view::npos) continue;
    if (auto owner = bare_owner(c.qualified_name)) {
      rust_inherent_owners.emplace(*owner);
      const std::string_view qn = c.qualified_name;
      index.rust_crate_owners_.emplace(owner_key(qn.substr(0, qn.find("::")), *owner));
    }
  }
  LastOwner owner_of_callable(bare_owner);
  // The owner entered last, as LastOwner gave it (the same text while
  // a class's methods follow each other): it is not entered again.
  const LanguageTables* entered_in = nullptr;
  std::string_view entered;
  for_each_callable_with(graph, index.languages_,
                         [&](LanguageTables& t, CallableId id, const CallableNode& c) {
    const bool rust = spec_of(c.language).crate_module_paths;
    if (auto owner = owner_of_callable(c.qualified_name)) {
      bool enter = !rust || !is_standard_trait_impl(c.qualified_name) || rust_inherent_owners.contains(*owner);
      if (enter) {
        t.methods_by_owner[OwnerName{*owner, c.simple_name}].push_back(id);
        // A trait implementation for a generic type is owned by the type as
        // its header writes it (`IndexMap<K, V, S>`), which no value's type
        // spells: it is the bare type's method too, where the type is the
        // crate's own (not std's HashMap that a crate extends).
        if (rust && owner->find('<') != std::string_view::npos)
          if (const std::optional<std::string_view> type = rust_self_type(c.qualified_name);
              type && *type != *owner && own_generic_type(index, c.qualified_name, *type))
            t.rust_generic_impls[OwnerName{*type, c.simple_name}].push_back(id);
        if (entered_in != &t || entered.data() != owner->data() || entered.size() != owner->size()) {
          t.method_owners[*owner] = true;
          if (rust) index.rust_method_owners_.emplace(*owner);
          entered_in = &t;
          entered = *owner;
        }
      }
    }
    if (rust) {
      std::string_view qn = c.qualified_name;
      index.rust_crate_roots_.emplace(qn.substr(0, qn.find("::")));
    }
  }, &stub_shadowed);
}

void CrossFileIndexBuild::State::linked_definitions() {
  SpecCache spec_of;
  std::optional<std::pair<FileId, std::string_view>> path_of;
  for_each_callable_with(graph, index.languages_,
                         [&](LanguageTables& t, CallableId id, const CallableNode& c) {
    const LanguageSpec& spec = spec_of(c.language);
    if (!spec.pairs_declarations || !is_definition_to_link(c)) return;
    // A file's callables come one after another.
    if (!path_of || path_of->first != c.file) {
      const auto file = graph.files.find(c.file);
      path_of.emplace(c.file, file != graph.files.end() ? std::string_view(file->second.path) : std::string_view());
    }
    const std::string_view path = path_of->second;
    const DefinitionReach reach = definition_reach(c, spec, path);
    std::string_view name = c.qualified_name;
    if (name.find('<') != std::string_view::npos)
      if (std::string key = linkage_key(name); key != name) name = t.linkage_keys.emplace_back(std::move(key));
    if (reach == DefinitionReach::Everywhere) {
      t.linked_definitions[name].push_back(id);
    } else {
      t.kept_definitions[name].push_back(KeptDefinition{id, reach});
      if (reach == DefinitionReach::OwnFile) t.kept_to_own_file.insert(id.value);
    }
  });
}

void CrossFileIndexBuild::State::methods_by_owner_type() {
  LastOwner owner_type_of_callable(owner_type_of);
  for_each_callable_with(graph, index.languages_,
                         [&](LanguageTables& t, CallableId id, const CallableNode& c) {
    if (auto owner_type = owner_type_of_callable(c.qualified_name))
      t.methods_by_owner_type[OwnerName{*owner_type, c.simple_name}].push_back(id);
  }, &stub_shadowed);
}

void CrossFileIndexBuild::State::abstract_methods() {
  // Classes that derive from ABC, ABCMeta or Protocol make all their methods abstract.
  TextKeyMap<TextTableOf<bool>> abstract_classes;  // keys borrowed from the facts
  for (const FileFacts& f : files) {
    for_each_owner_bases(f, [&](std::string_view owner, const std::vector<std::string>& owner_bases) {
      for (std::string_view base : owner_bases) {
        size_t cut = find_either(base, '[', '<');
        if (cut != std::string_view::npos) base = base.substr(0, cut);
        std::string_view last = after_last_of(trim_unicode(base), ".:");
        if (last == "ABC" || last == "ABCMeta" || last == "Protocol") {
          abstract_classes[f.language][owner] = true;
          return;
        }
      }
    });
  }
  LastOwner owner_of_callable(bare_owner);
  // Callables come in file order: the language's classes are found
  // once per run of one language.
  std::string_view language;
  const TextTableOf<bool>* classes = nullptr;
  bool language_known = false;
  const TextTableOf<bool>* asked_in = nullptr;
  std::string_view asked;
  bool asked_abstract = false;
  for (const auto& [id, c] : graph.callables) {
    bool abstract = false;
    for (const std::string& a : c.attributes) {
      if (a.find("abstractmethod") != std::string::npos) abstract = true;
      // A pure virtual declaration (`virtual void f() = 0;`): an abstract
      // method, which an override stands for.
      if (a == "virtual" && is_pure_declaration(c.signature_hint)) abstract = true;
    }
    if (!abstract) {
      if (!language_known || c.language != language) {
        language = c.language;
        language_known = true;
        auto cls = abstract_classes.find(c.language);
        classes = cls == abstract_classes.end() ? nullptr : &cls->second;
      }
      if (classes) {
        // The answer for the last owner holds while LastOwner gives
        // the same text back.
        auto owner = owner_of_callable(c.qualified_name);
        if (owner && (asked_in != classes || asked.data() != owner->data() || asked.size() != owner->size())) {
          asked_in = classes;
          asked = *owner;
          asked_abstract = classes->contains(*owner);
        }
        abstract = owner && asked_abstract;
      }
    }
    if (abstract) {
      index.abstract_methods_.insert(id.value);
      ++abstract_counts[c.language][c.simple_name];
    }
  }
}

void CrossFileIndexBuild::State::class_places() {
  // Each class a file defines, with its bases resolved through the
  // file's imports. A file's entry is its place among the files of
  // its language, as the entries part lists them.
  TextKeyMap<uint32_t> entries_so_far;
  for (const FileFacts& f : files) {
    const uint32_t entry = entries_so_far[f.language]++;
    const LanguageSpec& spec = spec_or_default(f.language);
    if (spec.crate_module_paths || spec.types.declarator_types) continue;
    // The file's scope is read only where it writes a base.
    std::optional<FileClassScope> scope;
    auto scope_of = [&]() -> const FileClassScope& {
      if (!scope) scope.emplace(f, lowered_key_in_tree(f.path, roots));
      return *scope;
    };
    auto& table = places[f.language];
    const bool nested = spec.types.nested_class_scope;
    auto place_of = [&](std::string_view cls, std::string_view enclosing = {}) -> ClassPlace& {
      // Files come in turn: the places of this file are the list's last.
      std::vector<ClassPlace>& list = table[cls];
      bool shared = false;
      for (size_t i = list.size(); i-- > 0 && list[i].file == f.file_key;) {
        if (list[i].enclosing == enclosing) return list[i];
        list[i].shared_name = shared = true;
      }
      ClassPlace& place = list.emplace_back();
      place.file = f.file_key;
      place.entry = entry;
      place.enclosing = std::string(enclosing);
      place.shared_name = shared;
      return place;
    };
    auto add_bases = [&](std::string_view cls, const std::vector<std::string>& bases, std::string_view enclosing = {}) {
      ClassPlace& place = place_of(cls, enclosing);
      for (const std::string& base : bases) {
        BaseTarget target = scope_of().resolve(base, cls);
        if (target.name.empty()) continue;
        if (std::find(place.bases.begin(), place.bases.end(), target) == place.bases.end())
          place.bases.push_back(std::move(target));
      }
    };
    for (const ClassBases& cb : f.class_bases)
      if (std::string_view cls = class_key(cb.class_name); !cls.empty()) add_bases(cls, cb.bases);
    LastBases seen;
    std::string_view last_owner, last_path;
    for (const CallableFact& c : f.callables) {
      auto owner = bare_owner(c.qualified_name);
      if (!owner) continue;
      // What the owner sits in: the qualified name's text before the owner.
      std::string_view enclosing;
      if (nested)
        if (auto split = split_last_segment(c.qualified_name))
          if (auto outer = split_last_segment(split->first)) enclosing = outer->first;
      if (*owner != last_owner || enclosing != last_path) {
        place_of(*owner, enclosing);
        last_owner = *owner;
        last_path = enclosing;
      }
      if (c.owner_bases.empty()) continue;
      auto split = split_last_segment(c.qualified_name);
      if (!split || seen.repeat(split->first, c.owner_bases)) continue;
      add_bases(*owner, c.owner_bases, enclosing);
    }
    // A type given members by assignment is a class of the file, though
    // no method is written in a body of its own (`function Base() {}`).
    for (const InstalledMember& m : f.installed_members) {
      const std::vector<ClassPlace>* known = table.find(m.owner);
      if (known && !known->empty() && known->back().file == f.file_key) continue;
      place_of(m.owner).open_bases = true;
    }
  }
}

namespace {

// The type a base is written as a member of (`OutgoingContent` of
// `OutgoingContent.NoContent<T>`), when both are written as types, not as
// a package path.
std::string_view base_outer(std::string_view base) {
  const size_t cut = find_either(base, '[', '<');
  if (cut != std::string_view::npos) base = base.substr(0, cut);
  base = trim_unicode(base);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || !starts_with_uppercase(base.substr(dot + 1))) return {};
  const std::string_view outer = after_last_of(base.substr(0, dot), ".:");
  return starts_with_uppercase(outer) ? outer : std::string_view();
}

// Adds, for each callable of a file that lies in a class body without a
// name, the base keys of the innermost such body, under its file and start.
// Both lists go by start: one pass with the bodies still open.
void add_unnamed_bases(const FileFacts& f, std::map<std::pair<uint64_t, uint32_t>, std::vector<std::string>>& table) {
  std::vector<uint32_t> order(f.callables.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return f.callables[a].start_byte < f.callables[b].start_byte; });
  std::vector<const UnnamedClass*> open;
  size_t next = 0;
  for (uint32_t i : order) {
    const CallableFact& c = f.callables[i];
    while (next < f.unnamed_classes.size() && f.unnamed_classes[next].start_byte <= c.start_byte) {
      while (!open.empty() && open.back()->end_byte <= f.unnamed_classes[next].start_byte) open.pop_back();
      open.push_back(&f.unnamed_classes[next++]);
    }
    while (!open.empty() && open.back()->end_byte <= c.start_byte) open.pop_back();
    if (open.empty()) continue;
    std::vector<std::string>& keys = table[{f.file_key, c.start_byte}];
    for (const std::string& base : open.back()->bases) class_key_of(keys, base);
  }
}

}  // namespace

void CrossFileIndexBuild::State::class_bases() {
  for (const FileFacts& f : files) {
    auto& table = bases[f.language];
    auto& outers = base_outers[f.language];
    auto note_outers = [&](std::string_view cls, const std::vector<std::string>& written) {
      for (const std::string& base : written)
        if (const std::string_view outer = base_outer(base); !outer.empty()) {
          std::vector<std::string>& list = outers[cls];
          if (std::find(list.begin(), list.end(), outer) == list.end()) list.emplace_back(outer);
        }
    };
    for (const ClassBases& cb : f.class_bases) {
      const std::string_view cls = after_last_of(cb.class_name, ".");
      std::vector<std::string>& keys = table[cls];
      for (const std::string& base : cb.bases) class_key_of(keys, base);
      note_outers(cls, cb.bases);
    }
    for_each_owner_bases(f, [&](std::string_view owner, const std::vector<std::string>& owner_bases) {
      std::vector<std::string>& keys = table[owner];
      for (const std::string& base : owner_bases) class_key_of(keys, base);
      note_outers(owner, owner_bases);
    });
    if (!f.unnamed_classes.empty()) add_unnamed_bases(f, unnamed_bases[f.language]);
  }
}

void CrossFileIndexBuild::State::rust_reexports() {
  for (const FileFacts& f : files) {
    if (!spec_or_default(f.language).crate_module_paths) continue;
    std::string crate = rust_crate_name(f);
    std::string module = common_module_prefix(f.callables, crate);
    auto& table = reexports[f.language];
    for (const ImportRecord& imp : f.imports) {
      if (imp.kind != ImportKind::PubUse) continue;
      std::string target = absolutize_use_path(trim_unicode(imp.target), crate, module);
      std::string name = !imp.alias.empty() ? imp.alias : std::string(last_scoped_segment(target));
      table.insert_or_assign(crate + "::" + name, std::move(target));
    }
  }
}

void CrossFileIndexBuild::State::callable_spans() {
  index.callable_by_span_.reserve(graph.callables.size());
  for (const auto& [id, c] : graph.callables)
    index.callable_by_span_.try_emplace(CallableSpanKey{c.file.value, c.start_byte, c.end_byte},
                                            CrossFileIndex::SpanCallable{id, c.qualified_name});
}

void CrossFileIndexBuild::State::file_tables() {
  for (const FileFacts& f : files) index.files_by_key_.insert_or_assign(f.file_key, &f);
  for (const FileFacts& f : files) {
    index.files_by_path_.try_emplace(path_key(f.path), &f);
    if (auto name = final_name(f.path)) index.files_by_name_[std::string(*name)].push_back(&f);
  }
  for (const FileFacts& f : files) index.paths_in_tree_.insert_or_assign(f.file_key, key_in_tree(f.path, roots));
}

void CrossFileIndexBuild::State::directory_packages() {
  // The packages of the languages whose directory is one package: a
  // table per directory and package name, built once, so that a bare
  // call asks its own package and never looks at namesakes elsewhere.
  SpecCache spec_of;
  CrossFileIndex& ix = index;
  std::unordered_map<uint64_t, CrossFileIndex::PackageFunctions*> of_file;
  std::string key;
  for (const FileFacts& f : files) {
    const LanguageSpec& spec = spec_of(f.language);
    if (!spec.directory_is_one_package || !spec.file_package) continue;
    const std::optional<std::string_view> package = spec.file_package(f);
    if (!package) continue;
    key = directory_of(path_key(f.path));
    key += '\0';
    key += *package;
    CrossFileIndex::PackageFunctions* table = &ix.packages_[key];
    of_file.insert_or_assign(f.file_key, table);
  }
  if (of_file.empty()) return;
  for (const auto& [id, c] : graph.callables) {
    if (c.kind != CallableKind::Function) continue;
    if (auto table = of_file.find(c.file.value); table != of_file.end())
      (*table->second)[c.simple_name].push_back(id);
  }
  ix.package_of_file_.insert(of_file.begin(), of_file.end());
}

namespace {

// The files of each module of the languages that name modules by dotted
// paths of package initialisers: by the file's module path, and, for an
// initialiser, by its package's. A module's code files come before its
// stubs, which only stand in for what the code lacks.
void add_module_files(const std::vector<FileFacts>& files,
                      TextKeyMap<TextKeyMap<std::vector<const FileFacts*>>>& modules) {
  SpecCache spec_of;
  for (const FileFacts& f : files) {
    const LanguageSpec& spec = spec_of(f.language);
    if (spec.package_initializer.empty() || f.module_path.empty()) continue;
    auto& of_language = modules[f.language];
    auto enter = [&](std::string_view module) {
      std::vector<const FileFacts*>& list = of_language[std::string(module)];
      if (is_stub_path(f.path, spec)) {
        list.push_back(&f);
        return;
      }
      auto first_stub = std::find_if(list.begin(), list.end(),
                                     [&](const FileFacts* g) { return is_stub_path(g->path, spec); });
      list.insert(first_stub, &f);
    };
    const std::string_view module = f.module_path;
    enter(module);
    if (auto split = split_last_segment(module); split && split->second == spec.package_initializer)
      enter(split->first);
  }
}

}  // namespace

void CrossFileIndexBuild::State::language_file_entries() {
  // A key names the last file that carries it, as files_by_key does.
  std::unordered_map<uint64_t, const FileFacts*> last_by_key;
  for (const FileFacts& f : files) last_by_key.insert_or_assign(f.file_key, &f);
  for (const FileFacts& f : files) {
    LanguageFileEntry& entry = entries[f.language].emplace_back(
        LanguageFileEntry{f.file_key, lowered_key_in_tree(f.path, roots), last_by_key.at(f.file_key)});
    entry.path_pairs = BytePairs::of(entry.path_text);
  }
  add_module_files(files, modules);
  for (auto& [lang, list] : entries) {
    auto& by_name = facts_by_name[lang];
    for (uint32_t e = 0; e < list.size(); ++e) {
      const FileFacts* facts = list[e].facts;
      for (uint32_t p = 0; p < facts->callables.size(); ++p)
        by_name[facts->callables[p].simple_name].push_back(FactPosition{e, p});
    }
  }
}

namespace {

using PlaceTable = TextTableOf<std::vector<ClassPlace>>;

// Whether `inner` sits directly in the class `outer` of name `outer_name`,
// in one file: its path is the outer class's path and name.
bool sits_in(const ClassPlace& inner, std::string_view outer_name, const ClassPlace& outer) {
  if (inner.file != outer.file) return false;
  auto split = split_last_segment(inner.enclosing);
  if (!split) return outer.enclosing.empty() && inner.enclosing == outer_name;
  return split->second == outer_name && split->first == outer.enclosing;
}

// The class `name` nested directly in the class `outer_name` at `outer`.
const ClassPlace* nested_in(const PlaceTable& places, std::string_view name, std::string_view outer_name,
                            const ClassPlace& outer) {
  if (const std::vector<ClassPlace>* list = places.find(name))
    for (const ClassPlace& p : *list)
      if (sits_in(p, outer_name, outer)) return &p;
  return nullptr;
}

// The class around a class of the file, when the file's classes hold it.
const ClassPlace* around(const PlaceTable& places, const ClassPlace& inner, std::string_view& name) {
  auto split = split_last_segment(inner.enclosing);
  const std::string_view outer_name = split ? split->second : std::string_view(inner.enclosing);
  const std::string_view outer_path = split ? split->first : std::string_view();
  if (outer_name.empty()) return nullptr;
  if (const std::vector<ClassPlace>* list = places.find(outer_name))
    for (const ClassPlace& p : *list)
      if (p.file == inner.file && p.enclosing == outer_path) {
        name = outer_name;
        return &p;
      }
  return nullptr;
}

// The class named `name` that a simple name written in a class sees first:
// one nested in a class around it, innermost first, or in a base of such a
// class, nearest first. Null: none, and the file's and package's rules
// decide.
const ClassPlace* scoped_class(const PlaceTable& places, const std::vector<LanguageFileEntry>& files,
                               const ClassPlace& cls, std::string_view name) {
  constexpr size_t kLevels = 8;
  // A hierarchy is small; a wide one is read no further.
  constexpr size_t kClasses = 64;
  std::string_view outer_name;
  const ClassPlace* outer = around(places, cls, outer_name);
  std::vector<std::pair<std::string_view, const ClassPlace*>> level, next;
  std::vector<const ClassPlace*> seen;
  std::vector<uint32_t> picked;
  for (size_t out = 0; outer && out < kLevels; ++out) {
    level.assign(1, {outer_name, outer});
    seen.assign(1, outer);
    for (size_t depth = 0; depth < kLevels && !level.empty(); ++depth) {
      next.clear();
      for (const auto& [n, place] : level)
        if (const ClassPlace* found = nested_in(places, name, n, *place)) return found;
      for (const auto& [n, place] : level)
        for (const BaseTarget& target : place->bases) {
          const std::vector<ClassPlace>* all = places.find(target.name);
          if (!all) continue;
          picked.clear();
          if (target.scope_file != 0) {
            for (uint32_t i = 0; i < all->size(); ++i)
              if ((*all)[i].file == target.scope_file && (*all)[i].enclosing == target.scope) picked.push_back(i);
          } else {
            select_places(
                target, *all, [&](const ClassPlace& p) -> std::string_view { return files[p.entry].path_text; },
                [](const ClassPlace& p) { return p.file; }, place->file, picked);
          }
          for (uint32_t i : picked)
            if (const ClassPlace* b = &(*all)[i];
                seen.size() < kClasses && std::find(seen.begin(), seen.end(), b) == seen.end()) {
              seen.push_back(b);
              next.emplace_back(target.name, b);
            }
        }
      level.swap(next);
    }
    outer = around(places, *outer, outer_name);
  }
  return nullptr;
}

// Pins each base that a nested class names by a simple name, where the
// file does not bind the name by an import, to the class its scope sees.
void scope_nested_bases(PlaceTable& places, const std::vector<LanguageFileEntry>& files) {
  for (auto& [name, list] : places.entries())
    for (ClassPlace& cls : list) {
      if (cls.enclosing.empty()) continue;
      for (BaseTarget& target : cls.bases) {
        const bool unbound = target.kind == BaseTarget::Kind::Here ||
                             (target.kind == BaseTarget::Kind::Modules && target.anchored && target.else_anywhere);
        if (!unbound) continue;
        if (const ClassPlace* found = scoped_class(places, files, cls, target.name)) {
          target.scope_file = found->file;
          target.scope = found->enclosing;
        }
      }
    }
}

}  // namespace

CrossFileIndexBuild::CrossFileIndexBuild(const Graph& graph, const std::vector<FileFacts>& files,
                                         const InputRoots* roots)
    : state_(std::make_unique<State>(graph, files, roots)) {
  State* st = state_.get();
  st->reserve_tables();
  st->stub_shadowed = stubs_beside_code(graph);
  // Each part writes its own members or its own local tables only.
  st->parts = {
      [st] { st->site_edges(); },
      [st] { st->qualified_names(); },
      [st] { st->simple_names(); },
      [st] { st->keyword_signatures(); },
      [st] { st->methods_by_owner(); },
      [st] { st->linked_definitions(); },
      [st] { st->methods_by_owner_type(); },
      [st] { st->abstract_methods(); },
      [st] { st->class_places(); },
      [st] { st->class_bases(); },
      [st] { st->rust_reexports(); },
      [st] { st->callable_spans(); },
      [st] { st->file_tables(); },
      [st] { st->directory_packages(); },
      [st] { st->language_file_entries(); },
  };
}

CrossFileIndexBuild::~CrossFileIndexBuild() = default;

size_t CrossFileIndexBuild::early_parts() const { return state_->parts.size() - 1; }

void CrossFileIndexBuild::run_early_part(size_t i) { state_->parts.at(i + 1)(); }

void CrossFileIndexBuild::run_edge_part() { state_->parts.front()(); }

CrossFileIndex CrossFileIndexBuild::finish(uint32_t fanout_cap) {
  State* st = state_.get();

  for (auto& [lang, tables] : st->names) {
    LanguageTables& t = st->index.languages_[lang];
    t.callable_by_qualified_name = std::move(tables.by_qualified_name);
    t.package_names = std::move(tables.package_names);
    t.no_scoped_names = !tables.scoped;
    t.callables_by_name = std::move(tables.by_name);
  }
  for (auto& [lang, table] : st->abstract_counts) st->index.languages_[lang].abstract_count_by_name = std::move(table);
  for (auto& [lang, table] : st->bases) st->index.languages_[lang].bases_by_class = std::move(table);
  for (auto& [lang, table] : st->base_outers) st->index.languages_[lang].base_outers_by_class = std::move(table);
  for (auto& [lang, table] : st->unnamed_bases) st->index.languages_[lang].unnamed_bases_by_method = std::move(table);
  for (auto& [lang, t] : st->index.languages_) {
    for (auto& [cls, keys] : t.bases_by_class.entries())
      for (const std::string& k : keys) t.below_types[k] = true;
    for (auto& [cls, outers] : t.base_outers_by_class.entries())
      for (const std::string& k : outers) t.below_types[k] = true;
    for (const auto& [at, keys] : t.unnamed_bases_by_method)
      for (const std::string& k : keys) t.below_types[k] = true;
  }
  for (auto& [lang, table] : st->places) st->index.languages_[lang].class_places = std::move(table);
  for (auto& [lang, table] : st->modules) st->index.languages_[lang].files_by_module = std::move(table);
  for (auto& [lang, table] : st->reexports) st->index.languages_[lang].rust_reexports = std::move(table);
  for (auto& [lang, list] : st->entries) st->index.languages_[lang].files = std::move(list);
  for (auto& [lang, table] : st->facts_by_name) st->index.languages_[lang].facts_by_name = std::move(table);
  for (auto& [lang, t] : st->index.languages_) {
    const LanguageSpec& spec = spec_or_default(lang);
    if (spec.types.nested_class_scope && !t.class_places.empty())
      scope_nested_bases(t.class_places, t.files);
    const bool reads_aliases = !spec.types.default_imports.empty();
    for (const LanguageFileEntry& e : t.files) {
      if (!e.facts) continue;
      if (!e.facts->module_path.empty()) t.module_paths[e.facts->module_path] = true;
      for (const std::string& type : e.facts->declared_types) t.declared_types[type] = true;
      if (!reads_aliases) continue;
      for (const TypeAlias& alias : e.facts->type_aliases) {
        const std::string* known = t.alias_targets.find(alias.alias);
        if (!known) t.alias_targets[alias.alias] = alias.target;
        else if (*known != alias.target) t.alias_targets[alias.alias].clear();
      }
    }
  }

  st->index.units_ = std::make_unique<CrossFileIndex::LazyUnits>(st->files);
  st->index.fanout_cap = fanout_cap;
  return std::move(st->index);
}

CrossFileIndex build_cross_file_index(const Graph& graph, const std::vector<FileFacts>& files,
                                      uint32_t fanout_cap, const ForEachIndex& for_each, const InputRoots* roots) {
  PhaseSpan span = phase_span("xfile::index-build");
  CrossFileIndexBuild build(graph, files, roots);
  for_each(build.early_parts() + 1, [&](size_t i) {
    if (i == 0) build.run_edge_part();
    else build.run_early_part(i - 1);
  });
  CrossFileIndex index = build.finish(fanout_cap);
  span.stop();
  return index;
}

}  // namespace vux
