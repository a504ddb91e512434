// The rust plugin. Every name a Rust file defines starts with its crate
// (the package name of the nearest Cargo.toml above it) and its module path
// inside that crate, so that a call written as a path (`net::client::
// connect()`, `crate::util::f()`) can be matched by name across files.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): depth
// costs heap, not stack. Use trees and macro token trees are read with
// explicit stacks too, since both nest as deep as the input likes.
#include "lang/plugins/rust.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/file_read.h"
#include "core/fork_guard.h"
#include "core/ids.h"
#include "core/path_probe.h"
#include "core/stdlib_lists.h"
#include "core/test_roles.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/scope_stack.h"
#include "lang/kit/signature.h"
#include "lang/kit/unreachable.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Small text helpers ---

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// White space removed at both ends; the end is read backwards, so trimming
// a piece of a long text costs what the white space costs.
std::string_view trim(std::string_view s) {
  s = trim_unicode_start(s);
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t at = start;
    char32_t c = decode_utf8(s, at);
    if (at != s.size() || !is_white_space_char(c)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// The text after the last "::" (all of it when there is none).
std::string_view last_segment(std::string_view text) {
  size_t at = text.rfind("::");
  return at == std::string_view::npos ? text : text.substr(at + 2);
}

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

constexpr std::string_view kIgnoredMacros[] = {
    "vec",    "log",     "dbg",      "todo",       "info",         "warn",          "span",
    "bail",   "json",    "print",    "write",      "panic",        "trace",         "debug",
    "error",  "format",  "eprint",   "assert",     "anyhow",       "ensure",        "println",
    "writeln", "matches", "eprintln", "assert_eq", "assert_ne",    "unreachable",   "debug_assert",
    "unimplemented", "debug_assert_eq", "debug_assert_ne",
};

constexpr std::string_view kWrapperTypes[] = {"Rc",   "Arc",   "Box",    "Pin",    "Cow",
                                              "Cell", "Mutex", "RwLock", "RefCell"};

// The wrappers a struct field's type is looked through, in trial order.
constexpr std::string_view kFieldWrappers[] = {"Arc", "Rc", "Box", "Option", "Vec", "RefCell", "Mutex", "RwLock"};

constexpr std::string_view kTestAttributes[] = {"test",     "bench",      "rstest",      "proptest",
                                                "test_case", "quickcheck", "tokio::test", "async_std::test"};

constexpr std::string_view kSpawnNames[] = {"spawn", "spawn_local", "spawn_blocking"};

constexpr std::string_view kExternC = "extern \"C\"";

bool is_rust_wrapper_type(std::string_view type) { return one_of(kWrapperTypes, type); }

// The name of a `let` binding that holds in its function alone starts with
// this (the type rules' scoped-binding prefix); a variable's name never does.
constexpr std::string_view kScopedLet = "let ";

// An annotation's path without the references, `mut` and lifetimes before
// it and the type arguments after it.
std::string_view annotated_path(std::string_view annotation) {
  std::string_view t = trim(annotation);
  for (;;) {
    if (t.starts_with('&')) t = trim(t.substr(1));
    else if (t.starts_with('\'') && t.find(' ') != std::string_view::npos) t = trim(t.substr(t.find(' ') + 1));
    else if (t.starts_with("mut ")) t = trim(t.substr(4));
    else break;
  }
  return trim(t.substr(0, std::min(t.find('<'), t.size())));
}

std::string_view type_part_of_crate_path(std::string_view path);

// The type a `let` annotation names for method calls on the variable: a
// bare type name, or the type a path into the crate ends in. A path through
// another module (`io::Error`) may name a library's namesake of a crate
// type, and a container or wrapper of the library (`Vec<T>`, `Option<T>`,
// `Arc<T>`) has the library's methods: neither names one.
std::optional<std::string> annotated_type(std::string_view annotation) {
  static constexpr std::string_view kLibraryTypes[] = {"Vec", "Option", "Result", "String"};
  std::string_view t = annotated_path(annotation);
  while (t.ends_with(':')) t.remove_suffix(1);  // a turbofish, `Grid::<u8>`
  if (t.find("::") != std::string_view::npos) {
    t = type_part_of_crate_path(t);
    if (t.find("::") != std::string_view::npos) return std::nullopt;  // an associated type
  }
  if (t.empty() || !starts_uppercase(t) || !std::all_of(t.begin(), t.end(), is_ident_byte)) return std::nullopt;
  if (is_rust_wrapper_type(t) || one_of(kLibraryTypes, t)) return std::nullopt;
  return std::string(t);
}

// The type a struct literal builds: its path's last segment, or the one
// before it where both name types (an enum's variant, `Shape::Circle {..}`).
std::optional<std::string> struct_literal_type(std::string_view path) {
  std::string_view t = trim(path);
  t = trim(t.substr(0, std::min(t.find('<'), t.size())));
  while (t.ends_with(':')) t.remove_suffix(1);
  const size_t last = t.rfind("::");
  if (last != std::string_view::npos) {
    const std::string_view before = last_segment(t.substr(0, last));
    if (starts_uppercase(before) && starts_uppercase(t.substr(last + 2))) t = t.substr(0, last);
  }
  return annotated_type(t);
}

// The part of a call's path into the crate from its first segment that
// names a type (`Hash::from_bytes` of `crate::Hash::from_bytes`, `T` of
// the tuple struct constructor `super::m::T`); empty for a path that does
// not start at the crate, the module or its parent, or names no type.
std::string_view type_part_of_crate_path(std::string_view path) {
  std::string_view rest = path;
  bool rooted = false, in_modules = false;
  for (;;) {
    const size_t separator = rest.find("::");
    const std::string_view head = rest.substr(0, separator);
    if (head.empty() || !std::all_of(head.begin(), head.end(), is_ident_byte)) return {};
    if (starts_uppercase(head)) return rooted ? rest : std::string_view();
    if (separator == std::string_view::npos) return {};
    const bool keyword = head == "crate" || head == "self" || head == "super";
    if (keyword) {
      // `crate` and `self` start a path; `super` may repeat.
      if (in_modules || (rooted && head != "super")) return {};
      rooted = true;
    } else {
      if (!rooted) return {};
      in_modules = true;
    }
    rest = rest.substr(separator + 2);
  }
}

// Whether a "<" at `open` is closed in `text`, and where.
std::optional<size_t> closing_angle(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '<') ++depth;
    else if (text[i] == '>' && --depth == 0) return i;
  }
  return std::nullopt;
}

// The type a struct field holds for method calls on it: references,
// lifetimes, `mut`, one smart-pointer or container wrapper, `dyn` and the
// type arguments removed.
std::string normalize_field_type(std::string_view text) {
  std::string_view t = trim(text);
  while (!t.empty() && t.front() == '&') t.remove_prefix(1);
  t = trim_unicode_start(t);
  if (t.starts_with('\'')) {
    size_t blank = t.find(' ');
    if (blank != std::string_view::npos) t = trim_unicode_start(t.substr(blank + 1));
  }
  if (t.starts_with("mut ")) t = trim_unicode_start(t.substr(4));
  for (std::string_view wrapper : kFieldWrappers) {
    if (t.size() <= wrapper.size() + 1 || !t.starts_with(wrapper) || t[wrapper.size()] != '<') continue;
    std::optional<size_t> close = closing_angle(t, wrapper.size());
    if (!close) continue;
    t = trim(t.substr(wrapper.size() + 1, *close - wrapper.size() - 1));
    break;
  }
  if (t.starts_with("dyn ")) t = trim_unicode_start(t.substr(4));
  return std::string(trim(t.substr(0, std::min(t.find('<'), t.size()))));
}

// The use tree of a use declaration: the visibility, the keyword and the
// semicolon removed.
std::string_view use_tree_text(std::string_view text) {
  std::string_view t = trim(text);
  if (t.starts_with("pub") && (t.size() == 3 || !is_ident_byte(t[3]))) {
    std::string_view rest = trim_unicode_start(t.substr(3));
    if (rest.starts_with('(')) {
      size_t close = rest.find(')');
      rest = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);
    }
    t = rest;
  }
  t = trim(t);
  if (t.starts_with("use") && (t.size() == 3 || !is_ident_byte(t[3]))) t.remove_prefix(3);
  t = trim(t);
  while (!t.empty() && t.back() == ';') t.remove_suffix(1);
  return trim(t);
}

// The attribute's name: #[tokio::test(flavor = "x")] gives tokio::test.
std::string_view attribute_name(std::string_view text) {
  while (text.starts_with("#[")) text.remove_prefix(2);
  while (!text.empty() && text.back() == ']') text.remove_suffix(1);
  return trim(text.substr(0, std::min(text.find('('), text.size())));
}

// --- Crate and module path ---

// The stem of a file name as a path library sees it: ".." and "." have
// none, a name whose only '.' leads it is its own stem.
std::optional<std::string> file_stem(std::string_view name) {
  if (name == ".." || name == "." || name == "/" || name.empty()) return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// The directory components of a path rendered back to a path text; the
// empty list is the current directory, written as "".
std::string render_path(const std::vector<PathComponent>& components) {
  std::string out;
  for (const PathComponent& c : components) {
    if (!out.empty() && out.back() != '/') out += '/';
    switch (c.kind) {
      case PathComponent::Kind::Root: out += '/'; break;
      case PathComponent::Kind::CurDir: out += '.'; break;
      case PathComponent::Kind::ParentDir: out += ".."; break;
      case PathComponent::Kind::Normal: out.append(c.name); break;
    }
  }
  return out;
}

// What a manifest's name was when last read; a manifest is read again
// only when its identity, size or modification time changed.
struct ManifestStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  friend bool operator==(const ManifestStamp&, const ManifestStamp&) = default;
};

struct ManifestEntry {
  ManifestStamp stamp;
  std::optional<std::string> name;
};

// The package names of the manifests read so far, shared by every worker
// (the files of one crate are extracted in parallel) and kept for the
// process, under the lock that a fork waits for.
class ManifestCache {
 public:
  std::optional<std::string> package_name(const std::string& path, const struct stat& st) {
    // Only a regular file is read; a pipe, a device or a directory named
    // Cargo.toml counts as a manifest without a name.
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxNamedFileSize) return std::nullopt;
    ManifestStamp stamp{st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
                        static_cast<int64_t>(st.st_mtim.tv_nsec)};
    {
      ProcessTableLock lock;
      auto it = entries_.find(path);
      if (it != entries_.end() && it->second.stamp == stamp) return it->second.name;
    }
    // Opened non-blocking and checked again on the open descriptor, so a
    // file swapped for a pipe or a device after the status query is refused
    // without waiting or reading without end.
    std::optional<std::string> name;
    if (Expected<std::string> text = read_named_file(path, kMaxNamedFileSize))
      if (is_valid_utf8(*text)) name = cargo_package_name(*text);
    ProcessTableLock lock;
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_[path] = ManifestEntry{stamp, name};
    return name;
  }

 private:
  static constexpr size_t kMaxEntries = 4096;
  std::unordered_map<std::string, ManifestEntry> entries_;
};

