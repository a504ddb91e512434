// The javascript plugin, and the walker it shares with typescript: one walk
// over a syntax tree that records callables (functions, methods, functions
// bound to variables, members and object keys), call sites, the handler
// closures of registration calls, and the imports of ES modules and
// CommonJS.
//
// The typescript grammar is a superset of the javascript one; the nodes it
// adds (interfaces, abstract classes, signatures, annotations, namespaces,
// enums) have no rule here and are only walked through for their children,
// so one walker serves both and reads no language flag. The language id
// travels only in the extraction context, where it picks the registrar
// names.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): depth
// costs heap, not stack. Every record comes from a node that holds a '(' (a
// call, a parameter list), a '`' (a tagged template), a "=>" (an arrow
// without parentheses), a "new" or an import or export keyword, so a
// subtree without any of them is not visited.
#include "lang/plugins/javascript.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/attrs.h"
#include "lang/kit/registrar.h"
#include "lang/kit/scope_stack.h"
#include "lang/kit/signature.h"
#include "lang/kit/unreachable.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-javascript (and tsx) ---
constexpr std::string_view kClassDeclaration = "class_declaration";
constexpr std::string_view kClassExpression = "class";
constexpr std::string_view kMethodDefinition = "method_definition";
constexpr std::string_view kFieldDefinition = "field_definition";
constexpr std::string_view kPublicFieldDefinition = "public_field_definition";  // typescript's
constexpr std::string_view kFunctionDeclaration = "function_declaration";
constexpr std::string_view kGeneratorFunctionDeclaration = "generator_function_declaration";
constexpr std::string_view kLexicalDeclaration = "lexical_declaration";
constexpr std::string_view kVariableDeclaration = "variable_declaration";
constexpr std::string_view kVariableDeclarator = "variable_declarator";
constexpr std::string_view kExpressionStatement = "expression_statement";
constexpr std::string_view kPair = "pair";
constexpr std::string_view kReturnStatement = "return_statement";
constexpr std::string_view kCallExpression = "call_expression";
constexpr std::string_view kNewExpression = "new_expression";
constexpr std::string_view kImportStatement = "import_statement";
constexpr std::string_view kExportStatement = "export_statement";
constexpr std::string_view kDecorator = "decorator";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kMemberExpression = "member_expression";
constexpr std::string_view kFunctionExpression = "function_expression";
constexpr std::string_view kGeneratorFunction = "generator_function";
constexpr std::string_view kArrowFunction = "arrow_function";
constexpr std::string_view kAssignmentExpression = "assignment_expression";
constexpr std::string_view kString = "string";
constexpr std::string_view kImportClause = "import_clause";
constexpr std::string_view kNamespaceImport = "namespace_import";
constexpr std::string_view kNamedImports = "named_imports";
constexpr std::string_view kImportSpecifier = "import_specifier";
constexpr std::string_view kExportClause = "export_clause";
constexpr std::string_view kExportSpecifier = "export_specifier";
constexpr std::string_view kStar = "*";
constexpr std::string_view kObjectPattern = "object_pattern";
constexpr std::string_view kShorthandPropertyPattern = "shorthand_property_identifier_pattern";
constexpr std::string_view kPairPattern = "pair_pattern";
constexpr std::string_view kStatic = "static";
constexpr std::string_view kGet = "get";
constexpr std::string_view kSet = "set";
// TypeScript's declarations of types without a body of callables.
constexpr std::string_view kInterfaceDeclaration = "interface_declaration";
constexpr std::string_view kTypeAliasDeclaration = "type_alias_declaration";
constexpr std::string_view kObject = "object";
constexpr std::string_view kInternalModule = "internal_module";
constexpr std::string_view kModule = "module";

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldValue = "value";
constexpr std::string_view kFieldFunction = "function";
constexpr std::string_view kFieldConstructor = "constructor";
constexpr std::string_view kFieldArguments = "arguments";
constexpr std::string_view kFieldObject = "object";
constexpr std::string_view kFieldProperty = "property";
constexpr std::string_view kFieldLeft = "left";
constexpr std::string_view kFieldRight = "right";
constexpr std::string_view kFieldSource = "source";
constexpr std::string_view kFieldAlias = "alias";
constexpr std::string_view kFieldParameters = "parameters";
constexpr std::string_view kFieldParameter = "parameter";
constexpr std::string_view kFieldReturnType = "return_type";
constexpr std::string_view kFieldTypeParameters = "type_parameters";
constexpr std::string_view kFieldBody = "body";

constexpr std::string_view kRequire = "require";
constexpr std::string_view kPrototype = "prototype";
constexpr std::string_view kConstructorName = "constructor";


// What can open a record, in a source: '(' and '`', "=>", the word "new" (a
// constructor call may go without parentheses) and the words that open an
// import or a re-export (which a typescript module block can hold).
constexpr std::string_view kMarks[] = {"(", "`", "=>", "new", "import", "export"};
// What every function expression holds.
constexpr std::string_view kFunctionWord = "function";

