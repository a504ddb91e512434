// The go plugin: the package name read before the walk (every qualified name
// of a file starts with it), then one walk over the tree that records
// functions, methods by receiver type, interface methods, function literals
// bound by :=, call sites, the handler closures of registration calls, the
// imports and the type bindings of typed variables and constructor calls.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h), so depth
// costs heap, not stack. Go has no nested naming scopes (a method is named
// by its package and receiver type wherever it stands), so nothing is
// undone on the way up.
#include "lang/plugins/go.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/ids.h"
#include "core/stdlib_lists.h"
#include "core/test_roles.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/unreachable.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-go ---
constexpr std::string_view kPackageClause = "package_clause";
constexpr std::string_view kPackageIdentifier = "package_identifier";
constexpr std::string_view kFunctionDeclaration = "function_declaration";
constexpr std::string_view kMethodDeclaration = "method_declaration";
constexpr std::string_view kTypeDeclaration = "type_declaration";
constexpr std::string_view kTypeSpec = "type_spec";
constexpr std::string_view kInterfaceType = "interface_type";
// Interface methods: method_elem in the grammar we build, method_spec in
// older releases.
constexpr std::string_view kMethodElem = "method_elem";
constexpr std::string_view kMethodSpec = "method_spec";
constexpr std::string_view kVarDeclaration = "var_declaration";
constexpr std::string_view kVarSpec = "var_spec";
// The grammar wraps the specs of a grouped `var ( ... )` in this node.
constexpr std::string_view kVarSpecList = "var_spec_list";
constexpr std::string_view kShortVarDeclaration = "short_var_declaration";
constexpr std::string_view kExpressionList = "expression_list";
constexpr std::string_view kFuncLiteral = "func_literal";
constexpr std::string_view kCallExpression = "call_expression";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kSelectorExpression = "selector_expression";
constexpr std::string_view kImportDeclaration = "import_declaration";
constexpr std::string_view kImportSpec = "import_spec";
constexpr std::string_view kImportSpecList = "import_spec_list";
constexpr std::string_view kParameterDeclaration = "parameter_declaration";
constexpr std::string_view kTypeIdentifier = "type_identifier";
constexpr std::string_view kPointerType = "pointer_type";

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldType = "type";
constexpr std::string_view kFieldReceiver = "receiver";
constexpr std::string_view kFieldLeft = "left";
constexpr std::string_view kFieldRight = "right";
constexpr std::string_view kFieldFunction = "function";
constexpr std::string_view kFieldField = "field";
constexpr std::string_view kFieldOperand = "operand";
constexpr std::string_view kFieldPath = "path";

constexpr std::string_view kDefaultPackage = "main";

// Test functions the go tool runs by their name.
constexpr std::string_view kTestMain = "TestMain";
constexpr std::string_view kTestPrefixes[] = {"Test", "Benchmark", "Fuzz", "Example"};

enum class Kind : uint8_t {
  Other,
  Function,
  Method,
  TypeDeclaration,
  TypeSpec,
  InterfaceType,
  InterfaceMethod,
  VarDeclaration,
  VarSpec,
  VarSpecList,
  ShortVar,
  ExpressionList,
  FuncLiteral,
  Call,
  Identifier,
  Selector,
  Import,
  ImportSpec,
  ImportSpecList,
  ParameterDeclaration,
  TypeIdentifier,
  PointerType,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kFunctionDeclaration, Kind::Function},
    {kMethodDeclaration, Kind::Method},
    {kTypeDeclaration, Kind::TypeDeclaration},
    {kTypeSpec, Kind::TypeSpec},
    {kInterfaceType, Kind::InterfaceType},
    {kMethodElem, Kind::InterfaceMethod},
    {kMethodSpec, Kind::InterfaceMethod},
    {kVarDeclaration, Kind::VarDeclaration},
    {kVarSpec, Kind::VarSpec},
    {kVarSpecList, Kind::VarSpecList},
    {kShortVarDeclaration, Kind::ShortVar},
    {kExpressionList, Kind::ExpressionList},
    {kFuncLiteral, Kind::FuncLiteral},
    {kCallExpression, Kind::Call},
    {kIdentifier, Kind::Identifier},
    {kSelectorExpression, Kind::Selector},
    {kImportDeclaration, Kind::Import},
    {kImportSpec, Kind::ImportSpec},
    {kImportSpecList, Kind::ImportSpecList},
    {kParameterDeclaration, Kind::ParameterDeclaration},
    {kTypeIdentifier, Kind::TypeIdentifier},
    {kPointerType, Kind::PointerType},
};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, kKinds),
        name(field_id(lang, kFieldName)),
        type(field_id(lang, kFieldType)),
        receiver(field_id(lang, kFieldReceiver)),
        left(field_id(lang, kFieldLeft)),
        right(field_id(lang, kFieldRight)),
        function(field_id(lang, kFieldFunction)),
        field(field_id(lang, kFieldField)),
        operand(field_id(lang, kFieldOperand)),
        path(field_id(lang, kFieldPath)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId name, type, receiver, left, right, function, field, operand, path;
};