ManifestCache& manifest_cache() {
  static BuiltOnce<ManifestCache> cache;
  return cache.get([] { return ManifestCache(); });
}

struct CrateContext {
  std::string crate_name = "crate";
  std::vector<std::string> module_path;
};

// The module segments of a file below the directory made of the first
// `depth` components of its path.
std::vector<std::string> module_segments_below(const std::vector<PathComponent>& file, size_t depth) {
  std::vector<std::string> relative;
  for (size_t i = depth; i < file.size(); ++i) {
    const PathComponent& c = file[i];
    switch (c.kind) {
      case PathComponent::Kind::Root: relative.emplace_back("/"); break;
      case PathComponent::Kind::CurDir: relative.emplace_back("."); break;
      case PathComponent::Kind::ParentDir: relative.emplace_back(".."); break;
      case PathComponent::Kind::Normal:
        if (is_valid_utf8(c.name)) relative.emplace_back(c.name);
        break;
    }
  }
  return rust_module_segments(relative);
}

// Where a tree without a manifest above it has its crate: the nearest
// directory whose `src` holds a lib.rs or main.rs (a src folder holding one
// counts for its parent), else the nearest directory holding one itself,
// searched from the file's directory up to `top` components (the input's
// directory), so that a crate's src analysed alone keeps its module paths.
// The depth of the crate's directory in the file's components; none.
std::optional<size_t> crate_dir_without_manifest(const std::vector<PathComponent>& file, size_t top,
                                                 PathProbeCache* probes) {
  auto holds = [&](size_t depth, std::string_view below) {
    for (std::string_view root : {"lib.rs", "main.rs"}) {
      std::string probe = render_path({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(depth)});
      if (!probe.empty() && probe.back() != '/') probe += '/';
      probe.append(below);
      probe.append(root);
      if (probes ? probes->exists(probe) : path_exists(probe)) return true;
    }
    return false;
  };
  auto named_src = [&](size_t depth) {
    return depth > 0 && file[depth - 1].kind == PathComponent::Kind::Normal && file[depth - 1].name == "src";
  };
  const size_t bottom = std::min(top, file.size() - 1);
  for (size_t depth = file.size() - 1; depth >= bottom && depth > 0; --depth) {
    if (holds(depth, "src/")) return depth;
    if (named_src(depth) && holds(depth, "")) return depth - 1;
  }
  for (size_t depth = file.size() - 1; depth >= bottom && depth > 0; --depth)
    if (holds(depth, "")) return depth;
  return std::nullopt;
}

// The file's crate and module path, read from its real directories, so
// that they do not depend on how its path was typed: a crate's src given as
// `.`, through a link or by its absolute path finds the manifest above it.
// `input_root` is the input the file was found under, when known.
CrateContext crate_context(std::string_view path, PathProbeCache* probes, std::optional<std::string_view> input_root) {
  CrateContext context;
  const std::optional<std::string> real = real_file_path(path, probes);
  const std::vector<PathComponent> file = path_components(real ? std::string_view(*real) : path);
  std::vector<PathComponent> dir = file;
  for (;;) {
    if (dir.empty() || (dir.size() == 1 && dir[0].kind == PathComponent::Kind::Root)) break;
    dir.pop_back();
    std::string candidate = render_path(dir);
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    candidate += "Cargo.toml";
    if (probes && !probes->exists(candidate)) continue;
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) continue;
    // The nearest manifest decides, even when it names no package.
    std::optional<std::string> name = manifest_cache().package_name(candidate, st);
    if (!name) return context;
    context.crate_name = std::move(*name);
    std::replace(context.crate_name.begin(), context.crate_name.end(), '-', '_');
    context.module_path = module_segments_below(file, dir.size());
    return context;
  }
  // No manifest: the crate is named "crate", and its module paths count
  // from the directory that holds its root file.
  if (!real || file.size() < 2) return context;
  size_t top = 0;
  if (input_root) {
    const std::optional<std::string> root = probes ? probes->real_path(std::string(*input_root))
                                                   : real_path(std::string(*input_root));
    if (root) {
      top = path_components(*root).size();
      // A file given itself: its directory is the top.
      if (*root == *real) --top;
    }
  }
  if (std::optional<size_t> depth = crate_dir_without_manifest(file, top, probes))
    context.module_path = module_segments_below(file, *depth);
  return context;
}

// --- Node kinds and field names of tree-sitter-rust ---

enum class Kind : uint8_t {
  Other,
  Mod,
  Trait,
  Impl,
  Function,
  FunctionSignature,
  MacroDefinition,
  Struct,
  Let,
  Closure,
  AsyncBlock,
  Use,
  Call,
  MacroInvocation,
  Identifier,
  ScopedIdentifier,
  FieldExpression,
  ReferenceExpression,
  StructExpression,
  TokenTree,
  TryExpression,
  AwaitExpression,
  Arguments,
  VisibilityModifier,
  FunctionModifiers,
  Async,
  Attribute,
  Comment,
  FieldDeclarationList,
  FieldDeclaration,
  PathKeyword,  // self, Self, crate, super
  Dot,
  PathSeparator,
  Question,  // `?` among a macro's tokens
  Block,
  TypeParameter,
  WhereClause,
  WherePredicate,
  IntegerLiteral,  // a tuple field among a macro's tokens (`self.0`)
  Returned,  // a return: what it hands back may name a function
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {"mod_item", Kind::Mod},
    {"trait_item", Kind::Trait},
    {"impl_item", Kind::Impl},
    {"function_item", Kind::Function},
    {"function_signature_item", Kind::FunctionSignature},
    {"macro_definition", Kind::MacroDefinition},
    {"struct_item", Kind::Struct},
    {"let_declaration", Kind::Let},
    {"closure_expression", Kind::Closure},
    {"async_block", Kind::AsyncBlock},
    {"use_declaration", Kind::Use},
    {"call_expression", Kind::Call},
    {"macro_invocation", Kind::MacroInvocation},
    {"identifier", Kind::Identifier},
    {"scoped_identifier", Kind::ScopedIdentifier},
    {"field_expression", Kind::FieldExpression},
    {"reference_expression", Kind::ReferenceExpression},
    {"struct_expression", Kind::StructExpression},
    {"token_tree", Kind::TokenTree},
    {"try_expression", Kind::TryExpression},
    {"await_expression", Kind::AwaitExpression},
    {"arguments", Kind::Arguments},
    {"visibility_modifier", Kind::VisibilityModifier},
    {"function_modifiers", Kind::FunctionModifiers},
    {"async", Kind::Async},
    {"attribute_item", Kind::Attribute},
    {"inner_attribute_item", Kind::Attribute},
    {"line_comment", Kind::Comment},
    {"block_comment", Kind::Comment},
    {"field_declaration_list", Kind::FieldDeclarationList},
    {"field_declaration", Kind::FieldDeclaration},
    {"self", Kind::PathKeyword},
    {"Self", Kind::PathKeyword},
    {"crate", Kind::PathKeyword},
    {"super", Kind::PathKeyword},
    {".", Kind::Dot},
    {"::", Kind::PathSeparator},
    {"?", Kind::Question},
    {"block", Kind::Block},
    {"type_parameter", Kind::TypeParameter},
    {"where_clause", Kind::WhereClause},
    {"where_predicate", Kind::WherePredicate},
    {"integer_literal", Kind::IntegerLiteral},
};

uint32_t pass_kind_roles(std::string_view kind);

Kind classify_symbol(std::string_view name) {
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  if (pass_kind_roles(name) & kReturnedValueRole) return Kind::Returned;
  return Kind::Other;
}

// What the climb of a call's registration key makes of a node kind, by the
// registration kit's rule: a function, method or closure (or a block) ends
// it, a call is asked for its first string argument, anything else is
// passed.
enum class Climb : uint8_t { Pass, Stop, Call };

Climb classify_climb(std::string_view name) {
  constexpr std::string_view kStops[] = {
      "block",         "lambda",          "function",          "do_block",
      "func_literal",  "arrow_function",  "lambda_literal",    "lambda_expression",
      "closure_expression", "anonymous_function", "function_expression",
      "anonymous_function_creation_expression", "function_item", "method_declaration"};
  if (one_of(kStops, name) || name.find("function_definition") != std::string_view::npos ||
      name.find("function_declaration") != std::string_view::npos)
    return Climb::Stop;
  if (name.find("call") != std::string_view::npos || name == "method_invocation") return Climb::Call;
  return Climb::Pass;
}

// --- Signatures ---

// A parameter bound to `self` is the object the call runs on, whatever
// type it writes (`self: Box<Self>`).
void self_parameter(const SignatureReader& /*reader*/, const SourceText& /*text*/, TSNode /*node*/,
                    ParameterFact& p) {
  if (p.name == "self") p.kind = ParameterKind::Receiver;
}

// A pattern that binds no one name (`(a, b): (u8, u8)`, `_`) names no
// parameter; a closure's bare name is its parameter.
constexpr rules::ParameterRow kParameters[] = {
    {.kind = "parameter", .name = rules::in_field("pattern"), .type = rules::in_field("type"), .finish = self_parameter},
    {.kind = "self_parameter", .as = ParameterKind::Receiver},
    {.kind = "variadic_parameter", .as = ParameterKind::Variadic, .name = {}},
    {.kind = "identifier"},
    {.kind = "_", .name = {}},
    {.kind = "tuple_pattern", .name = {}},
    {.kind = "reference_pattern", .name = {}},
    {.kind = "tuple_struct_pattern", .name = {}},
    {.kind = "struct_pattern", .name = {}},
    {.kind = "slice_pattern", .name = {}},
    {.kind = "mut_pattern", .name = {}},
    {.kind = "ref_pattern", .name = {}},
};
constexpr rules::NameStep kNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "self", .is_name = true},
    {.kind = "type_identifier", .is_name = true},
    {.kind = "self_parameter"},
};
// Lifetimes and const parameters are no types.
constexpr rules::TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = rules::in_field("name"), .bounds = rules::in_field("bounds"), .bounds_each = true},
};