// The node kinds the walker tells apart; every other kind is Other.
enum class Kind : uint8_t {
  Other,
  Class,
  Method,
  Field,
  Function,
  Declaration,
  Declarator,
  ExpressionStatement,
  PairOrReturn,
  Call,
  Import,
  Export,
  Decorator,
  Identifier,
  MemberExpression,
  FunctionExpression,
  GeneratorFunction,
  ArrowFunction,
  Assignment,
  String,
  ImportClause,
  NamespaceImport,
  NamedImports,
  ImportSpecifier,
  ExportClause,
  ExportSpecifier,
  ObjectPattern,
  ShorthandPattern,
  PairPattern,
  Static,
  Get,
  Set,
  TypeDeclaration,
  Object,
  Namespace,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kClassDeclaration, Kind::Class},
    {kClassExpression, Kind::Class},
    {kMethodDefinition, Kind::Method},
    {kFieldDefinition, Kind::Field},
    {kPublicFieldDefinition, Kind::Field},
    {kFunctionDeclaration, Kind::Function},
    {kGeneratorFunctionDeclaration, Kind::Function},
    {kLexicalDeclaration, Kind::Declaration},
    {kVariableDeclaration, Kind::Declaration},
    {kVariableDeclarator, Kind::Declarator},
    {kExpressionStatement, Kind::ExpressionStatement},
    {kPair, Kind::PairOrReturn},
    {kReturnStatement, Kind::PairOrReturn},
    {kCallExpression, Kind::Call},
    {kNewExpression, Kind::Call},
    {kImportStatement, Kind::Import},
    {kExportStatement, Kind::Export},
    {kDecorator, Kind::Decorator},
    {kIdentifier, Kind::Identifier},
    {kMemberExpression, Kind::MemberExpression},
    {kFunctionExpression, Kind::FunctionExpression},
    {kGeneratorFunction, Kind::GeneratorFunction},
    {kArrowFunction, Kind::ArrowFunction},
    {kAssignmentExpression, Kind::Assignment},
    {kString, Kind::String},
    {kImportClause, Kind::ImportClause},
    {kNamespaceImport, Kind::NamespaceImport},
    {kNamedImports, Kind::NamedImports},
    {kImportSpecifier, Kind::ImportSpecifier},
    {kExportClause, Kind::ExportClause},
    {kExportSpecifier, Kind::ExportSpecifier},
    {kObjectPattern, Kind::ObjectPattern},
    {kShorthandPropertyPattern, Kind::ShorthandPattern},
    {kPairPattern, Kind::PairPattern},
    {kStatic, Kind::Static},
    {kGet, Kind::Get},
    {kSet, Kind::Set},
    {kInterfaceDeclaration, Kind::TypeDeclaration},
    {kTypeAliasDeclaration, Kind::TypeDeclaration},
    {kObject, Kind::Object},
    {kInternalModule, Kind::Namespace},
    {kModule, Kind::Namespace},
};

// The anonymous kind with children of the TypeScript grammars.
constexpr std::string_view kUniqueSymbol = "unique symbol";

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, kKinds),
        name(field_id(lang, kFieldName)),
        value(field_id(lang, kFieldValue)),
        function(field_id(lang, kFieldFunction)),
        constructor(field_id(lang, kFieldConstructor)),
        arguments(field_id(lang, kFieldArguments)),
        object(field_id(lang, kFieldObject)),
        property(field_id(lang, kFieldProperty)),
        left(field_id(lang, kFieldLeft)),
        right(field_id(lang, kFieldRight)),
        source(field_id(lang, kFieldSource)),
        alias(field_id(lang, kFieldAlias)),
        parameters(field_id(lang, kFieldParameters)),
        parameter(field_id(lang, kFieldParameter)),
        return_type(field_id(lang, kFieldReturnType)),
        type_parameters(field_id(lang, kFieldTypeParameters)),
        body(field_id(lang, kFieldBody)),
        anonymous_are_tokens(ts_language_symbol_for_name(lang, kUniqueSymbol.data(),
                                                         static_cast<uint32_t>(kUniqueSymbol.size()),
                                                         false) == 0) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId name, value, function, constructor, arguments, object, property, left, right, source,
      alias, parameters, parameter, return_type, type_parameters, body;
  // Of the grammars this walker serves, only TypeScript's shows a node with
  // children as anonymous ("unique symbol", two keywords); the others'
  // anonymous nodes are all tokens (their one other such alias, "?", is a
  // token), so the walk may fetch named children alone.
  bool anonymous_are_tokens;
};

// What leaving a node undoes.
enum class Exit : uint8_t { None, NamedClass, UnnamedClass };

// --- Signatures ---

using namespace rules;

// Parameters, in both grammars: plain names, defaults, rest parameters and
// destructured ones (which name no one parameter); typescript's typed
// ones, optional ones (`b?: T`), and the `this` a function declares its
// object by.
constexpr ParameterRow kParameters[] = {
    {.kind = "identifier"},
    {.kind = "assignment_pattern", .name = in_field("left"), .value = in_field("right")},
    {.kind = "rest_pattern", .as = ParameterKind::Variadic},
    {.kind = "object_pattern", .name = {}},
    {.kind = "array_pattern", .name = {}},
    {.kind = "required_parameter",
     .name = in_field("pattern"),
     .type = in_field("type").then_named(),
     .value = in_field("value")},
    {.kind = "optional_parameter",
     .name = in_field("pattern"),
     .type = in_field("type").then_named(),
     .value = in_field("value"),
     .optional = true},
};

constexpr NameStep kNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "type_identifier", .is_name = true},
    {.kind = "this", .is_name = true, .as = ParameterKind::Receiver},
    {.kind = "rest_pattern", .as = ParameterKind::Variadic},
};

constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = in_field("name"), .bounds = in_field("constraint").then_named()},
};

constexpr SignatureRules kJavaScriptSignatures{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

// How far the arrows an arrow returns are followed for their parameters.
constexpr uint8_t kMaxCurriedLists = 16;

class JavaScriptWalker {
 public:
  JavaScriptWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        marks_(input.source, kMarks),
        functions_(input.source, kFunctionWord),
        ctx_(walker_context(input)),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))) {
    // `leaf` acts on named tokens alone.
    if (g_.anonymous_are_tokens) walk_.named_children_only();
    else walk_.skip_tokens();
  }
  JavaScriptWalker(const JavaScriptWalker&) = delete;
  JavaScriptWalker& operator=(const JavaScriptWalker&) = delete;

  void walk(TSNode root) {
    walk_.run(root, *this);
    keep_members_of_own_types();
  }

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index);
  // A comment (a named token) between a decorator and what it decorates
  // ends the decorator's run; the anonymous tokens do not.
  void leaf(TSNode token) {
    if (ts_node_is_named(token)) decorators_.resize(walk_.back().run_begin);
  }

 private:
  struct Visit {
    TSNode node;
    uint32_t run_begin = 0;  // where the run of decorators among its children starts
    Kind kind = Kind::Other;
    Exit exit = Exit::None;
    bool owner = false;  // it opened an entry of `owners_`
  };

  Kind kind_of(TSNode node) const { return g_.symbols.of(node); }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  // The text of a node, empty for a null node or bytes that are not UTF-8.
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  bool is_kind(TSNode node, Kind kind) const {
    return !ts_node_is_null(node) && kind_of(node) == kind;
  }
  bool is_function_literal(TSNode node) const {
    return is_kind(node, Kind::FunctionExpression) || is_kind(node, Kind::ArrowFunction);
  }
  bool may_hold_record(TSNode node) const;
  TSNode string_argument(TSNode arguments);

  CallableFact& add_callable(TSNode span, std::string_view name, CallableFactKind kind);
  void read_signature(TSNode function, CallableFact& fact);
  std::vector<std::string> attributes_of(size_t index);

  void on_class(size_t index);
  void on_method(size_t index);
  void on_field(size_t index);
  void on_function(size_t index);
  void on_declaration(TSNode declaration);
  void on_named_function_expressions(TSNode node);
  void on_member_assignment(TSNode assignment);
  void on_installed_member(TSNode link);
  void keep_members_of_own_types();
  void on_require_assignment(TSNode statement);
  void on_call(TSNode call);
  bool call_parts(TSNode call, TSNode& callee, TSNode& arguments) const;
  void member_parts(TSNode member, TSNode& object, TSNode& property) const;
  void on_import(TSNode statement);
  void on_reexport(TSNode statement);
  void add_import(ImportKind kind, std::string target, std::string alias, TSNode statement);

  std::string_view source_;
  SourceText text_;
  // Where the marks stand: a node without one holds nothing below it that
  // the walk records.
  OffsetIndex marks_;
  OffsetIndex functions_;
  ExtractContext ctx_;
  FileFacts& facts_;
  const GrammarTables& g_;

  ScopeStack<> scope_{"."};  // enclosing named classes, outermost first
  // What each class, object literal and function around is, innermost last.
  std::vector<OwnerKind> owners_;
  std::vector<std::vector<std::string>> bases_;  // one per enclosing class, named or not
  TreeWalk<Visit> walk_;
  std::vector<TSNode> decorators_;  // runs of decorator siblings, one per level

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> inner_;
  std::vector<TSNode> chain_;
  std::vector<TSNode> arguments_;
  std::string callee_;

  // The classes and functions the file defines by name: the only types
  // whose installed members it records.
  std::unordered_set<std::string_view> own_types_;

  // The registration test by callee short name; a file calls the same few
  // names over and over. Keys view the source.
  RegistrarCache registrars_;
};

bool JavaScriptWalker::may_hold_record(TSNode node) const {
  if (only_leaves_below(node)) return false;
  // A '(' token that opens the node (an argument or parameter list, a
  // parenthesised expression) counts for nothing below it: whatever records
  // something there holds a mark of its own after that parenthesis, and
  // most lists hold none.
  uint32_t start = ts_node_start_byte(node);
  return marks_.marks_below(node, source_.size(), start < source_.size() && source_[start] == '(');
}

// The first string among a require call's arguments; a null node when none.
TSNode JavaScriptWalker::string_argument(TSNode arguments) {
  lister_.children(arguments, false, arguments_);
  for (TSNode child : arguments_)
    if (kind_of(child) == Kind::String) return child;
  return TSNode{};
}

