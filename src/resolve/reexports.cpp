#include "resolve/reexports.h"

#include <algorithm>
#include <utility>

#include "core/names.h"
#include "lang/language.h"
#include "resolve/fanout.h"
#include "resolve/import_table.h"

namespace vux {

namespace {

// A chain longer than this is taken to end nowhere: real packages pass a
// name on through two or three modules.
constexpr unsigned kMostModules = 8;

struct Follower {
  const CrossFileIndex& index;
  const LanguageSpec& spec;
  const LanguageTables* tables;
  // Each (file, name) asked once: a cycle of modules ends there.
  std::vector<std::pair<uint64_t, std::string>> asked{};

  // The files of the module `module` written in `from`: where modules are
  // dotted paths, those of the module's path, code before stubs; where they
  // are files, the one a relative specifier names. A package's module names
  // no file of the tree: none.
  std::vector<const FileFacts*> module_files(std::string_view module, const FileFacts& from) const {
    std::vector<const FileFacts*> out;
    if (!spec.package_initializer.empty()) {
      if (!tables) return out;
      std::string path(module);
      if (module.starts_with('.')) {
        if (from.module_path.empty()) return out;
        std::optional<std::string> absolute = absolute_module(module, from.module_path);
        if (!absolute) return out;
        path = std::move(*absolute);
      }
      if (auto found = tables->files_by_module.find(path); found != tables->files_by_module.end()) out = found->second;
      return out;
    }
    if (!module.starts_with('.') && !module.starts_with('/')) return out;
    if (const FileFacts* f = module_file(module, from, index, &spec)) out.push_back(f);
    return out;
  }

  // The qualified name a definition of `name` at the top of `file` has.
  std::string top_name(const FileFacts& file, std::string_view name) const {
    if (spec.package_initializer.empty() || file.module_path.empty()) return std::string(name);
    std::string q;
    q.reserve(file.module_path.size() + 1 + name.size());
    q.append(file.module_path).append(".").append(name);
    return q;
  }

  std::optional<CallableId> id_of(const FileFacts& file, const CallableFact& c) const {
    return index.callable_by_span(file.file_key, c.start_byte, c.end_byte);
  }

  // `file`'s own definition of `name`: its functions of that name, or the
  // class of that name with its constructor (none when it defines none).
  std::optional<ReexportEnd> defined_in(const FileFacts& file, std::string_view name) const {
    const std::string top = top_name(file, name);
    ReexportEnd end;
    end.qualified_name = top;
    for (const CallableFact& c : file.callables)
      if (c.qualified_name == top)
        if (auto id = id_of(file, c)) end.callables.push_back(*id);
    if (!end.callables.empty()) return end;
    bool is_class = false;
    for (const ClassBases& cls : file.class_bases)
      if (cls.class_name == top) is_class = true;
    if (!spec.constructor_name.empty()) {
      const std::string constructor = top + "." + std::string(spec.constructor_name);
      for (const CallableFact& c : file.callables)
        if (c.qualified_name == constructor)
          if (auto id = id_of(file, c)) {
            end.callables.push_back(*id);
            is_class = true;
          }
    }
    if (!is_class) return std::nullopt;
    return end;
  }

  std::optional<ReexportEnd> follow(std::string_view module, const FileFacts& from, std::string_view name,
                                    unsigned hops) {
    if (hops > kMostModules) return std::nullopt;
    for (const FileFacts* file : module_files(module, from)) {
      const auto key = std::make_pair(file->file_key, std::string(name));
      if (std::find(asked.begin(), asked.end(), key) != asked.end()) continue;
      asked.push_back(key);
      if (std::optional<ReexportEnd> end = defined_in(*file, name)) {
        end->hops = hops;
        return end;
      }
      if (std::optional<ReexportEnd> end = passed_on(*file, name, hops)) return end;
    }
    return std::nullopt;
  }

  // The definition `file` passes `name` on from: what an import of the
  // file binds to the name, else what a module it passes on whole (`from
  // .x import *`, `export * from './x'`) defines of it.
  std::optional<ReexportEnd> passed_on(const FileFacts& file, std::string_view name, unsigned hops) {
    std::vector<std::string_view> whole;
    for (const ImportRecord& imp : file.imports) {
      if (imp.kind != ImportKind::FromImport && imp.kind != ImportKind::ExportFrom) continue;
      const std::string_view target = trim_unicode(imp.target);
      std::optional<std::string> next;
      for_each_listed_import(imp.alias, [&](std::string_view listed, std::string_view local) {
        if (listed == "*" && local == "*") whole.push_back(target);
        else if (local == name && !next) next = std::string(listed);
      });
      if (next)
        if (std::optional<ReexportEnd> end = follow(target, file, *next, hops + 1)) return end;
    }
    for (std::string_view target : whole)
      if (std::optional<ReexportEnd> end = follow(target, file, name, hops + 1)) return end;
    return std::nullopt;
  }
};

}  // namespace

std::optional<ReexportEnd> follow_reexport(const CrossFileIndex& index, const FileFacts& from,
                                           std::string_view module, std::string_view name) {
  const LanguageSpec& spec = spec_or_default(from.language);
  if (!spec.imports_follow_reexports || name.empty() || name == "*" || name == "default") return std::nullopt;
  Follower follower{index, spec, index.language(from.language)};
  return follower.follow(trim_unicode(module), from, name, 0);
}

}  // namespace vux
