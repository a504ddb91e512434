// The c plugin and its walker: function definitions, prototypes and
// function-like macros as callables, calls through a plain name or a member
// access, and #include directives.
//
// C has no scopes, so a callable's qualified name is its simple name; a
// prototype is recorded as a declaration (no body) and the declaration
// pairing later folds it into its definition, wherever that lies. A
// function-like macro is recorded as a declaration carrying "macro", which
// keeps the pairing from taking it for a prototype.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): depth
// costs heap, not stack.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/c.h"
#include "lang/node_text.h"
#include "lang/kit/unreachable.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-c ---
constexpr std::string_view kFunctionDefinition = "function_definition";
constexpr std::string_view kDeclaration = "declaration";
constexpr std::string_view kCallExpression = "call_expression";
constexpr std::string_view kPreprocFunctionDef = "preproc_function_def";
constexpr std::string_view kPreprocInclude = "preproc_include";
constexpr std::string_view kPointerDeclarator = "pointer_declarator";
constexpr std::string_view kFunctionDeclarator = "function_declarator";
constexpr std::string_view kParenthesizedDeclarator = "parenthesized_declarator";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kFieldExpression = "field_expression";
constexpr std::string_view kStringLiteral = "string_literal";
constexpr std::string_view kStringContent = "string_content";
constexpr std::string_view kSystemLibString = "system_lib_string";

constexpr std::string_view kFieldDeclarator = "declarator";
constexpr std::string_view kFieldFunction = "function";
constexpr std::string_view kFieldArgument = "argument";
constexpr std::string_view kFieldField = "field";
constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldPath = "path";

constexpr std::string_view kMacroAttribute = "macro";

enum class Kind : uint8_t {
  Other,
  FunctionDefinition,
  Declaration,
  Call,
  FunctionMacro,
  Include,
  PointerDeclarator,
  FunctionDeclarator,
  ParenthesizedDeclarator,
  Identifier,
  FieldExpression,
  QuotedPath,
  SystemPath,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kFunctionDefinition, Kind::FunctionDefinition},
    {kDeclaration, Kind::Declaration},
    {kCallExpression, Kind::Call},
    {kPreprocFunctionDef, Kind::FunctionMacro},
    {kPreprocInclude, Kind::Include},
    {kPointerDeclarator, Kind::PointerDeclarator},
    {kFunctionDeclarator, Kind::FunctionDeclarator},
    {kParenthesizedDeclarator, Kind::ParenthesizedDeclarator},
    {kIdentifier, Kind::Identifier},
    {kFieldExpression, Kind::FieldExpression},
    {kStringLiteral, Kind::QuotedPath},
    {kStringContent, Kind::QuotedPath},
    {kSystemLibString, Kind::SystemPath},
};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, kKinds),
        declarator(field_id(lang, kFieldDeclarator)),
        function(field_id(lang, kFieldFunction)),
        argument(field_id(lang, kFieldArgument)),
        field(field_id(lang, kFieldField)),
        name(field_id(lang, kFieldName)),
        path(field_id(lang, kFieldPath)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId declarator, function, argument, field, name, path;
};

class CWalker {
 public:
  CWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : text_(input.source), marks_(input.source, {"(", "#"}), facts_(facts), g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        lister_(root) {}
  CWalker(const CWalker&) = delete;
  CWalker& operator=(const CWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t /*index*/) {}
  void leaf(TSNode /*token*/) {}

 private:
  struct Visit {
    TSNode node;
  };

  Kind kind_of(TSNode node) const { return ts_node_is_null(node) ? Kind::Other : g_.symbols.of(node); }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }

  std::string_view declarator_identifier(TSNode function_declarator);
  void add_callable(TSNode node, std::string_view name, bool definition);
  void on_function_definition(TSNode node);
  void on_declaration(TSNode node);
  void on_call(TSNode node);
  void on_function_macro(TSNode node);
  void on_include(TSNode node);

  SourceText text_;
  // The offsets of every '(' and '#' in the source, ascending: every record
  // comes from a node holding one (a declarator's parameter list, a call's
  // arguments, a macro's parameters, a directive), so a subtree without any
  // of them is not visited. Generated tables are most of some files.
  OffsetIndex marks_;
  FileFacts& facts_;
  const GrammarTables& g_;
  ChildLister lister_;
  // Reused child lists, one per level of the searches that nest.
  std::vector<TSNode> declaration_children_, declarator_children_, children_;
  TreeWalk<Visit> walk_;
};

bool CWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  if (!marks_.any_in(ts_node_start_byte(node), ts_node_end_byte(node))) return false;
  switch (kind_of(node)) {
    case Kind::FunctionDefinition:
      on_function_definition(node);
      return true;
    case Kind::Declaration:
      on_declaration(node);
      return true;
    case Kind::Call:
      on_call(node);
      return true;
    case Kind::FunctionMacro:
      on_function_macro(node);
      return false;
    case Kind::Include:
      on_include(node);
      return false;
    default:
      return true;
  }
}

