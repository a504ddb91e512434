#include "resolve/frameworks/match_index.h"

#include <algorithm>

#include "core/ids.h"
#include "core/names.h"

namespace vux {

namespace {

// The bare owner type of a qualified name, or empty.
std::string_view bare_owner(std::string_view qualified_name) {
  auto owner = owner_of(qualified_name);
  return owner ? strip_type_args(*owner) : std::string_view{};
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The keys a registration site is filed under, in order: the part after
// the last '.', ':', '-' or '>'; the rest after every '.' or ':' that is
// longer than that and does not begin with ':'; the whole text when it is
// longer. All are views into `registrar`.
template <class Fn>
void for_each_registrar_key(std::string_view registrar, Fn&& fn) {
  std::string_view first = after_last_of(registrar, ".:->");
  fn(first);
  for (size_t i = 0; i < registrar.size(); ++i) {
    if (registrar[i] != '.' && registrar[i] != ':') continue;
    std::string_view rest = registrar.substr(i + 1);
    if (rest.size() > first.size() && (rest.empty() || rest.front() != ':')) fn(rest);
  }
  if (registrar.size() > first.size()) fn(registrar);
}

}  // namespace

std::optional<std::string_view> file_stem(std::string_view path) {
  // The final component, as a path library sees it: trailing separators and
  // "." components do not count.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return std::nullopt;
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

LanguageIndex build_language_index(const Graph& graph, const std::vector<FileFacts>& facts,
                                   std::string_view language,
                                   const std::unordered_set<std::string>* registrar_keys) {
  LanguageIndex ix;
  ix.language = std::string(language);

  // Callables come grouped by file: the last file's stem is kept.
  std::optional<FileId> stem_file;
  std::optional<std::string_view> stem;
  for (const auto& [id, node] : graph.callables) {
    if (node.language != language) continue;
    if (!node.synthetic) ix.callables.push_back(&node);
    if (!node.qualified_name.empty() && node.qualified_name.front() == '<') continue;
    ix.by_simple_name[node.simple_name].emplace_back(node.file, id);
    if (std::string_view owner = bare_owner(node.qualified_name); !owner.empty())
      ix.by_owner_and_name[TextPair{owner, node.simple_name}].push_back(id);
    if (!stem_file || *stem_file != node.file) {
      stem_file = node.file;
      stem.reset();
      if (auto file = graph.files.find(node.file); file != graph.files.end()) {
        stem = file_stem(file->second.path);
        if (stem && !is_valid_utf8(*stem)) stem.reset();
      }
    }
    if (stem) ix.by_module_and_name[TextPair{*stem, node.simple_name}].push_back(id);
  }

  for (const auto& [key, ids] : ix.by_owner_and_name) ix.owners_by_name[key.second].emplace_back(key.first, &ids);

  std::string lowered;
  for (const FileFacts& f : facts) {
    if (f.language != language) continue;
    for (const CallableFact& c : f.callables) {
      if (c.owner_bases.empty()) continue;
      ix.owner_bases_at[{f.file_key, c.start_byte}] = &c.owner_bases;
      if (std::string_view owner = bare_owner(c.qualified_name); !owner.empty())
        ix.bases_of_owner[owner] = &c.owner_bases;
    }
    for (const CallSite& s : f.calls) {
      if (!s.is_value_ref() && !s.is_string_ref()) continue;
      std::string_view registrar = s.registrar;
      if (registrar.empty()) continue;
      for_each_registrar_key(registrar, [&](std::string_view key) {
        lowered.assign(key);
        for (char& ch : lowered)
          if (is_ascii_upper(ch)) ch = static_cast<char>(ch - 'A' + 'a');
        if (registrar_keys && !registrar_keys->contains(lowered)) return;
        ix.registrar_sites[lowered].push_back(RegistrarSite{&f, &s});
      });
    }
  }
  return ix;
}

std::unordered_set<CallableId, IdHash> build_same_file_callees(const Graph& graph) {
  std::unordered_set<CallableId, IdHash> out;
  for (const CallEdge& e : graph.edges) {
    if (e.src == e.dst) continue;
    auto src = graph.callables.find(e.src);
    if (src == graph.callables.end()) continue;
    auto dst = graph.callables.find(e.dst);
    if (dst == graph.callables.end()) continue;
    if (src->second.file == dst->second.file) out.insert(e.dst);
  }
  return out;
}

MatchContext::MatchContext(const Graph& graph, const std::vector<FileFacts>& facts,
                           std::vector<LanguageIndex> indexes)
    : graph_(graph), facts_(facts), indexes_(std::move(indexes)) {
  facts_by_key_.reserve(facts.size());
  // The first record of a key wins, as a scan in facts order would find it.
  for (const FileFacts& f : facts) facts_by_key_.emplace(f.file_key, &f);
}

const LanguageIndex* MatchContext::index(std::string_view language) const {
  for (const auto& ix : indexes_)
    if (ix.language == language) return &ix;
  return nullptr;
}

const FileFacts* MatchContext::facts_of(uint64_t file_key) const {
  auto it = facts_by_key_.find(file_key);
  return it == facts_by_key_.end() ? nullptr : it->second;
}

const std::unordered_set<CallableId, IdHash>& MatchContext::same_file_callees() const {
  std::call_once(same_file_once_, [&] { same_file_callees_ = build_same_file_callees(graph_); });
  return same_file_callees_;
}

std::span<const CallableNode* const> MatchContext::callables_of(FileId file) const {
  std::call_once(by_file_once_, [&] {
    for (const auto& [id, node] : graph_.callables) callables_by_file_[node.file.value].push_back(&node);
  });
  auto it = callables_by_file_.find(file.value);
  if (it == callables_by_file_.end()) return {};
  return it->second;
}

std::optional<std::pair<size_t, FileId>> MatchContext::file_at(std::string_view path) const {
  std::call_once(by_path_once_, [&] {
    size_t position = 0;
    for (const auto& [id, file] : graph_.files) files_by_path_.try_emplace(component_path(file.path), position++, id);
  });
  auto it = files_by_path_.find(component_path(path));
  if (it == files_by_path_.end()) return std::nullopt;
  return it->second;
}

std::string component_path(std::string_view path) {
  std::string out;
  if (!path.empty() && path.front() == '/') out += '/';
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = std::min(path.find('/', i), path.size());
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(part);
    }
    i = j + 1;
  }
  return out;
}

std::string_view normalize_attribute(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.size() >= 2 && t.substr(0, 2) == "#[") t.remove_prefix(2);
  if (!t.empty() && t.front() == '[') t.remove_prefix(1);
  if (!t.empty() && t.front() == '@') t.remove_prefix(1);
  if (!t.empty() && t.back() == ']') t.remove_suffix(1);
  t = t.substr(0, std::min(t.find('('), t.size()));
  t = t.substr(0, std::min(t.find('='), t.size()));
  return trim_unicode(t);
}

std::optional<std::string> first_string_argument(std::string_view text) {
  size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  size_t q = text.find_first_of("\"'", open + 1);
  if (q == std::string_view::npos) return std::nullopt;
  const char quote = text[q];
  for (size_t i = q + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped byte is never the closing quote
      continue;
    }
    if (text[i] == quote) return std::string(text.substr(q + 1, i - q - 1));
  }
  return std::nullopt;
}

bool is_worker_module_function(const CallableNode& callable, const MatchContext& context, FileId module) {
  if (callable.kind != CallableKind::Function) return false;
  if (const FileFacts* f = context.facts_of(module.value); f && !f->exports.empty()) {
    return std::any_of(f->exports.begin(), f->exports.end(),
                       [&](const ExportRecord& e) { return e.name == callable.simple_name; });
  }
  return !context.same_file_callees().contains(callable.id);
}

}  // namespace vux
