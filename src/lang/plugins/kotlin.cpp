// The kotlin plugin: a walker that turns one syntax tree into its functions
// and classes (a class stands for its constructor), the calls of plain and
// dotted names, imports and the types of properties.
//
// Names are dotted: the package, the enclosing named classes and objects,
// then the member. A companion object adds no name (its members are called
// through the class), and an extension function's receiver type is not part
// of its name.
//
// The released grammar has no node for an extension function's receiver:
// the receiver is a type node followed by a "." token, both ahead of the
// function's name among the declaration's children. That shape is what
// tells an extension function here.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): depth
// costs heap, not stack. Records are made on the way down, so each list
// comes out in pre-order, source order; a scope is closed on the way up.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/attrs.h"
#include "lang/kit/jvm_kit.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds of tree-sitter-kotlin ---
constexpr std::string_view kPackageHeader = "package_header";
constexpr std::string_view kImportHeader = "import_header";
constexpr std::string_view kClassDeclaration = "class_declaration";
constexpr std::string_view kObjectDeclaration = "object_declaration";
constexpr std::string_view kFunctionDeclaration = "function_declaration";
constexpr std::string_view kPropertyDeclaration = "property_declaration";
constexpr std::string_view kCallExpression = "call_expression";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kSimpleIdentifier = "simple_identifier";
constexpr std::string_view kTypeIdentifier = "type_identifier";
constexpr std::string_view kImportAlias = "import_alias";
constexpr std::string_view kModifiers = "modifiers";
constexpr std::string_view kTypeParameters = "type_parameters";
constexpr std::string_view kNavigationExpression = "navigation_expression";
constexpr std::string_view kNavigationSuffix = "navigation_suffix";
constexpr std::string_view kVariableDeclaration = "variable_declaration";
constexpr std::string_view kUserType = "user_type";
constexpr std::string_view kDelegationSpecifier = "delegation_specifier";
constexpr std::string_view kConstructorInvocation = "constructor_invocation";
constexpr std::string_view kThisExpression = "this_expression";
constexpr std::string_view kSuperExpression = "super_expression";
constexpr std::string_view kDot = ".";
// The kinds that may hold a class, an object or a property as a direct
// child without a bracket of their own (property declarations, which may
// hold a getter or setter, are told apart as properties).
constexpr std::string_view kContainers[] = {"source_file",     "statements", "import_list",
                                            "function_body",   "getter",     "setter",
                                            "control_structure_body", "when_entry"};
// Kinds that open with their own parenthesis and hold expressions only.
constexpr std::string_view kBracketed[] = {"value_arguments", "function_value_parameters",
                                           "parenthesized_expression"};


// The node kinds the walker tells apart; every other kind is Other.
enum class Kind : uint8_t {
  Other,
  Package,
  Import,
  Class,
  Object,
  Function,
  Property,
  Call,
  Identifier,
  SimpleIdentifier,
  TypeIdentifier,
  ImportAlias,
  Modifiers,
  TypeParameters,
  Navigation,
  NavigationSuffix,
  VariableDeclaration,
  UserType,
  DelegationSpecifier,
  ConstructorInvocation,
  SelfExpression,  // this or super
  Dot,
  Container,
  Bracketed,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kPackageHeader, Kind::Package},
    {kImportHeader, Kind::Import},
    {kClassDeclaration, Kind::Class},
    {kObjectDeclaration, Kind::Object},
    {kFunctionDeclaration, Kind::Function},
    {kPropertyDeclaration, Kind::Property},
    {kCallExpression, Kind::Call},
    {kIdentifier, Kind::Identifier},
    {kSimpleIdentifier, Kind::SimpleIdentifier},
    {kTypeIdentifier, Kind::TypeIdentifier},
    {kImportAlias, Kind::ImportAlias},
    {kModifiers, Kind::Modifiers},
    {kTypeParameters, Kind::TypeParameters},
    {kNavigationExpression, Kind::Navigation},
    {kNavigationSuffix, Kind::NavigationSuffix},
    {kVariableDeclaration, Kind::VariableDeclaration},
    {kUserType, Kind::UserType},
    {kDelegationSpecifier, Kind::DelegationSpecifier},
    {kConstructorInvocation, Kind::ConstructorInvocation},
    {kThisExpression, Kind::SelfExpression},
    {kSuperExpression, Kind::SelfExpression},
    {kDot, Kind::Dot},
};