// Exported names begin with an upper-case letter.
Visibility go_visibility(std::string_view name) {
  return starts_uppercase(name) ? Visibility::Public : Visibility::Internal;
}

// The text with every leading '*' removed: *T and **T name the type T.
std::string_view strip_pointers(std::string_view text) {
  while (!text.empty() && text.front() == '*') text.remove_prefix(1);
  return text;
}

// The package a file without a package clause stands for: its file name up
// to the last dot (a leading dot is part of the name), so that its
// callables still carry a prefix of their own.
std::string package_from_path(std::string_view path) {
  std::vector<PathComponent> components = path_components(path);
  if (components.empty()) return std::string(kDefaultPackage);
  const PathComponent& last = components.back();
  if (last.kind == PathComponent::Kind::ParentDir) return "..";
  if (last.kind != PathComponent::Kind::Normal) return std::string(kDefaultPackage);
  std::string_view name = last.name;
  size_t dot = name.rfind('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !is_valid_utf8(stem)) return std::string(kDefaultPackage);
  return std::string(stem);
}

class GoWalker {
 public:
  GoWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        package_(input.package),
        ctx_(walker_context(input)),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        parens_(input.source, "("),
        vars_(input.source, "var"),
        lister_(root) {}
  GoWalker(const GoWalker&) = delete;
  GoWalker& operator=(const GoWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t) {}
  void leaf(TSNode) {}

 private:
  struct Visit {
    TSNode node;
  };

  Kind kind_of(TSNode node) const { return g_.symbols.of(node); }
  bool is_kind(TSNode node, Kind kind) const {
    return !ts_node_is_null(node) && kind_of(node) == kind;
  }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  std::string qualify(std::string_view name) const {
    std::string out = package_;
    out += '.';
    out.append(name);
    return out;
  }
  std::string qualify(std::string_view owner, std::string_view name) const {
    std::string out = qualify(owner);
    out += '.';
    out.append(name);
    return out;
  }

  void on_function(TSNode node);
  void on_method(TSNode node);
  std::string_view receiver_type(TSNode method);
  void on_type_declaration(TSNode node);
  void on_var_declaration(TSNode node);
  bool bind_var_spec(TSNode spec, TSNode declaration);
  void on_short_var(TSNode node);
  void on_call(TSNode call);
  bool is_registrar(std::string_view short_name, std::string_view name);
  void on_import(TSNode node);
  void add_import(TSNode spec);
  bool may_hold_record(TSNode node) const;

  std::string_view source_;
  SourceText text_;
  std::string package_;
  ExtractContext ctx_;
  FileFacts& facts_;
  const GrammarTables& g_;
  TreeWalk<Visit> walk_;
  // Where '(' and the word var stand in the source: every record below the
  // top level is a call, a function or method (parameters), a literal bound
  // by := or a constructor call (both hold a parenthesis), an interface
  // method (parameters) or a var declaration, so a subtree with neither
  // holds none.
  OffsetIndex parens_;
  OffsetIndex vars_;

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> inner_;
  std::string callee_;

  // The registration test by callee short name; a file calls the same few
  // names over and over. Keys view the source.
  RegistrarCache registrars_;
};

bool GoWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  switch (kind_of(node)) {
    case Kind::Function:
      on_function(node);
      break;
    case Kind::Method:
      on_method(node);
      break;
    case Kind::TypeDeclaration:
      on_type_declaration(node);
      break;
    case Kind::VarDeclaration:
      on_var_declaration(node);
      break;
    case Kind::ShortVar:
      on_short_var(node);
      break;
    case Kind::Call:
      on_call(node);
      break;
    case Kind::Import:
      on_import(node);
      return false;
    default:
      break;
  }
  // The file's top level holds the imports, which need no mark.
  return index == 0 || may_hold_record(node);
}

