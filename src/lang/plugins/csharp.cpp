// The csharp plugin: one walk over a syntax tree that records methods,
// local functions, constructors, destructors and accessors (named by their
// enclosing namespaces and types), invocations with the references of
// registration calls, using directives, and the type bindings of local
// variables declared with a class type or made by object creation.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h), so depth
// costs heap, not stack; a namespace or type opens its scope on the way down
// and closes it on the way up.
#include "lang/plugins/csharp.h"

#include <algorithm>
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
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-c-sharp ---
constexpr std::string_view kUsingDirective = "using_directive";
constexpr std::string_view kNamespaceDeclaration = "namespace_declaration";
constexpr std::string_view kFileScopedNamespaceDeclaration = "file_scoped_namespace_declaration";
// `record struct` is a record_declaration in the grammar we build; the
// separate kind is kept for releases that have it.
constexpr std::string_view kTypeDeclarations[] = {"class_declaration", "struct_declaration",
                                                  "record_declaration", "record_struct_declaration",
                                                  "interface_declaration"};
constexpr std::string_view kMethodDeclaration = "method_declaration";
constexpr std::string_view kLocalFunctionStatement = "local_function_statement";
constexpr std::string_view kConstructorDeclaration = "constructor_declaration";
constexpr std::string_view kDestructorDeclaration = "destructor_declaration";
constexpr std::string_view kAccessorDeclaration = "accessor_declaration";
constexpr std::string_view kInvocationExpression = "invocation_expression";
constexpr std::string_view kLocalDeclarationStatement = "local_declaration_statement";
constexpr std::string_view kVariableDeclaration = "variable_declaration";
constexpr std::string_view kVariableDeclarator = "variable_declarator";
constexpr std::string_view kObjectCreationExpression = "object_creation_expression";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kGenericName = "generic_name";
constexpr std::string_view kQualifiedName = "qualified_name";
constexpr std::string_view kImplicitType = "implicit_type";
constexpr std::string_view kMemberAccessExpression = "member_access_expression";
constexpr std::string_view kModifier = "modifier";
// The accessor keywords that name an accessor; add and remove do not.
constexpr std::string_view kAccessorNames[] = {"get", "set", "init"};
// The kinds that may hold a declaration as a direct child without a bracket
// of their own.
constexpr std::string_view kContainers[] = {"compilation_unit", "global_statement",
                                            "labeled_statement", "switch_section"};
// Kinds that open with their own parenthesis and hold expressions only.
constexpr std::string_view kBracketed[] = {"argument_list", "parameter_list",
                                           "parenthesized_expression"};

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldFunction = "function";
constexpr std::string_view kFieldExpression = "expression";
constexpr std::string_view kFieldType = "type";

constexpr std::string_view kUsingStaticPrefix = "using static ";
constexpr std::string_view kUsingWord = "using";
constexpr std::string_view kStaticWord = "static";
constexpr std::string_view kUnnamedAccessor = "accessor";
constexpr std::string_view kDestructorPrefix = "~";

enum class Kind : uint8_t {
  Other,
  Using,
  Namespace,
  Type,
  Method,
  Constructor,
  Destructor,
  Accessor,
  Invocation,
  LocalDeclaration,
  VariableDeclaration,
  VariableDeclarator,
  ObjectCreation,
  Identifier,
  GenericName,
  QualifiedName,
  ImplicitType,
  MemberAccess,
  Modifier,
  AccessorName,
  Container,
  Bracketed,
};