Kind classify_symbol(std::string_view name) {
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  if (one_of(kContainers, name)) return Kind::Container;
  return one_of(kBracketed, name) ? Kind::Bracketed : Kind::Other;
}

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang) : language(lang), symbols(lang, classify_symbol) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
};

// The text with its white space removed: a package or import path may be
// written across lines.
std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

// What leaving a node undoes.
enum class Exit : uint8_t { None, NamedClass, UnnamedClass, NamedObject };

class KotlinWalker {
 public:
  KotlinWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : text_(input.source),
        source_(input.source),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        openings_(input.source, "({"),
        lister_(root),
        head_cursor_(root) {}
  KotlinWalker(const KotlinWalker&) = delete;
  KotlinWalker& operator=(const KotlinWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index);
  void leaf(TSNode) {}

 private:
  struct Visit {
    TSNode node;
    Exit exit = Exit::None;
  };

  Kind kind_of(TSNode node) const { return g_.symbols.of(node); }
  // The text of a node, empty for a null node or bytes that are not UTF-8.
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  // The first child of a kind (of either kind), or a null node.
  TSNode first_child_of(TSNode node, Kind kind, Kind other = Kind::Other);
  std::vector<std::string> class_bases(TSNode node);

  void on_package(TSNode node);
  void on_import(TSNode node);
  void on_class(size_t index);
  void on_object(size_t index);
  void on_function(TSNode node);
  void on_property(TSNode node);
  void on_call(TSNode node);

  SourceText text_;
  std::string_view source_;
  FileFacts& facts_;
  const GrammarTables& g_;
  // Where the source's '(' and '{' stand.
  OpeningMarks openings_;

  // The package (pushed once, never popped), then the enclosing named
  // classes and objects, outermost first.
  std::vector<std::string> scope_;
  // One entry per enclosing class declaration, named or not; objects add none.
  std::vector<std::vector<std::string>> bases_;
  TreeWalk<Visit> walk_;

  // Scratch space reused across nodes.
  ChildLister lister_;
  ScopedCursor head_cursor_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> parts_;
  std::vector<std::string_view> names_;
};

TSNode KotlinWalker::first_child_of(TSNode node, Kind kind, Kind other) {
  if (ts_node_is_null(node)) return TSNode{};
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (k == kind || (other != Kind::Other && k == other)) return child;
  }
  return TSNode{};
}

bool KotlinWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  Kind kind = kind_of(node);
  switch (kind) {
    case Kind::Package:
      on_package(node);
      return false;
    case Kind::Import:
      on_import(node);
      return false;
    case Kind::Class:
      on_class(index);
      break;
    case Kind::Object:
      on_object(index);
      break;
    case Kind::Function:
      on_function(node);
      break;
    case Kind::Property:
      on_property(node);
      break;
    case Kind::Call:
      on_call(node);
      break;
    default:
      break;
  }
  // Below a node whose children are all tokens there is nothing to record,
  // nor below one without an opening mark (see OpeningMarks).
  if (only_leaves_below(node)) return false;
  return index == 0 || kind == Kind::Container || kind == Kind::Property ||
         !openings_.none_below(node, kind == Kind::Bracketed);
}

void KotlinWalker::leave(size_t index) {
  switch (walk_[index].exit) {
    case Exit::NamedClass:
      scope_.pop_back();
      bases_.pop_back();
      break;
    case Exit::UnnamedClass:
      bases_.pop_back();
      break;
    case Exit::NamedObject:
      scope_.pop_back();
      break;
    case Exit::None:
      break;
  }
}

// --- Declarations ---

void KotlinWalker::on_package(TSNode node) {
  std::string package = without_blanks(text(first_child_of(node, Kind::Identifier)));
  if (!package.empty()) scope_.push_back(std::move(package));
}