// Error recovery can put any node anywhere, so a subtree with errors is
// always visited.
bool GoWalker::may_hold_record(TSNode node) const {
  if (only_leaves_below(node)) return false;
  if (ts_node_has_error(node)) return true;
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (end > source_.size() || end <= start) return true;
  return parens_.any_in(start, end) || vars_.any_in(start, end);
}

// --- Definitions ---

void GoWalker::on_function(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  CallableFact& fact = push_callable(facts_, node, name, qualify(name), text(node));
  fact.test_role = is_go_test_function(name);
  fact.vis = go_visibility(name);
  fact.kind = CallableFactKind::FreeFunction;
}

// The named type of a method's receiver, through one pointer; empty for a
// generic or qualified receiver type, whose methods are named by the
// package alone.
std::string_view GoWalker::receiver_type(TSNode method) {
  TSNode receiver = field(method, g_.receiver);
  if (ts_node_is_null(receiver)) return {};
  lister_.named_children(receiver, nodes_);
  auto declaration = std::find_if(nodes_.begin(), nodes_.end(), [&](TSNode child) {
    return kind_of(child) == Kind::ParameterDeclaration;
  });
  if (declaration == nodes_.end()) return {};
  TSNode type = field(*declaration, g_.type);
  if (is_kind(type, Kind::TypeIdentifier)) return text(type);
  if (!is_kind(type, Kind::PointerType)) return {};
  lister_.named_children(type, nodes_);
  for (TSNode child : nodes_)
    if (kind_of(child) == Kind::TypeIdentifier) return text(child);
  return {};
}

void GoWalker::on_method(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  std::string_view owner = receiver_type(node);
  std::string qualified = owner.empty() ? qualify(name) : qualify(owner, name);
  CallableFact& fact = push_callable(facts_, node, name, std::move(qualified), text(node));
  fact.test_role = is_go_test_function(name);
  fact.vis = go_visibility(name);
  fact.kind = CallableFactKind::InherentMethod;
}

void GoWalker::on_type_declaration(TSNode node) {
  lister_.named_children(node, nodes_);
  for (TSNode spec : nodes_) {
    if (kind_of(spec) != Kind::TypeSpec) continue;
    TSNode type = field(spec, g_.type);
    if (!is_kind(type, Kind::InterfaceType)) continue;
    std::string_view interface_name = text(field(spec, g_.name));
    lister_.named_children(type, inner_);
    for (TSNode member : inner_) {
      if (kind_of(member) != Kind::InterfaceMethod) continue;
      std::string_view name = text(field(member, g_.name));
      if (name.empty()) continue;
      CallableFact& fact =
          push_callable(facts_, member, name, qualify(interface_name, name), {});
      fact.signature_hint.assign(trim_unicode(text(member)));
      fact.vis = go_visibility(name);
      fact.kind = CallableFactKind::InherentMethod;
    }
  }
}

// --- Type bindings ---

// Binds the spec's first name to its named type; false when the spec names
// no exported-looking type.
bool GoWalker::bind_var_spec(TSNode spec, TSNode declaration) {
  std::string_view name = text(field(spec, g_.name));
  std::string_view type = strip_pointers(text(field(spec, g_.type)));
  if (name.empty() || type.empty() || !starts_uppercase(type)) return false;
  facts_.type_bindings.push_back(
      {std::string(name), std::string(type), ts_node_start_byte(declaration)});
  return true;
}

