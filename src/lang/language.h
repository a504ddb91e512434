// Everything the system knows about one language, in one record. Each
// language defines its `LanguageSpec` in its own file under
// src/lang/plugins/; the registry is the ordered list of those specs, and
// every other part of the system asks the spec instead of testing language
// ids. A language whose walker has not landed has a spec with no walker:
// its files are detected, parsed and listed, with empty facts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/facts.h"
#include "core/receivers.h"
#include "core/test_roles.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/walkers.h"

namespace vux {

struct FlowRules;
struct StdlibNames;

using StaticTexts = std::span<const std::string_view>;

struct PluginCapabilities {
  bool has_visibility = false;
  bool has_attributes = false;
  bool has_exports = false;
  bool has_module_paths = false;
  bool has_value_references = false;
  bool has_type_annotations = false;
  bool has_unreachable_pass = false;
  bool has_dispatch_model = false;
  friend bool operator==(const PluginCapabilities&, const PluginCapabilities&) = default;
};

// Which definitions a bare call (one without a receiver) prefers when
// several share its name.
enum class BareCallScope : uint8_t {
  Any,             // every one of them
  NearestScope,    // the one of the nearest enclosing definition scope
  EnclosingOwner,  // those of the calling method's own type, when there are any
  // The same, and for a caller of no type (a function whose scope gives no
  // name, as a trait's where traits add none) those of no type.
  SameOwner,
};

// Where a parameter's name stands in a signature when no colon parts it
// from its type, and whether a parameter hides the callables of its name
// from a bare call inside the callable.
enum class ParameterNames : uint8_t {
  Last,   // `int x`, `x`, `x: int`: the last word, or the word before the colon
  First,  // `x int`: the first word
  Apart,  // a bare call never names a variable: methods live apart (Java), or
          // a variable is only ever called through a method (Ruby: `f.call`,
          // `f.()`, while `f(x)` and `f x` call the method f)
};

// A suffix as an import specifier writes it, and the suffixes of the source
// files it may stand for (TypeScript writes "./util.js" for util.ts).
struct SuffixStandIn {
  std::string_view written;
  StaticTexts sources;
};

// How intra-file resolution treats the language's callables and calls.
struct IntraFileChoices {
  BareCallScope bare_call_scope = BareCallScope::Any;
  // A bare call cannot reach a method without a receiver.
  bool member_rule = false;
  // Several callables of one qualified name are overloads or clauses of one
  // function, so a call may reach each of them.
  bool overloads = false;
  // Overloads are told apart by their number of parameters.
  bool arity_groups = false;
  // The number of parameters is read from the signature hint; when false,
  // every callable counts as taking none.
  bool arity_from_signature = true;
  ParameterNames parameters = ParameterNames::Last;
  // A lambda's parameters stand between this word and the colon after them
  // (`lambda x, y: x()`); empty: the language writes no such lambda.
  std::string_view lambda_keyword{};
  // A function may be an arrow, its parameters before the `=>`: `x => x()`,
  // `(x, y) => x()`.
  bool arrow_functions = false;
  // A name an import binds (at the top of the file, or in a function's
  // body) is the import's wherever that scope reaches: a callable of the
  // file answers a bare call of the name only when it is written nearer
  // the call than the import and binds its name at all.
  bool imports_bind_scope = false;
  // Whether a callable, by its simple name and signature hint, binds its
  // name where it is written (a function assigned to an object's member
  // binds none); null: every callable does.
  bool (*binds_own_name)(std::string_view simple_name, std::string_view signature_hint) = nullptr;
  // A method takes its object as a parameter named by a self word (`def
  // f(self)`), and a function written outside a class to become a method
  // does too: a self word stays the object wherever a parameter declares
  // it. False: a parameter named `self` or `this` outside a method is a
  // value like any other.
  bool self_is_a_parameter = false;
  // A name an explicit import binds (`import core.combine`, not a
  // wildcard's) hides the file's own top-level functions of that name: the
  // imports come before the file's package, whose files the file's own
  // functions are of. The members of a class around the call still come
  // first, and a scope function of the library is called only where
  // neither names the function (kotlin).
  bool explicit_imports_first = false;
};

// How the number of a call's arguments tells a name's overloads apart. The
// walker records a call's number of arguments (CallSite::arity) where it
// can tell it; a definition's parameters are read off its signature hint:
// the first list in parentheses after its name, whose pieces are parted by
// commas outside brackets. A parameter with a default value (`= ...`) may
// be left out; a variadic one takes any number of arguments.
struct ParameterSyntax {
  // Calls reach only the overloads that take their number of arguments.
  bool counts_arguments = false;
  // A parameter that holds this text before its default is variadic
  // (`String... xs`).
  std::string_view variadic_infix{};
  // A parameter whose text before its default ends with this is variadic
  // (`xs: Int*`).
  std::string_view variadic_suffix{};
  // A parameter that holds this word is variadic (`vararg xs: Int`).
  std::string_view variadic_word{};
  // Type arguments stand in angle brackets (`Map<K, V> m`): their commas
  // part no parameters.
  bool angle_brackets = false;
  // A first list that opens with one of these words is passed by the
  // compiler (`(implicit ord: Ordering[A])`): what a call writes says
  // nothing of it.
  StaticTexts implicit_lists{};
};

// What an import of the form "import" binds in the importing file.
enum class ImportStyle : uint8_t {
  LastPiece,     // the piece after the last '.', '/' or ':' stands for the module
  ModuleAlias,   // the alias, or else the module's last piece, stands for the module
  OpensModule,   // the module is opened whole, and its last '.'-piece stands for it
  ClassMembers,  // names classes or members of a package; '*' or '_' opens the package
  SourceFile,    // names a file, whose definitions become visible
};

// What an import of the form "using" does.
enum class UsingStyle : uint8_t {
  None,   // nothing
  Alias,  // the alias, or else the target's last '.'-piece, stands for the target
  Opens,  // "using" and each "using-…" form open their target
};

// What the include forms read.
enum class IncludeStyle : uint8_t {
  None,
  // Headers: a quoted include, or an angle-bracket one that is no system
  // header, brings in what the header defines and includes, 8 levels deep.
  Headers,
  // Build files: "include", "find_package" and "add_subdirectory" name
  // files of the build (.cmake, .v, .hrl, .f90, .f95, CMakeLists.txt).
  BuildFiles,
};

// Which files see a definition, so that a declaration of another file may
// stand for it.
enum class DefinitionReach : uint8_t {
  Everywhere,  // external linkage: any file that declares it
  Includers,   // kept to the files that include its file (a header's own)
  OwnFile,     // kept to its file and to the files it includes
};

// How many arguments a call of a callable may pass: at least `least`, at
// most `most` (none: any number, a variadic parameter).
struct ArgumentRange {
  uint32_t least = 0;
  std::optional<uint32_t> most;
  bool fits(uint32_t count) const { return count >= least && (!most || count <= *most); }
};

// Languages of one family share one space of linked names.
enum class LanguageFamily : uint8_t {
  None,
  C,  // C, C++ and Objective-C: a function defined in one is called from the others
};

// What the linker across languages makes of the language's files.
enum class ForeignRole : uint8_t {
  None,
  Assembly,  // its labels call and are called by the C family
  KvRules,   // its rules call methods of the kv host's classes
  KvHost,    // the language whose classes, apps and bindings kv rules address
};

// What type propagation and resolution know of the language's types.
struct TypeRules {
  // A receiver may name a macro or a typedef: it is typed through the macro
  // expansions (and the field declarations they reach) and the type aliases.
  bool macro_receivers = false;
  // Types come from declarators: parameters read as "Type name", receivers
  // may be member chains (a->b.c) typed through field declarations,
  // bindings are scoped by block, typedef and using aliases are followed,
  // and a receiver that propagation typed is kept as written, so that a
  // call its type does not resolve is tried again as written.
  bool declarator_types = false;
  // Several methods of one name on one owner are overloads: an exact
  // owner-qualified look-up that finds more than one does not settle a call.
  bool overloaded_methods = false;
  // In dynamic-dispatch mode a call to a virtual method may reach every
  // override of it in the derived classes.
  bool virtual_overrides = false;
  // In dynamic-dispatch mode a method is linked from the same-named methods
  // of its class's ancestors, as the class bases of the facts give them.
  bool overrides_from_bases = false;
  // A type name may start with underscores (_Private): a receiver is read
  // as a type by its first letter after them.
  bool underscored_type_names = false;
  // A receiver written as a cast in parentheses, ((Cache) value), has the
  // type it is cast to.
  bool cast_receivers = false;
  // A method called on self (or a path on Self) is looked for among the
  // type's own methods before those of the traits it implements, written
  // <T as Trait>::f; a trait method reaches itself only where nothing else
  // of the type has the name.
  bool inherent_methods_first = false;
  // A type binding whose name starts with this text (then the variable's
  // name) holds only in the callable that binds it and the closures written
  // in it, from its position to the next such binding of the name there;
  // one without a type ends it. Where one is in force it comes before
  // every other binding and parameter of the name; elsewhere it is not
  // seen. Empty: the language records none.
  std::string_view scoped_binding_prefix = {};
  // Inside a method, a name that no parameter or local declares is looked
  // up in the method's class and its bases before anything outside them,
  // wherever the class's members are written (C++ declares them in one
  // file and defines them in others): a receiver so named has the type its
  // field declares, and a bare call whose candidates hold methods of the
  // class, or else of its nearest base that has any, reaches those alone.
  // Outside every class and namespace, a bare call never reaches a class's
  // method: a member function needs an object.
  bool class_scope_lookup = false;
  // A type says which members its values have, not where they are written:
  // an object of an interface or type alias of the tree carries whatever
  // functions the code that builds it puts there, most often those of the
  // file that uses it (`{ make_, extend_ }`, `self.lookup = (key) => ...`).
  // A call on a value so declared that no method of the type answers
  // reaches the functions of its name that the caller's file writes
  // outside every class.
  bool structural_members = false;
  // The type every object is of (`Any`): a function written on it as its
  // receiver takes an object of any type, a library's too. Empty: none.
  std::string_view top_type{};
  // The method a class is sent to make an object of it (`new`). A receiver
  // written as a class's path and a call of it (`App.new`, `Rk::App.new(1)`)
  // is an object of that class. A receiver written as a path of classes and
  // modules alone (`Rk`, `Rk::App`) is that class or module itself: it
  // reaches the methods written for it, its singleton methods before its
  // instance methods where it has both of the name, and never a method of a
  // class nested in it. Empty: a receiver's path says no more than its
  // pieces.
  std::string_view class_new_method{};
  // The types a receiver written as one literal has ("abc" a str, 7u8 a
  // u8, 7 any integer type), their bare names as a method's owner type is
  // read; empty: the receiver is no literal. A method called on a literal
  // reaches the methods written for those types (an extension trait's
  // implementation for str), never a namesake on another type. Null: the
  // language types no literal receiver.
  StaticTexts (*literal_types)(std::string_view receiver) = nullptr;
  // A class's body sees the classes nested in the classes around it and in
  // their bases before those of its file and package: a base a nested class
  // names by a simple name is looked for there first, so that two nested
  // classes of one name in one package are told apart by where they sit.
  bool nested_class_scope = false;
  // The packages every file imports whole without writing it. Where there
  // are any, a type name that no import binds and that no class or type of
  // the run bears is a library's (unless the run holds one of these
  // packages): a value tested to be of it reaches only the functions
  // written on that type.
  StaticTexts default_imports{};
};

// The profile counters of type propagation over the language's files, each
// name one literal: the counters are found by the address of their name.
struct TypeCounterNames {
  std::string_view refs, defs, enclosing_steps, s4_entered, s4_steps;
};
#define VUX_TYPE_COUNTERS(p) \
  {p "::refs", p "::defs", p "::enclosing-def-steps", p "::s4-entered", p "::s4-inner-scan-steps"}

// What a definition inside a callable is to calls outside that callable:
// as visible as any other (Visible); never named by a bare call there
// (BareCalls: an object the callable returns may still carry it, as a
// function literal's members); or named neither by a bare call nor through
// a class or module the receiver names (NamedCalls: `Tab.boring()` never
// reaches a class defined in another function, while `self._repr(v)` may
// reach the nested function `__init__` stored there).
enum class LocalDefinitions : uint8_t { Visible, BareCalls, NamedCalls };

// Whether a receiver names a class or a module by its name rather than a
// value: a dotted name whose last piece reads as a class's (`Tab`,
// `concrete.MyDialect`), or whose head `is_module` says an import binds.
template <class IsModule>
bool receiver_names_class_or_module(std::string_view receiver, IsModule&& is_module) {
  if (receiver.empty()) return false;
  for (char c : receiver)
    if (!(c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  const size_t dot = receiver.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? receiver : receiver.substr(dot + 1);
  if (starts_upper_after_underscores(last)) return true;
  return is_module(receiver.substr(0, receiver.find('.')));
}

// The default test-name convention: a name starting with "test_" or "Test".
inline constexpr std::string_view kCommonTestPrefixes[] = {"test_", "Test"};

// Which simple names of callables are tests by convention.
struct TestNames {
  StaticTexts prefixes = kCommonTestPrefixes;  // the name starts with one
  StaticTexts longer_prefixes{};               // the name starts with one and goes on
  StaticTexts exact{};                         // the name is one
};

// What calls the language's code from outside a tree, as its comments name
// it, and what in a file declares functions that run outside it (see
// lang/kit/runtime_notes.h). No words: comments say nothing of callers.
struct RuntimeCallers {
  // "VM", "native code": matched whole, in the case written here; a word
  // written in lower case may open with a capital. A language that writes
  // a word in two cases lists both ("VM", "vm").
  StaticTexts words{};
  StaticTexts foreign_kinds{};  // node kinds, named or not ("native", "extern_modifier")
  StaticTexts foreign_names{};  // names the file writes ("ctypes")
};

// What the dead-code analysis knows of the language: which callables its
// runtime enters by itself, and how far its extraction can be trusted.
struct DeadCodeTraits {
  // Entry points besides "main", and names the runtime calls by itself.
  StaticTexts entry_names{};
  StaticTexts lifecycle_names{};
  // Names of the form __x__ are called by the runtime (Python's __init__).
  bool runtime_dunders = false;
  // Names of the form _x_ are hooks that tools call by name, as the
  // runtime calls dunders (an interactive shell's `_repr_html_`).
  bool runtime_sunders = false;
  // Its look-ups by a built name take the names of a family of methods by
  // a prefix (`getattr(klass, "_get_" + name)`) that any module may hold:
  // a long enough prefix counts in every file of the language, not only
  // its own.
  bool built_names_reach_every_file = false;
  TestNames test_names{};
  // Its test runner collects a test name only in a test file (by the
  // language's test-file rule): a function there, or a method of a class
  // whose name starts with one of `test_classes` or that derives from a
  // base whose name ends with one of `test_case_bases` (such a class's
  // methods are tests wherever it stands). Elsewhere a test name is an
  // ordinary callable (`Token.test_any`).
  bool tests_in_test_files = false;
  StaticTexts test_classes{};
  StaticTexts test_case_bases{};
  // Its runtime may enter any of its callables (the rules of a kv file).
  bool callables_are_roots = false;
  // Traits whose implementations the language calls implicitly (Drop).
  StaticTexts implicit_traits{};
  // Its code is driven by scripts and tools that the tree does not show, so
  // an unreferenced callable there proves little.
  bool script_driven = false;
  // What the extraction cannot see of the language, for the report.
  StaticTexts blind_spots{};
  // A decorator (an annotation) runs when its definition runs and may keep
  // the callable it receives: a registry, a dispatcher, a framework. A
  // decorated callable without a caller is then no sure finding, unless
  // every decorator it carries only declares something about it (a static
  // method, an override), as the names below do. Matched against the
  // decorator's name without its arguments, whole or as the last part of a
  // dotted name when the entry starts with ".".
  bool decorators_hand_over = false;
  StaticTexts declaration_only_decorators{};
  // A call through a base class or interface may reach any method of that
  // name in a class below it, an edge the graph does not draw: a method
  // that overrides one, or is declared for subclasses to implement, is no
  // sure finding.
  bool methods_dispatch_through_bases = false;
  // Its private methods are private by a naming habit (`_x`), and a class
  // below overrides them as it does public ones; a name that starts with
  // `per_class_private_prefix` (`__x`) is renamed per class and overrides
  // nothing.
  bool private_methods_override = false;
  std::string_view per_class_private_prefix{};
  // Its static and class methods are looked up through the class as its
  // other methods are (`cls.create()`, `self.parse()`), so a class below
  // overrides them and a base calls them as it calls the others.
  bool class_level_methods_override = false;
  // Its calls through a base carry no type, so a base's method is reached
  // by its name or not at all, whatever a class below declares: only the
  // overriding methods may be reached unseen.
  bool only_overrides_may_override = false;
  // A trait implementation's methods say no visibility of their own: they
  // are as visible as the trait they implement.
  bool impls_take_trait_visibility = false;
  RuntimeCallers runtime_callers{};
};

struct LanguageSpec {
  // --- identity and detection ---
  std::string_view debug_name;  // the plugin's type name, "PythonPlugin"
  std::string_view id;
  std::string_view grammar_id;  // the grammar in the grammar table
  StaticTexts extensions;
  // Whole file names that are the language's whatever their extension
  // (CMakeLists.txt, BUILD), compared exactly.
  StaticTexts file_names{};
  StaticTexts shebang_interpreters{};
  PluginCapabilities capabilities{};
  std::optional<uint64_t> max_line_length{};  // longest line the plugin parses
  // The language's files may be notebooks (".ipynb"), read as their code cells.
  bool reads_notebooks = false;
  // Its prototypes are paired with their definitions across files.
  bool pairs_declarations = false;
  // Which files a definition is seen from, read off its file's path, its
  // qualified name, simple name and signature text (C's linkage). Null:
  // every definition is seen from every file.
  DefinitionReach (*definition_reach)(std::string_view path, std::string_view qualified_name,
                                      std::string_view simple_name, std::string_view signature_hint) = nullptr;
  // The arguments a call of a callable may pass, read off its signature
  // text (defaults and variadic parameters counted); null or none: not
  // known. Of overloads a call reaches, it keeps those its arguments fit.
  std::optional<ArgumentRange> (*argument_range)(std::string_view signature_hint,
                                                 std::string_view simple_name) = nullptr;

  // The walker records each callable's signature (`CallableFact::signature`,
  // lang/kit/signature.h). Where it does not yet, resolution reads what it
  // needs off the signature hint instead: a stopgap, to go once every
  // walker records its own.
  bool records_signatures = false;

  // --- extraction: the frame runs these in order ---
  BeforeWalkFn before_walk = nullptr;
  WalkerFn walker = nullptr;  // null: the walker has not landed; empty facts
  bool walker_gets_context = false;
  const FlowRules& (*flow_rules)() = nullptr;  // null: no unreachable-region pass
  // The string-dispatch functions of the language (getattr, send, ...), and
  // whether the frame runs the dynamic-use pass over them in dead-code mode.
  StaticTexts dynamic_use_functions{};
  // Those of them whose second argument names a method to look up: when it
  // is not written out (a variable no built name reaches, a name joined
  // without a leading literal), any method of the file may be the one.
  StaticTexts unseen_name_functions{};
  bool dynamic_use_pass = false;
  // The node kinds of its grammar that the kit's shared passes (attributes,
  // registration capture, dynamic uses) read, with their roles; empty: they
  // read none.
  std::span<const PassKind> pass_kinds{};
  AfterPassesFn after_passes = nullptr;

  // --- test roles ---
  TestFileRule test_files{};

  // --- resolution ---
  IntraFileChoices intra_file{};
  ParameterSyntax parameters{};
  // How the relative specifier of a named import (`import { f } from
  // './m'`) names a file of the tree: as written; failing that, with a
  // written suffix of `module_stand_ins` replaced by each of its sources;
  // then with each of `module_suffixes` appended; then as a directory,
  // "/index" with each of them appended. No suffixes: such an import names
  // no file, and its names are looked up by name alone.
  StaticTexts module_suffixes{};
  std::span<const SuffixStandIn> module_stand_ins{};
  // The name a named import writes for a module's default value
  // ("default": `import u from './u'` imports default as u). Such an
  // import of a file of the tree binds its local name to the file as a
  // whole, as a namespace import does: `u.f` is the file's own f. Empty:
  // the language has no default value.
  std::string_view module_default_name{};
  // The standard-library and builtin names, one per line, and a block it
  // shares with another language; null: the language has no list.
  std::string_view (*stdlib_names)() = nullptr;
  std::string_view (*stdlib_shared_names)() = nullptr;
  // The prefix with which an import may name a module of the standard
  // library ("node:" in `require('node:fs')`); empty: none.
  std::string_view stdlib_module_scheme{};
  ImportStyle import_style = ImportStyle::LastPiece;
  UsingStyle using_style = UsingStyle::None;
  IncludeStyle include_style = IncludeStyle::None;
  // A module its imports name whole (opened, required, or bound to a name)
  // brings its names into the file's scope, so that a bare call may name
  // one of them: true for includes, requires and the imports that open a
  // module. False where such an import binds the module's own name only
  // (`import m`, then `m.f()`): a bare call there names the file's own
  // callable, one imported by name, or a builtin. A from-import of '*'
  // brings the module's names in either way.
  bool module_imports_bring_names = true;
  // A member import of the ClassMembers style (`import p.q.Helper`) binds
  // the member's name alone, not the names of its package (scala). False:
  // the package's names come along to a bare call.
  bool member_imports_list_their_names = false;
  // Qualified names leave the package out, starting at the first class or
  // object (a.U.helper is U::helper): a file's package is its module path,
  // and what an import names in a package is the callable of that path in
  // a file of that package.
  bool names_leave_out_packages = false;
  // An import holds in the block it is written in: one inside a callable
  // binds nothing outside that callable (`import java.time.Duration` in one
  // method leaves `Duration` of the package elsewhere in the file).
  bool imports_bind_block = false;
  // The functions at the top of a package's files (its module path, as the
  // package clause names it) are called bare from any file of the package
  // without an import (kotlin): a bare call that neither the caller's class
  // nor a member import answers names the function of the caller's own
  // package before anything a wildcard import opens.
  bool package_functions_called_bare = false;
  // The files of one directory that name one package are that package,
  // whose names every file of it calls bare without an import (Go): a bare
  // call names a function of the caller's own package, or, when it has
  // none of the name, a name an import opens, or nothing of the tree.
  // `file_package` says which package a file is of: its package-root
  // import's, or none when no build reads the file (then only its own
  // callables answer its bare calls). `package_function_for`, when set,
  // says which of the package's functions a call may name: one of the
  // package (not one bound to a name inside a body), from a file built
  // with the caller's.
  bool directory_is_one_package = false;
  std::optional<std::string_view> (*file_package)(const FileFacts& file) = nullptr;
  bool (*package_function_for)(std::string_view caller_path, std::string_view candidate_path,
                               std::string_view candidate_signature) = nullptr;
  // The file stem of a package's initialiser ("__init__"): the names it
  // defines are the package's own, so `pkg/__init__.py`'s f is also
  // reached as pkg.f. Empty: the language has none.
  std::string_view package_initializer{};
  // Files of these suffixes declare what the code file of their module
  // defines (".pyi" beside ".py"): where the code defines a name, a call
  // reaches the code's, and the declaration is never dead code. A module
  // with no code file, or a name its code lacks, keeps the declaration.
  StaticTexts stub_suffixes{};
  // A name imported from a module that does not define it is followed
  // through the modules that bind it by import (`from .x import N`,
  // `export { N } from './x'`, `export * from './x'`) to where it is
  // defined: that definition is what the name stands for, and a namesake
  // elsewhere is none. A chain that ends nowhere leaves the name as before.
  bool imports_follow_reexports = false;
  // What a definition inside a callable (a nested function, the methods of
  // a class defined in a function) is to calls outside that callable.
  LocalDefinitions local_definitions = LocalDefinitions::Visible;
  // Qualified names are crate module paths (crate::a::b): a "use" binds a
  // path made absolute against the crate root, a "pub use" re-exports, a
  // path's head may be relative to the caller's module, a private item is
  // seen from its own module down, paths rooted in std, core or alloc lead
  // outside, and trait implementations are written <T as Trait>::f.
  bool crate_module_paths = false;
  // What joins a module and a name in the language's qualified names when
  // it is neither '.' nor "::" (erlang shop:add, clojure app.core/run): a
  // call on a module, or on an alias of one, is looked up through it too.
  std::string_view module_joiner{};
  // The sigil a variable is written with where it stands as a receiver
  // (`$this->save()`, `$repo->find()`): the receiver is read by the name
  // after it, so `$this` is the self receiver and `$repo` a variable named
  // in lower case. Empty: receivers carry no sigil.
  std::string_view receiver_sigil{};
  // Receivers besides the self words of every language (is_self_word) that
  // stand for the calling method's own object or class (`this`,
  // `type(self)`): a call on one reaches the method of the caller's class,
  // or else of its nearest base.
  StaticTexts self_receivers{};
  // Receivers besides super and its calls (is_super_receiver) that stand for
  // the bases of the calling method's class (`base`, `parent`): a call on
  // one reaches the method of the nearest base that defines it.
  StaticTexts super_receivers{};
  // The word before a label that names an enclosing class (`super@Outer`):
  // a call on such a receiver reaches the method of the nearest base of the
  // labelled class, whichever class the call is written in, and never the
  // labelled class's own. Empty: super takes no label.
  std::string_view labelled_super{};
  // A call on the self receiver that neither the class nor its bases answer
  // may call a function the file imports by name or through a package it
  // opens (an extension function: `this.assertHeld()` with `import
  // p.assertHeld`): it reaches what the import names.
  bool self_calls_reach_imports = false;
  // The walker records the header of every class, one without methods too
  // (the facts' class bases): a base that names no class of the tree lies
  // outside it, and a call on a self-like receiver that the class and its
  // bases do not answer stays unresolved. Otherwise a base may be a class
  // known by no method, and such a call goes on to the fan-out by name.
  bool records_class_headers = false;
  // The method a class-named call runs ("__init__"); empty: none.
  std::string_view constructor_name{};
  // The method a call on an object runs ("__call__"); empty: none.
  std::string_view call_operator{};
  TypeRules types{};
  TypeCounterNames type_counters = VUX_TYPE_COUNTERS("other");
  // The language describes interfaces instead of implementing them: a call
  // in it reaches the few callables of the called name, however written.
  bool describes_interfaces = false;
  // The family of the descriptor links from its callables to the
  // implementations they describe ("grpc"); empty: it makes none.
  std::string_view descriptor_family{};

  // --- links across languages ---
  LanguageFamily family = LanguageFamily::None;
  // The binding layer whose exports this language's callers reach ("pyo3",
  // "napi", "c-abi"). A layer that no language names reaches every language.
  std::string_view binding_family{};
  ForeignRole foreign_role = ForeignRole::None;

  // --- framework entries ---
  // A handler named by a string "path/name#action" (the to: of a route) is
  // the method `action` of the class NameController:
  // "admin/user_sessions#create" names create of UserSessionsController.
  bool controller_action_targets = false;

  // --- dead code ---
  DeadCodeTraits deadcode{};
};

// The name a receiver writes: without the language's variable sigil.
inline std::string_view receiver_name(const LanguageSpec& spec, std::string_view receiver) {
  if (!spec.receiver_sigil.empty() && receiver.starts_with(spec.receiver_sigil))
    receiver.remove_prefix(spec.receiver_sigil.size());
  return receiver;
}

// Whether a receiver, without its sigil, stands for the calling method's
// own object or class.
inline bool is_self_receiver(const LanguageSpec& spec, std::string_view receiver) {
  const std::string_view r = receiver_name(spec, receiver);
  if (is_self_word(r)) return true;
  for (std::string_view s : spec.self_receivers)
    if (r == s) return true;
  return false;
}

// Whether a receiver stands for the bases of the calling method's class:
// super, a call of super (`super()`, super(C, self)), or the language's
// own word for it, with white space around it.
inline bool is_super_receiver(const LanguageSpec& spec, std::string_view receiver) {
  if (is_super_receiver(receiver)) return true;
  if (spec.super_receivers.empty() && spec.labelled_super.empty()) return false;
  receiver = trim_unicode(receiver);
  for (std::string_view s : spec.super_receivers)
    if (receiver == s) return true;
  return !spec.labelled_super.empty() && receiver.size() > spec.labelled_super.size() &&
         receiver.starts_with(spec.labelled_super);
}

// The class a labelled super receiver names (Outer of `super@Outer`);
// empty for any other receiver.
inline std::string_view super_label(const LanguageSpec& spec, std::string_view receiver) {
  if (spec.labelled_super.empty() || receiver.size() <= spec.labelled_super.size() ||
      !receiver.starts_with(spec.labelled_super))
    return {};
  return receiver.substr(spec.labelled_super.size());
}

// A module path as the standard-library names hold it: without the
// language's scheme for library modules (`node:fs` is fs).
inline std::string_view library_module_name(const LanguageSpec& spec, std::string_view module) {
  if (!spec.stdlib_module_scheme.empty() && module.starts_with(spec.stdlib_module_scheme))
    module.remove_prefix(spec.stdlib_module_scheme.size());
  return module;
}

// The specs of every language in registry order, which decides detection
// ties and every first-match choice.
std::span<const LanguageSpec* const> language_specs();
// How many there are: tables kept per language are sized by it.
inline constexpr size_t kLanguageCount = 46;

// The spec of a plugin id, or null.
const LanguageSpec* language_spec(std::string_view id);

// The spec of a plugin id, or, for an unknown id, a spec that has none of
// the traits.
const LanguageSpec& spec_or_default(std::string_view id);

// The spec of each id asked for, the last answer kept: passes over the
// callables or files of a run meet long runs of one language.
class SpecCache {
 public:
  const LanguageSpec& operator()(std::string_view id) {
    if (last_ == nullptr || last_->id != id) last_ = &spec_or_default(id);
    return *last_;
  }

 private:
  const LanguageSpec* last_ = nullptr;
};

// The languages of a family, in registry order; none for the empty family.
std::span<const LanguageSpec* const> family_members(LanguageFamily family);

// Whether the exports of a binding layer reach callers of the language:
// true when the language names the layer, or when no language does.
bool binding_reaches(std::string_view binding_family, const LanguageSpec& language);

// The standard-library names of a plugin id (its list and its shared block),
// or null when the language has none. Built once per process, on first use.
const StdlibNames* stdlib_names_for(std::string_view id);

// Test evidence of a file under the rules of the plugin `id`; none for an
// unknown id.
std::optional<TestEvidence> classify_test_file(std::string_view path, std::string_view id);

}  // namespace vux
