// The java plugin: a walker that turns one syntax tree into its methods and
// constructors, method invocations and object creations (with the
// references of registration calls), imports and the types of local
// variables. The unreachable-code and dynamic-use passes run after it, in
// dead-code mode, from the plugin's spec.
//
// Names are dotted: the package, the enclosing named type declarations,
// then the member. Anonymous class bodies add no name, so their methods are
// named after the enclosing type.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): depth
// costs heap, not stack. Records are made on the way down, so each list
// comes out in pre-order, source order; a type's scope is closed on the way
// up.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/attrs.h"
#include "lang/kit/jvm_kit.h"
#include "lang/kit/registrar.h"
#include "lang/kit/unreachable.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-java ---
constexpr std::string_view kPackageDeclaration = "package_declaration";
constexpr std::string_view kImportDeclaration = "import_declaration";
constexpr std::string_view kClassDeclaration = "class_declaration";
constexpr std::string_view kInterfaceDeclaration = "interface_declaration";
constexpr std::string_view kEnumDeclaration = "enum_declaration";
constexpr std::string_view kRecordDeclaration = "record_declaration";
constexpr std::string_view kMethodDeclaration = "method_declaration";
constexpr std::string_view kConstructorDeclaration = "constructor_declaration";
constexpr std::string_view kMethodInvocation = "method_invocation";
constexpr std::string_view kObjectCreationExpression = "object_creation_expression";
constexpr std::string_view kLocalVariableDeclaration = "local_variable_declaration";
constexpr std::string_view kModifiers = "modifiers";
constexpr std::string_view kScopedIdentifier = "scoped_identifier";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kTypeIdentifier = "type_identifier";
constexpr std::string_view kGenericType = "generic_type";
constexpr std::string_view kVariableDeclarator = "variable_declarator";
constexpr std::string_view kNative = "native";
constexpr std::string_view kStatic = "static";
constexpr std::string_view kPublic = "public";
constexpr std::string_view kProtected = "protected";
constexpr std::string_view kPrivate = "private";
// The kinds that may hold a local variable or a type declaration as a
// direct child without a bracket of their own.
constexpr std::string_view kProgram = "program";
constexpr std::string_view kLabeledStatement = "labeled_statement";
constexpr std::string_view kSwitchGroup = "switch_block_statement_group";
// Kinds that open with their own parenthesis and hold expressions only.
constexpr std::string_view kArgumentList = "argument_list";
constexpr std::string_view kFormalParameters = "formal_parameters";
constexpr std::string_view kParenthesized = "parenthesized_expression";

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldObject = "object";
constexpr std::string_view kFieldType = "type";
constexpr std::string_view kFieldValue = "value";

constexpr std::string_view kStaticWord = "static";
constexpr std::string_view kNativeAttribute = "native";

// The node kinds the walker tells apart; every other kind is Other. Tokens
// and named nodes never share a kind name here, so one table serves both.
enum class Kind : uint8_t {
  Other,
  Package,
  Import,
  TypeDeclaration,
  Method,
  Constructor,
  Invocation,
  ObjectCreation,
  LocalVariable,
  Modifiers,
  ScopedIdentifier,
  Identifier,
  TypeIdentifier,
  GenericType,
  Declarator,
  Native,
  Static,
  Public,
  Protected,
  Private,
  Container,
  Bracketed,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kPackageDeclaration, Kind::Package},
    {kImportDeclaration, Kind::Import},
    {kClassDeclaration, Kind::TypeDeclaration},
    {kInterfaceDeclaration, Kind::TypeDeclaration},
    {kEnumDeclaration, Kind::TypeDeclaration},
    {kRecordDeclaration, Kind::TypeDeclaration},
    {kMethodDeclaration, Kind::Method},
    {kConstructorDeclaration, Kind::Constructor},
    {kMethodInvocation, Kind::Invocation},
    {kObjectCreationExpression, Kind::ObjectCreation},
    {kLocalVariableDeclaration, Kind::LocalVariable},
    {kModifiers, Kind::Modifiers},
    {kScopedIdentifier, Kind::ScopedIdentifier},
    {kIdentifier, Kind::Identifier},
    {kTypeIdentifier, Kind::TypeIdentifier},
    {kGenericType, Kind::GenericType},
    {kVariableDeclarator, Kind::Declarator},
    {kNative, Kind::Native},
    {kStatic, Kind::Static},
    {kPublic, Kind::Public},
    {kProtected, Kind::Protected},
    {kPrivate, Kind::Private},
    {kProgram, Kind::Container},
    {kLabeledStatement, Kind::Container},
    {kSwitchGroup, Kind::Container},
    {kArgumentList, Kind::Bracketed},
    {kFormalParameters, Kind::Bracketed},
    {kParenthesized, Kind::Bracketed},
};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, kKinds),
        name(field_id(lang, kFieldName)),
        object(field_id(lang, kFieldObject)),
        type(field_id(lang, kFieldType)),
        value(field_id(lang, kFieldValue)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId name, object, type, value;
};