void GoWalker::on_var_declaration(TSNode node) {
  lister_.named_children(node, nodes_);
  for (TSNode child : nodes_) {
    Kind kind = kind_of(child);
    if (kind == Kind::VarSpec) {
      if (!bind_var_spec(child, node)) return;
    } else if (kind == Kind::VarSpecList) {
      // In a group each spec stands on its own: `var ( x Foo; n int; z Baz )`
      // binds x and z.
      lister_.named_children(child, inner_);
      for (TSNode spec : inner_)
        if (kind_of(spec) == Kind::VarSpec) bind_var_spec(spec, node);
    }
  }
}

// `name := func(...) {...}` names the literal; `v := NewT(...)` and
// `v, err := newT(...)` bind v to T. When several names are declared, the
// first one stands for the first value.
void GoWalker::on_short_var(TSNode node) {
  TSNode left = field(node, g_.left), right = field(node, g_.right);
  if (ts_node_is_null(left) || ts_node_is_null(right)) return;
  if (text(left).empty()) return;
  TSNode target = left;
  if (kind_of(left) == Kind::ExpressionList && ts_node_named_child_count(left) > 0)
    target = ts_node_named_child(left, 0);
  std::string_view name = text(target);
  if (name.empty()) return;
  TSNode value = right;
  if (kind_of(right) == Kind::ExpressionList && ts_node_named_child_count(right) > 0)
    value = ts_node_named_child(right, 0);

  Kind value_kind = kind_of(value);
  if (value_kind == Kind::FuncLiteral) {
    CallableFact& fact = push_callable(facts_, node, name, qualify(name), text(node));
    fact.vis = go_visibility(name);
    fact.kind = CallableFactKind::FreeFunction;
    return;
  }
  if (value_kind != Kind::Call) return;
  std::string_view callee = text(field(value, g_.function));
  if (callee.size() <= 3 || !(callee.starts_with("New") || callee.starts_with("new"))) return;
  std::string_view type = callee.substr(3);
  if (!starts_uppercase(type)) return;
  facts_.type_bindings.push_back(
      {std::string(name), std::string(type), ts_node_start_byte(node)});
}

// --- Calls and registration handlers ---

void GoWalker::on_call(TSNode call) {
  TSNode callee = field(call, g_.function);
  if (ts_node_is_null(callee)) return;
  std::string_view name, receiver;
  switch (kind_of(callee)) {
    case Kind::Identifier:
      name = text(callee);
      break;
    case Kind::Selector: {
      TSNode field_node = field(callee, g_.field), operand = field(callee, g_.operand);
      if (ts_node_is_null(field_node) || ts_node_is_null(operand)) return;
      name = text(field_node);
      receiver = text(operand);
      break;
    }
    default:
      return;
  }
  if (name.empty()) return;
  push_call(facts_, name, receiver, call);

  set_callee_text(callee_, receiver, name);
  // The capture answers nothing for a name that is no registrar; asking the
  // cache first spares it the test.
  if (!is_registrar(callee_short_name(callee_), name)) return;
  std::vector<CallSite> captured = capture_registration(ctx_, call, source_, callee_);
  facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                      std::make_move_iterator(captured.end()));

  std::optional<std::string> key = string_keyed_closures(call, source_);
  if (!key) return;
  for (TSNode literal : closure_arguments(call)) {
    facts_.callables.push_back(handler_closure_fact(
        literal, qualify(handler_closure_name(literal)), normalize_signature(text(literal))));
    facts_.calls.push_back(handler_closure_ref(literal, callee_, *key));
  }
}

// The cache keeps its keys as views: a short name that ends the call's own
// name is asked as those bytes of the source, which outlive the walk. A view
// of `callee_` would change under the cache at the next call (every later
// look-up missed, and a grown buffer left the keys dangling).
bool GoWalker::is_registrar(std::string_view short_name, std::string_view name) {
  const char* end = callee_.data() + callee_.size();
  if (short_name.data() + short_name.size() == end && name.ends_with(short_name))
    return registrars_.test(ctx_, name.substr(name.size() - short_name.size()));
  return is_registration_call(ctx_, short_name);
}

// --- Imports ---

void GoWalker::on_import(TSNode node) {
  lister_.named_children(node, nodes_);
  for (TSNode child : nodes_) {
    Kind kind = kind_of(child);
    if (kind == Kind::ImportSpec) {
      add_import(child);
    } else if (kind == Kind::ImportSpecList) {
      lister_.named_children(child, inner_);
      for (TSNode spec : inner_)
        if (kind_of(spec) == Kind::ImportSpec) add_import(spec);
    }
  }
}

