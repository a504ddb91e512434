// Per-file facts: everything a language plugin learns about one parsed file.
//
// Lines are 1-based, bytes are 0-based offsets into the parsed text (end
// exclusive), both u32. An empty text means "none" for optional texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/compact_text.h"
#include "core/graph.h"
#include "core/ordered_map.h"

namespace vux {

enum class CallableFactKind : uint8_t {
  FreeFunction,
  InherentMethod,
  TraitMethod,
  TraitDefaultMethod,
  AsyncFunction,
  Constructor,
  Destructor,
  NamedClosure,
  NamedLambda,
  StaticMethod,
  ClassMethod,
  Property,
};
std::string_view fact_kind_name(CallableFactKind kind);  // "FreeFunction", …; empty when out of range
CallableKind callable_kind_of(CallableFactKind fact_kind);

// How a parameter takes its argument.
enum class ParameterKind : uint8_t {
  Positional,       // by position (or by name, where the language allows both)
  Variadic,         // any number more by position: `...`, `*args`, `vararg xs`, `xs: Int*`, `params T[] xs`
  KeywordOnly,      // by name only (python's after a bare `*`)
  KeywordVariadic,  // any number more by name (`**kwargs`)
  Block,            // the block written after the call (ruby's `&blk`)
  Receiver,         // the object the call runs on, written in the list: python's `self` and `cls`,
                    // rust's `self`, a C# extension's `this T x`
  Implicit,         // filled by the compiler, never written by a call (scala's `implicit` and `using` lists)
};
// The kind's text ("positional", "variadic", …); empty when out of range.
std::string_view parameter_kind_name(ParameterKind kind);

// One parameter as its declaration writes it.
struct ParameterFact {
  std::string name;       // empty: none written (`int` in a C prototype)
  std::string type_text;  // the declared type as written, white space collapsed; empty: none written
  ParameterKind kind = ParameterKind::Positional;
  bool has_default = false;
  // The parameter list it stands in, from 0: a curried function's later
  // lists (`def f(a)(b)`, an arrow that returns an arrow) take the
  // arguments of calls of what it returns, not of its own calls.
  uint8_t list = 0;
  friend bool operator==(const ParameterFact&, const ParameterFact&) = default;
};

// A type parameter in scope where a callable is written: one it declares
// itself (`fn f<T: Parse>`), or one of the type, impl or trait around it
// (`impl<F: Merge> … for MergeBy<F>`, `class Box<T>`), `of_owner` then.
struct TypeParameterFact {
  std::string name;
  // Every bound the declarations write for it, in order, each as written:
  // in the list (`<T: A + B>`, `<T extends C>`) and in a `where` clause.
  std::vector<std::string> bounds;
  bool of_owner = false;
  friend bool operator==(const TypeParameterFact&, const TypeParameterFact&) = default;
};

// What the scope a callable is written in is.
enum class OwnerKind : uint8_t {
  None,       // none: a function at the top of its file or package
  Unknown,    // written under an owner's name the file shows no declaration of
              // (C++'s `void X::f() {}` with X declared in a header)
  Namespace,  // a namespace, a package, a rust module
  Class,      // a class, struct, record, enum or union, or an extension of one
  Interface,  // an interface, trait or protocol
  Object,     // a singleton object (kotlin's and scala's `object`, a companion)
  Module,     // a module of functions and mixins (ruby, elixir)
  Function,   // another callable: a nested function or a method of a class defined in one
};
// The kind's text ("none", "unknown", "namespace", …); empty when out of range.
std::string_view owner_kind_name(OwnerKind kind);

// What a callable's declaration says of how it is called, as its walker read
// it off the syntax tree. A walker that reads no parameter list leaves
// `parameters_read` false, and then nothing is known of the arguments.
struct CallableSignature {
  std::vector<ParameterFact> parameters;
  std::vector<TypeParameterFact> type_parameters;
  // The type a method or an extension is called on, as written: go's
  // receiver (`*Server`), a kotlin, swift or C# extension's receiver type.
  std::string receiver_type;
  std::string return_type;  // as written; empty: none written
  OwnerKind owner_kind = OwnerKind::None;
  bool parameters_read = false;
  // Defined outside its owner's body under the owner's name (`void
  // Ring::isShell(...) {}`): default values stand in its declaration.
  bool defined_outside_owner = false;
  friend bool operator==(const CallableSignature&, const CallableSignature&) = default;
};

struct CallableFact {
  std::string simple_name;
  std::string qualified_name;
  std::string signature_hint;
  std::string visibility;
  std::vector<std::string> attributes;
  std::vector<std::string> owner_bases;
  // Read by resolution; `signature_hint` is the text shown to readers.
  CallableSignature signature;
  VUX_SPAN_FIELDS(VUX_DECLARE_FIELD)
  bool is_declaration = false;
  std::optional<TestRole> test_role;  // none: the file's evidence decides
  Visibility vis = Visibility::Unknown;
  CallableFactKind kind = CallableFactKind::FreeFunction;
  friend bool operator==(const CallableFact&, const CallableFact&) = default;
};

// Receivers that start with 0x01 mark references, never real receivers.
inline constexpr std::string_view kValueRefMarker = "\x01value-ref";
inline constexpr std::string_view kStringRefMarker = "\x01string-ref";

// How a call names its receiver, where the language tells apart a member
// reached on an object from a name in a scope: `x.f()` is `Dot`, `x->f()`
// (a call on what `x` points to, which for a value that is no pointer is
// what its `operator->` gives) `Arrow`; a bare call, one through a scope
// (`ns::f()`) and every call of the other languages `None`.
enum class MemberAccess : uint8_t { None, Dot, Arrow };

// A generated file can hold millions of call sites, and they are all alive
// together with the file's syntax tree: the texts are one word each.
struct CallSite {
  CompactText name;
  CompactText receiver;
  CompactText registrar;
  CompactText key;
  std::vector<std::string> keyword_arguments;
  std::optional<uint32_t> arity;
  uint32_t site_line = 0;
  uint32_t site_byte = 0;
  bool is_macro = false;
  // The last of the arity's arguments is a block written after the
  // parentheses (`f(1) { ... }`), which fills the callee's last parameter
  // whatever the parameters before it take.
  bool trailing_block = false;
  // The receiver is a type parameter of a function, impl or trait around
  // the call (`F::right(x)` in `impl<F: Merge> …`), as Rust writes one, or
  // type propagation typed it as a value of one.
  bool type_parameter_receiver = false;
  // Type propagation wrote the type of the receiver's value in its place:
  // the receiver is an object of the type it names, not the type itself.
  bool typed_receiver = false;
  // How a C-family member call is written (see MemberAccess).
  MemberAccess access = MemberAccess::None;