// What leaving a node undoes.
enum class Exit : uint8_t { None, NamedType, UnnamedType };

class JavaWalker {
 public:
  JavaWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        ctx_(walker_context(input)),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        openings_(input.source, "({"),
        lister_(root) {}
  JavaWalker(const JavaWalker&) = delete;
  JavaWalker& operator=(const JavaWalker&) = delete;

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
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  // The text of a node, empty for a null node or bytes that are not UTF-8.
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  // The first child of one of two kinds, or a null node.
  TSNode first_child_of(TSNode node, Kind a, Kind b);

  void on_package(TSNode node);
  void on_import(TSNode node);
  void on_type(size_t index);
  void on_method(TSNode node);
  void on_constructor(TSNode node);
  void on_invocation(TSNode node);
  void on_object_creation(TSNode node);
  void on_local_variable(TSNode node);
  void push_java_callable(TSNode node, std::string_view name, CallableFactKind kind);
  void bind(std::string_view name, std::string_view type, TSNode declaration);

  std::string_view source_;
  SourceText text_;
  ExtractContext ctx_;
  FileFacts& facts_;
  const GrammarTables& g_;
  // Where the source's '(' and '{' stand.
  OpeningMarks openings_;

  // The package (pushed once, never popped), then the enclosing named
  // types, outermost first.
  std::vector<std::string> scope_;
  // One entry per enclosing type declaration, named or not.
  std::vector<std::vector<std::string>> bases_;
  TreeWalk<Visit> walk_;

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> inner_;
  std::string callee_;

  // The registration test by callee short name; a file calls the same few
  // names over and over. Keys view the source.
  RegistrarCache registrars_;
};

TSNode JavaWalker::first_child_of(TSNode node, Kind a, Kind b) {
  if (ts_node_is_null(node)) return TSNode{};
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (k == a || k == b) return child;
  }
  return TSNode{};
}

bool JavaWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  Kind kind = kind_of(node);
  switch (kind) {
    case Kind::Package:
      on_package(node);
      return false;
    case Kind::Import:
      on_import(node);
      return false;
    case Kind::TypeDeclaration:
      on_type(index);
      break;
    case Kind::Method:
      on_method(node);
      break;
    case Kind::Constructor:
      on_constructor(node);
      break;
    case Kind::Invocation:
      on_invocation(node);
      break;
    case Kind::ObjectCreation:
      on_object_creation(node);
      break;
    case Kind::LocalVariable:
      on_local_variable(node);
      break;
    default:
      break;
  }
  // Below a node whose children are all tokens there is nothing to record,
  // nor below one without an opening mark (see OpeningMarks).
  if (only_leaves_below(node)) return false;
  return index == 0 || kind == Kind::Container ||
         !openings_.none_below(node, kind == Kind::Bracketed);
}

void JavaWalker::leave(size_t index) {
  switch (walk_[index].exit) {
    case Exit::NamedType:
      scope_.pop_back();
      bases_.pop_back();
      break;
    case Exit::UnnamedType:
      bases_.pop_back();
      break;
    case Exit::None:
      break;
  }
}

// --- Declarations ---