// The bases of a class, one per delegation specifier. A superclass is
// written as a constructor call ("Base()"), whose text is no type name: its
// base is the type it calls.
std::vector<std::string> KotlinWalker::class_bases(TSNode node) {
  std::vector<TSNode> specifiers;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_)
    if (kind_of(child) == Kind::DelegationSpecifier) specifiers.push_back(child);
  if (specifiers.empty()) return extract_base_types(node, source_);
  std::vector<std::string> bases;
  for (TSNode spec : specifiers) {
    TSNode call = first_child_of(spec, Kind::ConstructorInvocation);
    TSNode type = ts_node_is_null(call) ? spec : first_child_of(call, Kind::UserType);
    if (!ts_node_is_null(type)) parse_base_clause_text(type, source_, bases);
  }
  return bases;
}

// Classes, interfaces, enum classes and the like: the class stands for its
// constructor, named before its own scope opens.
void KotlinWalker::on_class(size_t index) {
  TSNode node = walk_[index].node;
  std::string_view name = text(first_child_of(node, Kind::TypeIdentifier));
  std::vector<std::string> bases = class_bases(node);
  if (name.empty()) {
    walk_[index].exit = Exit::UnnamedClass;
  } else {
    std::vector<std::string> attributes = extract_attributes(node, source_, false);
    CallableFact& fact = push_callable(facts_, node, name, join_dotted(scope_, name), text(node));
    fact.vis = Visibility::Unknown;
    fact.kind = CallableFactKind::Constructor;
    fact.attributes = std::move(attributes);
    scope_.emplace_back(name);
    walk_[index].exit = Exit::NamedClass;
  }
  bases_.push_back(std::move(bases));
}

void KotlinWalker::on_object(size_t index) {
  std::string_view name = text(first_child_of(walk_[index].node, Kind::TypeIdentifier));
  if (name.empty()) return;
  scope_.emplace_back(name);
  walk_[index].exit = Exit::NamedObject;
}

void KotlinWalker::on_function(TSNode node) {
  TSNode name_node{}, modifiers{};
  // A named child other than the modifiers and the type parameters, then a
  // "." token, both before the name: the receiver of an extension function.
  bool receiver_type = false, dot = false;
  // Children one at a time: what follows the name (parameters, body) is
  // never read.
  TSTreeCursor* cursor = head_cursor_.get();
  ts_tree_cursor_reset(cursor, node);
  for (bool more = ts_tree_cursor_goto_first_child(cursor); more;
       more = ts_tree_cursor_goto_next_sibling(cursor)) {
    TSNode child = ts_tree_cursor_current_node(cursor);
    Kind k = kind_of(child);
    if (k == Kind::SimpleIdentifier) {
      name_node = child;
      break;
    }
    if (k == Kind::Modifiers) {
      if (ts_node_is_null(modifiers)) modifiers = child;
    } else if (k == Kind::Dot && !ts_node_is_named(child)) {
      dot = receiver_type;
    } else if (ts_node_is_named(child) && k != Kind::TypeParameters) {
      receiver_type = true;
    }
  }
  std::string_view name = text(name_node);
  if (name.empty()) return;
  bool extension = receiver_type && dot;
  std::vector<std::string> attributes = extract_attributes(node, source_, false);
  CallableFact& fact = push_callable(facts_, node, name, join_dotted(scope_, name), text(node));
  fact.kind = extension || !scope_.empty() ? CallableFactKind::InherentMethod
                                           : CallableFactKind::FreeFunction;
  fact.vis = pick_visibility(visibility_words(modifiers), Visibility::Public);
  fact.attributes = std::move(attributes);
  if (!bases_.empty()) fact.owner_bases = bases_.back();
}

// --- Calls ---