bool JavaScriptWalker::enter(size_t index) {
  Visit& visit = walk_[index];
  visit.run_begin = static_cast<uint32_t>(decorators_.size());
  visit.kind = kind_of(visit.node);
  TSNode node = visit.node;
  switch (visit.kind) {
    case Kind::Class:
      on_class(index);
      break;
    case Kind::Method:
      on_method(index);
      break;
    case Kind::Field:
      on_field(index);
      break;
    case Kind::Function:
      on_function(index);
      break;
    case Kind::Declaration:
      on_declaration(node);
      break;
    case Kind::ExpressionStatement: {
      TSNode first = ts_node_child_count(node) > 0 ? ts_node_child(node, 0) : TSNode{};
      if (is_kind(first, Kind::Assignment)) on_member_assignment(first);
      on_require_assignment(node);
      break;
    }
    case Kind::PairOrReturn:
      on_named_function_expressions(node);
      break;
    case Kind::Call:
      on_call(node);
      break;
    case Kind::Import:
      on_import(node);
      return false;
    case Kind::Export:
      if (!ts_node_is_null(field(node, g_.source))) {
        on_import(node);
        on_reexport(node);
      }
      break;
    case Kind::TypeDeclaration:
      if (TSNode name = field(node, g_.name); !ts_node_is_null(name)) facts_.declared_types.emplace_back(text(name));
      break;
    default:
      break;
  }
  switch (visit.kind) {
    case Kind::Class:
      owners_.push_back(OwnerKind::Class);
      visit.owner = true;
      break;
    case Kind::Object:
      owners_.push_back(OwnerKind::Object);
      visit.owner = true;
      break;
    case Kind::Namespace:
      owners_.push_back(OwnerKind::Namespace);
      visit.owner = true;
      break;
    case Kind::Method:
    case Kind::Function:
    case Kind::FunctionExpression:
    case Kind::GeneratorFunction:
    case Kind::ArrowFunction:
      owners_.push_back(OwnerKind::Function);
      visit.owner = true;
      break;
    default:
      break;
  }
  return may_hold_record(node);
}

void JavaScriptWalker::leave(size_t index) {
  Visit& visit = walk_[index];
  if (visit.owner) owners_.pop_back();
  switch (visit.exit) {
    case Exit::NamedClass:
      scope_.pop();
      bases_.pop_back();
      break;
    case Exit::UnnamedClass:
      bases_.pop_back();
      break;
    case Exit::None:
      break;
  }
  // Keep the run of decorators that immediately precede the next sibling.
  decorators_.resize(visit.run_begin);
  if (index == 0) return;
  if (visit.kind == Kind::Decorator) decorators_.push_back(visit.node);
  else decorators_.resize(walk_[index - 1].run_begin);
}

// --- Definitions ---

CallableFact& JavaScriptWalker::add_callable(TSNode span, std::string_view name, CallableFactKind kind) {
  CallableFact& fact = push_callable(facts_, span, name, scope_.qualify(name), text(span));
  fact.vis = Visibility::Unknown;
  fact.kind = kind;
  fact.signature.owner_kind = owners_.empty() ? OwnerKind::None : owners_.back();
  return fact;
}

// The parameters, type parameters and return type of the function node a
// callable is; an arrow's one unparenthesised parameter too. The
// parameters of the arrows an arrow returns (`(s) => (self) => ...`), which
// are no callables of their own, follow as its later lists.
void JavaScriptWalker::read_signature(TSNode function, CallableFact& fact) {
  CallableSignature& sig = fact.signature;
  const SignatureReader& reader = signature_reader_for(kJavaScriptSignatures, g_.language);
  reader.read_type_parameters(text_, field(function, g_.type_parameters), sig, false);
  if (TSNode returns = field(function, g_.return_type); !ts_node_is_null(returns) && ts_node_named_child_count(returns) > 0)
    sig.return_type = collapse_white_space(text(ts_node_named_child(returns, 0)));
  for (uint8_t list = 0; list < kMaxCurriedLists && !ts_node_is_null(function); ++list) {
    if (TSNode parameters = field(function, g_.parameters); !ts_node_is_null(parameters)) {
      reader.read_parameters(text_, parameters, sig, list);
    } else if (TSNode one = field(function, g_.parameter); !ts_node_is_null(one)) {
      ParameterFact& p = sig.parameters.emplace_back();
      p.name.assign(text(one));
      p.list = list;
      if (list == 0) sig.parameters_read = true;
    }
    if (!is_kind(function, Kind::ArrowFunction)) break;
    function = field(function, g_.body);
    if (!is_kind(function, Kind::ArrowFunction)) break;
  }
}

// The decorators of a definition: its own, then (typescript puts class
// member decorators beside the member) the run standing right before it.
std::vector<std::string> JavaScriptWalker::attributes_of(size_t index) {
  size_t begin = index > 0 ? walk_[index - 1].run_begin : decorators_.size();
  std::span<const TSNode> before(decorators_.data() + begin, decorators_.size() - begin);
  return extract_attributes(walk_[index].node, source_, before);
}

void JavaScriptWalker::on_class(size_t index) {
  TSNode node = walk_[index].node;
  std::string_view name = text(field(node, g_.name));
  bases_.push_back(extract_base_types(node, source_));
  if (!name.empty()) own_types_.insert(name);
  if (name.empty()) {
    walk_[index].exit = Exit::UnnamedClass;
  } else {
    scope_.push(name);
    walk_[index].exit = Exit::NamedClass;
  }
}