Kind classify_symbol(std::string_view name) {
  if (name == kUsingDirective) return Kind::Using;
  if (name == kNamespaceDeclaration || name == kFileScopedNamespaceDeclaration) return Kind::Namespace;
  if (one_of(kTypeDeclarations, name)) return Kind::Type;
  if (name == kMethodDeclaration || name == kLocalFunctionStatement) return Kind::Method;
  if (name == kConstructorDeclaration) return Kind::Constructor;
  if (name == kDestructorDeclaration) return Kind::Destructor;
  if (name == kAccessorDeclaration) return Kind::Accessor;
  if (name == kInvocationExpression) return Kind::Invocation;
  if (name == kLocalDeclarationStatement) return Kind::LocalDeclaration;
  if (name == kVariableDeclaration) return Kind::VariableDeclaration;
  if (name == kVariableDeclarator) return Kind::VariableDeclarator;
  if (name == kObjectCreationExpression) return Kind::ObjectCreation;
  if (name == kIdentifier) return Kind::Identifier;
  if (name == kGenericName) return Kind::GenericName;
  if (name == kQualifiedName) return Kind::QualifiedName;
  if (name == kImplicitType) return Kind::ImplicitType;
  if (name == kMemberAccessExpression) return Kind::MemberAccess;
  if (name == kModifier) return Kind::Modifier;
  if (one_of(kAccessorNames, name)) return Kind::AccessorName;
  if (one_of(kContainers, name)) return Kind::Container;
  if (one_of(kBracketed, name)) return Kind::Bracketed;
  return Kind::Other;
}

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, classify_symbol),
        name(field_id(lang, kFieldName)),
        function(field_id(lang, kFieldFunction)),
        expression(field_id(lang, kFieldExpression)),
        type(field_id(lang, kFieldType)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId name, function, expression, type;
};

std::string_view strip_leading_words(std::string_view text, std::string_view word) {
  while (text.starts_with(word)) text.remove_prefix(word.size());
  return trim_unicode(text);
}

// What leaving a node undoes.
struct Exit {
  bool scope = false;  // pop the scope stack
  bool bases = false;  // pop the base-list stack
};

class CSharpWalker {
 public:
  CSharpWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        ctx_(walker_context(input)),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        openings_(input.source, "({#"),
        lister_(root) {}
  CSharpWalker(const CSharpWalker&) = delete;
  CSharpWalker& operator=(const CSharpWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index) {
    const Exit& exit = walk_[index].exit;
    if (exit.scope) scope_.pop_back();
    if (exit.bases) bases_.pop_back();
  }
  void leaf(TSNode) {}

 private:
  struct Visit {
    TSNode node;
    Exit exit;
  };

  Kind kind_of(TSNode node) const { return g_.symbols.of(node); }
  bool is_kind(TSNode node, Kind kind) const {
    return !ts_node_is_null(node) && kind_of(node) == kind;
  }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  // The first named child of one of the kinds, or a null node.
  template <class Match>
  TSNode first_named_child(TSNode node, Match&& match) {
    lister_.named_children(node, nodes_);
    for (TSNode child : nodes_)
      if (match(kind_of(child))) return child;
    return TSNode{};
  }

  void on_namespace(size_t index);
  void on_type(size_t index);
  void named_callable(TSNode node, CallableFactKind kind);
  void qualify(TSNode node, std::string_view name, CallableFactKind kind);
  Visibility visibility_of(TSNode node);
  void on_accessor(TSNode node);
  void on_invocation(TSNode node);
  void on_local_declaration(TSNode node);
  void on_using(TSNode node);

  std::string_view source_;
  SourceText text_;
  ExtractContext ctx_;
  FileFacts& facts_;
  const GrammarTables& g_;
  // Where the source's '(', '{' and '#' stand.
  OpeningMarks openings_;
  TreeWalk<Visit> walk_;

  std::vector<std::string> scope_;  // enclosing namespaces and named types, outermost first
  std::vector<std::vector<std::string>> bases_;  // one per enclosing type, named or not

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::string callee_;

  // The registration test by callee short name. Keys view the source.
  RegistrarCache registrars_;
};