constexpr rules::SignatureRules kSignatureRules{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, classify_symbol),
        climb(lang, classify_climb),
        name(field_id(lang, "name")),
        type(field_id(lang, "type")),
        trait(field_id(lang, "trait")),
        body(field_id(lang, "body")),
        function(field_id(lang, "function")),
        arguments(field_id(lang, "arguments")),
        value(field_id(lang, "value")),
        field(field_id(lang, "field")),
        pattern(field_id(lang, "pattern")),
        type_parameters(field_id(lang, "type_parameters")),
        parameters(field_id(lang, "parameters")),
        return_type(field_id(lang, "return_type")),
        left(field_id(lang, "left")),
        bounds(field_id(lang, "bounds")),
        signatures(signature_reader_for(kSignatureRules, lang)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  SymbolTable<Climb> climb;
  TSFieldId name, type, trait, body, function, arguments, value, field, pattern, type_parameters, parameters,
      return_type, left, bounds;
  const SignatureReader& signatures;
};

enum class ScopeKind : uint8_t { Crate, Module, Impl, TraitImpl, Trait };

// What a callable is written in, and for an impl or a trait, its node: the
// type parameters and `where` clause there are in force in its methods.
struct OwnerFrame {
  OwnerKind kind = OwnerKind::None;
  TSNode node{};
};

// What leaving a node undoes.
struct Exit {
  bool scope = false;     // a scope was pushed
  bool impl = false;      // an impl_traits entry was pushed
  bool trait = false;     // a trait_visibility_ entry was pushed
  bool callable = false;  // a callable that may enclose a spawned task was opened
  bool owner = false;     // an owners_ entry was pushed
};

class RustWalker {
 public:
  RustWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        extern_c_(input.source, kExternC),
        marks_(input.source, {"(", "!", "|", "use", "struct", "return"}),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))) {
    scopes_.push(input.module_path, ScopeKind::Crate);
  }
  RustWalker(const RustWalker&) = delete;
  RustWalker& operator=(const RustWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }
  void add_self_field_bindings();
  void add_exports();

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index);
  // A token between an attribute and the item it annotates ends the run.
  void leaf(TSNode token) {
    if (kind_of(token) != Kind::Comment) attributes_.resize(walk_.back().run_begin);
  }

 private:
  struct Visit {
    TSNode node;
    uint32_t run_begin = 0;  // where the run of attribute items among its children starts
    Kind kind = Kind::Other;
    Exit exit{};
  };

  Kind kind_of(TSNode node) const { return g_.symbols.of(node); }
  bool is_kind(TSNode node, Kind kind) const { return !ts_node_is_null(node) && kind_of(node) == kind; }
  TSNode field(TSNode node, TSFieldId id) const {
    return ts_node_is_null(node) ? TSNode{} : ts_node_child_by_field_id(node, id);
  }
  std::string_view text(TSNode node) const { return ts_node_is_null(node) ? std::string_view{} : text_.text(node); }
  TSNode first_child(TSNode node) const {
    return ts_node_is_null(node) || ts_node_child_count(node) == 0 ? TSNode{} : ts_node_child(node, 0);
  }
  TSNode first_named_child(TSNode node) const {
    return ts_node_is_null(node) || ts_node_named_child_count(node) == 0 ? TSNode{} : ts_node_named_child(node, 0);
  }

  CallableFact& add_callable(TSNode node, std::string_view name, std::string qualified,
                             std::string_view signature_text, CallableFactKind kind);

  void on_scope(size_t index);
  void on_function(size_t index);
  void push_owner(size_t index, OwnerKind kind);
  void read_signature(TSNode node, TSNode parameters, CallableSignature& signature) const;
  void add_where_bounds(TSNode item, CallableSignature& signature, bool of_owner) const;
  void on_macro_definition(size_t index);
  // The run of attribute items right before the item at `index`, comments
  // passed over.
  std::span<const TSNode> attributes_before(size_t index) const {
    return std::span<const TSNode>(attributes_).subspan(walk_[index - 1].run_begin);
  }
  void on_struct(TSNode node);
  void on_let(size_t index);
  void on_spawned(size_t index);
  void on_use(size_t index);
  void add_block_use(TSNode node, TSNode block, std::string_view path, std::string_view alias);
  void on_call(size_t index);
  void on_returned(TSNode node);
  std::string_view referenced_path(TSNode value) const;
  std::string call_key(size_t index) const;
  void on_macro(TSNode node);
  void scan_token_trees(TSNode node);
  std::string method_receiver_tokens(const std::vector<TSNode>& children, size_t last);
  std::string tuple_field_receiver(const std::vector<TSNode>& children, size_t last) const;
  std::optional<std::string> latest_binding(std::string_view name, size_t let_index) const;
  std::optional<std::string> scoped_let_type(TSNode let, TSNode value, size_t let_index) const;
  bool names_type_parameter(std::string_view annotation, std::string_view type, size_t let_index) const;
  bool type_parameter_around(std::string_view type, size_t index) const;
  bool declares_type_parameter(TSNode item, std::string_view type) const;
  struct ScopedLet;
  const ScopedLet* scoped_in_force(std::string_view name, size_t let_index) const;
  std::optional<std::string> scoped_binding(std::string_view name, size_t let_index) const;
  void add_scoped_binding(size_t let_index, std::string_view variable, std::string type, uint32_t byte);
  void end_scoped_binding(size_t let_index, std::string_view variable, uint32_t byte);
  uint32_t function_start(size_t index) const;
  std::optional<std::string> let_type(TSNode call, size_t let_index) const;
  std::optional<std::string> inner_constructor_type(TSNode argument) const;
  bool may_hold_record(TSNode node) const;
  bool has_mark(TSNode node) const;

  std::string_view source_;
  SourceText text_;
  OffsetIndex extern_c_;
  // The offsets of every '(' (calls and functions), '!' (macros), '|'
  // (closures) and of the words use, struct and return in the source,
  // ascending: a node without one of them holds nothing below it that the
  // walk records.
  OffsetIndex marks_;
  FileFacts& facts_;
  const GrammarTables& g_;
  TreeWalk<Visit> walk_;

  ScopeStack<ScopeKind> scopes_{"::"};  // the crate and module path, already joined, first
  std::vector<std::vector<std::string>> impl_traits_;
  // The visibility text of each enclosing trait, innermost last.
  std::vector<std::string_view> trait_visibility_;
  std::vector<size_t> open_callables_;  // the callables around the walk's position
  std::vector<OwnerFrame> owners_;      // what the walk's position is written in, innermost last
  std::vector<TSNode> attributes_;      // runs of attribute siblings, one per level
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> struct_fields_;
  // The latest type binding of each name: the byte of its let and its index.
  std::unordered_map<std::string, std::pair<uint32_t, size_t>> latest_bindings_;
  // The scoped bindings of each name (kScopedLet), in the order recorded:
  // the position, the start of the function around it (closures passed
  // through), and its index among the type bindings.
  struct ScopedLet {
    uint32_t byte;
    uint32_t function;
    size_t index;
  };
  std::unordered_map<std::string, std::vector<ScopedLet>> scoped_lets_;

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> token_trees_;
};

CallableFact& RustWalker::add_callable(TSNode node, std::string_view name, std::string qualified,
                                       std::string_view signature_text, CallableFactKind kind) {
  CallableFact& fact = push_callable(facts_, node, name, std::move(qualified), signature_text);
  fact.kind = kind;
  fact.vis = Visibility::Private;
  return fact;
}

bool RustWalker::enter(size_t index) {
  Visit& visit = walk_[index];
  visit.run_begin = static_cast<uint32_t>(attributes_.size());
  visit.kind = kind_of(visit.node);
  TSNode node = visit.node;
  switch (visit.kind) {
    case Kind::Mod:
    case Kind::Trait:
    case Kind::Impl:
      on_scope(index);
      break;
    case Kind::Function:
      on_function(index);
      break;
    case Kind::FunctionSignature:
      on_function(index);
      return false;
    case Kind::MacroDefinition:
      on_macro_definition(index);
      return false;
    case Kind::Struct:
      on_struct(node);
      break;
    case Kind::Let:
      on_let(index);
      break;
    case Kind::Closure:
    case Kind::AsyncBlock:
      on_spawned(index);
      break;
    case Kind::Use:
      // A use tree holds paths only.
      on_use(index);
      return false;
    case Kind::Call:
      on_call(index);
      break;
    case Kind::Returned:
      on_returned(node);
      break;
    case Kind::MacroInvocation:
      // Token trees hold tokens only; the handler has read them.
      on_macro(node);
      return false;
    case Kind::TokenTree:
      return false;
    default:
      break;
  }
  return may_hold_record(node);
}

bool RustWalker::may_hold_record(TSNode node) const {
  return !only_leaves_below(node) && marks_.marks_below(node, source_.size());
}

// Whether the node's text holds a mark; a span outside the source counts
// as holding one.
bool RustWalker::has_mark(TSNode node) const {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (end > source_.size() || end <= start) return true;
  return marks_.any_in(start, end);
}

void RustWalker::leave(size_t index) {
  Visit& visit = walk_[index];
  if (visit.exit.scope) {
    scopes_.pop();
  }
  if (visit.exit.impl) impl_traits_.pop_back();
  if (visit.exit.trait) trait_visibility_.pop_back();
  if (visit.exit.callable) open_callables_.pop_back();
  if (visit.exit.owner) owners_.pop_back();
  // Keep the run of attributes (and the comments among them) that
  // immediately precede the next sibling.
  attributes_.resize(visit.run_begin);
  if (index == 0) return;
  if (visit.kind == Kind::Attribute) attributes_.push_back(visit.node);
  else if (visit.kind != Kind::Comment) attributes_.resize(walk_[index - 1].run_begin);
}

// --- Scopes and definitions ---