  // The arity and trailing_block as one key for what depends on them; 0:
  // the arity is unknown.
  uint64_t arity_key() const { return arity ? (uint64_t{*arity} + 1) * 2 + trailing_block : 0; }
  bool is_value_ref() const { return receiver == kValueRefMarker; }
  bool is_string_ref() const { return receiver == kStringRefMarker; }
  bool is_reference() const { return !receiver.empty() && receiver[0] == '\x01'; }
  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// The form of an import, as its walker read it. The import table gives the
// kinds their meaning, together with the importing language's traits.
enum class ImportKind : uint8_t {
  Import,           // "import"
  FromImport,       // "from-import": the alias lists the imported names
  ImportQualified,  // "import qualified"
  Include,          // "include": a quoted include, or an include of a build language
  IncludeLib,       // "include_lib"
  SystemInclude,    // "system-include": an include in angle brackets
  Require,          // "require"
  Use,              // "use"
  PubUse,           // "pub-use": a public use, re-exported
  Package,          // "package"
  Alias,            // "alias"
  Library,          // "library"
  Source,           // "source"
  Load,             // "load"
  Open,             // "open"
  ModuleUse,        // "module-use"
  Using,            // "using"
  UsingStatic,      // "using-static"
  UsingNamespace,   // "using-namespace"
  UsingModule,      // "using-module"
  UsingAssembly,    // "using-assembly"
  ImportModule,     // "import-module"
  DotSource,        // "dot-source"
  FindPackage,      // "find_package"
  AddSubdirectory,  // "add_subdirectory"
  CrateRoot,        // "crate-root": minted before the walk, the crate's name
  PackageRoot,      // "package-root": minted before the walk, the package's name
  Behaviour,        // "behaviour": the module implements the callbacks of another
  IncludeOnce,      // "include_once"
  RequireOnce,      // "require_once"
  ExportFrom,       // "export-from": the names a module passes on from another ("*": all of them)
};
// The kind's text ("import", "from-import", …); empty when out of range.
std::string_view import_kind_name(ImportKind kind);

struct ImportRecord {
  ImportKind kind = ImportKind::Import;
  std::string target;
  std::string alias;
  uint32_t line = 0;
  uint32_t byte = 0;
  friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

struct TypeBinding {
  std::string name;
  std::string type_text;
  uint32_t byte = 0;
  friend bool operator==(const TypeBinding&, const TypeBinding&) = default;
};

struct FieldTypeRecord {
  std::string owner;
  std::string field;
  std::string type_text;
  friend bool operator==(const FieldTypeRecord&, const FieldTypeRecord&) = default;
};

struct MacroAlias {
  std::string name;
  std::string expansion;
  friend bool operator==(const MacroAlias&, const MacroAlias&) = default;
};

struct MemberPointer {
  std::string variable;
  std::string owner;
  std::string member;
  friend bool operator==(const MemberPointer&, const MemberPointer&) = default;
};

enum class ExportKind : uint8_t {
  PubUse,  // "pub-use": a re-export by a public use
  All,     // "__all__": a name listed in a module's __all__
};
// The kind's text ("pub-use", "__all__"); empty when out of range.
std::string_view export_kind_name(ExportKind kind);

struct ExportRecord {
  std::string name;
  ExportKind kind = ExportKind::PubUse;
  std::string target;
  friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

struct DynamicUse {
  std::string name;
  std::string function;
  uint32_t line = 0;
  uint32_t byte = 0;
  friend bool operator==(const DynamicUse&, const DynamicUse&) = default;
  friend auto operator<=>(const DynamicUse&, const DynamicUse&) = default;
};

// A name a string-dispatch call builds at run time, known only by the
// literal it starts with: "_handle_" of getattr(self, '_handle_' + kind),
// of f"_handle_{kind}" or of "_handle_%s" % kind.
struct DynamicNamePrefix {
  std::string prefix;
  std::string function;
  std::string receiver;  // the argument before the name, as written; empty when there is none
  uint32_t line = 0;
  uint32_t byte = 0;
  friend bool operator==(const DynamicNamePrefix&, const DynamicNamePrefix&) = default;
};

// A function that looks up a name it builds from its parameter at `index`
// (`'%s_%s' % (basename, kind)`), with the name characters it writes right
// after that parameter's value; and a literal a call hands to a function
// in some place. A literal handed to a builder where its parameter stands
// starts the names the builder looks up, in whichever file either stands.
struct NameBuilder {
  std::string name;
  std::string after;
  std::string function;  // the look-up
  uint32_t index = 0;
  std::string parameter;  // its name, for a caller that hands it by keyword
  friend bool operator==(const NameBuilder&, const NameBuilder&) = default;
};
struct HandedLiteral {
  std::string callee;   // the called name, without its receiver
  std::string literal;  // the literal's name part
  uint32_t index = 0;   // among the call's arguments
  bool receiver = false;
  std::string keyword;  // the parameter it is handed as, when handed by keyword
  friend bool operator==(const HandedLiteral&, const HandedLiteral&) = default;
};

struct UnreachableRegion {
  std::string reason;
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
  friend bool operator==(const UnreachableRegion&, const UnreachableRegion&) = default;
  friend auto operator<=>(const UnreachableRegion&, const UnreachableRegion&) = default;
};

struct InitBinding {
  std::string scope;
  std::string name;
  std::string callee;
  uint32_t line = 0;
  friend bool operator==(const InitBinding&, const InitBinding&) = default;
};

struct ClassBases {
  std::string class_name;
  std::vector<std::string> bases;
  uint32_t line = 0;
  friend bool operator==(const ClassBases&, const ClassBases&) = default;
};

// The span of a class body, read in dead-code runs of a file that holds a
// body without a name of its own (an anonymous class, an enum constant's
// body): the walker names the methods of such a body after the type around
// it, yet they dispatch as members of a class of their own, whose base is
// `base`: the type created, or, when empty, the type around it that the
// walker names them after (an enum constant's enum). The bodies of named
// types are listed too, marked `named`, so that a method belongs to the
// innermost body around it, named or not. Sorted by start byte, the outer
// of two that start together first.
struct ClassBodySpan {
  std::string base;
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
  uint32_t line = 0;
  bool named = false;
  friend bool operator==(const ClassBodySpan&, const ClassBodySpan&) = default;
};

// A class body without a name of its own (an anonymous class, an object
// expression), in every run: the walker names its methods after the type
// or function around it, yet they are members of a class below `bases`,
// the types written where it is created.
struct UnnamedClass {
  std::vector<std::string> bases;
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
  friend bool operator==(const UnnamedClass&, const UnnamedClass&) = default;
};

struct DeclarationLink {
  std::string name;
  std::string target;
  friend bool operator==(const DeclarationLink&, const DeclarationLink&) = default;
};

// A function made a member of a class the file defines by an assignment
// outside the class body (`Base.prototype.run = run`, `Base.create =
// create`): `target` is the function as the file names it (`run`,
// `helpers.run`), empty for a function literal written in place, which is
// then the file's callable that starts at `byte`. `on_instances`: set
// through the prototype (a member of X's objects), clear on X itself (a
// static member).
struct InstalledMember {
  std::string owner;
  std::string member;
  std::string target;
  uint32_t byte = 0;
  bool on_instances = false;
  friend bool operator==(const InstalledMember&, const InstalledMember&) = default;
};

// A name that a scope inside the file binds to something other than the
// callables of that name, from `start_byte` to `end_byte`: a call of the
// name there is looked up through the binding first, before any import,
// include or look-up by name.
//   Alias: a `using` declaration, `using std::pow;` (`target` std::pow).
//   Value: a variable or property (`target` its type as written, or empty).
//   ScopeCall: a call of a library scope function with a lambda after it
//     (kotlin's `run { ... }`), its site at `byte`; `target` is the
//     receiver of the lambda's body (`x` of `x.apply { ... }`), empty when
//     it is the caller's own, and the span is the lambda's.
//   Receiver: the object a bare call inside the span runs on, when it is
//     not the caller's own as declared: kotlin's `this` that a `when (this)
//     { is T -> ... }` narrowed (`target` the type T).
struct ScopedName {
  enum class Kind : uint8_t { Alias, Value, ScopeCall, Receiver };
  std::string name;
  std::string target;
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
  uint32_t byte = 0;
  Kind kind = Kind::Alias;
  friend bool operator==(const ScopedName&, const ScopedName&) = default;
};
// The kind's text ("alias", "value", "scope-call", "receiver"); empty when
// out of range.
std::string_view scoped_name_kind_name(ScopedName::Kind kind);

struct TypeAlias {
  std::string alias;
  std::string target;
  friend bool operator==(const TypeAlias&, const TypeAlias&) = default;
};

struct PropagatedType {
  std::string name;
  uint32_t site_byte = 0;
  std::string receiver;
  friend bool operator==(const PropagatedType&, const PropagatedType&) = default;
};

// How often a file writes one name, outside every callable of that name
// (read in dead-code runs): a read, a write, a call, an attribute after a
// `.`, `::` or `->`, a word inside a macro body. The name is its
// `name_use_hash`: a file writes thousands of names and the run keeps only
// those some callable bears, so no file keeps their texts.
struct NameUse {
  uint64_t name = 0;
  uint32_t count = 0;
  uint32_t first_line = 0;
  friend bool operator==(const NameUse&, const NameUse&) = default;
};

// The same, inside a callable of that name (recursion, or a nested
// callable of the same name): a use for every other callable of the name,
// none for this one. The callable is its start byte in the file.
struct OwnNameUse {
  uint64_t name = 0;
  uint32_t callable_byte = 0;
  uint32_t count = 0;
  uint32_t first_line = 0;
  friend bool operator==(const OwnNameUse&, const OwnNameUse&) = default;
};

// The key of a name in the name uses: the general string hash, the same
// in every file of a run. Two names of one hash would count as one, which
// at worst keeps a callable out of the high band.
inline uint64_t name_use_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// A comment that says a runtime calls the callable it stands over, or at
// the top of: "Called by the VM", "Invoked from native code". Read in
// dead-code runs; the callable is its start byte in the file.
struct RuntimeCallerNote {
  uint32_t callable_byte = 0;
  std::string phrase;
  friend bool operator==(const RuntimeCallerNote&, const RuntimeCallerNote&) = default;
};

struct FileFacts {
  std::string path;
  std::string language;
  std::vector<CallableFact> callables;
  std::vector<CallSite> calls;
  std::vector<ImportRecord> imports;
  std::vector<TypeBinding> type_bindings;
  std::vector<FieldTypeRecord> field_types;
  std::vector<MacroAlias> macro_aliases;
  std::vector<MemberPointer> member_pointers;
  std::vector<ExportRecord> exports;
  std::vector<DynamicUse> dynamic_uses;
  std::vector<DynamicNamePrefix> dynamic_name_prefixes;
  std::vector<NameBuilder> name_builders;
  std::vector<HandedLiteral> handed_literals;  // only where built names reach every file
  // Names applied as decorators without a call of their own (@name,
  // @module.name), read in dead-code runs: applying one calls it where the
  // definition stands.
  std::vector<CallSite> applied_decorators;
  std::vector<UnreachableRegion> unreachable;
  std::vector<InitBinding> init_bindings;
  std::vector<ClassBases> class_bases;
  std::vector<ClassBodySpan> class_bodies;
  std::vector<UnnamedClass> unnamed_classes;  // in start order
  // Dead-code runs: the names the file uses, apart from where each of its
  // callables is named at its definition.
  std::vector<NameUse> name_uses;
  std::vector<OwnNameUse> own_name_uses;
  std::vector<RuntimeCallerNote> runtime_caller_notes;
  std::vector<DeclarationLink> declaration_links;
  std::vector<InstalledMember> installed_members;
  std::vector<TypeAlias> type_aliases;
  // The types the file declares with no body of callables (TypeScript's
  // interfaces and type aliases), by name: what their values carry is put
  // there by whatever code builds them.
  std::vector<std::string> declared_types;
  std::vector<ScopedName> scoped_names;
  std::vector<PropagatedType> propagated_types;
  // The places in `calls` of the sites that name a registrar, in order:
  // the few sites the framework step reads, listed when the walk is done so
  // that it need not read every site. Facts made any other way leave it
  // unset, and their sites are read one by one.
  std::optional<std::vector<uint32_t>> registrar_sites;
  // The dotted module the file's names live in, for a language whose
  // relative imports count from it (python: `from .m import f` in pkg.a
  // names pkg.m.f) or whose names leave it out (scala's package); empty
  // when the language or the file has none.
  std::string module_path;
  // No build reads the file: its build constraints leave it out of every
  // build (go's `//go:build ignore`). Its callables are listed all the same.
  bool never_built = false;
  uint64_t file_key = 0;