void JavaScriptWalker::on_method(size_t index) {
  TSNode node = walk_[index].node;
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  bool accessor = false, is_static = false;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (ts_node_is_named(child)) continue;
    if (k == Kind::Get || k == Kind::Set) accessor = true;
    else if (k == Kind::Static) is_static = true;
  }
  CallableFactKind kind = CallableFactKind::InherentMethod;
  if (name == kConstructorName) kind = CallableFactKind::Constructor;
  else if (accessor) kind = CallableFactKind::Property;
  else if (is_static) kind = CallableFactKind::StaticMethod;
  std::vector<std::string> attributes = attributes_of(index);
  CallableFact& fact = add_callable(node, name, kind);
  fact.attributes = std::move(attributes);
  if (!bases_.empty()) fact.owner_bases = bases_.back();
  read_signature(node, fact);
}

// A class field that holds a function (`run = (x) => ...`, `#save =
// function () {}`, `static make = () => ...`) is a method of its class,
// called as one (`this.run(x)`); a field that holds anything else is no
// callable. The field's name is its text as written: a private one keeps
// its number sign, as a private method's does.
void JavaScriptWalker::on_field(size_t index) {
  TSNode node = walk_[index].node;
  TSNode value = field(node, g_.value);
  if (!is_function_literal(value) && !is_kind(value, Kind::GeneratorFunction)) return;
  // javascript names the field by its "property", typescript by its "name".
  TSNode name_node = field(node, g_.property);
  if (ts_node_is_null(name_node)) name_node = field(node, g_.name);
  std::string_view name = text(name_node);
  if (name.empty()) return;
  bool is_static = false;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_)
    if (!ts_node_is_named(child) && kind_of(child) == Kind::Static) is_static = true;
  std::vector<std::string> attributes = attributes_of(index);
  CallableFact& fact =
      add_callable(node, name, is_static ? CallableFactKind::StaticMethod : CallableFactKind::InherentMethod);
  fact.attributes = std::move(attributes);
  if (!bases_.empty()) fact.owner_bases = bases_.back();
}

void JavaScriptWalker::on_function(size_t index) {
  TSNode node = walk_[index].node;
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  std::vector<std::string> attributes = attributes_of(index);
  CallableFact& fact = add_callable(node, name, CallableFactKind::FreeFunction);
  fact.attributes = std::move(attributes);
  read_signature(node, fact);
  own_types_.insert(name);
}

// Functions bound to plain variables, and the requires of the same
// declarators (the two go to different lists, so one pass keeps the order of
// each).
void JavaScriptWalker::on_declaration(TSNode declaration) {
  lister_.named_children(declaration, nodes_);
  for (TSNode declarator : nodes_) {
    if (kind_of(declarator) != Kind::Declarator) continue;
    TSNode value = field(declarator, g_.value);
    if (ts_node_is_null(value)) continue;
    TSNode name = field(declarator, g_.name);
    Kind value_kind = kind_of(value);
    if (value_kind == Kind::FunctionExpression || value_kind == Kind::GeneratorFunction ||
        value_kind == Kind::ArrowFunction) {
      if (!is_kind(name, Kind::Identifier)) continue;
      std::string_view name_text = text(name);
      if (!name_text.empty()) {
        read_signature(value, add_callable(declarator, name_text, CallableFactKind::FreeFunction));
        own_types_.insert(name_text);
      }
      continue;
    }
    if (value_kind == Kind::Class) {
      if (is_kind(name, Kind::Identifier)) own_types_.insert(text(name));
      continue;
    }
    if (value_kind != Kind::Call || text(field(value, g_.function)) != kRequire) continue;
    TSNode arguments = field(value, g_.arguments);
    if (ts_node_is_null(arguments)) continue;
    TSNode source = string_argument(arguments);
    if (ts_node_is_null(source)) continue;
    std::string target = node_text_unquoted(source_, source);
    if (target.empty()) continue;
    if (is_kind(name, Kind::Identifier)) {
      add_import(ImportKind::Import, std::move(target), std::string(text(name)), declaration);
    } else if (is_kind(name, Kind::ObjectPattern)) {
      std::string names;
      lister_.children(name, false, inner_);
      for (TSNode part : inner_) {
        std::string_view local;
        Kind k = kind_of(part);
        if (k == Kind::ShorthandPattern) local = text(part);
        else if (k == Kind::PairPattern) local = text(field(part, g_.value));
        else continue;
        if (!names.empty()) names += ", ";
        names.append(local);
      }
      if (!names.empty()) add_import(ImportKind::FromImport, std::move(target), std::move(names), declaration);
    }
  }
}

// A function expression named in its own right, where it stands as an
// object's value, a returned value or (see on_call) an argument.
void JavaScriptWalker::on_named_function_expressions(TSNode node) {
  // Most argument lists, pairs and returns hold no function expression, and
  // listing their children is what costs. Error recovery may have made up a
  // missing keyword, so a node with errors is always listed.
  if (!ts_node_has_error(node) && !functions_.any_in(ts_node_start_byte(node), ts_node_end_byte(node)))
    return;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    if (kind_of(child) != Kind::FunctionExpression) continue;
    std::string_view name = text(field(child, g_.name));
    if (!name.empty()) read_signature(child, add_callable(child, name, CallableFactKind::FreeFunction));
  }
}