void RustWalker::on_scope(size_t index) {
  Visit& visit = walk_[index];
  TSNode node = visit.node;
  switch (visit.kind) {
    case Kind::Mod:
    case Kind::Trait: {
      std::string_view name = text(field(node, g_.name));
      if (name.empty()) return;
      scopes_.push(name, visit.kind == Kind::Mod ? ScopeKind::Module : ScopeKind::Trait);
      visit.exit.scope = true;
      push_owner(index, visit.kind == Kind::Mod ? OwnerKind::Namespace : OwnerKind::Interface);
      if (visit.kind == Kind::Trait) {
        std::string_view trait_visibility;
        lister_.children(node, false, nodes_);
        for (TSNode child : nodes_)
          if (kind_of(child) == Kind::VisibilityModifier) {
            trait_visibility = text(child);
            break;
          }
        trait_visibility_.push_back(trait_visibility);
        visit.exit.trait = true;
      }
      return;
    }
    case Kind::Impl: {
      TSNode type = field(node, g_.type);
      std::string type_text = ts_node_is_null(type) ? unknown_name() : std::string(text(type));
      TSNode trait = field(node, g_.trait);
      if (ts_node_is_null(trait)) {
        scopes_.push(type_text, ScopeKind::Impl);
        impl_traits_.emplace_back();
      } else {
        std::string_view trait_text = text(trait);
        scopes_.push("<" + type_text + " as " + std::string(trait_text) + ">", ScopeKind::TraitImpl);
        impl_traits_.push_back({std::string(trait_text)});
      }
      visit.exit.scope = visit.exit.impl = true;
      push_owner(index, OwnerKind::Class);
      return;
    }
    default:
      return;
  }
}

void RustWalker::on_function(size_t index) {
  TSNode node = walk_[index].node;
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;

  std::string_view visibility;
  bool has_visibility = false, async = false;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (k == Kind::VisibilityModifier && !has_visibility) {
      visibility = text(child);
      has_visibility = true;
    } else if (k == Kind::Async) {
      async = true;
    } else if (k == Kind::FunctionModifiers) {
      uint32_t count = ts_node_child_count(child);
      for (uint32_t i = 0; i < count && !async; ++i) async = kind_of(ts_node_child(child, i)) == Kind::Async;
    }
  }

  ScopeKind scope = scopes_.tag();
  CallableFactKind kind = CallableFactKind::FreeFunction;
  if (async) kind = CallableFactKind::AsyncFunction;
  else if (scope == ScopeKind::Impl) kind = CallableFactKind::InherentMethod;
  else if (scope == ScopeKind::TraitImpl) kind = CallableFactKind::TraitMethod;
  else if (scope == ScopeKind::Trait) kind = CallableFactKind::TraitDefaultMethod;

  // A trait's methods are as visible as the trait, whose implementations
  // live wherever the trait reaches; what an implementation's trait is the
  // walk of one file cannot always tell.
  auto vis_of = [](std::string_view written) {
    std::string_view trimmed = trim(written);
    if (trimmed == "pub") return Visibility::Public;
    if (trimmed.size() > 3 && trimmed.starts_with("pub")) return Visibility::Internal;
    return Visibility::Private;
  };
  Visibility vis = vis_of(visibility);
  if (visibility.empty() && scope == ScopeKind::TraitImpl) vis = Visibility::Unknown;
  else if (visibility.empty() && scope == ScopeKind::Trait && !trait_visibility_.empty())
    vis = vis_of(trait_visibility_.back());

  // The run of attributes right before the item, comments passed over.
  std::vector<std::string> attributes;
  for (TSNode attribute : attributes_before(index)) attributes.emplace_back(trim(text(attribute)));
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  bool extern_c = end >= start + kExternC.size() && extern_c_.any_in(start, end - static_cast<uint32_t>(kExternC.size()) + 1);
  if (extern_c && !text_.is_utf8() && text(node).empty()) extern_c = false;
  if (extern_c) attributes.emplace_back("extern:C");

  std::optional<TestRole> role;
  for (const std::string& attribute : attributes) {
    if (one_of(kTestAttributes, attribute_name(attribute))) {
      role = TestRole::Case;
      break;
    }
  }

  CallableFact& fact = add_callable(node, name, scopes_.qualify(name), text(node), kind);
  fact.visibility.assign(visibility);
  fact.vis = vis;
  fact.attributes = std::move(attributes);
  fact.test_role = role;
  if (!impl_traits_.empty()) fact.owner_bases = impl_traits_.back();
  read_signature(node, field(node, g_.parameters), fact.signature);
  g_.signatures.read_type_parameters(text_, field(node, g_.type_parameters), fact.signature, false);
  if (!owners_.empty() && !ts_node_is_null(owners_.back().node)) {
    g_.signatures.read_type_parameters(text_, field(owners_.back().node, g_.type_parameters), fact.signature, true);
    add_where_bounds(owners_.back().node, fact.signature, true);
  }
  add_where_bounds(node, fact.signature, false);
  if (walk_[index].kind == Kind::Function) {
    open_callables_.push_back(facts_.callables.size() - 1);
    walk_[index].exit.callable = true;
    push_owner(index, OwnerKind::Function);
  }
}

void RustWalker::push_owner(size_t index, OwnerKind kind) {
  TSNode node = walk_[index].node;
  const bool generic = walk_[index].kind == Kind::Impl || walk_[index].kind == Kind::Trait;
  owners_.push_back({kind, generic ? node : TSNode{}});
  walk_[index].exit.owner = true;
}

// The parameters, return type and owner kind of a function or closure.
void RustWalker::read_signature(TSNode node, TSNode parameters, CallableSignature& signature) const {
  signature.owner_kind = owners_.empty() ? OwnerKind::None : owners_.back().kind;
  g_.signatures.read_parameters(text_, parameters, signature);
  signature.return_type = collapse_white_space(text(field(node, g_.return_type)));
}

// The bounds a `where` clause of the item writes for a type parameter of
// the signature (`where T: Merge + Clone`); a predicate on any other type
// (`Vec<T>: Debug`, `Self: Sized`) bounds none.
void RustWalker::add_where_bounds(TSNode item, CallableSignature& signature, bool of_owner) const {
  TSNode clause{};
  for (uint32_t i = 0, n = ts_node_named_child_count(item); i < n; ++i)
    if (TSNode child = ts_node_named_child(item, i); kind_of(child) == Kind::WhereClause) clause = child;
  if (ts_node_is_null(clause)) return;
  for (uint32_t i = 0, n = ts_node_named_child_count(clause); i < n; ++i) {
    TSNode predicate = ts_node_named_child(clause, i);
    if (kind_of(predicate) != Kind::WherePredicate) continue;
    const std::string_view name = text(field(predicate, g_.left));
    const bool declared = std::any_of(signature.type_parameters.begin(), signature.type_parameters.end(),
                                      [&](const TypeParameterFact& t) { return t.name == name; });
    if (!declared) continue;
    TSNode bounds = field(predicate, g_.bounds);
    for (uint32_t b = 0, m = ts_node_named_child_count(bounds); b < m; ++b)
      add_type_parameter_bound(signature, name, text(ts_node_named_child(bounds, b)), of_owner);
  }
}

// A macro is private to its crate unless `#[macro_export]` puts it at the
// crate's root for every other crate: then it is as public as a `pub fn`.
void RustWalker::on_macro_definition(size_t index) {
  TSNode node = walk_[index].node;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    if (kind_of(child) != Kind::Identifier) continue;
    std::string_view name = text(child);
    if (name.empty()) return;
    const auto run = attributes_before(index);
    const bool exported = std::any_of(run.begin(), run.end(), [&](TSNode attribute) {
      return attribute_name(trim(text(attribute))) == "macro_export";
    });
    CallableFact& fact = add_callable(node, name, scopes_.qualify(name), text(node), CallableFactKind::FreeFunction);
    fact.attributes.emplace_back("macro");
    if (exported) fact.vis = Visibility::Public;
    return;
  }
}

void RustWalker::on_struct(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  TSNode body = field(node, g_.body);
  if (name.empty() || !is_kind(body, Kind::FieldDeclarationList)) return;
  std::vector<std::pair<std::string, std::string>> fields;
  lister_.named_children(body, nodes_);
  for (TSNode declaration : nodes_) {
    if (kind_of(declaration) != Kind::FieldDeclaration) continue;
    TSNode field_name = field(declaration, g_.name), field_type = field(declaration, g_.type);
    if (ts_node_is_null(field_name) || ts_node_is_null(field_type)) continue;
    std::string_view field_text = text(field_name);
    std::string type = normalize_field_type(text(field_type));
    if (!field_text.empty() && !type.empty()) fields.emplace_back(std::string(field_text), std::move(type));
  }
  if (!fields.empty()) struct_fields_[std::string(name)] = std::move(fields);
}

// A closure bound by `let` is a callable of its own; then the variable's
// type, when the value is a constructor-like call.
void RustWalker::on_let(size_t index) {
  TSNode node = walk_[index].node;
  TSNode pattern = field(node, g_.pattern), value = field(node, g_.value);
  if (!is_kind(pattern, Kind::Identifier) || ts_node_is_null(value)) return;
  std::string_view variable = text(pattern);
  if (variable.empty()) return;

  if (kind_of(value) == Kind::Closure) {
    CallableFact& fact =
        add_callable(node, variable, scopes_.qualify(variable), text(node), CallableFactKind::NamedClosure);
    read_signature(value, field(value, g_.parameters), fact.signature);
    open_callables_.push_back(facts_.callables.size() - 1);
    walk_[index].exit.callable = true;
  }

  TSNode call = value;
  Kind value_kind = kind_of(value);
  if (value_kind == Kind::TryExpression || value_kind == Kind::AwaitExpression) call = first_child(value);
  std::optional<std::string> type = is_kind(call, Kind::Call) ? let_type(call, index) : std::nullopt;
  // The variable is the new one once the statement ends: its own value
  // still reads the one it shadows (`let input = input.get();`).
  const uint32_t end = ts_node_end_byte(node);
  if (!type) {
    if (std::optional<std::string> scoped = scoped_let_type(node, call, index))
      add_scoped_binding(index, variable, std::move(*scoped), end);
    else
      end_scoped_binding(index, variable, end);
    return;
  }
  end_scoped_binding(index, variable, end);
  uint32_t byte = ts_node_start_byte(node);
  latest_bindings_[std::string(variable)] = {byte, facts_.type_bindings.size()};
  facts_.type_bindings.push_back(TypeBinding{std::string(variable), std::move(*type), byte});
}

// --- Scoped let bindings ---
//
// A `let` whose value is a call of a path into the crate, a struct literal,
// or a value of a written annotation binds its variable in its function
// alone: from the end of the statement to the next `let` of the name there
// (an untyped one ends it) or the end of the block that rebinds it. These
// are kept apart from the lets above, which every function of the file
// reads, under kScopedLet and the variable's name.