// A second package declaration (a syntax error javac rejects) is pushed
// after the first, so the members keep both.
void JavaWalker::on_package(TSNode node) {
  TSNode name = field(node, g_.name);
  if (ts_node_is_null(name)) name = first_child_of(node, Kind::ScopedIdentifier, Kind::Identifier);
  if (ts_node_is_null(name)) return;
  std::string package;
  for (char c : text(name))
    if (c != ';') package += c;
  std::string_view trimmed = trim_unicode(package);
  if (!trimmed.empty()) scope_.emplace_back(trimmed);
}

void JavaWalker::on_type(size_t index) {
  TSNode node = walk_[index].node;
  std::string_view name = text(field(node, g_.name));
  bases_.push_back(extract_base_types(node, source_));
  if (name.empty()) {
    walk_[index].exit = Exit::UnnamedType;
  } else {
    scope_.emplace_back(name);
    walk_[index].exit = Exit::NamedType;
  }
}

void JavaWalker::on_method(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (!name.empty()) push_java_callable(node, name, CallableFactKind::InherentMethod);
}

void JavaWalker::on_constructor(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (!name.empty()) push_java_callable(node, name, CallableFactKind::Constructor);
}

void JavaWalker::push_java_callable(TSNode node, std::string_view name, CallableFactKind kind) {
  // Read before the fact is appended: the scratch lists are shared. One
  // pass over the declaration's children and one over each modifiers node
  // read every word; a method with "static" anywhere in its modifiers'
  // text (annotations included) is static.
  VisibilityWords words;
  bool native = false;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    if (kind_of(child) != Kind::Modifiers) continue;
    if (kind == CallableFactKind::InherentMethod &&
        text(child).find(kStaticWord) != std::string_view::npos)
      kind = CallableFactKind::StaticMethod;
    lister_.children(child, false, inner_);
    for (TSNode word : inner_) {
      Kind k = kind_of(word);
      native |= k == Kind::Native;
      if (ts_node_is_named(word)) continue;  // an annotation holds no keyword
      words.is_public |= k == Kind::Public;
      words.is_protected |= k == Kind::Protected;
      words.is_private |= k == Kind::Private;
    }
  }
  std::vector<std::string> attributes = extract_attributes(node, source_, false);
  if (native) attributes.emplace_back(kNativeAttribute);

  CallableFact& fact = push_callable(facts_, node, name, join_dotted(scope_, name), text(node));
  fact.vis = pick_visibility(words, Visibility::Internal);
  fact.kind = kind;
  fact.attributes = std::move(attributes);
  if (!bases_.empty()) fact.owner_bases = bases_.back();
}

// --- Calls ---

void JavaWalker::on_invocation(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  std::string_view receiver = text(field(node, g_.object));
  push_call(facts_, name, receiver, node);
  // The capture answers nothing for a name that is no registrar; asking
  // the cache first spares it the test.
  if (!registrars_.test(ctx_, callee_short_name(name))) return;
  set_callee_text(callee_, receiver, name);
  std::vector<CallSite> captured = capture_registration(ctx_, node, source_, callee_);
  facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                      std::make_move_iterator(captured.end()));
}

void JavaWalker::on_object_creation(TSNode node) {
  std::string_view type = text(field(node, g_.type));
  if (!type.empty()) push_call(facts_, type, {}, node);
}

// --- Imports and bindings ---

void JavaWalker::on_import(TSNode node) {
  TSNode target_node = first_child_of(node, Kind::ScopedIdentifier, Kind::Identifier);
  std::string_view target = text(target_node);
  if (target.empty()) return;
  // The grammar's own keyword token tells a static import, whatever blanks
  // or comments stand around it.
  bool is_static = false;
  for (TSNode child : nodes_) is_static |= kind_of(child) == Kind::Static;
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = is_static ? ImportKind::FromImport : ImportKind::Import;
  record.target.assign(target);
  record.alias.assign(after_last_dot(target));
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
}

void JavaWalker::bind(std::string_view name, std::string_view type, TSNode declaration) {
  TypeBinding& binding = facts_.type_bindings.emplace_back();
  binding.name.assign(name);
  binding.type_text.assign(type);
  binding.byte = ts_node_start_byte(declaration);
}