// A plain name calls with no receiver. A dotted name `a.b()` calls b on a;
// through `this` or `super` it calls a member of the enclosing class, with no
// receiver. Any other receiver (a longer path, a call, a literal) is kept
// whole as written, so that `a.b.c()` or `make().run()` never reads as a
// bare call of c or run.
void KotlinWalker::on_call(TSNode node) {
  if (ts_node_child_count(node) == 0) return;
  TSNode callee = ts_node_child(node, 0);
  Kind callee_kind = kind_of(callee);
  if (callee_kind == Kind::SimpleIdentifier) {
    std::string_view name = text(callee);
    if (!name.empty()) push_call(facts_, name, {}, node);
    return;
  }
  if (callee_kind != Kind::Navigation) return;

  names_.clear();
  TSNode receiver_expression{};
  lister_.children(callee, false, parts_);
  for (TSNode child : parts_) {
    Kind k = kind_of(child);
    std::string_view piece;
    if (k == Kind::SimpleIdentifier) piece = text(child);
    else if (k == Kind::NavigationSuffix) piece = text(first_child_of(child, Kind::SimpleIdentifier));
    else if (ts_node_is_named(child) && k != Kind::SelfExpression && names_.empty() &&
             ts_node_is_null(receiver_expression))
      receiver_expression = child;
    if (!piece.empty()) names_.push_back(piece);
  }
  if (names_.empty()) return;
  std::string_view name = names_.back();
  names_.pop_back();
  std::string receiver(text(receiver_expression));
  for (std::string_view piece : names_) {
    if (!receiver.empty()) receiver += '.';
    receiver.append(piece);
  }
  push_call(facts_, name, receiver, node);
}

// --- Imports and bindings ---

void KotlinWalker::on_import(TSNode node) {
  lister_.children(node, false, nodes_);
  TSNode path{}, alias_node{};
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (k == Kind::Identifier && ts_node_is_null(path)) path = child;
    if (k == Kind::ImportAlias && ts_node_is_null(alias_node)) alias_node = child;
  }
  std::string target = without_blanks(text(path));
  if (target.empty()) return;
  std::string_view alias;
  if (!ts_node_is_null(alias_node))
    alias = text(first_child_of(alias_node, Kind::TypeIdentifier, Kind::SimpleIdentifier));
  if (alias.empty()) alias = after_last_dot(target);
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = ImportKind::Import;
  record.alias.assign(alias);
  record.target = std::move(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
}

// A declared class type (the first segment of a dotted one) wins; a
// nullable or function type is no plain user type and falls back to a
// constructor-like initializer: an uppercase plain name called.
void KotlinWalker::on_property(TSNode node) {
  TSNode declaration{}, initializer{};
  lister_.children(node, false, parts_);
  for (TSNode child : parts_) {
    Kind k = kind_of(child);
    if (k == Kind::VariableDeclaration && ts_node_is_null(declaration)) declaration = child;
    if (k == Kind::Call && ts_node_is_null(initializer)) initializer = child;
  }
  if (ts_node_is_null(declaration)) return;
  std::string_view name = text(first_child_of(declaration, Kind::SimpleIdentifier));
  if (name.empty()) return;
  std::string_view type = text(first_child_of(first_child_of(declaration, Kind::UserType),
                                              Kind::TypeIdentifier));
  if (!starts_uppercase(type)) {
    type = ts_node_is_null(initializer) || ts_node_child_count(initializer) == 0
               ? std::string_view{}
               : text(ts_node_child(initializer, 0));
    if (type.find('.') != std::string_view::npos) return;
  }
  if (!starts_uppercase(type)) return;
  TypeBinding& binding = facts_.type_bindings.emplace_back();
  binding.name.assign(name);
  binding.type_text.assign(type);
  binding.byte = ts_node_start_byte(node);
}

}  // namespace

void kotlin_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  KotlinWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".kt", ".kts"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.kt", "Tests.kt"};

// The node kinds the kit's shared passes read in kotlin trees.
constexpr PassKind kPassKinds[] = {
    {"annotation", kAttributeRole},
    {"modifiers", kAttributeHolderRole},
    {"delegation_specifier", kBaseClauseRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"main", "run", "onCreate", "onStart", "onResume", "onPause", "onDestroy"};

extern const LanguageSpec kotlin_language;
constinit const LanguageSpec kotlin_language{
    .debug_name = "KotlinPlugin",
    .id = "kotlin",
    .grammar_id = "kotlin",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true},
    .walker = kotlin_walk,
    .pass_kinds = kPassKinds,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::kotlin,
    .import_style = ImportStyle::ClassMembers,
    .type_counters = VUX_TYPE_COUNTERS("kotlin"),
    .deadcode = {.lifecycle_names = kLifecycleNames},
};

}  // namespace vux