// The scoped type of a `let` that no constructor-like call types: the
// type a call of a path into the crate names, a struct literal's, a copy
// of a variable that a scoped `let` of the function typed, or the
// annotation's.
std::optional<std::string> RustWalker::scoped_let_type(TSNode let, TSNode value, size_t let_index) const {
  if (is_kind(value, Kind::Call)) {
    TSNode function = field(value, g_.function);
    if (is_kind(function, Kind::ScopedIdentifier)) {
      std::string_view typed = type_part_of_crate_path(text(function));
      if (!typed.empty()) {
        const size_t separator = typed.find("::");
        if (separator == std::string_view::npos) return std::string(typed);  // a tuple struct
        std::string_view head = typed.substr(0, separator);
        if (head.find('<') == std::string_view::npos) return std::string(head);
      }
      // Arc::clone(&x)
      const size_t separator = text(function).find("::");
      std::string_view head = text(function).substr(0, std::min(separator, text(function).size()));
      if (is_rust_wrapper_type(head) && last_segment(text(function)) == "clone") {
        TSNode argument = first_named_child(field(value, g_.arguments));
        if (is_kind(argument, Kind::ReferenceExpression)) argument = first_named_child(argument);
        if (is_kind(argument, Kind::Identifier))
          if (auto t = scoped_binding(text(argument), let_index)) return t;
      }
    } else if (is_kind(function, Kind::FieldExpression) && text(field(function, g_.field)) == "clone") {
      TSNode receiver = field(function, g_.value);
      if (is_kind(receiver, Kind::Identifier))
        if (auto t = scoped_binding(text(receiver), let_index)) return t;
    }
  } else if (is_kind(value, Kind::StructExpression)) {
    if (auto t = struct_literal_type(text(field(value, g_.name)))) return t;
  }
  std::string_view annotation = text(field(let, g_.type));
  std::optional<std::string> type = annotated_type(annotation);
  if (!type || names_type_parameter(annotation, *type, let_index)) return std::nullopt;
  return type;
}

// Whether an annotation names no type of its own: a type parameter of a
// function, impl or trait around the `let` at `let_index` (`let x: T`), or
// a type's associated type (`Self::Item`, `T::Output`).
bool RustWalker::names_type_parameter(std::string_view annotation, std::string_view type, size_t let_index) const {
  std::string_view path = annotated_path(annotation);
  if (const size_t last = path.rfind("::"); last != std::string_view::npos)
    if (starts_uppercase(last_segment(trim(path.substr(0, last))))) return true;
  return type_parameter_around(type, let_index);
}

// Whether a function, impl or trait around the node at `index` declares a
// type parameter `type` (`fn f<T>`, `impl<F: Fn()>`).
bool RustWalker::type_parameter_around(std::string_view type, size_t index) const {
  for (size_t i = index; i-- > 0;) {
    const Kind k = walk_[i].kind;
    if (k != Kind::Function && k != Kind::FunctionSignature && k != Kind::Impl && k != Kind::Trait) continue;
    if (declares_type_parameter(walk_[i].node, type)) return true;
  }
  return false;
}

// Whether an item's generic parameters declare a type parameter `type`;
// only the names the list declares, not a bound's trait (`<F: Pick>`).
bool RustWalker::declares_type_parameter(TSNode item, std::string_view type) const {
  const TSNode parameters = field(item, g_.type_parameters);
  if (ts_node_is_null(parameters)) return false;
  for (uint32_t c = 0, n = ts_node_named_child_count(parameters); c < n; ++c) {
    const TSNode parameter = ts_node_named_child(parameters, c);
    if (kind_of(parameter) == Kind::TypeParameter && text(field(parameter, g_.name)) == type) return true;
  }
  return false;
}

// The latest scoped binding of `name` before the `let` at `let_index`, in
// its function; none where the function has none.
const RustWalker::ScopedLet* RustWalker::scoped_in_force(std::string_view name, size_t let_index) const {
  auto it = scoped_lets_.find(std::string(name));
  if (it == scoped_lets_.end()) return nullptr;
  const uint32_t function = function_start(let_index);
  const uint32_t at = ts_node_start_byte(walk_[let_index].node);
  // A binding that a block's end gives back lies ahead of the lets inside
  // the block; a few looks back find the latest one behind.
  constexpr size_t kLooks = 16;
  const std::vector<ScopedLet>& lets = it->second;
  for (size_t k = 0, i = lets.size(); k < kLooks && i-- > 0; ++k) {
    if (lets[i].byte > at) continue;
    return lets[i].function == function ? &lets[i] : nullptr;
  }
  return nullptr;
}

// Its type; none where an untyped `let` ended it.
std::optional<std::string> RustWalker::scoped_binding(std::string_view name, size_t let_index) const {
  const ScopedLet* let = scoped_in_force(name, let_index);
  if (!let || facts_.type_bindings[let->index].type_text.empty()) return std::nullopt;
  return facts_.type_bindings[let->index].type_text;
}

void RustWalker::add_scoped_binding(size_t let_index, std::string_view variable, std::string type, uint32_t byte) {
  size_t index = facts_.type_bindings.size();
  facts_.type_bindings.push_back(TypeBinding{std::string(kScopedLet).append(variable), std::move(type), byte});
  scoped_lets_[std::string(variable)].push_back({byte, function_start(let_index), index});
}

// A `let` of `variable` that binds no scoped type ends the scoped binding
// in force from `byte` on; where the `let` stands in a block that the
// binding lies outside of, the binding is back at the end of the block.
void RustWalker::end_scoped_binding(size_t let_index, std::string_view variable, uint32_t byte) {
  const ScopedLet* in_force = scoped_in_force(variable, let_index);
  if (!in_force || facts_.type_bindings[in_force->index].type_text.empty()) return;
  const uint32_t earlier_byte = in_force->byte, function = in_force->function;
  std::string earlier = facts_.type_bindings[in_force->index].type_text;
  size_t index = facts_.type_bindings.size();
  facts_.type_bindings.push_back(TypeBinding{std::string(kScopedLet).append(variable), std::string(), byte});
  scoped_lets_[std::string(variable)].push_back({byte, function, index});
  if (let_index == 0) return;
  TSNode block = walk_[let_index - 1].node;
  if (kind_of(block) != Kind::Block || ts_node_start_byte(block) <= earlier_byte) return;
  const uint32_t back = ts_node_end_byte(block);
  index = facts_.type_bindings.size();
  facts_.type_bindings.push_back(TypeBinding{std::string(kScopedLet).append(variable), std::move(earlier), back});
  scoped_lets_[std::string(variable)].push_back({back, function, index});
}

// The start of the function around the node at `index`, closures passed
// through (a closure reads the variables of the function it is written
// in); 0 outside every function.
uint32_t RustWalker::function_start(size_t index) const {
  for (size_t i = index; i-- > 0;) {
    Kind k = walk_[i].kind;
    if (k == Kind::Function || k == Kind::FunctionSignature) return ts_node_start_byte(walk_[i].node);
  }
  return 0;
}

std::optional<std::string> RustWalker::let_type(TSNode call, size_t let_index) const {
  TSNode function = field(call, g_.function);
  Kind function_kind = ts_node_is_null(function) ? Kind::Other : kind_of(function);
  if (function_kind != Kind::ScopedIdentifier && function_kind != Kind::FieldExpression) return std::nullopt;
  std::string_view t = text(function);
  size_t separator = t.find("::");
  if (separator != std::string_view::npos) {
    std::string_view head = t.substr(0, separator), member = t.substr(separator + 2);
    if (starts_uppercase(head) && head.find('<') == std::string_view::npos) {
      if (is_rust_wrapper_type(head) && member == "clone") {
        TSNode argument = first_named_child(field(call, g_.arguments));
        if (is_kind(argument, Kind::ReferenceExpression)) argument = first_named_child(argument);
        if (!is_kind(argument, Kind::Identifier)) return std::nullopt;
        return latest_binding(text(argument), let_index);
      }
      if (is_rust_wrapper_type(head) && (member == "new" || member == "from")) {
        if (auto inner = inner_constructor_type(first_named_child(field(call, g_.arguments)))) return inner;
      }
      return std::string(head);
    }
  }
  if (function_kind == Kind::FieldExpression && text(field(function, g_.field)) == "clone") {
    TSNode receiver = field(function, g_.value);
    if (is_kind(receiver, Kind::Identifier)) return latest_binding(text(receiver), let_index);
  }
  return std::nullopt;
}

std::optional<std::string> RustWalker::inner_constructor_type(TSNode argument) const {
  for (;;) {
    if (ts_node_is_null(argument)) return std::nullopt;
    Kind k = kind_of(argument);
    if (k == Kind::AwaitExpression || k == Kind::TryExpression) {
      argument = first_child(argument);
      continue;
    }
    if (k == Kind::Call) {
      TSNode function = field(argument, g_.function);
      if (is_kind(function, Kind::FieldExpression)) {
        std::string_view method = text(field(function, g_.field));
        TSNode value = field(function, g_.value);
        if ((method == "unwrap" || method == "expect") && !ts_node_is_null(value)) {
          argument = value;
          continue;
        }
      }
    }
    break;
  }
  if (kind_of(argument) != Kind::Call) return std::nullopt;
  TSNode function = field(argument, g_.function);
  if (!is_kind(function, Kind::ScopedIdentifier) && !is_kind(function, Kind::FieldExpression)) return std::nullopt;
  std::string_view t = text(function);
  size_t separator = t.find("::");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view head = t.substr(0, separator);
  if (!starts_uppercase(head) || head.find('<') != std::string_view::npos) return std::nullopt;
  return std::string(head);
}

// The type of the latest earlier `let` of `name`, within the nearest
// function or closure around the current one. Bindings are recorded in
// document order, so the latest one is the only candidate.
std::optional<std::string> RustWalker::latest_binding(std::string_view name, size_t let_index) const {
  auto it = latest_bindings_.find(std::string(name));
  if (it == latest_bindings_.end()) return std::nullopt;
  uint32_t floor = 0;
  for (size_t i = let_index; i-- > 0;) {
    Kind k = walk_[i].kind;
    if (k == Kind::Function || k == Kind::Closure || k == Kind::FunctionSignature) {
      floor = ts_node_start_byte(walk_[i].node);
      break;
    }
  }
  if (it->second.first < floor) return std::nullopt;
  return facts_.type_bindings[it->second.second].type_text;
}