// Only the first declarator is bound. A declared class type wins; `var`, a
// primitive, an array or a scoped type fall back to the type of a `new`
// that initialises the variable, type arguments included.
void JavaWalker::on_local_variable(TSNode node) {
  TSNode type{}, declarator{};
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (ts_node_is_null(type) && (k == Kind::TypeIdentifier || k == Kind::GenericType)) type = child;
    if (ts_node_is_null(declarator) && k == Kind::Declarator) declarator = child;
  }
  if (ts_node_is_null(declarator)) return;
  std::string_view name = text(field(declarator, g_.name));
  if (name.empty()) return;
  if (!ts_node_is_null(type)) {
    TSNode head = kind_of(type) == Kind::GenericType && ts_node_child_count(type) > 0
                      ? ts_node_child(type, 0)
                      : type;
    std::string_view type_text = text(head);
    if (starts_uppercase(type_text)) {
      bind(name, type_text, node);
      return;
    }
  }
  TSNode value = field(declarator, g_.value);
  if (ts_node_is_null(value) || kind_of(value) != Kind::ObjectCreation) return;
  std::string_view created = text(field(value, g_.type));
  if (starts_uppercase(created)) bind(name, created, node);
}

}  // namespace

void java_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  JavaWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".java"};
constexpr std::string_view kDynamicUseFunctions[] = {"forName", "getMethod", "getDeclaredMethod", "getField"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.java", "Tests.java", "IT.java"};

// The flow rules of the unreachable-region pass over java trees.
constexpr std::string_view kFlowBlocks[] = {"block"};
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "throw_statement", "break_statement", "continue_statement", "yield_statement"};
constexpr std::string_view kFlowTransparent[] = {"line_comment", "block_comment", "labeled_statement"};
constexpr std::string_view kFlowHoisted[] = {"local_variable_declaration"};
constexpr std::string_view kFlowNeverEntered[] = {"switch_block"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};

const FlowRules& java_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .hoisted = kFlowHoisted,
      .never_entered = kFlowNeverEntered,
      .expression_statements = kFlowExpressionStatements};
  return rules;
}

// The node kinds the kit's shared passes read in java trees.
constexpr PassKind kPassKinds[] = {
    {"annotation", kAttributeRole},
    {"marker_annotation", kAttributeRole},
    {"modifiers", kAttributeHolderRole},
    {"superclass", kBaseClauseRole},
    {"super_interfaces", kBaseClauseRole},
    {"extends_interfaces", kBaseClauseRole},
    {"type_list", kBaseClauseRole},
    // Also among the base clauses, as it has been; no class, interface,
    // enum or record declaration has one as a child.
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    {"method_invocation", kNamedCallRole | kNestedCallRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"lambda_expression", kClosureRole},
    // A body, not a closure: a registration key is not looked for beyond
    // one, as it has been.
    {"block", kClosureRole},
    {"method_declaration", kDefinitionRole},
    {"string_literal", kStringRole | kDynamicArgumentRole},
    {"string_fragment", kDynamicArgumentRole},
    {"multiline_string_fragment", kDynamicArgumentRole},
    {"string_interpolation", kDynamicArgumentRole},
    {"array_creation_expression", kValueContainerRole},
    {"identifier", kNameRole},
    {"scoped_identifier", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"main", "run", "call", "onCreate", "onStart", "onResume", "onPause", "onDestroy"};

extern const LanguageSpec java_language;
constinit const LanguageSpec java_language{
    .debug_name = "JavaPlugin",
    .id = "java",
    .grammar_id = "java",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_value_references = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .walker = java_walk,
    .walker_gets_context = true,
    .flow_rules = java_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kPassKinds,
    .test_files = {.dir_pair = kTestDirPair, .name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true, .parameters = ParameterNames::Apart},
    .stdlib_names = stdlib_lists::java,
    .import_style = ImportStyle::ClassMembers,
    .type_counters = VUX_TYPE_COUNTERS("java"),
    .deadcode = {.lifecycle_names = kLifecycleNames},
};

}  // namespace vux