  FileFacts() = default;
  FileFacts(std::string p, std::string lang, uint64_t key)
      : path(std::move(p)), language(std::move(lang)), file_key(key) {}
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

using StringSet = std::unordered_set<std::string>;

// The places in `calls` of the sites with a registrar, in order.
std::vector<uint32_t> list_registrar_sites(const std::vector<CallSite>& calls);

class PathProbeCache;
class InputRoots;

// What the per-file job hands to `extract`.
struct ExtractContext {
  const StringSet* fallback_registrars = nullptr;  // shared, read-only; never null in a run
  std::string_view language;
  bool dead_code_mode = false;
  // The run's answers about paths, shared by its jobs; null: each file
  // asks the file system itself.
  PathProbeCache* path_probes = nullptr;
  // Dead-code runs: whether each file's name uses are read.
  bool name_uses = false;
  // The run's input roots, for the names that must not depend on where the
  // tree lives; null: no file's root is known.
  const InputRoots* roots = nullptr;
};

// --- Name-shape helpers ---

// The first type argument of a generic type text: Vec<Foo> → Foo,
// HashMap<K, V> → K, Option<Vec<T>> → Vec<T>; nullopt for Foo<> or Foo<Bar.
std::optional<std::string_view> first_generic_arg(std::string_view type_text);

// True when the name, after leading '_', starts with an upper-case letter.
bool starts_upper_after_underscores(std::string_view name);

// Simple names of every callable plus the upper-case pieces of each
// qualified name split at "::" and, independently, at ".".
StringSet class_like_names(const std::vector<FileFacts>& files);

// Unicode helpers over UTF-8 text shared by the name helpers.
bool is_upper_char(char32_t c);
bool is_alphabetic_char(char32_t c);
bool is_alphanumeric_char(char32_t c);
bool is_white_space_char(char32_t c);
// The same for one byte below 0x80, which is a character of its own in
// UTF-8: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
// Decodes one character at `i` (advancing it); U+FFFD for an invalid byte.
char32_t decode_utf8(std::string_view s, size_t& i);
// Characters of UTF-8 text; an invalid byte counts as one.
size_t count_utf8_chars(std::string_view s);
// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t cp);
// The debug form of a text for messages: double-quoted, with escapes for
// the quote, the backslash, controls and characters that do not print
// (\u{..}); a byte that is not part of valid UTF-8 shows as \xNN.
std::string debug_quote(std::string_view text);
// Characters of outside text quoted in a message; longer text is cut, so
// that a huge value cannot make a huge message.
inline constexpr size_t kExcerptChars = 200;
// `s` whole when it has at most kExcerptChars characters, else its first
// kExcerptChars followed by an ellipsis; never cut inside a character.
std::string excerpt(std::string_view s);
// The work of `trim_unicode` where an end may be white space.
std::string_view trim_unicode_ends(std::string_view s);
// Trims Unicode White_Space at both ends.
inline std::string_view trim_unicode(std::string_view s) {
  // Most texts start and end with a printable ASCII byte, which is no white
  // space: nothing to trim.
  auto printable = [](char c) { return c > ' ' && c < 0x7f; };
  if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
  return trim_unicode_ends(s);
}
// Trims every byte of `set` from both ends.
std::string_view trim_chars(std::string_view s, std::string_view set);
// Every run of Unicode White_Space replaced by one blank, and none at either
// end: "(a,\n  b)" reads "(a, b)".
std::string collapse_white_space(std::string_view s);
std::string_view trim_unicode_start(std::string_view s);
std::string ascii_lowercase(std::string_view s);
// Equal once ASCII letters are lowercased; other bytes compare as they are.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace vux