bool CSharpWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  Kind kind = kind_of(node);
  switch (kind) {
    case Kind::Using:
      on_using(node);
      return false;
    case Kind::Namespace:
      on_namespace(index);
      break;
    case Kind::Type:
      on_type(index);
      break;
    case Kind::Method:
      named_callable(node, CallableFactKind::InherentMethod);
      break;
    case Kind::Constructor:
      named_callable(node, CallableFactKind::Constructor);
      break;
    case Kind::Destructor: {
      std::string_view name = text(field(node, g_.name));
      if (!name.empty()) {
        std::string simple(kDestructorPrefix);
        simple.append(name);
        qualify(node, simple, CallableFactKind::Destructor);
      }
      break;
    }
    case Kind::Accessor:
      on_accessor(node);
      break;
    case Kind::Invocation:
      on_invocation(node);
      break;
    case Kind::LocalDeclaration:
      on_local_declaration(node);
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

// --- Scopes ---

// A dotted namespace name stays one entry: Acme.Billing.
void CSharpWalker::on_namespace(size_t index) {
  std::string_view name = text(field(walk_[index].node, g_.name));
  if (name.empty()) return;
  scope_.emplace_back(name);
  walk_[index].exit.scope = true;
}

void CSharpWalker::on_type(size_t index) {
  TSNode node = walk_[index].node;
  bases_.push_back(extract_base_types(node, source_));
  walk_[index].exit.bases = true;
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  scope_.emplace_back(name);
  walk_[index].exit.scope = true;
}

// --- Callables ---

void CSharpWalker::named_callable(TSNode node, CallableFactKind kind) {
  std::string_view name = text(field(node, g_.name));
  if (!name.empty()) qualify(node, name, kind);
}

// The access words are the declaration's own modifier nodes, so neither an
// attribute's arguments nor a default value can hide or fake one. Without
// any, a member is private.
Visibility CSharpWalker::visibility_of(TSNode node) {
  bool is_public = false, is_protected = false, is_private = false, is_internal = false;
  lister_.named_children(node, nodes_);
  for (TSNode child : nodes_) {
    if (kind_of(child) != Kind::Modifier) continue;
    std::string_view word = trim_unicode(text(child));
    is_public |= word == "public";
    is_protected |= word == "protected";
    is_private |= word == "private";
    is_internal |= word == "internal";
  }
  if (is_public) return Visibility::Public;
  if (is_protected) return Visibility::Protected;
  if (is_private) return Visibility::Private;
  if (is_internal) return Visibility::Internal;
  return Visibility::Private;
}

void CSharpWalker::qualify(TSNode node, std::string_view name, CallableFactKind kind) {
  std::vector<std::string> attributes = extract_attributes(node, source_, false);
  Visibility vis = visibility_of(node);
  CallableFact& fact = push_callable(facts_, node, name, join_dotted(scope_, name), text(node));
  fact.attributes = std::move(attributes);
  if (!bases_.empty()) fact.owner_bases = bases_.back();
  fact.vis = vis;
  fact.kind = kind;
}

// An accessor is named by its keyword alone: the getters of two properties
// of one type share a qualified name.
void CSharpWalker::on_accessor(TSNode node) {
  std::string_view name = kUnnamedAccessor;
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    if (kind_of(child) == Kind::AccessorName) {
      name = ts_node_type(child);
      break;
    }
  }
  qualify(node, name, CallableFactKind::Property);
}

// --- Calls ---

void CSharpWalker::on_invocation(TSNode node) {
  TSNode function = field(node, g_.function);
  if (ts_node_is_null(function)) return;
  std::string_view name, receiver;
  switch (kind_of(function)) {
    case Kind::Identifier:
      name = text(function);
      break;
    case Kind::GenericName:
      // Process<T>(x) calls Process.
      name = text(first_named_child(function, [](Kind k) { return k == Kind::Identifier; }));
      break;
    case Kind::MemberAccess: {
      TSNode member = field(function, g_.name), object = field(function, g_.expression);
      if (ts_node_is_null(member) || ts_node_is_null(object)) return;
      name = text(member);
      receiver = text(object);
      break;
    }
    default:
      return;
  }
  if (name.empty()) return;
  push_call(facts_, name, receiver, node);

  set_callee_text(callee_, receiver, name);
  if (!registrars_.test(ctx_, callee_short_name(callee_))) return;
  std::vector<CallSite> captured = capture_registration(ctx_, node, source_, callee_);
  facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                      std::make_move_iterator(captured.end()));
}

// --- Type bindings ---