// A closure or async block handed to a spawn function is a task of its own.
void RustWalker::on_spawned(size_t index) {
  TSNode node = walk_[index].node;
  size_t at = index;
  bool spawned = false;
  TSNode spawn_call{};
  while (at-- > 0) {
    Kind k = walk_[at].kind;
    if (k == Kind::Function || k == Kind::Closure || k == Kind::AsyncBlock || k == Kind::FunctionSignature) break;
    if (k != Kind::Arguments) continue;
    if (at > 0 && walk_[at - 1].kind == Kind::Call) {
      TSNode call = walk_[at - 1].node;
      TSNode function = field(call, g_.function);
      if (!ts_node_is_null(function) && one_of(kSpawnNames, last_segment(text(function)))) {
        spawned = true;
        spawn_call = call;
      }
    }
    break;
  }
  if (!spawned) return;

  bool is_closure = walk_[index].kind == Kind::Closure;
  std::string name = (is_closure ? "closure_at_" : "async_at_") + std::to_string(node_line(node));
  std::string qualified;
  // The innermost callable around the node; the outer one of two with the
  // same span.
  std::optional<size_t> owner;
  for (size_t i = open_callables_.size(); i-- > 0;) {
    const CallableFact& candidate = facts_.callables[open_callables_[i]];
    if (owner && (candidate.start_byte != facts_.callables[*owner].start_byte ||
                  candidate.end_byte != facts_.callables[*owner].end_byte))
      break;
    owner = open_callables_[i];
  }
  qualified = owner ? facts_.callables[*owner].qualified_name + "::" + name : scopes_.qualify(name);
  CallableFact& fact = add_callable(node, name, std::move(qualified), {}, CallableFactKind::NamedClosure);
  fact.attributes.emplace_back("spawned");
  open_callables_.push_back(facts_.callables.size() - 1);
  walk_[index].exit.callable = true;
  push_call(facts_, name, {}, spawn_call);
}

// --- Use trees ---

void RustWalker::on_use(size_t index) {
  const TSNode node = walk_[index].node;
  std::string_view whole = text(node);
  ImportKind kind = trim_unicode_start(whole).starts_with("pub") ? ImportKind::PubUse : ImportKind::Use;
  uint32_t line = node_line(node), byte = ts_node_start_byte(node);
  // The parent from the walk's path: the runtime's search for it costs the
  // width of every node above, which an error node makes large.
  const TSNode parent = walk_[index - 1].node;
  const bool in_block = is_kind(parent, Kind::Block);
  for (auto& [path, alias] : flatten_use_tree(use_tree_text(whole))) {
    if (in_block) add_block_use(node, parent, path, alias);
    facts_.imports.push_back(ImportRecord{kind, std::move(path), std::move(alias), line, byte});
  }
}

// A use declaration in a block names, for the whole block, the callee of
// a bare call of its name: `fn take(i) { use nom::bytes::take; take(4)(i) }`
// calls the imported function, not itself. The path is made absolute from
// the module the block lies in; a glob names nothing.
void RustWalker::add_block_use(TSNode node, TSNode block, std::string_view path, std::string_view alias) {
  path = trim(path);
  while (path.starts_with("::")) path.remove_prefix(2);
  const size_t cut = path.rfind("::");
  const std::string_view name = alias.empty() ? (cut == std::string_view::npos ? path : path.substr(cut + 2)) : alias;
  if (name.empty() || name == "*" || name == "self" || path.ends_with('*')) return;
  // The module around the block: the scopes without an impl or trait the
  // function lies in.
  std::string_view module = scopes_.path();
  if (ScopeKind k = scopes_.tag(); k != ScopeKind::Crate && k != ScopeKind::Module) {
    const std::string_view own = scopes_.back();
    module = module.substr(0, module.size() - std::min(module.size(), own.size()));
    while (module.ends_with(':')) module.remove_suffix(1);
  }
  std::vector<std::string_view> base;
  if (path.starts_with("crate::")) {
    base.push_back(module.substr(0, module.find("::")));
    path.remove_prefix(7);
  } else if (path.starts_with("self::") || path.starts_with("super::")) {
    for (size_t at = 0; at <= module.size();) {
      const size_t next = std::min(module.find("::", at), module.size());
      base.push_back(module.substr(at, next - at));
      at = next + 2;
    }
    if (path.starts_with("self::")) path.remove_prefix(6);
    while (path.starts_with("super::")) {
      path.remove_prefix(7);
      if (!base.empty()) base.pop_back();
    }
  }
  std::string target;
  for (std::string_view piece : base) {
    if (piece.empty()) continue;
    target.append(piece);
    target += "::";
  }
  target.append(path);
  if (target.find("::") == std::string::npos) return;
  ScopedName& scoped = facts_.scoped_names.emplace_back();
  scoped.kind = ScopedName::Kind::Alias;
  scoped.name.assign(name);
  scoped.target = std::move(target);
  scoped.start_byte = ts_node_start_byte(block);
  scoped.end_byte = ts_node_end_byte(block);
  scoped.byte = ts_node_start_byte(node);
}

// --- Calls ---

bool is_enum_constructor(std::string_view name) { return name == "Ok" || name == "Err" || name == "Some"; }

void RustWalker::on_call(size_t index) {
  TSNode call = walk_[index].node;
  TSNode function = field(call, g_.function);
  if (!ts_node_is_null(function)) {
    std::string_view name, receiver;
    switch (kind_of(function)) {
      case Kind::Identifier:
        name = text(function);
        if (is_enum_constructor(name)) name = {};
        break;
      case Kind::FieldExpression:
        name = text(field(function, g_.field));
        receiver = text(field(function, g_.value));
        break;
      case Kind::ScopedIdentifier: {
        std::string_view t = text(function);
        size_t at = t.rfind("::");
        name = at == std::string_view::npos ? t : t.substr(at + 2);
        receiver = at == std::string_view::npos ? std::string_view{} : t.substr(0, at);
        break;
      }
      default:
        break;
    }
    if (!name.empty()) {
      CallSite& site = push_call(facts_, name, receiver, call);
      site.type_parameter_receiver = kind_of(function) == Kind::ScopedIdentifier && starts_uppercase(receiver) &&
                                     std::all_of(receiver.begin(), receiver.end(), is_ident_byte) &&
                                     type_parameter_around(receiver, index);
    }
  }

  TSNode arguments = field(call, g_.arguments);
  if (ts_node_is_null(arguments)) return;
  std::string_view callee = text(function);
  std::optional<std::string> key;  // asked for once, at the first reference
  lister_.named_children(arguments, nodes_);
  for (TSNode argument : nodes_) {
    std::string_view t = referenced_path(argument);
    if (t.empty()) continue;
    if (!key) key = call_key(index);
    CallSite& site = push_value_ref(facts_, last_segment(t), callee, node_line(argument), argument);
    site.key.assign(*key);
  }
}

// The path a value names when it may be a function (`handler`,
// `mod::handler`, `&handler`); empty for anything else.
std::string_view RustWalker::referenced_path(TSNode value) const {
  TSNode named = value;
  if (kind_of(value) == Kind::ReferenceExpression) named = first_named_child(value);
  if (!is_kind(named, Kind::Identifier) && !is_kind(named, Kind::ScopedIdentifier)) return {};
  std::string_view t = text(named);
  if (t.empty() || is_enum_constructor(t) || t == "None") return {};
  return t;
}

// A function returned by name is run by whoever receives it.
void RustWalker::on_returned(TSNode node) {
  TSNode value = first_named_child(node);
  if (ts_node_is_null(value)) return;
  std::string_view t = referenced_path(value);
  if (!t.empty()) push_value_ref(facts_, last_segment(t), {}, node_line(value), value);
}

// The kit's registration key of the call at `index`, with its climb read
// off the walk's path: the kit finds a node's ancestors by descending from
// the root, which cost this walker a tenth of its time. An empty call (made
// of missing tokens only) may not lie on the path the kit would find, so it
// is left to the kit.
std::string RustWalker::call_key(size_t index) const {
  TSNode call = walk_[index].node;
  if (ts_node_start_byte(call) == ts_node_end_byte(call)) return registration_key(call, source_);
  if (auto own = first_string_literal_argument(call, source_)) return *own;
  int tried = 0;
  // The root, where the kit's climb ends, is not asked.
  for (size_t i = index; i-- > 1;) {
    TSNode ancestor = walk_[i].node;
    Climb climb = g_.climb.of(ancestor);
    if (climb == Climb::Stop) return {};
    if (climb == Climb::Call) {
      if (auto text = first_string_literal_argument(ancestor, source_)) return *text;
      if (++tried == 2) return {};
    }
  }
  return {};
}

void RustWalker::on_macro(TSNode node) {
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (k != Kind::Identifier && k != Kind::ScopedIdentifier) continue;
    std::string_view name = text(child);
    while (!name.empty() && name.back() == '!') name.remove_suffix(1);
    if (!name.empty() && !is_ignored_rust_macro(name)) push_call(facts_, name, {}, node);
    break;
  }
  scan_token_trees(node);
}

