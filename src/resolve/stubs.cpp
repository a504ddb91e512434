#include "resolve/stubs.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "lang/language.h"

namespace vux {

bool is_stub_path(std::string_view path, const LanguageSpec& spec) {
  for (std::string_view suffix : spec.stub_suffixes)
    if (path.size() > suffix.size() && path.ends_with(suffix)) return true;
  return false;
}

std::unordered_set<uint64_t> stubs_beside_code(const Graph& graph) {
  std::unordered_set<uint64_t> shadowed;
  // Each file is asked once: callables of one file come together.
  std::unordered_map<uint64_t, bool> stub_file;
  SpecCache spec_of;
  auto in_stub = [&](const CallableNode& c) {
    auto [at, fresh] = stub_file.try_emplace(c.file.value, false);
    if (fresh) {
      const LanguageSpec& spec = spec_of(c.language);
      if (!spec.stub_suffixes.empty())
        if (auto file = graph.files.find(c.file); file != graph.files.end())
          at->second = is_stub_path(file->second.path, spec);
    }
    return at->second;
  };
  // (language, qualified name) of every callable of a code file, for the
  // languages that write stubs; the stubs' callables are looked up in it.
  std::unordered_set<std::string> defined;
  std::vector<std::pair<uint64_t, const CallableNode*>> stubs;
  for (const auto& [id, c] : graph.callables) {
    if (spec_of(c.language).stub_suffixes.empty()) continue;
    if (in_stub(c)) {
      stubs.emplace_back(id.value, &c);
      continue;
    }
    defined.insert(c.language + '\0' + c.qualified_name);
  }
  for (const auto& [id, c] : stubs)
    if (defined.contains(c->language + '\0' + c->qualified_name)) shadowed.insert(id);
  return shadowed;
}

}  // namespace vux