void GoWalker::add_import(TSNode spec) {
  TSNode path = field(spec, g_.path);
  if (ts_node_is_null(path)) return;
  std::string_view target = text(path);
  while (!target.empty() && target.front() == '"') target.remove_prefix(1);
  while (!target.empty() && target.back() == '"') target.remove_suffix(1);
  TSNode alias = field(spec, g_.name);
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = ImportKind::Import;
  record.target.assign(target);
  record.alias.assign(text(alias));
  record.line = node_line(spec);
  record.byte = ts_node_start_byte(spec);
}

}  // namespace

std::optional<TestRole> is_go_test_function(std::string_view name) {
  if (name == kTestMain) return TestRole::Fixture;
  for (std::string_view prefix : kTestPrefixes) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    if (starts_uppercase(name.substr(prefix.size()))) return TestRole::Case;
  }
  return std::nullopt;
}

// The package name, before the walk, and the package-root import that
// always comes first among the file's imports.
void go_package_step(WalkerInput& input, TSNode root, FileFacts& facts) {
  std::optional<std::string> package;
  ChildIter children(root, false);
  while (auto child = children.next()) {
    if (node_kind(*child) != kPackageClause) continue;
    ChildIter parts(*child, false);
    std::optional<TSNode> identifier;
    while (auto part = parts.next()) {
      if (node_kind(*part) == kPackageIdentifier) {
        identifier = *part;
        break;
      }
    }
    if (!identifier) continue;
    package = node_text_owned(input.source, *identifier);
    break;
  }
  input.package = package ? std::move(*package) : package_from_path(input.path);
  facts.imports.push_back({ImportKind::PackageRoot, input.package, {}, 1, 0});
}

void go_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  GoWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".go"};
constexpr std::string_view kDynamicUseFunctions[] = {"MethodByName", "FieldByName"};
constexpr std::string_view kTestNameSuffixes[] = {"_test.go"};

// The flow rules of the unreachable-region pass over go trees.
constexpr std::string_view kFlowBlocks[] = {"block"};
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "break_statement", "continue_statement", "goto_statement"};
constexpr std::string_view kFlowTransparent[] = {"comment", "labeled_statement"};
constexpr std::string_view kFlowHoisted[] = {"function_declaration", "type_declaration"};
constexpr std::string_view kFlowNeverEntered[] = {"type_switch_statement", "expression_switch_statement"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};

const FlowRules& go_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .hoisted = kFlowHoisted,
      .never_entered = kFlowNeverEntered,
      .expression_statements = kFlowExpressionStatements};
  return rules;
}

// The node kinds the kit's shared passes read in go trees.
constexpr PassKind kPassKinds[] = {
    {"call_expression", kCallRole | kNestedCallRole},
    {"argument_list", kArgumentsRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"func_literal", kClosureRole},
    // A body, not a closure: a registration key is not looked for beyond
    // one, as it has been.
    {"block", kClosureRole},
    {"function_declaration", kDefinitionRole},
    {"method_declaration", kDefinitionRole},
    {"interpreted_string_literal", kStringRole | kDynamicArgumentRole},
    {"raw_string_literal", kStringRole | kDynamicArgumentRole},
    {"interpreted_string_literal_content", kDynamicArgumentRole},
    {"raw_string_literal_content", kDynamicArgumentRole},
    {"identifier", kNameRole},
    {"selector_expression", kNameRole},
};

}  // namespace

extern const LanguageSpec go_language;
constinit const LanguageSpec go_language{
    .debug_name = "GoPlugin",
    .id = "go",
    .grammar_id = "go",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_module_paths = true, .has_value_references = true, .has_unreachable_pass = true},
    .before_walk = go_package_step,
    .walker = go_walk,
    .walker_gets_context = true,
    .flow_rules = go_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kPassKinds,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.member_rule = true},
    .stdlib_names = stdlib_lists::go,
    .import_style = ImportStyle::ModuleAlias,
    .type_counters = VUX_TYPE_COUNTERS("go"),
};

}  // namespace vux