// `a.b = function () {}`, and each link of `a.b = c.d = ...` from the
// innermost out. The chain is followed in a loop: it may be as long as the
// input likes.
void JavaScriptWalker::on_member_assignment(TSNode assignment) {
  chain_.clear();
  for (TSNode at = assignment;;) {
    TSNode right = field(at, g_.right);
    if (ts_node_is_null(field(at, g_.left)) || ts_node_is_null(right)) break;
    chain_.push_back(at);
    if (kind_of(right) != Kind::Assignment) break;
    at = right;
  }
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    on_installed_member(*it);
    TSNode right = field(*it, g_.right);
    bool function_value = is_function_literal(right) ||
                          (kind_of(right) == Kind::Assignment && is_function_literal(field(right, g_.right)));
    if (!function_value) continue;
    TSNode left = field(*it, g_.left);
    if (kind_of(left) != Kind::MemberExpression) continue;
    std::string_view name = text(field(left, g_.property));
    if (name.empty()) continue;
    // Assigned to a member of an object the assignment names: written
    // outside that object, whatever it is.
    CallableFact& fact = add_callable(*it, name, CallableFactKind::FreeFunction);
    fact.signature.owner_kind = OwnerKind::Unknown;
    fact.signature.defined_outside_owner = true;
    TSNode value = right;
    if (kind_of(value) == Kind::Assignment) value = field(value, g_.right);
    read_signature(value, fact);
  }
}

// One link of an assignment chain that installs a function in a type:
// `X.prototype.f = ...` (a member of X's objects) or `X.f = ...` (of X
// itself), with a function literal (the callable the link's own span is)
// or a function named by an identifier or a member path. Whether X is a
// type of the file is known once the whole file is walked.
void JavaScriptWalker::on_installed_member(TSNode link) {
  TSNode left = field(link, g_.left);
  if (kind_of(left) != Kind::MemberExpression) return;
  TSNode object, property;
  member_parts(left, object, property);
  const bool on_instances = is_kind(object, Kind::MemberExpression);
  if (on_instances) {
    TSNode inner_object, inner_property;
    member_parts(object, inner_object, inner_property);
    if (text(inner_property) != kPrototype) return;
    object = inner_object;
  }
  if (!is_kind(object, Kind::Identifier)) return;
  std::string_view owner = text(object), member = text(property);
  if (owner.empty() || member.empty() || member == kPrototype) return;
  TSNode right = field(link, g_.right);
  std::string_view target;
  if (is_function_literal(right) ||
      (kind_of(right) == Kind::Assignment && is_function_literal(field(right, g_.right)))) {
    // The function is the callable of the link's span (see below).
  } else {
    while (is_kind(right, Kind::Assignment)) right = field(right, g_.right);
    if (!is_kind(right, Kind::Identifier) && !is_kind(right, Kind::MemberExpression)) return;
    target = text(right);
    if (target.empty()) return;
  }
  facts_.installed_members.push_back(InstalledMember{std::string(owner), std::string(member), std::string(target),
                                                     ts_node_start_byte(link), on_instances});
}

void JavaScriptWalker::keep_members_of_own_types() {
  std::erase_if(facts_.installed_members,
                [&](const InstalledMember& m) { return !own_types_.contains(m.owner); });
}

// `x = require('m');`
void JavaScriptWalker::on_require_assignment(TSNode statement) {
  TSNode assignment = ts_node_named_child_count(statement) > 0 ? ts_node_named_child(statement, 0) : TSNode{};
  if (!is_kind(assignment, Kind::Assignment)) return;
  TSNode left = field(assignment, g_.left), right = field(assignment, g_.right);
  if (!is_kind(left, Kind::Identifier) || !is_kind(right, Kind::Call)) return;
  if (text(field(right, g_.function)) != kRequire) return;
  TSNode arguments = field(right, g_.arguments);
  if (ts_node_is_null(arguments)) return;
  TSNode source = string_argument(arguments);
  if (ts_node_is_null(source)) return;
  std::string target = node_text_unquoted(source_, source);
  if (target.empty()) return;
  add_import(ImportKind::Import, std::move(target), std::string(text(left)), statement);
}

// --- Calls and registration handlers ---

// trim_unicode, with the end read backwards: its forward pass over the end
// reads the whole text. Every ASCII byte reads as itself going forward, so a
// run of ASCII bytes at the end settles it; a text ending in anything else
// takes the forward pass.
std::string_view trim_both_ends(std::string_view text) {
  text = trim_unicode_start(text);
  size_t end = text.size();
  for (; end > 0; --end) {
    auto c = static_cast<unsigned char>(text[end - 1]);
    if (c >= 0x80) return trim_unicode(text);
    if (!is_white_space_char(c)) break;
  }
  return text.substr(0, end);
}

}  // namespace

std::string_view callee_last_segment(std::string_view callee) {
  std::string_view text = trim_both_ends(callee);
  // The first separator met from the end is the one that ends last; for
  // "::" that is its second colon.
  for (size_t i = text.size(); i-- > 0;) {
    char c = text[i];
    if (c == '.' || c == '/' || c == '\\' || c == '>' || (c == ':' && i > 0 && text[i - 1] == ':'))
      return i + 1 >= text.size() ? text : text.substr(i + 1);
  }
  return text;
}

bool javascript_binds_own_name(std::string_view simple_name, std::string_view signature_hint) {
  // The text up to the first '=' or '(' is the member path of an
  // assignment (`req.accepts `), or the head of a declaration (`function
  // accepts`, `accepts `).
  const size_t cut = signature_hint.find_first_of("=(");
  const std::string_view head = trim_both_ends(signature_hint.substr(0, cut));
  if (head.size() <= simple_name.size() || !head.ends_with(simple_name)) return true;
  return head[head.size() - simple_name.size() - 1] != '.';
}

