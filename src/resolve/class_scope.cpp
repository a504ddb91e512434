/*
 * Turns one file's facts into lookup tables once, then uses them to say where the class named by a
 * base text should be searched for. The constructor records the file's own classes and what its
 * imports bind or open. `resolve` strips the text to a qualifier and a name, tries the tables in a
 * fixed order, and has `form_of` turn a module into a path key. The result only describes the
 * places; `select_places` matches them against real classes.
 */
#include "resolve/class_scope.h"

#include "core/names.h"
#include "core/path_name.h"
#include "lang/language.h"
#include "resolve/cross_file_index.h"
#include "resolve/import_table.h"

namespace vux {

namespace {

// The text before the last of the separators a module path may use
// ('.', "::", '\'), and the name after it.
std::pair<std::string_view, std::string_view> split_qualifier(std::string_view text) {
  // A "::" is cut at its second colon: `a::B` gives "a:" and "B", and the loop below drops the
  // colon left over.
  const size_t cut = text.find_last_of(".:\\");
  if (cut == std::string_view::npos) return {{}, text};
  std::string_view qualifier = text.substr(0, cut);
  while (!qualifier.empty() && qualifier.back() == ':') qualifier.remove_suffix(1);
  return {qualifier, text.substr(cut + 1)};
}

std::string_view first_piece(std::string_view text) {
  const size_t cut = text.find_first_of(".:\\");
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

// `dir` joined with a relative path, "." and ".." taken lexically,
// lowercased; none when ".." climbs past the root.
std::optional<std::string> joined(std::string_view dir, std::string_view path) {
  std::string key = path_key(join_relative(dir, path));
  if (key == ".." || key.starts_with("../")) return std::nullopt;
  return ascii_lowercase(key);
}

}  // namespace

FileClassScope::FileClassScope(const FileFacts& file, std::string_view key) : dir_(directory_of(key)) {
  // A class without bases is still found, through the callables or installed members it owns.
  for (const ClassBases& cb : file.class_bases)
    if (std::string_view k = class_key(cb.class_name); !k.empty()) classes_.emplace(k);
  for_each_callable_owner(file.callables, [&](std::string_view owner) { classes_.emplace(owner); });
  for (const InstalledMember& m : file.installed_members) classes_.emplace(m.owner);
  const LanguageSpec& spec = spec_or_default(file.language);
  const bool class_members = spec.import_style == ImportStyle::ClassMembers;
  auto bind = [&](std::string_view local, std::string_view module, std::string_view name) {
    // The last import of a local name wins.
    if (!local.empty() && !name.empty()) names_.insert_or_assign(local, Bound{module, name});
  };
  for (const ImportRecord& imp : file.imports) {
    const std::string_view t = trim_unicode(imp.target);
    const std::string_view a = trim_unicode(imp.alias);
    if (t.empty() || t.find('{') != std::string_view::npos) continue;
    switch (imp.kind) {
      case ImportKind::FromImport:
        if (t.starts_with('.') && t.find('/') == std::string_view::npos) python_dots_ = true;
        for_each_listed_import(a, [&](std::string_view name, std::string_view local) {
          if (name == "*") opened_.emplace_back(t);
          else bind(local, t, name);
        });
        break;
      case ImportKind::Import:
        // Both endings are two characters long, so `a.b.*` opens `a.b`.
        if (t.ends_with(".*") || t.ends_with("._")) {
          opened_.emplace_back(t.substr(0, t.size() - 2));
        } else if (class_members) {
          auto [module, name] = split_qualifier(t);
          bind(a.empty() ? name : a, module, name);
        } else if (!a.empty()) {
          // The alias may stand for the module or for a class in it, so both tables get it: `X.C`
          // goes through modules_, a bare `X` through names_.
          modules_.insert_or_assign(a, t);
          bind(a, t, a);
        } else if (t.find('/') == std::string_view::npos) {
          // `import a.b` makes only `a` a local name; `resolve` adds the remaining pieces back
          // from the base text.
          const std::string_view head = first_piece(t);
          modules_.insert_or_assign(head, head);
        }
        break;
      case ImportKind::Use:
      case ImportKind::Using: {
        auto [module, name] = split_qualifier(t);
        if (!a.empty() || imp.kind == ImportKind::Use) bind(a.empty() ? name : a, module, name);
        else opened_.emplace_back(t);
        break;
      }
      default:
        break;
    }
  }
}

// Gives the path key of a module as written, and sets `anchored` when a relative one was made
// absolute. Empty when it climbs above the root.
std::string FileClassScope::form_of(std::string_view module, bool& anchored) const {
  anchored = false;
  if (module.starts_with("./") || module.starts_with("../") || module == "." || module == "..") {
    std::string_view path = module;
    // The file a specifier names, without its extension.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // The dot must come after the first character of the last piece: `../lib/base.js` loses ".js",
    // while `./.hidden` stays whole.
    if (dot != std::string_view::npos && slash != std::string_view::npos && dot > slash + 1) path = path.substr(0, dot);
    if (auto j = joined(dir_, path)) {
      anchored = true;
      return *j;
    }
    return {};
  }
  if (module.starts_with('.')) {
    size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    std::string up;
    // The first dot is the file's own directory and each further one climbs a level: from `a/b`,
    // `..c` becomes `a/c`.
    for (size_t i = 1; i < dots; ++i) up += "../";
    std::string rest = module_form(module.substr(dots));
    if (auto j = joined(dir_, up + rest)) {
      anchored = true;
      return *j;
    }
    return {};
  }
  return module_form(module);
}

BaseTarget FileClassScope::resolve(std::string_view written, std::string_view own_class) const {
  std::string_view text = written;
  // Type arguments go before the split, since a separator inside them, as in `List<a.B>`, would be
  // taken for the qualifier's.
  if (size_t cut = text.find_first_of("[<("); cut != std::string_view::npos) text = text.substr(0, cut);
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == '\\' || text.front() == ':')) text.remove_prefix(1);
  auto [qualifier, name] = split_qualifier(text);
  name = trim_unicode(name);
  BaseTarget target;
  target.name = std::string(name);
  if (name.empty()) return target;
  auto module_target = [&](std::string module, bool else_anywhere) {
    bool anchored = false;
    std::string form = form_of(module, anchored);
    target.kind = BaseTarget::Kind::Modules;
    target.anchored = anchored;
    // With no form and `else_anywhere` false, `select_places` reports the base as outside the
    // tree.
    if (!form.empty()) target.forms.push_back(std::move(form));
    target.else_anywhere = else_anywhere;
    return target;
  };
  if (qualifier.empty()) {
    if (name != own_class && classes_.contains(name)) {
      target.kind = BaseTarget::Kind::Here;
      return target;
    }
    if (auto b = names_.find(name); b != names_.end()) {
      // The search uses the name in the module, not the local one: after `from m import A as B`,
      // base `B` looks for `A`.
      target.name = std::string(b->second.name);
      return module_target(std::string(b->second.module), false);
    }
    // Nothing names it: the file's own directory first (its package), then
    // the modules it opens whole, then any class of the name.
    target.kind = BaseTarget::Kind::Modules;
    target.anchored = true;
    target.forms.push_back(dir_);
    for (std::string_view opened : opened_) {
      bool anchored = false;
      // Only the front form can be anchored, and that is dir_, so an opened module that resolves
      // to an anchored form is not added.
      if (std::string form = form_of(opened, anchored); !form.empty() && !anchored) target.forms.push_back(std::move(form));
    }
    target.else_anywhere = true;
    return target;
  }
  const std::string_view head = first_piece(qualifier);
  const std::string_view rest = qualifier.substr(head.size());
  // The local name is replaced by its module: with `import a.b as m`, base `m.c.Base` searches
  // `a.b.c`.
  if (auto m = modules_.find(head); m != modules_.end())
    return module_target(std::string(m->second).append(rest), false);
  if (auto b = names_.find(head); b != names_.end()) {
    std::string module(b->second.module);
    // A module ending in a dot gets no second one: `from . import mod` must give `.mod`, as
    // `..mod` would climb a directory.
    if (!module.empty() && !module.ends_with('/') && !module.ends_with('.')) module += '.';
    return module_target(module.append(b->second.name).append(rest), true);
  }
  // A class nested in one of this file's classes, such as `Outer.Inner`, is looked up here by its
  // last name alone.
  if (classes_.contains(head) && head != name) {
    target.kind = BaseTarget::Kind::Here;
    return target;
  }
  return module_target(std::string(qualifier), true);
}

}  // namespace vux