// The receiver of a method called inside a macro's arguments whose
// tokens before the dot are no plain path, written by its shape: a call
// as its name with empty parentheses (`make()` of `make(a::B)`), a tree
// alone as its delimiters (`()` of `(0..3)`), any other token as written,
// each with the `?` after it. What stands inside a tree is left out: a path
// among a call's arguments names no module of the receiver. A long text is
// cut: it only has to name no type and no module.
std::string RustWalker::method_receiver_tokens(const std::vector<TSNode>& children, size_t last) {
  constexpr size_t kMaxReceiver = 120;
  size_t tries = 0;
  while (last > 1 && kind_of(children[last]) == Kind::Question) {
    --last;
    ++tries;
  }
  std::string out;
  if (kind_of(children[last]) == Kind::TokenTree) {
    const std::string_view tree = text(children[last]);
    if (last >= 2 && kind_of(children[last - 1]) == Kind::Identifier) out.assign(text(children[last - 1]));
    if (!tree.empty()) {
      out += tree.front();
      out += tree.front() == '(' ? ')' : tree.front() == '[' ? ']' : '}';
    }
  } else {
    out.assign(text(children[last]));
  }
  if (out.size() > kMaxReceiver) {
    size_t cut = kMaxReceiver;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  out = std::string(trim(out));
  if (!out.empty()) out.append(tries, '?');
  return out;
}

// The receiver a method called on a tuple field among a macro's tokens
// reads as outside a macro (`self.0` of `self.0.poll_lock(cx)`): the fields
// back from the number to a name or `self`; empty where the tokens before
// are no such chain.
std::string RustWalker::tuple_field_receiver(const std::vector<TSNode>& children, size_t last) const {
  auto piece = [&](size_t j) {
    const Kind k = kind_of(children[j]);
    return k == Kind::Identifier || k == Kind::IntegerLiteral || (k == Kind::PathKeyword && text(children[j]) == "self");
  };
  size_t first = last;
  while (first >= 2 && kind_of(children[first - 1]) == Kind::Dot && piece(first - 2)) first -= 2;
  if (kind_of(children[first]) == Kind::IntegerLiteral) return {};
  std::string out;
  for (size_t j = first; j <= last; j += 2) {
    if (!out.empty()) out += '.';
    out.append(text(children[j]));
  }
  return out;
}

// Calls written inside a macro's arguments: a name followed by a
// parenthesised token tree, its receiver read back from the tokens before
// it (`client.send(...)`, `net::tcp::connect(...)`).
void RustWalker::scan_token_trees(TSNode node) {
  std::vector<TSNode>& stack = token_trees_;
  std::vector<TSNode>& children = nodes_;
  stack.assign(1, node);
  while (!stack.empty()) {
    TSNode current = stack.back();
    stack.pop_back();
    lister_.children(current, false, children);
    auto is_at = [&](size_t i, Kind kind) { return kind_of(children[i]) == kind; };
    for (size_t i = 0; i < children.size(); ++i) {
      Kind k = kind_of(children[i]);
      if (k == Kind::TokenTree) {
        // A call is a name before a parenthesised tree: a tree without a
        // '(' holds none (macro bodies of items and tables are most of
        // some crates).
        if (has_mark(children[i])) stack.push_back(children[i]);
        continue;
      }
      if (k != Kind::Identifier && k != Kind::ScopedIdentifier) continue;
      if (i + 1 >= children.size() || !is_at(i + 1, Kind::TokenTree) || !text(children[i + 1]).starts_with('('))
        continue;
      std::string_view t = text(children[i]);
      if (t.ends_with('!')) continue;
      std::string_view name = trim(last_segment(t));
      if (name.empty() || is_ignored_rust_macro(name) || starts_uppercase(name)) continue;

      // A method of a tuple field, as outside the macro.
      if (k == Kind::Identifier && i >= 3 && is_at(i - 1, Kind::Dot) && is_at(i - 2, Kind::IntegerLiteral)) {
        std::string field_receiver = tuple_field_receiver(children, i - 2);
        if (!field_receiver.empty()) {
          push_call(facts_, name, field_receiver, children[i]);
          continue;
        }
      }
      std::string receiver;
      if (k == Kind::ScopedIdentifier) {
        size_t at = t.rfind("::");
        if (at != std::string_view::npos) receiver.assign(t.substr(0, at));
      } else if (i >= 2 && ((is_at(i - 1, Kind::Dot) && is_at(i - 2, Kind::Identifier)) ||
                            (is_at(i - 1, Kind::PathSeparator) && ts_node_is_named(children[i - 2])))) {
        // Read back from the name, never before the first token: the token
        // before a leading "::" or "." is the tree's own delimiter.
        std::vector<std::string_view> segments{text(children[i - 2])};
        for (size_t j = i - 2; j >= 2 && is_at(j - 1, Kind::PathSeparator); j -= 2) {
          Kind before = kind_of(children[j - 2]);
          if (before != Kind::Identifier && before != Kind::PathKeyword) break;
          segments.push_back(text(children[j - 2]));
        }
        for (size_t s = segments.size(); s-- > 0;) {
          receiver.append(segments[s]);
          if (s > 0) receiver += "::";
        }
      }
      // A method called on what the tokens before the dot write (`(0..3).count()`,
      // `make().len()`): never a bare call of a function of its name. The
      // first token is the tree's own delimiter, which writes nothing.
      if (receiver.empty() && i >= 3 && is_at(i - 1, Kind::Dot)) {
        receiver = method_receiver_tokens(children, i - 2);
        if (receiver.empty()) continue;
        // An ordinary method call, only written where a macro's tokens are.
        push_call(facts_, name, receiver, children[i]);
        continue;
      } else if (receiver.find_first_of("<>") != std::string::npos) {
        receiver.clear();
      }
      push_call(facts_, name, receiver, children[i]).is_macro = true;
    }
  }
}

// --- After the walk ---

void RustWalker::add_self_field_bindings() {
  if (struct_fields_.empty()) return;
  size_t count = facts_.callables.size();
  for (size_t c = 0; c < count; ++c) {
    const CallableFact& callable = facts_.callables[c];
    if (callable.kind != CallableFactKind::InherentMethod && callable.kind != CallableFactKind::TraitMethod) continue;
    std::string_view q = callable.qualified_name;
    size_t last = q.rfind("::");
    if (last == std::string_view::npos) continue;
    size_t before = last == 0 ? std::string_view::npos : q.rfind("::", last - 1);
    std::string_view owner = before == std::string_view::npos ? q.substr(0, last) : q.substr(before + 2, last - before - 2);
    std::string_view type;
    if (owner.starts_with('<')) {
      type = owner.substr(1);
      type = type.substr(0, std::min(type.find(" as "), type.size()));
      while (!type.empty() && type.back() == '>') type.remove_suffix(1);
    } else {
      type = owner.substr(0, std::min(owner.find('<'), owner.size()));
    }
    auto it = struct_fields_.find(std::string(type));
    if (it == struct_fields_.end()) continue;
    for (const auto& [field_name, field_type] : it->second)
      facts_.type_bindings.push_back(TypeBinding{"self." + field_name, field_type, callable.start_byte});
  }
}

void RustWalker::add_exports() {
  for (const ImportRecord& import : facts_.imports) {
    if (import.kind != ImportKind::PubUse) continue;
    std::string_view name = import.alias.empty() ? last_segment(import.target) : std::string_view(import.alias);
    if (name.empty() || name == "*") continue;
    facts_.exports.push_back(ExportRecord{std::string(name), ExportKind::PubUse, import.target});
  }
}

}  // namespace

// --- Public helpers ---

bool is_ignored_rust_macro(std::string_view name) { return one_of(kIgnoredMacros, last_segment(name)); }

namespace {

// The numeric types by their names, each also a suffix a literal may carry;
// an integer without suffix may be any of the first twelve, a float without
// one either of the last two.
constexpr std::string_view kNumericTypes[] = {"i32", "i8",  "i16",   "i64", "i128", "isize", "u8",
                                              "u16", "u32", "u64",   "u128", "usize", "f64", "f32"};
constexpr size_t kIntegerTypes = 12;
constexpr std::string_view kStrType[] = {"str"};
constexpr std::string_view kByteStringType[] = {"[u8]"};
constexpr std::string_view kCStrType[] = {"CStr"};
constexpr std::string_view kCharType[] = {"char"};
constexpr std::string_view kBoolType[] = {"bool"};
static_assert(std::size(kNumericTypes) == kIntegerTypes + 2);

StaticTexts numeric_type(std::string_view name) {
  for (size_t i = 0; i < std::size(kNumericTypes); ++i)
    if (kNumericTypes[i] == name) return StaticTexts(kNumericTypes).subspan(i, 1);
  return {};
}

// Where a quoted literal that opens at `open` (its quote) ends: one past its
// closing quote and the hashes a raw literal closes with; npos when it is
// not closed. A raw literal knows no escapes.
size_t quoted_end(std::string_view text, size_t open, size_t hashes, bool raw) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (!raw && text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] != quote) continue;
    size_t h = 0;
    while (h < hashes && i + 1 + h < text.size() && text[i + 1 + h] == '#') ++h;
    if (h == hashes) return i + 1 + hashes;
  }
  return std::string_view::npos;
}

// A number literal, whole: 7, 0x1F, 1_000u32, 2.5, 1e9, 1f32.
StaticTexts number_types(std::string_view text) {
  size_t i = 0;
  bool is_float = false;
  const bool radix = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b');
  if (radix) {
    i = 2;
    // Hex digits hold e and f: only an i or u starts a hex literal's suffix.
    while (i < text.size() && (std::isxdigit(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
  } else {
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      is_float = true;
      for (++i; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '_');) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        is_float = true;
        for (i = j; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '_');) ++i;
      }
    }
  }
  const std::string_view suffix = text.substr(i);
  if (suffix.empty()) return is_float ? StaticTexts(kNumericTypes).subspan(kIntegerTypes) : StaticTexts(kNumericTypes).first(kIntegerTypes);
  const StaticTexts typed = numeric_type(suffix);
  if (typed.empty()) return {};
  const bool float_suffix = suffix.front() == 'f';
  if ((is_float && !float_suffix) || (radix && float_suffix)) return {};
  return typed;
}

}  // namespace

StaticTexts rust_literal_types(std::string_view receiver) {
  const std::string_view t = trim(receiver);
  if (t.empty()) return {};
  if (t == "true" || t == "false") return kBoolType;
  if (std::isdigit(static_cast<unsigned char>(t.front()))) return number_types(t);
  // Strings and characters, with their prefixes: b"..", br#".."#, c"..", r"..", b'.', '.'.
  size_t at = 0;
  bool bytes = false, c_string = false, raw = false;
  if (t[at] == 'b') bytes = true, ++at;
  else if (t[at] == 'c') c_string = true, ++at;
  if (at < t.size() && t[at] == 'r') raw = true, ++at;
  size_t hashes = 0;
  while (raw && at < t.size() && t[at] == '#') ++hashes, ++at;
  if (at >= t.size() || (t[at] != '"' && t[at] != '\'')) return {};
  const bool character = t[at] == '\'';
  if (character && (raw || c_string)) return {};
  if (quoted_end(t, at, hashes, raw) != t.size()) return {};
  if (character) return bytes ? numeric_type("u8") : StaticTexts(kCharType);
  if (c_string) return kCStrType;
  return bytes ? StaticTexts(kByteStringType) : StaticTexts(kStrType);
}