namespace {

// A call's callee (its function, or what a `new` constructs) and its
// arguments. A call of two children without errors is a function and its
// arguments in that order (a type argument, an optional chain or a comment
// adds a child; `new` without arguments starts with its keyword, a token),
// and their search by field, a look-up in the field table each, would find
// the same. True when the two are the call's only children.
bool JavaScriptWalker::call_parts(TSNode call, TSNode& callee, TSNode& arguments) const {
  if (ts_node_child_count(call) == 2 && !ts_node_has_error(call)) {
    TSNode first = ts_node_child(call, 0);
    if (ts_node_is_named(first)) {
      callee = first;
      arguments = ts_node_child(call, 1);
      return true;
    }
  }
  callee = field(call, g_.function);
  if (ts_node_is_null(callee)) callee = field(call, g_.constructor);
  arguments = field(call, g_.arguments);
  return false;
}

// A member expression's object and property, by the same reasoning: without
// errors, one of three children is the object, the '.' or optional chain,
// and the property.
void JavaScriptWalker::member_parts(TSNode member, TSNode& object, TSNode& property) const {
  if (ts_node_child_count(member) == 3 && !ts_node_has_error(member)) {
    object = ts_node_child(member, 0);
    property = ts_node_child(member, 2);
    return;
  }
  object = field(member, g_.object);
  property = field(member, g_.property);
}

void JavaScriptWalker::on_call(TSNode call) {
  TSNode callee, arguments;
  // The walk below the call visits the parts in hand rather than listing
  // the call's children again.
  if (call_parts(call, callee, arguments)) walk_.visit_children({callee, arguments});

  std::string_view name, receiver;
  Kind k = Kind::Other;
  if (!ts_node_is_null(callee)) {
    k = kind_of(callee);
    if (k == Kind::Identifier) {
      name = text(callee);
    } else if (k == Kind::MemberExpression) {
      TSNode object, property;
      member_parts(callee, object, property);
      receiver = text(object);
      name = text(property);
    }
  }

  bool name_registers = false;
  if (!name.empty()) {
    push_call(facts_, name, receiver, call);
    // The capture answers nothing for a name that is no registrar; asking
    // the cache first spares it the test and the callee text.
    name_registers = registrars_.test(ctx_, callee_short_name(name));
    if (name_registers) {
      set_callee_text(callee_, receiver, name);
      std::vector<CallSite> captured = capture_registration(ctx_, call, source_, callee_);
      facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                          std::make_move_iterator(captured.end()));
    }
  }

  if (!ts_node_is_null(arguments)) on_named_function_expressions(arguments);

  if (ts_node_is_null(callee)) return;
  std::string_view full = text(callee);
  // A bare name is its own callee text: the answer is the one above.
  bool full_registers =
      k == Kind::Identifier ? name_registers : registrars_.test(ctx_, callee_last_segment(full));
  if (!full_registers) return;
  std::optional<std::string> key = string_keyed_closures(call, source_);
  if (!key) return;
  for (TSNode literal : closure_arguments(call)) {
    std::string simple = handler_closure_name(literal);
    facts_.callables.push_back(handler_closure_fact(literal, scope_.qualify(simple),
                                                    normalize_signature(text(literal))));
    facts_.calls.push_back(handler_closure_ref(literal, full, *key));
  }
}

// --- Imports ---

// The module path of an import: the string without any of its quote
// characters at either end (backquotes stay).
std::string module_path(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return std::string(text);
}

void JavaScriptWalker::add_import(ImportKind kind, std::string target, std::string alias,
                                  TSNode statement) {
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = kind;
  record.target = std::move(target);
  record.alias = std::move(alias);
  record.line = node_line(statement);
  record.byte = ts_node_start_byte(statement);
}

void JavaScriptWalker::on_import(TSNode statement) {
  TSNode source = field(statement, g_.source);
  lister_.children(statement, false, nodes_);
  if (ts_node_is_null(source)) {
    for (TSNode child : nodes_) {
      if (kind_of(child) == Kind::String) {
        source = child;
        break;
      }
    }
  }
  if (ts_node_is_null(source)) return;
  std::string target = module_path(text(source));
  if (target.empty()) return;

  TSNode clause{};
  for (TSNode child : nodes_) {
    if (kind_of(child) == Kind::ImportClause) {
      clause = child;
      break;
    }
  }
  if (ts_node_is_null(clause)) {
    add_import(ImportKind::Import, std::move(target), {}, statement);
    return;
  }

  std::string pieces;
  auto add_piece = [&](std::string_view local, std::string_view imported) {
    if (!pieces.empty()) pieces += ", ";
    if (local == imported) {
      pieces.append(local);
    } else {
      pieces.append(imported);
      pieces += " as ";
      pieces.append(local);
    }
  };
  bool any = false;
  lister_.children(clause, false, nodes_);
  for (TSNode part : nodes_) {
    switch (kind_of(part)) {
      case Kind::NamespaceImport: {
        TSNode name_node = field(part, g_.name);
        if (ts_node_is_null(name_node)) {
          lister_.children(part, false, inner_);
          for (TSNode child : inner_) {
            if (kind_of(child) == Kind::Identifier) {
              name_node = child;
              break;
            }
          }
        }
        std::string_view name = text(name_node);
        if (!name.empty()) add_import(ImportKind::Import, target, std::string(name), statement);
        break;
      }
      case Kind::NamedImports: {
        lister_.children(part, false, inner_);
        for (TSNode specifier : inner_) {
          if (kind_of(specifier) != Kind::ImportSpecifier) continue;
          std::string_view imported = text(field(specifier, g_.name));
          if (imported.empty()) continue;
          TSNode alias = field(specifier, g_.alias);
          add_piece(ts_node_is_null(alias) ? imported : text(alias), imported);
          any = true;
        }
        break;
      }
      case Kind::Identifier:
        add_piece(text(part), "default");
        any = true;
        break;
      default:
        break;
    }
  }
  if (any) add_import(ImportKind::FromImport, std::move(target), std::move(pieces), statement);
}