// The name a function declarator declares; a declarator in parentheses
// names a function pointer.
std::string_view CWalker::declarator_identifier(TSNode function_declarator) {
  TSNode inner = field(function_declarator, g_.declarator);
  switch (kind_of(inner)) {
    case Kind::Identifier:
      return text(inner);
    case Kind::PointerDeclarator: {
      lister_.children(inner, false, children_);
      for (TSNode child : children_)
        if (kind_of(child) == Kind::Identifier) return text(child);
      return {};
    }
    case Kind::ParenthesizedDeclarator: {
      lister_.children(inner, false, declarator_children_);
      for (TSNode c : declarator_children_) {
        Kind k = kind_of(c);
        if (k != Kind::PointerDeclarator && k != Kind::Identifier) continue;
        lister_.children(c, false, children_);
        for (TSNode grand : children_)
          if (kind_of(grand) == Kind::Identifier) return text(grand);
        if (k == Kind::Identifier) return text(c);
      }
      return {};
    }
    default:
      return {};
  }
}

void CWalker::add_callable(TSNode node, std::string_view name, bool definition) {
  CallableFact& fact = push_callable(facts_, node, name, std::string(name), text(node));
  fact.is_declaration = !definition;
}

void CWalker::on_function_definition(TSNode node) {
  TSNode d = field(node, g_.declarator);
  // A function returning a pointer wraps its declarator once per '*'.
  while (kind_of(d) == Kind::PointerDeclarator) d = field(d, g_.declarator);
  if (ts_node_is_null(d)) return;
  std::string_view name = declarator_identifier(d);
  if (!name.empty()) add_callable(node, name, true);
}

void CWalker::on_declaration(TSNode node) {
  // Only the first function declarator of a declaration is a prototype
  // worth recording; the rest of a list is variables or repeats.
  lister_.children(node, false, declaration_children_);
  for (TSNode child : declaration_children_) {
    TSNode f = child;
    while (kind_of(f) == Kind::PointerDeclarator) f = field(f, g_.declarator);
    if (kind_of(f) != Kind::FunctionDeclarator) continue;
    std::string_view name = declarator_identifier(f);
    if (!name.empty()) add_callable(node, name, false);
    return;
  }
}

void CWalker::on_call(TSNode node) {
  TSNode f = field(node, g_.function);
  switch (kind_of(f)) {
    case Kind::Identifier: {
      std::string_view name = text(f);
      if (!name.empty()) push_call(facts_, name, {}, node);
      return;
    }
    case Kind::FieldExpression: {
      TSNode member = field(f, g_.field);
      if (ts_node_is_null(member)) return;
      std::string_view name = text(member);
      if (!name.empty()) push_call(facts_, name, text(field(f, g_.argument)), node);
      return;
    }
    default:
      return;
  }
}

void CWalker::on_function_macro(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  CallableFact& fact = push_callable(facts_, node, name, std::string(name), text(node));
  fact.attributes.emplace_back(kMacroAttribute);
  fact.is_declaration = true;
}

void CWalker::on_include(TSNode node) {
  TSNode path = field(node, g_.path);
  ImportKind kind;
  std::string_view target;
  switch (kind_of(path)) {
    case Kind::QuotedPath:
      kind = ImportKind::Include;
      target = trim_chars(text(path), "\"");
      break;
    case Kind::SystemPath:
      kind = ImportKind::SystemInclude;
      target = trim_chars(text(path), "<>");
      break;
    default:
      return;  // an include through a macro names no file
  }
  if (target.empty()) return;
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
}

}  // namespace

void c_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  CWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".c", ".h"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.c", "_test.cc", "_test.cpp"};

}  // namespace

namespace {

// The flow rules of the unreachable-region pass over c trees.
constexpr std::string_view kFlowBlocks[] = {"compound_statement"};
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "break_statement", "continue_statement", "goto_statement"};
constexpr std::string_view kFlowTransparent[] = {"comment", "labeled_statement", "case_statement"};
constexpr std::string_view kFlowHoisted[] = {"declaration", "function_definition"};
constexpr std::string_view kFlowNeverEntered[] = {"case_statement"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};
constexpr std::string_view kFlowDirectives[] = {
    "preproc_if", "preproc_ifdef", "preproc_elif", "preproc_elifdef", "preproc_else", "preproc_include",
    "preproc_def", "preproc_function_def", "preproc_params", "preproc_call", "preproc_directive",
    "preproc_arg", "preproc_defined"};

}  // namespace

const FlowRules& c_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .hoisted = kFlowHoisted,
      .never_entered = kFlowNeverEntered,
      .expression_statements = kFlowExpressionStatements,
      .directives = kFlowDirectives};
  return rules;
}

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"_start", "WinMain", "DllMain"};

extern const LanguageSpec c_language;
constinit const LanguageSpec c_language{
    .debug_name = "CPlugin",
    .id = "c",
    .grammar_id = "c",
    .extensions = kExtensions,
    .capabilities = {.has_unreachable_pass = true},
    .pairs_declarations = true,
    .walker = c_walk,
    .flow_rules = c_flow_rules,
    .test_files = {.lower_suffixes = kTestLowerSuffixes, .lower_prefix = "test_", .unittest_marker = true},
    .stdlib_names = stdlib_lists::c,
    .include_style = IncludeStyle::Headers,
    .types = {.macro_receivers = true},
    .type_counters = VUX_TYPE_COUNTERS("c"),
    .family = LanguageFamily::C,
    .binding_family = "c-abi",
    .deadcode = {.entry_names = kDeadCodeEntryNames},
};

}  // namespace vux