// `Foo x = ...` binds x to Foo; `var x = new Foo(...)` too. Only the first
// declarator of a statement counts.
void CSharpWalker::on_local_declaration(TSNode node) {
  TSNode declaration =
      first_named_child(node, [](Kind k) { return k == Kind::VariableDeclaration; });
  if (ts_node_is_null(declaration)) return;
  lister_.named_children(declaration, nodes_);
  TSNode type{}, declarator{};
  for (TSNode child : nodes_) {
    Kind k = kind_of(child);
    if (ts_node_is_null(type) && (k == Kind::Identifier || k == Kind::QualifiedName ||
                                  k == Kind::GenericName || k == Kind::ImplicitType))
      type = child;
    if (ts_node_is_null(declarator) && k == Kind::VariableDeclarator) declarator = child;
  }
  if (ts_node_is_null(type) || ts_node_is_null(declarator)) return;
  std::string_view name =
      text(first_named_child(declarator, [](Kind k) { return k == Kind::Identifier; }));
  if (name.empty()) return;

  std::string_view type_text;
  if (kind_of(type) != Kind::ImplicitType) {
    type_text = text(type);
  } else {
    TSNode creation =
        first_named_child(declarator, [](Kind k) { return k == Kind::ObjectCreation; });
    if (ts_node_is_null(creation)) return;
    type_text = text(field(creation, g_.type));
  }
  if (type_text.empty() || !starts_uppercase(type_text)) return;
  facts_.type_bindings.push_back(
      {std::string(name), std::string(type_text), ts_node_start_byte(node)});
}

// --- Imports ---

void CSharpWalker::on_using(TSNode node) {
  std::string_view whole = trim_unicode(text(node));
  bool is_static = whole.starts_with(kUsingStaticPrefix);
  std::string_view rest = strip_leading_words(whole, kUsingWord);
  rest = strip_leading_words(rest, kStaticWord);
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  rest = trim_unicode(rest);

  std::string_view alias, target = rest;
  if (size_t eq = rest.find('='); eq != std::string_view::npos) {
    alias = trim_unicode(rest.substr(0, eq));
    target = trim_unicode(rest.substr(eq + 1));
  }
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = is_static ? ImportKind::UsingStatic : ImportKind::Using;
  record.target.assign(target);
  record.alias.assign(alias);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
}

}  // namespace

void csharp_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  CSharpWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".cs", ".csx"};
constexpr std::string_view kDynamicUseFunctions[] = {"GetMethod", "GetType", "CreateInstance", "GetProperty"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.cs", "Tests.cs"};

// The node kinds the kit's shared passes read in c# trees. Invocations are
// no calls here, as they have not been: the search for a registration key
// reads only the registration's own arguments.
constexpr PassKind kPassKinds[] = {
    // Also a name in registration arguments, as it has been.
    {"attribute", kAttributeRole | kNameRole},
    {"attribute_list", kAttributeHolderRole | kAttributeListRole},
    {"base_list", kBaseClauseRole},
    // Also among the base clauses, as it has been; a type has none as a child.
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    // Counted among the calls as it has been; it never holds one.
    {"calling_convention", kCallRole},
    {"invocation_expression", kNestedCallRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"lambda_expression", kClosureRole},
    // A body, not a closure: a registration key is not looked for beyond
    // one, as it has been.
    {"block", kClosureRole},
    {"method_declaration", kDefinitionRole},
    {"string_literal", kStringRole},
    {"verbatim_string_literal", kStringRole},
    {"raw_string_literal", kStringRole},
    {"string_content", kStringRole},
    {"argument", kStringWrapperRole | kValueContainerRole},
    {"spread_element", kStringWrapperRole},
    {"array_creation_expression", kValueContainerRole},
    {"conditional_expression", kConditionalRole},
    {"identifier", kNameRole},
    {"qualified_name", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"Main", "Dispose", "ToString", "Equals", "GetHashCode"};

extern const LanguageSpec csharp_language;
constinit const LanguageSpec csharp_language{
    .debug_name = "CSharpPlugin",
    .id = "csharp",
    .grammar_id = "c_sharp",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_value_references = true, .has_dispatch_model = true},
    .walker = csharp_walk,
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .pass_kinds = kPassKinds,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::csharp,
    .using_style = UsingStyle::Alias,
    .type_counters = VUX_TYPE_COUNTERS("csharp"),
    .deadcode = {.lifecycle_names = kLifecycleNames},
};

}  // namespace vux