// The names an export statement with a source passes on: `export { a, b
// as c } from 'm'` the pieces `a, b as c`, `export * from 'm'` every name
// ("*"). `export * as ns from 'm'` binds a namespace object, no name of m.
void JavaScriptWalker::on_reexport(TSNode statement) {
  std::string target = module_path(text(field(statement, g_.source)));
  if (target.empty()) return;
  std::string pieces;
  bool star = false, named = false;
  lister_.children(statement, false, nodes_);
  for (TSNode child : nodes_) {
    if (!ts_node_is_named(child)) {
      star = star || ts_node_type(child) == kStar;
      continue;
    }
    if (kind_of(child) == Kind::String || ts_node_is_extra(child)) continue;
    if (kind_of(child) != Kind::ExportClause) {
      named = true;  // namespace_export: `* as ns`
      continue;
    }
    lister_.children(child, false, inner_);
    for (TSNode specifier : inner_) {
      if (kind_of(specifier) != Kind::ExportSpecifier) continue;
      std::string_view name = text(field(specifier, g_.name));
      if (name.empty()) continue;
      std::string_view alias = text(field(specifier, g_.alias));
      if (!pieces.empty()) pieces += ", ";
      pieces.append(name);
      if (!alias.empty() && alias != name) pieces.append(" as ").append(alias);
    }
  }
  if (!pieces.empty()) add_import(ImportKind::ExportFrom, std::move(target), std::move(pieces), statement);
  else if (star && !named) add_import(ImportKind::ExportFrom, std::move(target), std::string(kStar), statement);
}

}  // namespace

void javascript_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  JavaScriptWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".js", ".mjs", ".cjs", ".jsx"};
constexpr std::string_view kInterpreters[] = {"node"};
constexpr std::string_view kDynamicUseFunctions[] = {"require", "importScripts"};
constexpr std::string_view kTestLowerSuffixes[] = {".test.js", ".test.jsx", ".test.ts", ".test.tsx", ".test.mjs", ".test.cjs", ".spec.js", ".spec.jsx", ".spec.ts", ".spec.tsx"};
// What a bundler tries after an import specifier without its suffix: the
// language's own first, then TypeScript's.
constexpr std::string_view kModuleSuffixes[] = {".js", ".jsx", ".mjs", ".cjs", ".ts", ".tsx"};


}  // namespace

namespace {

// The flow rules of the unreachable-region pass over javascript and typescript trees.
constexpr std::string_view kFlowBlocks[] = {"statement_block"};
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "throw_statement", "break_statement", "continue_statement"};
constexpr std::string_view kFlowTransparent[] = {"comment", "empty_statement"};
constexpr std::string_view kFlowHoisted[] = {
    "function_declaration", "class_declaration", "variable_declaration"};
constexpr std::string_view kFlowNeverEntered[] = {"switch_body"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};

}  // namespace

const FlowRules& javascript_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .hoisted = kFlowHoisted,
      .never_entered = kFlowNeverEntered,
      .expression_statements = kFlowExpressionStatements};
  return rules;
}

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeBlindSpots[] = {"obj[expr] dynamic property access"};

// `this` stands for the calling method's own object.
constexpr std::string_view kSelfReceivers[] = {"this"};
extern const LanguageSpec javascript_language;
constinit const LanguageSpec javascript_language{
    .debug_name = "JavaScriptPlugin",
    .id = "javascript",
    .grammar_id = "javascript",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_attributes = true, .has_value_references = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .records_signatures = true,
    .walker = javascript_walk,
    .walker_gets_context = true,
    .flow_rules = javascript_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kJavaScriptPassKinds,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.member_rule = true,
                   .arrow_functions = true,
                   .imports_bind_scope = true,
                   .binds_own_name = javascript_binds_own_name},
    .module_suffixes = kModuleSuffixes,
    .module_default_name = "default",
    .stdlib_names = stdlib_lists::javascript,
    .stdlib_shared_names = stdlib_lists::ecmascript,
    .stdlib_module_scheme = "node:",
    .import_style = ImportStyle::ModuleAlias,
    .module_imports_bring_names = false,
    .imports_follow_reexports = true,
    .local_definitions = LocalDefinitions::BareCalls,
    .self_receivers = kSelfReceivers,
    .constructor_name = "constructor",
    .type_counters = VUX_TYPE_COUNTERS("javascript"),
    .binding_family = "napi",
    .deadcode = {.runtime_dunders = true, .blind_spots = kDeadCodeBlindSpots},
};

}  // namespace vux