std::vector<std::pair<std::string, std::string>> flatten_use_tree(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view whole = trim(text);
  if (whole.empty()) return out;

  // Matching braces for the whole text at once: each group's pieces are
  // then split without rescanning what nests inside them.
  std::vector<size_t> match(whole.size(), std::string_view::npos);
  {
    std::vector<size_t> open;
    for (size_t i = 0; i < whole.size(); ++i) {
      if (whole[i] == '{') {
        open.push_back(i);
      } else if (whole[i] == '}' && !open.empty()) {
        match[open.back()] = i;
        open.pop_back();
      }
    }
  }

  // The prefix of a piece is a chain of group bases, shared by its
  // siblings; a leaf's path is the chain read back up.
  struct Prefix {
    size_t parent;
    std::string_view base{};
  };
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<Prefix> prefixes;
  auto full_path = [&](size_t prefix, std::string_view tail) {
    std::vector<std::string_view> parts;
    for (size_t p = prefix; p != kNone; p = prefixes[p].parent) parts.push_back(prefixes[p].base);
    std::string path;
    for (size_t i = parts.size(); i-- > 0;) {
      path.append(parts[i]);
      path += "::";
    }
    path.append(tail);
    return path;
  };

  struct Task {
    size_t begin, end;  // the piece's span in `whole`
    size_t prefix;
    bool self = false;  // `self` or `self as X`: the group's base itself
    std::string_view base{};
    std::string_view alias{};
  };
  std::vector<Task> tasks{{0, whole.size(), kNone}};
  std::vector<Task> pieces;
  while (!tasks.empty()) {
    Task task = tasks.back();
    tasks.pop_back();
    if (task.self) {
      out.emplace_back(full_path(task.prefix, task.base), std::string(task.alias));
      continue;
    }
    std::string_view piece = whole.substr(task.begin, task.end - task.begin);
    size_t begin = task.begin + (piece.size() - trim_unicode_start(piece).size());
    std::string_view t = trim(piece);
    if (t.empty()) continue;
    size_t brace = t.find('{');
    if (brace == std::string_view::npos) {
      size_t as = t.rfind(" as ");
      if (as == std::string_view::npos) out.emplace_back(full_path(task.prefix, t), std::string());
      else out.emplace_back(full_path(task.prefix, trim(t.substr(0, as))), std::string(trim(t.substr(as + 4))));
      continue;
    }
    size_t open = begin + brace;
    size_t close = match[open];
    if (close == std::string_view::npos || close >= begin + t.size()) {
      out.emplace_back(full_path(task.prefix, t), std::string());
      continue;
    }
    std::string_view base = t.substr(0, brace);
    while (!base.empty() && base.back() == ':') base.remove_suffix(1);
    base = trim(base);
    size_t prefix = task.prefix;
    if (!base.empty()) {
      prefixes.push_back(Prefix{task.prefix, base});
      prefix = prefixes.size() - 1;
    }
    // The pieces of the group, split at its own commas.
    pieces.clear();
    size_t start = open + 1;
    for (size_t i = open + 1; i < close; ++i) {
      if (whole[i] == '{' && match[i] != std::string_view::npos) {
        i = match[i];
      } else if (whole[i] == ',') {
        pieces.push_back(Task{start, i, prefix});
        start = i + 1;
      }
    }
    pieces.push_back(Task{start, close, prefix});
    for (Task& p : pieces) {
      std::string_view pt = trim(whole.substr(p.begin, p.end - p.begin));
      if (pt == "self") {
        p = Task{p.begin, p.end, task.prefix, true, base, {}};
      } else if (pt.starts_with("self") && pt.size() > 4 && is_blank(pt[4])) {
        std::string_view rest = trim_unicode_start(pt.substr(4));
        if (rest.starts_with("as") && rest.size() > 2 && is_blank(rest[2]))
          p = Task{p.begin, p.end, task.prefix, true, base, trim(rest.substr(2))};
      }
    }
    tasks.insert(tasks.end(), pieces.rbegin(), pieces.rend());
  }
  return out;
}

std::optional<std::string> cargo_package_name(std::string_view manifest) {
  bool in_package = false;
  while (!manifest.empty()) {
    size_t end = manifest.find('\n');
    std::string_view line = manifest.substr(0, end);
    manifest = end == std::string_view::npos ? std::string_view{} : manifest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view t = trim(line);
    if (t.empty() || t.starts_with('#')) continue;
    if (t.starts_with('[')) {
      in_package = t == "[package]";
      continue;
    }
    if (!in_package || !t.starts_with("name")) continue;
    std::string_view rest = t.substr(4);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;
    std::string_view value = trim(rest.substr(1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      return std::string(value.substr(1, value.size() - 2));
  }
  return std::nullopt;
}

std::vector<std::string> rust_module_segments(const std::vector<std::string>& p) {
  std::vector<std::string> out;
  if (p.empty()) return out;
  if (p[0] == "benches" || p[0] == "examples") return out;
  if (p[0] == "tests") {
    if (p.size() == 1) return out;
    out.emplace_back("tests");
    std::optional<std::string> stem;
    if (p.size() == 2) stem = file_stem(p[1]);
    else if (p.back() == "main.rs") stem = p[p.size() - 2];
    else stem = file_stem(p.back());
    if (stem) out.push_back(std::move(*stem));
    return out;
  }
  size_t first = p[0] == "src" ? 1 : 0;
  size_t count = p.size() - first;
  if (count == 0) return out;
  if (count == 1 && (p[first] == "main.rs" || p[first] == "lib.rs")) return out;
  if (p[first] == "bin") return out;
  out.assign(p.begin() + static_cast<std::ptrdiff_t>(first), p.end() - 1);
  if (p.back() != "mod.rs")
    if (std::optional<std::string> stem = file_stem(p.back())) out.push_back(std::move(*stem));
  return out;
}

void rust_crate_step(WalkerInput& input, TSNode /*root*/, FileFacts& facts) {
  const ExtractContext* extract = input.context ? &*input.context : nullptr;
  std::optional<std::string_view> input_root;
  if (extract && extract->roots)
    if (const InputRoot* root = extract->roots->first_containing(input.path)) input_root = root->path;
  CrateContext context = crate_context(input.path, extract ? extract->path_probes : nullptr, input_root);
  facts.imports.push_back(ImportRecord{ImportKind::CrateRoot, context.crate_name, {}, 1, 0});
  std::string prefix = std::move(context.crate_name);
  for (const std::string& segment : context.module_path) {
    prefix += "::";
    prefix += segment;
  }
  input.module_path = std::move(prefix);
}

void rust_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  RustWalker walker(input, root, facts);
  walker.walk(root);
  walker.add_self_field_bindings();
  walker.add_exports();
}

namespace {

constexpr std::string_view kExtensions[] = {".rs"};
constexpr std::string_view kTestAnyDir[] = {"tests", "benches"};

// The flow rules of the unreachable-region pass over rust trees.
constexpr std::string_view kFlowBlocks[] = {"block"};
constexpr std::string_view kFlowTerminators[] = {
    "return_expression", "break_expression", "continue_expression"};
constexpr std::string_view kFlowTransparent[] = {
    "line_comment", "block_comment", "empty_statement", "attribute_item"};
constexpr std::string_view kFlowHoisted[] = {
    "function_item", "struct_item", "enum_item", "impl_item", "use_declaration"};
constexpr std::string_view kFlowNeverEntered[] = {"match_block"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};

const FlowRules& rust_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .hoisted = kFlowHoisted,
      .never_entered = kFlowNeverEntered,
      .expression_statements = kFlowExpressionStatements};
  return rules;
}

// The node kinds the kit's shared passes read in rust trees.
constexpr PassKind kPassKinds[] = {
    {"attribute_item", kAttributeRole},
    {"attribute", kAttributeRole},
    {"call_expression", kCallRole},
    {"arguments", kArgumentsRole},
    {"parenthesized_expression", kArgumentsRole},
    {"closure_expression", kClosureRole},
    // A block expression, not a closure: a registration key is not looked
    // for beyond one, as it has been.
    {"block", kClosureRole},
    {"function_item", kDefinitionRole},
    {"string_literal", kStringRole},
    {"raw_string_literal", kStringRole},
    {"char_literal", kStringRole},
    {"string_content", kStringRole},
    {"return_expression", kReturnedValueRole},
};

uint32_t pass_kind_roles(std::string_view kind) { return roles_in(kPassKinds, kind); }

}  // namespace

// What the dead-code analysis takes for granted in this language.
// What the comments of Rust code call the code's callers outside the tree,
// and the kind of an `extern` block or ABI (a function that runs outside it,
// or that foreign code calls).
constexpr std::string_view kRuntimeCallerWords[] = {"C", "C code", "FFI"};
constexpr std::string_view kForeignKinds[] = {"extern_modifier"};
constexpr std::string_view kDeadCodeEntryNames[] = {"_start"};
constexpr std::string_view kImplicitTraits[] = {"Drop", "Display", "Debug", "Default", "From", "Into", "TryFrom", "TryInto", "Deref", "DerefMut", "Iterator", "IntoIterator", "DoubleEndedIterator", "ExactSizeIterator", "PartialEq", "Eq", "PartialOrd", "Ord", "Hash", "Clone", "Copy", "Serialize", "Deserialize", "Error", "FromStr", "Add", "Sub", "Mul", "Div", "Rem", "Neg", "Not", "AddAssign", "SubAssign", "Index", "IndexMut", "Fn", "FnMut", "FnOnce", "Future", "Send", "Sync", "Write", "Read", "AsRef", "AsMut", "Borrow", "BorrowMut", "ToString", "Visitor", "Serializer", "Deserializer", "SeqAccess", "MapAccess"};
constexpr std::string_view kDeadCodeBlindSpots[] = {"calls inside macro arguments (format!, writeln!, vec!, assert_eq!)", "symbols named only in attribute string literals (#[serde(deserialize_with = \"…\")])"};

extern const LanguageSpec rust_language;
constinit const LanguageSpec rust_language{
    .debug_name = "RustPlugin",
    .id = "rust",
    .grammar_id = "rust",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_exports = true, .has_module_paths = true, .has_value_references = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .records_signatures = true,
    .before_walk = rust_crate_step,
    .walker = rust_walk,
    .walker_gets_context = true,
    .flow_rules = rust_flow_rules,
    .pass_kinds = kPassKinds,
    .test_files = {.any_dir = kTestAnyDir},
    .intra_file = {.member_rule = true, .self_is_a_parameter = true},
    .stdlib_names = stdlib_lists::rust,
    .crate_module_paths = true,
    .types = {.inherent_methods_first = true, .scoped_binding_prefix = kScopedLet, .literal_types = rust_literal_types},
    .type_counters = VUX_TYPE_COUNTERS("rust"),
    .deadcode = {.entry_names = kDeadCodeEntryNames, .test_names = {.prefixes = {}}, .implicit_traits = kImplicitTraits, .blind_spots = kDeadCodeBlindSpots, .impls_take_trait_visibility = true, .runtime_callers = {.words = kRuntimeCallerWords, .foreign_kinds = kForeignKinds}},
};

}  // namespace vux
