// The python plugin: module naming from package directories, the walker
// that turns one syntax tree into callables, call sites, value references,
// imports and bindings, and the `__all__` exports.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h), so its
// depth costs heap, not stack: trees may be thousands of levels deep and
// the walk must not depend on the thread it runs on. Nodes are handled on
// the way down (their own records come before those of their descendants);
// function and class frames are closed on the way up. The walk steps only
// into subtrees that can hold a record: not into the tokens of a node, and
// not into an expression that the grammar and its text show to hold no
// call.
#include "lang/plugins/python.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/facts.h"
#include "core/ids.h"
#include "core/stdlib_lists.h"
#include "core/ordered_map.h"
#include "core/path_probe.h"
#include "core/test_roles.h"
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

// --- Node kinds and field names of tree-sitter-python ---
constexpr std::string_view kCall = "call";
constexpr std::string_view kFunctionDefinition = "function_definition";
constexpr std::string_view kClassDefinition = "class_definition";
constexpr std::string_view kExpressionStatement = "expression_statement";
constexpr std::string_view kImportStatement = "import_statement";
constexpr std::string_view kImportFromStatement = "import_from_statement";
constexpr std::string_view kDecorator = "decorator";
constexpr std::string_view kDecoratedDefinition = "decorated_definition";
constexpr std::string_view kAsync = "async";
constexpr std::string_view kAttribute = "attribute";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kAssignment = "assignment";
constexpr std::string_view kAugmentedAssignment = "augmented_assignment";
constexpr std::string_view kLambda = "lambda";
constexpr std::string_view kKeywordArgument = "keyword_argument";
constexpr std::string_view kString = "string";
constexpr std::string_view kArgumentList = "argument_list";
constexpr std::string_view kBlock = "block";
constexpr std::string_view kEqualsToken = "=";

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldBody = "body";
constexpr std::string_view kFieldFunction = "function";
constexpr std::string_view kFieldArguments = "arguments";
constexpr std::string_view kFieldAttribute = "attribute";
constexpr std::string_view kFieldObject = "object";
constexpr std::string_view kFieldLeft = "left";
constexpr std::string_view kFieldRight = "right";
constexpr std::string_view kFieldType = "type";
constexpr std::string_view kFieldValue = "value";
constexpr std::string_view kFieldParameters = "parameters";
constexpr std::string_view kFieldReturnType = "return_type";
constexpr std::string_view kFieldTypeParameters = "type_parameters";

// Where the shared reference search (`capture_value_refs`) finds value
// references when no registration key is involved, as the kinds occur in
// python trees: names, the elements of containers and conditional
// expressions, and the value of a keyword argument (its keyword names a
// parameter, not a function). Literals, operators, calls, comprehensions and
// lambdas hold none.
constexpr std::string_view kReferenceContainerKinds[] = {
    "set", "list", "pair", "tuple", "dictionary", "boolean_operator", "parenthesized_expression",
    "expression_list"};
constexpr std::string_view kConditionalExpression = "conditional_expression";
// Longest name the shared reference search reads as a name.
constexpr size_t kMaxReferenceNameBytes = 200;

// Right-hand sides of an assignment that may name a function as a value.
constexpr std::string_view kReferenceRightKinds[] = {
    "set",          "list",       "tuple",          "dictionary",             "attribute",
    "identifier",   "assignment", "boolean_operator", "conditional_expression",
    "parenthesized_expression"};

// Kinds that hold expressions, patterns and types but never a statement, a
// definition, a decorator or an assignment: in a tree without syntax errors
// the only node below them that the walk records is a call. (A decorator
// counts itself, but what it holds is one expression.)
constexpr std::string_view kExpressionOnlyKinds[] = {
    // expressions
    "argument_list", "attribute", "await", "binary_operator", "boolean_operator",
    "comparison_operator", "concatenated_string", "conditional_expression", "dictionary",
    "dictionary_comprehension", "dictionary_splat", "expression_list", "for_in_clause",
    "generator_expression", "if_clause", "interpolation", "keyword_argument", "lambda",
    "lambda_parameters", "list", "list_comprehension", "list_splat", "named_expression",
    "not_operator", "pair", "parenthesized_expression", "parenthesized_list_splat", "set",
    "set_comprehension", "slice", "subscript", "tuple", "unary_operator", "yield",
    // parameters and types
    "parameters", "default_parameter", "typed_parameter", "typed_default_parameter", "type",
    "generic_type", "type_parameter", "union_type", "constrained_type", "member_type",
    "splat_type",
    // patterns
    "pattern_list", "tuple_pattern", "list_pattern",
    // statements and clauses made of expressions only
    "return_statement", "assert_statement", "raise_statement", "delete_statement", "string",
    "decorator", "with_clause", "with_item", "as_pattern"};

// Kinds that hold expressions and assignments but never a statement, a
// definition or a decorator: below them, without syntax errors, the walk
// records calls and reads assignments for `__all__`.
constexpr std::string_view kAssignmentStatementKinds[] = {"expression_statement", "assignment",
                                                          "augmented_assignment"};

// Generic heads an annotation is read through: Optional[Repo] names Repo.
constexpr std::string_view kAnnotationWrappers[] = {"Union",   "Final",    "InitVar",
                                                    "Optional", "ClassVar", "Annotated"};

// Method names that unittest and pytest run as set-up or tear-down.
constexpr std::string_view kFixtureNames[] = {
    "setUp",        "tearDown",        "setUpClass",   "tearDownClass",
    "setup_module", "teardown_module", "setup_class",  "teardown_class",
    "setup_method", "teardown_method", "setup_function", "teardown_function"};

constexpr std::string_view kInitFile = "__init__.py";
constexpr std::string_view kAllName = "__all__";

constexpr uint8_t kModuleOrFunctionScope = 0;
constexpr uint8_t kClassScope = 1;
constexpr TestRole kRoleCase = TestRole::Case;
constexpr TestRole kRoleFixture = TestRole::Fixture;

template <size_t N>
bool one_of(const std::string_view (&set)[N], std::string_view text) {
  return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

bool is_quote_char(char c) { return c == '"' || c == '\''; }

std::string_view trim_quote_chars(std::string_view s) {
  while (!s.empty() && is_quote_char(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote_char(s.back())) s.remove_suffix(1);
  return s;
}

// The part after the last '.', or all of it.
std::string_view after_last_dot(std::string_view s) {
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// --- Imports ---

// The imported names of a from-import as one text: "(a,\n b,)" reads "a, b".
std::string from_import_names(std::string_view names) {
  names = trim_unicode(names);
  while (!names.empty() && names.front() == '(') names.remove_prefix(1);
  while (!names.empty() && names.back() == ')') names.remove_suffix(1);
  std::string unbroken(names);
  std::replace(unbroken.begin(), unbroken.end(), '\\', ' ');
  std::string joined = collapse_white_space(unbroken);
  std::string_view out = trim_unicode(joined);
  while (!out.empty() && out.back() == ',') out.remove_suffix(1);
  return std::string(trim_unicode(out));
}

ImportRecord import_record(std::string_view statement_text, TSNode statement) {
  ImportRecord record;
  record.line = node_line(statement);
  record.byte = ts_node_start_byte(statement);
  std::string_view text = trim_unicode(statement_text);
  constexpr std::string_view kFrom = "from ";
  constexpr std::string_view kImport = "import ";
  constexpr std::string_view kImportWord = " import ";
  constexpr std::string_view kAs = " as ";
  if (text.starts_with(kFrom)) {
    std::string_view rest = text.substr(kFrom.size());
    size_t at = rest.find(kImportWord);
    if (at != std::string_view::npos) {
      record.kind = ImportKind::FromImport;
      record.target = std::string(trim_unicode(rest.substr(0, at)));
      record.alias = from_import_names(rest.substr(at + kImportWord.size()));
      return record;
    }
  }
  record.kind = ImportKind::Import;
  if (text.starts_with(kImport)) {
    std::string_view rest = trim_unicode(text.substr(kImport.size()));
    size_t as = rest.find(kAs);
    if (as != std::string_view::npos) {
      record.target = std::string(trim_unicode(rest.substr(0, as)));
      record.alias = std::string(trim_unicode(rest.substr(as + kAs.size())));
    } else {
      record.target = std::string(rest);
    }
    return record;
  }
  // "from .import x" and other forms the two patterns above do not read.
  record.target = std::string(text);
  return record;
}

// --- Definitions ---

std::optional<TestRole> test_role_of(std::string_view name, const std::vector<std::string>& decorators) {
  for (const std::string& decorator : decorators) {
    std::string_view d = decorator;
    while (!d.empty() && d.front() == '@') d.remove_prefix(1);
    d = trim_unicode(d.substr(0, d.find('(')));
    if (d == "fixture" || d == "pytest.fixture") return kRoleFixture;
    if (d.starts_with("pytest.mark")) return kRoleCase;
  }
  if (one_of(kFixtureNames, name)) return kRoleFixture;
  if (name.starts_with("test_")) return kRoleCase;
  return std::nullopt;
}

// The class named by an annotation of a class-body field, or none:
// `Repo`, `"Repo"`, `Optional[db.Repo]` name Repo; `List[Item]`, `Foo | None`
// and `int` name nothing.
std::optional<std::string_view> annotated_class(std::string_view annotation) {
  std::string_view type = trim_quote_chars(trim_unicode(annotation));
  if (type.empty()) return std::nullopt;
  size_t open = type.find('[');
  size_t close = type.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1) {
    std::string_view head = after_last_dot(trim_unicode(type.substr(0, open)));
    if (!one_of(kAnnotationWrappers, head)) return std::nullopt;
    type = trim_unicode(type.substr(open + 1, close - open - 1));
  }
  if (type.find_first_of("|,") != std::string_view::npos) return std::nullopt;
  std::string_view name = trim_unicode(after_last_dot(type));
  if (!starts_upper_after_underscores(name)) return std::nullopt;
  return name;
}

// --- __all__ ---

// The fields an `__all__` assignment is read from.
struct AllFields {
  TSFieldId left;
  TSFieldId right;
};

AllFields all_fields(const TSLanguage* language) {
  return {field_id(language, kFieldLeft), field_id(language, kFieldRight)};
}

// The string elements listed directly on the right of an assignment whose
// left side reads `__all__`; any other node adds nothing.
void read_all_assignment(TSNode node, std::string_view source, AllFields fields,
                         std::vector<ExportRecord>& out) {
  TSNode left = ts_node_child_by_field_id(node, fields.left);
  TSNode right = ts_node_child_by_field_id(node, fields.right);
  if (ts_node_is_null(left) || ts_node_is_null(right)) return;
  // The lossy text only replaces bytes and trimming only removes, so a left
  // side that reads `__all__` holds those bytes; most assignments are
  // settled here without a copy of their text.
  uint32_t start = ts_node_start_byte(left), end = ts_node_end_byte(left);
  if (start > end || end > source.size()) return;
  if (source.substr(start, end - start).find(kAllName) == std::string_view::npos) return;
  if (trim_unicode(node_text_lossy(source, left)) != kAllName) return;
  for (TSNode element : ChildLister::list(right, false)) {
    if (node_kind(element).find(kString) == std::string_view::npos) continue;
    std::string element_text = node_text_lossy(source, element);
    std::string_view name = trim_quote_chars(trim_unicode(element_text));
    if (!name.empty()) out.push_back({std::string(name), ExportKind::All, {}});
  }
}

// Every `__all__` assignment in the subtree, the node itself included.
void read_all_subtree(TSNode node, std::string_view source, AllFields fields,
                      std::vector<ExportRecord>& out) {
  for_each_node(node, [&](TSNode current) {
    if (node_kind(current) == kAssignment) read_all_assignment(current, source, fields, out);
  });
}

// By name without repeats; records of one name are all alike, so the order
// in which they were found does not show.
void sort_unique_exports(std::vector<ExportRecord>& exports) {
  std::stable_sort(exports.begin(), exports.end(),
                   [](const ExportRecord& a, const ExportRecord& b) { return a.name < b.name; });
  exports.erase(std::unique(exports.begin(), exports.end(),
                            [](const ExportRecord& a, const ExportRecord& b) { return a.name == b.name; }),
                exports.end());
}

// The node kinds the walker tells apart; every other kind is Other.
enum class Kind : uint8_t {
  Other,
  Call,
  FunctionDefinition,
  ClassDefinition,
  ExpressionStatement,
  Import,
  Decorator,
  DecoratedDefinition,
  String,
  Assignment,
  AugmentedAssignment,
  Attribute,
  Identifier,
  Lambda,
  KeywordArgument,
  Async,
  ArgumentList,
  EqualsToken,
  Block
};

// How a node takes part in the search for value references.
enum class RefKind : uint8_t { None, Name, Container, Conditional, KeywordValue };

// What the grammar lets stand below a node, as far as the walk records it.
enum class Below : uint8_t { Anything, CallsOnly, CallsAndAssignments };

struct SymbolInfo {
  Kind kind = Kind::Other;
  RefKind ref = RefKind::None;
  bool reference_right = false;  // an assignment's right side of this kind is searched
  bool returns_value = false;    // a return or yield: what it hands back is searched
  Below below = Below::Anything;
};

// The kinds the walker tells apart by name; every other kind is Other.
constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kCall, Kind::Call},
    {kFunctionDefinition, Kind::FunctionDefinition},
    {kClassDefinition, Kind::ClassDefinition},
    {kExpressionStatement, Kind::ExpressionStatement},
    {kImportStatement, Kind::Import},
    {kImportFromStatement, Kind::Import},
    {kDecorator, Kind::Decorator},
    {kDecoratedDefinition, Kind::DecoratedDefinition},
    {kString, Kind::String},
    {kAssignment, Kind::Assignment},
    {kAugmentedAssignment, Kind::AugmentedAssignment},
    {kAttribute, Kind::Attribute},
    {kIdentifier, Kind::Identifier},
    {kLambda, Kind::Lambda},
    {kKeywordArgument, Kind::KeywordArgument},
    {kAsync, Kind::Async},
    {kArgumentList, Kind::ArgumentList},
    {kEqualsToken, Kind::EqualsToken},
    {kBlock, Kind::Block},
};

uint32_t pass_kind_roles(std::string_view kind);

SymbolInfo classify_symbol(std::string_view kind) {
  SymbolInfo info;
  for (const auto& [text, k] : kKinds)
    if (kind == text) info.kind = k;
  if (kind == kIdentifier || kind == kAttribute) info.ref = RefKind::Name;
  else if (one_of(kReferenceContainerKinds, kind)) info.ref = RefKind::Container;
  else if (kind == kConditionalExpression) info.ref = RefKind::Conditional;
  else if (kind == kKeywordArgument) info.ref = RefKind::KeywordValue;
  info.reference_right = one_of(kReferenceRightKinds, kind);
  info.returns_value = (pass_kind_roles(kind) & kReturnedValueRole) != 0;
  if (one_of(kExpressionOnlyKinds, kind)) info.below = Below::CallsOnly;
  else if (one_of(kAssignmentStatementKinds, kind)) info.below = Below::CallsAndAssignments;
  return info;
}

// What the walker reads from node kinds and field names, by symbol and
// field id, so that no node's kind is compared as text.
struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, classify_symbol),
        name(field_id(lang, kFieldName)),
        body(field_id(lang, kFieldBody)),
        function(field_id(lang, kFieldFunction)),
        arguments(field_id(lang, kFieldArguments)),
        attribute(field_id(lang, kFieldAttribute)),
        object(field_id(lang, kFieldObject)),
        left(field_id(lang, kFieldLeft)),
        right(field_id(lang, kFieldRight)),
        type(field_id(lang, kFieldType)),
        value(field_id(lang, kFieldValue)),
        parameters(field_id(lang, kFieldParameters)),
        return_type(field_id(lang, kFieldReturnType)),
        type_parameters(field_id(lang, kFieldTypeParameters)) {}

  const TSLanguage* language;
  SymbolTable<SymbolInfo> symbols;
  TSFieldId name, body, function, arguments, attribute, object, left, right, type, value, parameters, return_type,
      type_parameters;
};

// --- Signatures ---

using namespace rules;

// Parameters: names alone, typed, with defaults, `*args` and `**kwargs`;
// after a bare `*` or `*args` the rest are passed by name only.
constexpr ParameterRow kParameters[] = {
    {.kind = "identifier"},
    {.kind = "typed_parameter", .type = in_field("type")},
    {.kind = "default_parameter", .name = in_field("name"), .value = in_field("value")},
    {.kind = "typed_default_parameter", .name = in_field("name"), .type = in_field("type"), .value = in_field("value")},
    {.kind = "list_splat_pattern", .as = ParameterKind::Variadic},
    {.kind = "dictionary_splat_pattern", .as = ParameterKind::KeywordVariadic},
    {.kind = "tuple_pattern", .name = {}},
    {.kind = "keyword_separator", .marker = true},
};

constexpr NameStep kNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "typed_parameter"},
    {.kind = "list_splat_pattern", .as = ParameterKind::Variadic},
    {.kind = "dictionary_splat_pattern", .as = ParameterKind::KeywordVariadic},
    // A type parameter (`def f[T: Base]`): its name, then its bound.
    {.kind = "type"},
    {.kind = "constrained_type"},
};

constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type", .bounds = in_child("constrained_type").then_last_kind("type")},
};

constexpr SignatureRules kPythonSignatures{.parameters = kParameters,
                                           .names = kNames,
                                           .type_parameters = kTypeParameters,
                                           .variadic_ends_positionals = true};

// What leaving a node undoes: a function's scope, or a class frame with or
// without a scope of its own (an unnamed class opens none).
enum class Exit : uint8_t { None, Function, NamedClass, UnnamedClass };

// Per class being walked: field name to class name (empty: conflicting
// assignments), and whether the class body annotates the field, in which
// case the annotation stands against any assignment.
struct FieldType {
  std::string type;
  bool annotated = false;
};
using FieldTypeMap = std::map<std::string, FieldType, std::less<>>;

// Spans up to this long are searched for a '(' byte by byte.
constexpr uint32_t kScannedSpanBytes = 128;

// Below this many parentheses the list grows as it goes.
constexpr size_t kReserveCallsFrom = 1 << 16;

class PythonWalker {
 public:
  PythonWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        source_text_(input.source),
        all_mentioned_(input.source.find(kAllName) != std::string_view::npos),
        paren_at_(input.source, "("),
        all_at_(all_mentioned_ ? OffsetIndex(input.source, kAllName) : OffsetIndex()),
        context_(walker_context(input)),
        facts_(facts),
        grammar_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        f_name_(grammar_.name),
        f_body_(grammar_.body),
        f_function_(grammar_.function),
        f_arguments_(grammar_.arguments),
        f_attribute_(grammar_.attribute),
        f_object_(grammar_.object),
        f_left_(grammar_.left),
        f_right_(grammar_.right),
        f_type_(grammar_.type),
        f_value_(grammar_.value) {
    scopes_.push(input.module_path, kModuleOrFunctionScope);
    const InputRoots* roots = input.context ? input.context->roots : nullptr;
    test_file_ =
        classify_test_file(key_in_tree(input.path, roots), spec_or_default(input.language).test_files).has_value();
    // Nearly every call site has a parenthesis of its own. Sized up front, a
    // file of millions of calls never holds its list twice over beside its
    // syntax tree; the file's job trims what was not used once the tree is gone.
    if (paren_at_.size() >= kReserveCallsFrom) facts_.calls.reserve(paren_at_.size());
  }
  PythonWalker(const PythonWalker&) = delete;
  PythonWalker& operator=(const PythonWalker&) = delete;

  // The walk fetches named children alone: tokens record nothing, and the
  // grammar's only anonymous nodes with children ("not in", "is not") hold
  // tokens alone (and at most a comment, which records nothing either).
  void walk(TSNode root) {
    walk_.named_children_only();
    walk_.run(root, *this);
  }
  void drop_ambiguous_nested_bindings();

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index);
  // A named leaf (a name, a literal, a comment) holds no records and ends
  // any run of decorators. The tokens the walk passes over end one as
  // well; `decorators_before` accounts for them.
  void leaf(TSNode /*leaf*/) { decorator_run_.resize(walk_.back().run_begin); }

 private:
  // One node on the path from the root to the node being visited.
  struct Visit {
    TSNode node;
    uint32_t run_begin = 0;  // where the run of decorators among its children starts
    Kind kind = Kind::Other;
    Exit exit = Exit::None;
    bool descend = true;
  };

  const SymbolInfo& info_of(TSNode node) const { return grammar_.symbols.of(node); }
  Kind kind_of(TSNode node) const { return info_of(node).kind; }
  RefKind ref_kind_of(TSNode node) const { return info_of(node).ref; }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }

  std::string_view text(TSNode node) const { return source_text_.text(node); }
  std::string_view text(uint32_t start, uint32_t end) const { return source_text_.text(start, end); }
  bool may_interpolate(TSNode string) const;
  bool holds_all_name(TSNode node) const;
  void children(TSNode node, bool named_only, std::vector<TSNode>& out) {
    lister_.children(node, named_only, out);
  }
  // The named children in order. The runtime finds a named child by index
  // while skipping whole hidden subtrees and tokens, which for the few
  // children of an argument list or a container costs less than listing
  // every child. It would also see the named children of a node that an
  // alias shows as a token; this grammar's only such nodes ("not in",
  // "is not") hold tokens alone, so the two agree.
  void named_children(TSNode node, std::vector<TSNode>& out) {
    uint32_t count = ts_node_named_child_count(node);
    if (count > kChildrenByIndex) {
      lister_.named_children(node, out);
      return;
    }
    out.clear();
    for (uint32_t i = 0; i < count; ++i) out.push_back(ts_node_named_child(node, i));
  }

  bool descends(size_t index, Below below) const;
  bool may_hold_call(TSNode node) const;

  bool on_call(TSNode call);
  void on_decorator(TSNode decorator);
  bool call_parts(TSNode call, TSNode& function, TSNode& arguments) const;
  void attribute_parts(TSNode attribute_node, TSNode& object, TSNode& attribute) const;
  bool plain_assignment(TSNode assignment, TSNode& left, TSNode& after, bool& assigns) const;
  bool attribute_texts(TSNode attribute_node, std::string_view& object, std::string_view& name) const;
  void choose_assignment_children(TSNode assignment);
  void choose_call_children(TSNode function, TSNode arguments);
  void choose_parts();
  bool may_hold_inner_call(TSNode call, TSNode arguments) const;
  bool on_function(size_t index);
  // Whether the runners collect a callable of a test name defined here as
  // a test: a function at the top of a test file, a method of a class of
  // such a file whose name starts "Test", or a method of a class derived
  // from a test-case base wherever it stands (unittest's). A `test_any` of
  // a lexer's class, or a helper nested in a test, is none.
  bool collected_as_test(uint8_t innermost) const {
    const DeadCodeTraits& traits = spec_or_default("python").deadcode;
    if (innermost != kClassScope) return test_file_ && scopes_.size() == 1;
    if (!class_bases_stack_.empty())
      for (const std::string& base : class_bases_stack_.back())
        for (std::string_view suffix : traits.test_case_bases)
          if (std::string_view(base).ends_with(suffix)) return true;
    if (!test_file_) return false;
    const std::string_view cls = scopes_.back();
    return std::any_of(traits.test_classes.begin(), traits.test_classes.end(),
                       [&](std::string_view prefix) { return cls.starts_with(prefix); });
  }

  void decorators_before(size_t index, std::vector<std::string>& out);
  bool on_class(TSNode node);
  void close_class(bool named);
  void on_expression_statement(TSNode statement);
  void on_import(TSNode statement);

  void class_body_facts(const std::vector<TSNode>& body, const std::string& class_name, FieldTypeMap& map);
  void init_binding(TSNode assignment, TSNode left, const std::string& class_name);
  void field_annotation(TSNode assignment, TSNode left, FieldTypeMap& map);
  void constructor_binding(TSNode statement, TSNode left, TSNode right);
  void value_refs(TSNode node, std::string_view registrar, uint32_t line);
  void returned_refs(TSNode node);
  TSNode returned_by_lambda(TSNode node) const;
  void read_signature(TSNode node, TSNode parameters, CallableFact& fact);
  bool simple_reference(TSNode node, std::string_view& name) const;
  void append_value_refs();
  const std::vector<uint32_t>* callables_owned_by(const std::string& owner);

  std::string_view source_;
  SourceText source_text_;
  bool all_mentioned_;  // only then can an assignment list `__all__`
  // Where each '(' and each `__all__` starts.
  OffsetIndex paren_at_;
  OffsetIndex all_at_;
  ExtractContext context_;
  FileFacts& facts_;
  const GrammarTables& grammar_;
  const TSFieldId f_name_, f_body_, f_function_, f_arguments_, f_attribute_, f_object_, f_left_,
      f_right_, f_type_, f_value_;

  // Scopes enclosing the node being visited, outermost first.
  ScopeStack<uint8_t> scopes_{"."};  // the module, then functions and classes
  size_t class_scopes_ = 0;            // open scopes that are classes
  std::vector<std::vector<std::string>> class_bases_stack_;
  // The file is a test file by its path (the runners collect tests there).
  bool test_file_ = false;
  std::vector<FieldTypeMap> field_type_maps_;
  std::vector<std::string> class_names_;  // qualified names of the classes being walked
  OrderedSet<std::string> nested_class_names_;

  TreeWalk<Visit> walk_;
  std::vector<TSNode> decorator_run_;  // runs of decorator siblings, one per level

  // Callables by the qualified name of their owner, indexed on demand.
  std::unordered_map<std::string, std::vector<uint32_t>, StringHash, StringEq> by_owner_;
  size_t owners_indexed_ = 0;

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> body_;
  TSNode listed_body_{};  // the class body whose statements `body_` holds
  std::vector<CallSite> refs_;
  std::vector<TSNode> ref_stack_;
  std::vector<TSNode> elements_;
  std::vector<TSNode> chosen_;
  std::vector<TSNode> parts_;
  std::vector<TSNode> returned_;
  std::vector<TSNode> statement_parts_;
  std::string callee_;
  // The parts of the last plain assignment read by its statement, which the
  // walk enters next.
  TSNode assignment_{}, assignment_left_{}, assignment_after_{};

  // The registration test by callee name; a file calls the same few names
  // over and over. Keys view the source.
  RegistrarCache registrars_;
};

// Only f-strings (and t-strings) hold code, in their interpolations; the
// pieces of any other string need no visit. The prefix letters come before
// the first quote.
bool PythonWalker::may_interpolate(TSNode string) const {
  for (size_t i = ts_node_start_byte(string); i < source_.size(); ++i) {
    char c = source_[i];
    if (c == '"' || c == '\'') return false;
    if (c == 'f' || c == 'F' || c == 't' || c == 'T') return true;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return true;
  }
  return true;
}

bool PythonWalker::holds_all_name(TSNode node) const {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (start > end || end > source_.size() || end - start < kAllName.size()) return false;
  return all_at_.any_in(start, end - static_cast<uint32_t>(kAllName.size()) + 1);
}

// Whether the walk steps into the node's children. Not when they are all
// tokens (the node's visible descendants are just its visible children):
// tokens hold no records, and their one effect, ending a run of
// decorators, is also what leaving their parent does. Nor when nothing the
// walk records can stand below the node.
bool PythonWalker::descends(size_t index, Below below) const {
  const Visit& visit = walk_[index];
  if (!visit.descend || only_leaves_below(visit.node)) return false;
  switch (below) {
    case Below::CallsOnly:
      return may_hold_call(visit.node);
    case Below::CallsAndAssignments:
      return may_hold_call(visit.node) || (all_mentioned_ && holds_all_name(visit.node));
    case Below::Anything:
      break;
  }
  return true;
}

// Whether a node that holds no statement may have a call below it. Without
// syntax errors (and so without tokens that error recovery made up), every
// call has an argument list or generator that opens with '(' after its
// callee and closes after it; a node without a '(' between its first and
// its last byte holds no call. A '(' in a string or comment only costs the
// visit.
bool PythonWalker::may_hold_call(TSNode node) const {
  if (ts_node_has_error(node)) return true;
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (end > source_.size() || end < start + 2) return true;
  // A short span is read directly; a long one (nested nodes would read it
  // again at every level) is looked up in the index.
  if (end - start <= kScannedSpanBytes) return std::memchr(source_.data() + start + 1, '(', end - start - 2) != nullptr;
  return paren_at_.any_in(start + 1, end - 1);
}

bool PythonWalker::enter(size_t index) {
  Visit& visit = walk_[index];
  visit.run_begin = static_cast<uint32_t>(decorator_run_.size());
  const SymbolInfo& info = info_of(visit.node);
  visit.kind = info.kind;
  TSNode node = visit.node;
  switch (visit.kind) {
    case Kind::Call:
      walk_[index].descend = on_call(node);
      break;
    case Kind::FunctionDefinition:
      if (on_function(index)) walk_[index].exit = Exit::Function;
      break;
    case Kind::ClassDefinition:
      walk_[index].exit = on_class(node) ? Exit::NamedClass : Exit::UnnamedClass;
      break;
    case Kind::ExpressionStatement:
      on_expression_statement(node);
      break;
    case Kind::Decorator:
      if (context_.dead_code_mode) on_decorator(node);
      break;
    case Kind::Import:
      on_import(node);
      walk_[index].descend = false;
      break;
    case Kind::String:
      walk_[index].descend = may_interpolate(node);
      break;
    case Kind::Block:
      if (ts_node_eq(node, listed_body_)) {
        walk_.visit_children(body_);
        listed_body_ = TSNode{};
      }
      break;
    case Kind::Assignment:
      // Its left side can read `__all__` only where its own bytes hold it.
      if (all_mentioned_ && holds_all_name(node))
        read_all_assignment(node, source_, {f_left_, f_right_}, facts_.exports);
      choose_assignment_children(node);
      break;
    default:
      if (info.returns_value) returned_refs(node);
      break;
  }
  // `__all__` is read from every assignment in the file. No assignment
  // stands below an import, a string or a call, but error recovery can put
  // anything anywhere: a subtree passed over that has errors and holds the
  // name is searched on its own.
  if (!walk_[index].descend && all_mentioned_ && ts_node_has_error(node) && holds_all_name(node))
    read_all_subtree(node, source_, {f_left_, f_right_}, facts_.exports);
  bool down = descends(index, info.below);
  // A statement the walk passes over (`yield wrapper`: no call in it) has
  // its yield read here; one it enters, when the walk gets there.
  if (!down && visit.kind == Kind::ExpressionStatement) {
    named_children(node, statement_parts_);
    for (TSNode child : statement_parts_)
      if (info_of(child).returns_value) returned_refs(child);
  }
  return down;
}

void PythonWalker::leave(size_t index) {
  Visit& visit = walk_[index];
  switch (visit.exit) {
    case Exit::Function:
      scopes_.pop();
      break;
    case Exit::NamedClass:
      close_class(true);
      break;
    case Exit::UnnamedClass:
      close_class(false);
      break;
    case Exit::None:
      break;
  }
  // Keep the run of decorators that immediately precede the next sibling.
  decorator_run_.resize(visit.run_begin);
  if (index == 0) return;
  if (visit.kind == Kind::Decorator) decorator_run_.push_back(visit.node);
  else decorator_run_.resize(walk_[index - 1].run_begin);
}

// --- Calls and value references ---

void PythonWalker::append_value_refs() {
  for (CallSite& site : refs_)
    if (site.is_value_ref()) facts_.calls.push_back(std::move(site));
  refs_.clear();
}

// A name or dotted attribute whose text is plain ASCII words and dots
// refers to its last segment; that is what the shared search would record,
// read here without its general machinery. False for any other text.
bool PythonWalker::simple_reference(TSNode node, std::string_view& name) const {
  std::string_view t = text(node);
  if (t.empty() || t.size() > kMaxReferenceNameBytes) return false;
  for (char c : t) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && c != '.') return false;
  }
  name = after_last_dot(t);
  if (name.empty()) return false;
  char first = name.front();
  return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
}

// The value references in one expression without a registration key, in
// the order and form of the shared search, which would also make string
// references that the walker drops: names, and the elements of containers
// at any depth (the condition of `a if c else b` is passed over). A name
// whose text is not plain goes to the shared search itself.
void PythonWalker::value_refs(TSNode node, std::string_view registrar, uint32_t line) {
  ref_stack_.clear();
  ref_stack_.push_back(node);
  while (!ref_stack_.empty()) {
    TSNode n = ref_stack_.back();
    ref_stack_.pop_back();
    RefKind kind = ref_kind_of(n);
    if (kind == RefKind::Name) {
      std::string_view name;
      if (simple_reference(n, name)) {
        push_value_ref(facts_, name, registrar, line, n);
      } else {
        capture_value_refs(context_, n, source_, registrar, {}, line, refs_, 0);
        append_value_refs();
      }
    } else if (kind == RefKind::Container || kind == RefKind::Conditional) {
      named_children(n, elements_);
      for (size_t i = elements_.size(); i-- > 0;)
        if (kind != RefKind::Conditional || i != 1) ref_stack_.push_back(elements_[i]);
    } else if (kind == RefKind::KeywordValue) {
      TSNode value = field(n, f_value_);
      if (!ts_node_is_null(value)) ref_stack_.push_back(value);
    }
  }
}

// A function returned or yielded (a decorator's wrapper, the helper of a
// pickled tuple) is run by whoever receives it: a reference, like one
// stored by assignment.
void PythonWalker::returned_refs(TSNode node) {
  named_children(node, returned_);
  for (TSNode value : returned_) {
    value = returned_by_lambda(value);
    if (!ts_node_is_null(value)) value_refs(value, {}, node_line(value));
  }
}

// A lambda stored or returned hands back its body when it runs
// (`obj.__reduce__ = lambda: (_unpickle, args)`); any other node stands for
// itself.
TSNode PythonWalker::returned_by_lambda(TSNode node) const {
  if (ts_node_is_null(node) || kind_of(node) != Kind::Lambda) return node;
  return field(node, f_body_);
}

// A call's function and argument list. The grammar makes a call of just
// those two, and a comment between them is a third child: a call without
// errors and with two children has them in that order, and their search by
// field, which costs a look-up in the field table each, would find the same.
// True when the call is made of those two alone.
bool PythonWalker::call_parts(TSNode call, TSNode& function, TSNode& arguments) const {
  if (ts_node_child_count(call) == 2 && !ts_node_has_error(call)) {
    function = ts_node_child(call, 0);
    arguments = ts_node_child(call, 1);
    return true;
  }
  function = field(call, f_function_);
  arguments = field(call, f_arguments_);
  return false;
}

// An attribute's object and attribute name, by the same reasoning: the
// grammar makes it of the object, the '.' and the name.
void PythonWalker::attribute_parts(TSNode attribute_node, TSNode& object, TSNode& attribute) const {
  if (ts_node_child_count(attribute_node) == 3 && !ts_node_has_error(attribute_node)) {
    object = ts_node_child(attribute_node, 0);
    attribute = ts_node_child(attribute_node, 2);
    return;
  }
  attribute = field(attribute_node, f_attribute_);
  object = field(attribute_node, f_object_);
}

bool is_ascii_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The texts of an attribute without errors read from its span alone, when
// nothing stands between its parts: its name is then the ASCII word that
// ends it, right after its '.', and its object all before that '.'. A blank,
// a comment or a line continuation before the '.' (each ends in a blank),
// or a name that is not plain ASCII, leaves the parts to be fetched.
bool PythonWalker::attribute_texts(TSNode attribute_node, std::string_view& object,
                                   std::string_view& name) const {
  uint32_t start = ts_node_start_byte(attribute_node), end = ts_node_end_byte(attribute_node);
  if (start > end || end > source_.size()) return false;
  uint32_t at = end;
  while (at > start && is_ascii_word_byte(source_[at - 1])) --at;
  if (at == end || at < start + 2 || source_[at - 1] != '.') return false;
  unsigned char before = static_cast<unsigned char>(source_[at - 2]);
  if (before >= 0x80 || before <= ' ') return false;
  name = text(at, end);
  object = text(start, at - 1);
  return true;
}

// Whether a call may have another call below it: the rule of
// may_hold_call, with the call's own '(' set aside.
bool PythonWalker::may_hold_inner_call(TSNode call, TSNode arguments) const {
  if (ts_node_is_null(arguments) || ts_node_has_error(call)) return true;
  uint32_t start = ts_node_start_byte(call), end = ts_node_end_byte(call);
  if (end > source_.size() || end < start + 2) return true;
  std::string_view inside = source_.substr(start + 1, end - start - 2);
  size_t own = ts_node_start_byte(arguments) - (start + 1);
  size_t at = inside.find('(');
  if (at == own) at = inside.find('(', at + 1);
  return at != std::string_view::npos;
}

// Records the call and its argument references; true when the walk must
// go on below it.
// A decorator that is a call (@route("/x")) is recorded by its call; a bare
// name is called all the same, with the definition.
void PythonWalker::on_decorator(TSNode decorator) {
  TSNode expression = ts_node_named_child(decorator, 0);
  if (ts_node_is_null(expression)) return;
  std::string_view name, receiver;
  Kind kind = kind_of(expression);
  if (kind == Kind::Identifier) {
    name = text(expression);
  } else if (kind == Kind::Attribute) {
    TSNode object, attribute;
    attribute_parts(expression, object, attribute);
    if (ts_node_is_null(attribute)) return;
    name = text(attribute);
    if (!ts_node_is_null(object)) receiver = text(object);
  }
  if (name.empty()) return;
  CallSite& site = facts_.applied_decorators.emplace_back();
  site.name.assign(name);
  site.receiver.assign(receiver);
  site.site_line = node_line(expression);
  site.site_byte = ts_node_start_byte(expression);
}

bool PythonWalker::on_call(TSNode call) {
  std::string_view name, receiver;
  TSNode function, arguments;
  bool split = call_parts(call, function, arguments);
  if (!ts_node_is_null(function)) {
    Kind kind = kind_of(function);
    if (kind == Kind::Attribute) {
      if (!(split && attribute_texts(function, receiver, name))) {
        TSNode object, attribute;
        attribute_parts(function, object, attribute);
        if (!ts_node_is_null(attribute)) {
          name = text(attribute);
          if (!ts_node_is_null(object)) receiver = text(object);
        }
      }
    } else if (kind == Kind::Identifier) {
      name = text(function);
    }
  }
  // The receiver is only ever set together with a name.
  set_callee_text(callee_, receiver, name);

  // The argument list: the "arguments" field, or what the shared search
  // finds in a call that error recovery left without one.
  std::optional<TSNode> list = ts_node_is_null(arguments) ? find_arguments_node(call) : arguments;
  if (list) named_children(*list, nodes_);
  else nodes_.clear();
  // The callee's short name is the called name itself: an identifier holds
  // none of the separators that `callee_short_name` cuts at.
  bool registration = registrars_.test(context_, name);

  if (!name.empty()) {
    CallSite& site = push_call(facts_, name, receiver, call);
    if (!ts_node_is_null(arguments)) {
      for (TSNode argument : nodes_) {
        if (kind_of(argument) != Kind::KeywordArgument) continue;
        TSNode keyword = field(argument, f_name_);
        if (!ts_node_is_null(keyword)) site.keyword_arguments.emplace_back(text(keyword));
      }
    }
    if (registration) {
      std::vector<CallSite> captured = capture_registration(context_, call, source_, callee_);
      facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                          std::make_move_iterator(captured.end()));
    }
  }

  // A registration call's arguments were captured with its key above.
  if (!registration) {
    // A string argument of an ordinary call is no reference.
    for (TSNode argument : nodes_) value_refs(argument, callee_, node_line(argument));
  }
  if (!may_hold_inner_call(call, arguments)) return false;
  if (split) choose_call_children(function, arguments);
  return true;
}

// Below a call without errors, the walk visits the callee unless it is a
// token, and the named arguments already listed (`nodes_`) in place of
// their list: the list records nothing of its own, its tokens and a callee
// that is a token hold nothing, and the list's '(' test is kept.
void PythonWalker::choose_call_children(TSNode function, TSNode arguments) {
  chosen_.clear();
  if (ts_node_child_count(function) > 0) chosen_.push_back(function);
  if (kind_of(arguments) != Kind::ArgumentList) chosen_.push_back(arguments);
  else if (may_hold_call(arguments)) chosen_.insert(chosen_.end(), nodes_.begin(), nodes_.end());
  walk_.visit_children(chosen_);
}

// Below a definition without errors listed in `parts_`, the walk visits
// what is no token: keywords, names and punctuation hold no records.
void PythonWalker::choose_parts() {
  chosen_.clear();
  for (TSNode part : parts_)
    if (ts_node_child_count(part) > 0) chosen_.push_back(part);
  walk_.visit_children(chosen_);
}

// An assignment of three children without errors: its left side and what
// follows its '=' (`assigns`: the right side) or its ':' (the type). The
// grammar makes every other assignment of five children; error recovery
// may make anything.
bool PythonWalker::plain_assignment(TSNode assignment, TSNode& left, TSNode& after, bool& assigns) const {
  if (ts_node_child_count(assignment) != 3 || ts_node_has_error(assignment)) return false;
  left = ts_node_child(assignment, 0);
  after = ts_node_child(assignment, 2);
  // Only blanks or an extra (a comment, a line continuation) stand between
  // the left side and the token; the token itself is read only after an
  // extra.
  size_t at = ts_node_end_byte(left);
  while (at < source_.size() && (source_[at] == ' ' || source_[at] == '\t')) ++at;
  char token = at < source_.size() ? source_[at] : '\0';
  if (token == '=' || token == ':') assigns = token == '=';
  else assigns = kind_of(ts_node_child(assignment, 1)) == Kind::EqualsToken;
  return true;
}

// Below a plain assignment, the walk visits its two sides (or its left side
// and its type) unless they are tokens; its '=' or ':' holds nothing.
void PythonWalker::choose_assignment_children(TSNode assignment) {
  TSNode left, after;
  bool assigns;
  if (ts_node_eq(assignment, assignment_)) {
    left = assignment_left_;
    after = assignment_after_;
  } else if (!plain_assignment(assignment, left, after, assigns)) {
    return;
  }
  chosen_.clear();
  if (ts_node_child_count(left) > 0) chosen_.push_back(left);
  if (ts_node_child_count(after) > 0) chosen_.push_back(after);
  walk_.visit_children(chosen_);
}

// --- Definitions ---

// What a definition or a named lambda says of how it is called, and what it
// is written in: a class, a function, or the module. A method takes the
// object it runs on, or its class, as its first parameter, whatever its
// name; a static method does not.
void PythonWalker::read_signature(TSNode node, TSNode parameters, CallableFact& fact) {
  CallableSignature& sig = fact.signature;
  const SignatureReader& reader = signature_reader_for(kPythonSignatures, grammar_.language);
  reader.read_parameters(source_text_, parameters, sig);
  reader.read_type_parameters(source_text_, field(node, grammar_.type_parameters), sig, false);
  if (TSNode returns = field(node, grammar_.return_type); !ts_node_is_null(returns))
    sig.return_type = collapse_white_space(text(returns));
  const bool in_class = scopes_.tag() == kClassScope;
  sig.owner_kind = in_class ? OwnerKind::Class : scopes_.size() > 1 ? OwnerKind::Function : OwnerKind::None;
  if (in_class && fact.kind != CallableFactKind::StaticMethod && fact.kind != CallableFactKind::NamedLambda &&
      !sig.parameters.empty() && sig.parameters.front().kind == ParameterKind::Positional)
    sig.parameters.front().kind = ParameterKind::Receiver;
}

// `@x.setter` and `@x.deleter` make the function what runs on `obj.x = v`
// and `del obj.x`: a property, as the getter is, called by no name.
bool accessor_decorated(const std::vector<std::string>& decorators) {
  return std::any_of(decorators.begin(), decorators.end(), [](std::string_view d) {
    d = trim_unicode(d);
    return d.starts_with('@') && (d.ends_with(".setter") || d.ends_with(".deleter"));
  });
}

bool PythonWalker::on_function(size_t index) {
  TSNode node = walk_[index].node;
  TSNode name_node{};
  bool is_async;
  if (!ts_node_has_error(node)) {
    // Without errors the name is the first identifier among the named
    // children (the parameters come after it); they are listed once, for
    // the walk too. The definition opens with its first keyword, "async"
    // or "def".
    named_children(node, parts_);
    for (TSNode part : parts_) {
      if (kind_of(part) != Kind::Identifier) continue;
      name_node = part;
      break;
    }
    uint32_t start = ts_node_start_byte(node);
    is_async = start <= source_.size() && source_.substr(start).starts_with(kAsync);
    choose_parts();
  } else {
    name_node = field(node, f_name_);
    // "async" can only open the definition.
    is_async = ts_node_child_count(node) > 0 && kind_of(ts_node_child(node, 0)) == Kind::Async;
  }
  std::string_view name = ts_node_is_null(name_node) ? std::string_view{} : text(name_node);
  // An unnamed definition (error recovery) opens no scope; its body is
  // still walked under the enclosing one.
  if (name.empty()) return false;

  // Decorators in source order: those of the enclosing decorated
  // definition, else the decorators standing right before the definition.
  std::vector<std::string> decorators;
  if (index > 0) {
    TSNode parent = walk_[index - 1].node;
    if (kind_of(parent) == Kind::DecoratedDefinition) {
      // The walk has listed the parent's children already.
      for (TSNode child : walk_.visited_below(index - 1))
        if (kind_of(child) == Kind::Decorator) decorators.emplace_back(trim_unicode(text(child)));
    } else if (decorator_run_.size() > walk_[index - 1].run_begin) {
      decorators_before(index, decorators);
    }
  }
  auto decorated = [&](std::string_view word) {
    return std::any_of(decorators.begin(), decorators.end(),
                       [&](const std::string& d) { return d.find(word) != std::string::npos; });
  };

  uint8_t innermost = scopes_.tag();
  CallableFactKind kind;
  if (name == "__init__" && innermost == kClassScope) kind = CallableFactKind::Constructor;
  else if (name == "__del__" && innermost == kClassScope) kind = CallableFactKind::Destructor;
  else if (decorated("staticmethod")) kind = CallableFactKind::StaticMethod;
  else if (decorated("classmethod")) kind = CallableFactKind::ClassMethod;
  else if (decorated("property") || accessor_decorated(decorators)) kind = CallableFactKind::Property;
  else if (is_async) kind = CallableFactKind::AsyncFunction;
  else if (innermost == kClassScope) kind = CallableFactKind::InherentMethod;
  else kind = CallableFactKind::FreeFunction;

  // A decorated definition starts at its "def", not at its first decorator.
  CallableFact& fact = push_callable(facts_, node, name, scopes_.qualify(name), text(node));
  fact.test_role = test_role_of(name, decorators);
  if (fact.test_role == kRoleCase && !decorated("pytest.mark") && !collected_as_test(innermost)) fact.test_role.reset();
  fact.attributes = std::move(decorators);
  if (!class_bases_stack_.empty()) fact.owner_bases = class_bases_stack_.back();
  fact.vis = python_name_visibility(name);
  fact.kind = kind;
  read_signature(node, field(node, grammar_.parameters), fact);

  scopes_.push(name, kModuleOrFunctionScope);
  return true;
}

bool PythonWalker::on_class(TSNode node) {
  // Without errors the grammar makes a class of "class", its name, its type
  // parameters, the argument list of its bases, ':' and its body, each at
  // most once and no other named child but comments: the named children
  // are listed once, for the walk too, and the bases are read from the one
  // argument list, as the search by field and kind would read them.
  bool plain = !ts_node_has_error(node);
  TSNode name_node{}, body{}, superclasses{};
  if (plain) {
    named_children(node, parts_);
    for (TSNode part : parts_) {
      Kind kind = kind_of(part);
      if (kind == Kind::Identifier && ts_node_is_null(name_node)) name_node = part;
      else if (kind == Kind::ArgumentList) superclasses = part;
      else if (kind == Kind::Block) body = part;
    }
    choose_parts();
  } else {
    name_node = field(node, f_name_);
    body = field(node, f_body_);
  }
  std::string_view name = ts_node_is_null(name_node) ? std::string_view{} : text(name_node);
  bool named = !name.empty();
  if (named) {
    if (class_scopes_ > 0) nested_class_names_.insert(std::string(name));
    scopes_.push(name, kClassScope);
    ++class_scopes_;
  }
  std::string class_name = scopes_.path();
  std::vector<std::string> bases;
  if (!plain) bases = extract_base_types(node, source_);
  else if (!ts_node_is_null(superclasses)) parse_base_clause_text(superclasses, source_, bases);
  facts_.class_bases.push_back({class_name, bases, node_line(node)});
  class_bases_stack_.push_back(std::move(bases));

  if (ts_node_is_null(body)) body_.clear();
  else children(body, true, body_);
  // The walk visits these statements when it enters the body.
  listed_body_ = plain ? body : TSNode{};
  field_type_maps_.emplace_back();
  class_body_facts(body_, class_name, field_type_maps_.back());
  class_names_.push_back(std::move(class_name));
  return named;
}

// The decorators that stand right before the definition at `index` of the
// path among the children of the node above it, in source order: error
// recovery can leave decorators beside a definition instead of around it. A token between them ends the run as
// any other sibling does; the walk does not visit tokens, so the run it
// kept is checked here against every child.
void PythonWalker::decorators_before(size_t index, std::vector<std::string>& out) {
  TSNode definition = walk_[index].node;
  children(walk_[index - 1].node, false, nodes_);
  auto at = std::find_if(nodes_.begin(), nodes_.end(), [&](TSNode child) { return ts_node_eq(child, definition); });
  if (at == nodes_.end()) {
    // Not a child of the node above it on the path: the run as kept.
    for (size_t i = walk_[index - 1].run_begin; i < decorator_run_.size(); ++i)
      out.emplace_back(trim_unicode(text(decorator_run_[i])));
    return;
  }
  auto first = at;
  while (first != nodes_.begin() && kind_of(*(first - 1)) == Kind::Decorator && ts_node_child_count(*(first - 1)) > 0)
    --first;
  for (auto it = first; it != at; ++it) out.emplace_back(trim_unicode(text(*it)));
}

void PythonWalker::close_class(bool named) {
  const FieldTypeMap& map = field_type_maps_.back();
  std::vector<const std::pair<const std::string, FieldType>*> typed;
  for (const auto& entry : map)
    if (!entry.second.type.empty()) typed.push_back(&entry);
  if (!typed.empty()) {
    // Every method of the class sees the field types, wherever in the
    // class they were assigned.
    if (const std::vector<uint32_t>* methods = callables_owned_by(class_names_.back())) {
      for (uint32_t m : *methods) {
        uint32_t start = facts_.callables[m].start_byte;
        for (const auto* entry : typed)
          facts_.type_bindings.push_back({fmt::format("self.{}", entry->first), entry->second.type, start});
      }
    }
  }
  field_type_maps_.pop_back();
  class_names_.pop_back();
  class_bases_stack_.pop_back();
  if (named) {
    scopes_.pop();
    --class_scopes_;
  }
}

const std::vector<uint32_t>* PythonWalker::callables_owned_by(const std::string& owner) {
  // Indexed only as far as needed and each callable once, so classes with
  // field types cost no rescan of the callables found so far.
  for (; owners_indexed_ < facts_.callables.size(); ++owners_indexed_) {
    const std::string& qualified = facts_.callables[owners_indexed_].qualified_name;
    size_t dot = qualified.rfind('.');
    if (dot == std::string::npos) continue;
    by_owner_[qualified.substr(0, dot)].push_back(static_cast<uint32_t>(owners_indexed_));
  }
  auto it = by_owner_.find(std::string_view(owner));
  return it == by_owner_.end() ? nullptr : &it->second;
}

// What the assignments of a class body say of the class: the instances
// that its statements `name = Callee(...)` make, and the classes of its
// annotated fields. Each statement's assignment and left side are fetched
// once for both.
void PythonWalker::class_body_facts(const std::vector<TSNode>& body, const std::string& class_name,
                                    FieldTypeMap& map) {
  for (TSNode child : body) {
    bool statement = kind_of(child) == Kind::ExpressionStatement;
    TSNode assignment = statement ? ts_node_named_child(child, 0) : child;
    if (ts_node_is_null(assignment) || kind_of(assignment) != Kind::Assignment) continue;
    TSNode left = field(assignment, f_left_);
    if (statement) init_binding(assignment, left, class_name);
    if (ts_node_is_null(left)) left = ts_node_named_child(assignment, 0);
    field_annotation(assignment, left, map);
  }
}

void PythonWalker::init_binding(TSNode assignment, TSNode left, const std::string& class_name) {
  TSNode right = field(assignment, f_right_);
  if (ts_node_is_null(left) || kind_of(left) != Kind::Identifier) return;
  if (ts_node_is_null(right) || kind_of(right) != Kind::Call) return;
  TSNode function = field(right, f_function_);
  if (ts_node_is_null(function)) return;
  std::string_view callee;
  Kind function_kind = kind_of(function);
  if (function_kind == Kind::Attribute) {
    TSNode attribute = field(function, f_attribute_);
    if (!ts_node_is_null(attribute)) callee = text(attribute);
  } else if (function_kind == Kind::Identifier) {
    callee = text(function);
  }
  std::string_view variable = text(left);
  if (callee.empty() || variable.empty()) return;
  facts_.init_bindings.push_back({class_name, std::string(variable), std::string(callee), node_line(assignment)});
}

void PythonWalker::field_annotation(TSNode assignment, TSNode left, FieldTypeMap& map) {
  if (ts_node_is_null(left) || kind_of(left) != Kind::Identifier) return;
  std::string_view name = text(left);
  TSNode type = field(assignment, f_type_);
  if (name.empty() || ts_node_is_null(type)) return;
  auto class_type = annotated_class(text(type));
  if (!class_type) return;
  FieldType& entry = map[std::string(name)];
  entry.type = std::string(*class_type);
  entry.annotated = true;
}

void PythonWalker::constructor_binding(TSNode statement, TSNode left, TSNode right) {
  TSNode function = field(right, f_function_);
  if (ts_node_is_null(function) || ts_node_is_null(left)) return;
  std::optional<std::string> type = python_dotted_name(function, source_);
  if (!type) return;
  Kind left_kind = kind_of(left);
  if (left_kind == Kind::Identifier) {
    std::string_view variable = text(left);
    if (!variable.empty())
      facts_.type_bindings.push_back({std::string(variable), std::move(*type), ts_node_start_byte(statement)});
    return;
  }
  if (left_kind != Kind::Attribute) return;
  TSNode object = field(left, f_object_);
  TSNode attribute = field(left, f_attribute_);
  if (ts_node_is_null(object) || ts_node_is_null(attribute) || text(object) != "self") return;
  std::string_view field_name = text(attribute);
  if (field_name.empty() || field_type_maps_.empty()) return;
  FieldTypeMap& map = field_type_maps_.back();
  auto it = map.find(field_name);
  if (it == map.end()) {
    map.emplace(std::string(field_name), FieldType{std::move(*type), false});
  } else if (!it->second.annotated && it->second.type != *type) {
    // Two classes for one field: the binding would be a guess.
    it->second.type.clear();
  }
}

void PythonWalker::on_expression_statement(TSNode statement) {
  TSNode first = ts_node_named_child(statement, 0);
  bool first_assigns = !ts_node_is_null(first) && kind_of(first) == Kind::Assignment;
  TSNode first_right{};
  // Its one child is in hand; without errors, nothing else stands in it.
  if (!ts_node_is_null(first) && ts_node_child_count(statement) == 1 && !ts_node_has_error(statement))
    walk_.visit_children({first});
  if (first_assigns) {
    TSNode left, right, after;
    bool assigns;
    if (plain_assignment(first, left, after, assigns)) {
      right = assigns ? after : TSNode{};
      assignment_ = first;
      assignment_left_ = left;
      assignment_after_ = after;
    } else {
      left = field(first, f_left_);
      right = field(first, f_right_);
    }
    first_right = right;
    if (!ts_node_is_null(left) && !ts_node_is_null(right) && kind_of(left) == Kind::Identifier &&
        kind_of(right) == Kind::Lambda) {
      std::string_view name = text(left);
      if (!name.empty()) {
        CallableFact& fact =
            push_callable(facts_, statement, name, scopes_.qualify(name), text(statement));
        fact.vis = python_name_visibility(name);
        fact.kind = CallableFactKind::NamedLambda;
        read_signature(right, field(right, grammar_.parameters), fact);
      }
    }
    if (!ts_node_is_null(right) && kind_of(right) == Kind::Call) constructor_binding(statement, left, right);
  }

  // Functions stored by assignment (`callbacks = [on_open, on_close]`) are
  // referenced; a call on the right is recorded as a call when reached.
  // Nearly every statement has one named child, already in hand.
  if (ts_node_named_child_count(statement) == 1) {
    nodes_.assign(1, first);
  } else {
    children(statement, true, nodes_);
  }
  for (TSNode child : nodes_) {
    Kind kind = kind_of(child);
    if (kind != Kind::Assignment && kind != Kind::AugmentedAssignment) continue;
    TSNode right = first_assigns && ts_node_eq(child, first) ? first_right : field(child, f_right_);
    right = returned_by_lambda(right);
    if (ts_node_is_null(right) || !info_of(right).reference_right) continue;
    value_refs(right, {}, node_line(right));
  }
}

void PythonWalker::on_import(TSNode statement) {
  facts_.imports.push_back(import_record(text(statement), statement));
}

void PythonWalker::drop_ambiguous_nested_bindings() {
  if (nested_class_names_.empty()) return;
  std::unordered_map<std::string_view, uint32_t> counts;
  for (const ClassBases& record : facts_.class_bases) ++counts[after_last_dot(record.class_name)];
  // A nested class name defined in two classes names neither reliably.
  StringSet ambiguous;
  for (const std::string& name : nested_class_names_) {
    auto it = counts.find(name);
    if (it != counts.end() && it->second > 1) ambiguous.insert(name);
  }
  if (ambiguous.empty()) return;
  std::erase_if(facts_.type_bindings,
                [&](const TypeBinding& b) { return ambiguous.count(b.type_text) > 0; });
}

// --- Module naming ---

// The directory made of the first `count` components, as a prefix that a
// file name can follow directly ("" for the current directory).
std::string directory_prefix(const std::vector<PathComponent>& components, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const PathComponent& c = components[i];
    switch (c.kind) {
      case PathComponent::Kind::Root:
        out += '/';
        continue;
      case PathComponent::Kind::CurDir:
        out += '.';
        break;
      case PathComponent::Kind::ParentDir:
        out += "..";
        break;
      case PathComponent::Kind::Normal:
        out.append(c.name);
        break;
    }
    out += '/';
  }
  return out;
}

}  // namespace

std::string python_module_name(std::string_view path, PathProbeCache* probes,
                               std::optional<std::string_view> input_root) {
  // The walk reads the file's real directories, so that a tree names its
  // modules the same however its path was typed: a package analysed as `.`
  // from inside it, through a link or by its absolute path keeps its own
  // name, where a relative path would end the walk at its first component.
  const std::optional<std::string> real = real_file_path(path, probes);
  std::vector<PathComponent> components = path_components(real ? std::string_view(*real) : path);
  std::string_view stem = "module";
  if (!components.empty() && components.back().kind == PathComponent::Kind::Normal) {
    std::string_view file = components.back().name;
    std::string_view candidate = file;
    size_t dot = file.rfind('.');
    if (dot != std::string_view::npos && dot != 0) candidate = file.substr(0, dot);
    if (is_valid_utf8(candidate)) stem = candidate;
  }
  std::vector<std::string_view> segments{stem};
  // The package directories above the file, nearest first; the root and an
  // empty relative directory have no name and end the walk. A directory
  // without an initialiser inside a package is a namespace package, part of
  // the path all the same (pkg/sansio/app.py is pkg.sansio.app), when it
  // lies below the input root: whatever holds the root is no part of the
  // tree's names.
  size_t root_depth = 0;
  if (input_root) {
    std::optional<std::string> real_root;
    if (real) real_root = probes ? probes->real_path(std::string(*input_root)) : real_path(std::string(*input_root));
    root_depth = path_components(real_root ? std::string_view(*real_root) : *input_root).size();
  }
  auto has_initialiser = [&](size_t count) {
    std::string probe = directory_prefix(components, count);
    probe.append(kInitFile);
    return probes ? probes->exists(probe) : path_exists(probe);
  };
  if (!components.empty() && components.back().kind != PathComponent::Kind::Root) {
    for (size_t count = components.size() - 1;; --count) {
      if (count == 0) break;
      if (!has_initialiser(count) && (count < 2 || count <= root_depth || !has_initialiser(count - 1))) break;
      const PathComponent& directory = components[count - 1];
      if (directory.kind != PathComponent::Kind::Normal || !is_valid_utf8(directory.name)) break;
      segments.push_back(directory.name);
    }
  }
  std::string out;
  for (size_t i = segments.size(); i-- > 0;) {
    out.append(segments[i]);
    if (i > 0) out += '.';
  }
  return out;
}

std::string node_text_lossy(std::string_view source, TSNode node) {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (start > end || end > source.size()) return {};
  return utf8_lossy(source.substr(start, end - start));
}

std::vector<ExportRecord> collect_all_exports(TSNode root, std::string_view source) {
  std::vector<ExportRecord> out;
  if (source.find(kAllName) == std::string_view::npos) return out;
  read_all_subtree(root, source, all_fields(ts_node_language(root)), out);
  sort_unique_exports(out);
  return out;
}

void python_module_step(WalkerInput& input, TSNode /*root*/, FileFacts& facts) {
  const ExtractContext* context = input.context ? &*input.context : nullptr;
  std::optional<std::string_view> input_root;
  if (context && context->roots) {
    if (const InputRoot* root = context->roots->first_containing(input.path)) input_root = root->path;
  }
  input.module_path = python_module_name(input.path, context ? context->path_probes : nullptr, input_root);
  facts.module_path = input.module_path;
}

void python_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  PythonWalker walker(input, root, facts);
  walker.walk(root);
  walker.drop_ambiguous_nested_bindings();
}

// The walk has collected the `__all__` names already, in the order it met
// them.
void python_all_step(const WalkerInput& /*input*/, TSNode /*root*/, FileFacts& facts) {
  sort_unique_exports(facts.exports);
}

namespace {

constexpr std::string_view kPythonExtensions[] = {".py", ".pyi", ".ipynb"};
constexpr std::string_view kPythonInterpreters[] = {"python3", "python", "python2"};
constexpr std::string_view kPythonDynamicUseFunctions[] = {"getattr", "setattr", "hasattr",
                                                          "delattr", "import_module"};
constexpr std::string_view kPythonTestLowerSuffixes[] = {"_test.py"};
constexpr std::string_view kPythonTestExactNames[] = {"conftest.py"};
// `type(self).make()` calls through the instance's own class, as `cls.make()` does.
constexpr std::string_view kSelfReceivers[] = {"type(self)"};

// The flow rules of the unreachable-region pass over python trees.
constexpr std::string_view kFlowBlocks[] = {"block"};
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "raise_statement", "break_statement", "continue_statement"};
constexpr std::string_view kFlowTransparent[] = {"comment"};
constexpr std::string_view kFlowExpressionStatements[] = {"expression_statement"};

const FlowRules& python_flow_rules() {
  static constexpr FlowRules rules{
      .blocks = kFlowBlocks,
      .terminators = kFlowTerminators,
      .transparent = kFlowTransparent,
      .expression_statements = kFlowExpressionStatements};
  return rules;
}

// The node kinds the kit's shared passes read in python trees.
constexpr PassKind kPassKinds[] = {
    {"decorator", kAttributeRole},
    // Member access (a.b): never a declaration's child, so never read as an
    // attribute; a name in registration arguments.
    {"attribute", kAttributeRole | kNameRole},
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    {"call", kCallRole | kNestedCallRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"lambda", kClosureRole},
    // A suite, not a closure: a registration key is not looked for beyond
    // one, as it has been.
    {"block", kClosureRole},
    {"function_definition", kDefinitionRole},
    {"string", kStringRole | kDynamicArgumentRole},
    {"string_content", kStringRole | kDynamicArgumentRole},
    {"concatenated_string", kDynamicArgumentRole},
    {"string_start", kDynamicArgumentRole},
    {"string_end", kDynamicArgumentRole},
    {"binary_operator", kJoinedNameRole},
    {"assignment", kNameBindingRole},
    {"interpolation", kInterpolationRole},
    {"set", kValueContainerRole},
    {"list", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"tuple", kValueContainerRole},
    {"dictionary", kValueContainerRole},
    {"keyword_argument", kKeywordArgumentRole},
    {"boolean_operator", kValueContainerRole},
    {"conditional_expression", kConditionalRole},
    {"identifier", kNameRole},
    {"expression_list", kValueContainerRole},
    {"return_statement", kReturnedValueRole},
    {"yield", kReturnedValueRole},
};

uint32_t pass_kind_roles(std::string_view kind) { return roles_in(kPassKinds, kind); }

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kTestNamePrefixes[] = {"test_"};
constexpr std::string_view kTestNamesExact[] = {"setUp", "tearDown"};
// The classes whose test methods the runners collect: pytest's by the
// class's name, unittest's by its base.
constexpr std::string_view kTestClasses[] = {"Test"};
constexpr std::string_view kTestCaseBases[] = {"TestCase"};
// A stub declares what the module beside it defines.
constexpr std::string_view kStubSuffixes[] = {".pyi"};
// Enum's own hooks, called by name like the dunders.
// What the comments of Python code call the code's callers outside the
// tree, and the modules through which a file declares C functions.
constexpr std::string_view kRuntimeCallerWords[] = {"interpreter", "C code", "C extension", "C extension module"};
constexpr std::string_view kForeignNames[] = {"ctypes", "cffi"};
constexpr std::string_view kLifecycleNames[] = {"_generate_next_value_", "_missing_"};
constexpr std::string_view kDeadCodeBlindSpots[] = {"getattr/setattr and other string-dispatched calls"};

// Decorators that only wrap or describe the function under them: the
// function stays reachable by its name alone.
constexpr std::string_view kDeclarationOnlyDecorators[] = {
    "staticmethod", "classmethod", "property", ".setter", ".getter", ".deleter",
    "abstractmethod", "abstractproperty", "abstractclassmethod", "abstractstaticmethod",
    "overload", "override", "final", "wraps", "cache", "lru_cache", "cached_property", "total_ordering",
    "contextmanager", "asynccontextmanager", "dataclass", "deprecated"};

extern const LanguageSpec python_language;
constinit const LanguageSpec python_language{
    .debug_name = "PythonPlugin",
    .id = "python",
    .grammar_id = "python",
    .extensions = kPythonExtensions,
    .shebang_interpreters = kPythonInterpreters,
    .capabilities = {.has_visibility = true,
                     .has_attributes = true,
                     .has_exports = true,
                     .has_module_paths = true,
                     .has_value_references = true,
                     .has_type_annotations = true,
                     .has_unreachable_pass = true,
                     .has_dispatch_model = true},
    .reads_notebooks = true,
    .records_signatures = true,
    .before_walk = python_module_step,
    .walker = python_walk,
    .walker_gets_context = true,
    .flow_rules = python_flow_rules,
    .dynamic_use_functions = kPythonDynamicUseFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kPassKinds,
    .after_passes = python_all_step,
    .test_files = {.lower_suffixes = kPythonTestLowerSuffixes,
                   .exact_names = kPythonTestExactNames,
                   .lower_prefix = "test_",
                   .lower_prefix_suffix = ".py"},
    .intra_file = {.bare_call_scope = BareCallScope::NearestScope,
                   .member_rule = true,
                   .lambda_keyword = "lambda",
                   .self_is_a_parameter = true},
    .stdlib_names = stdlib_lists::python,
    .import_style = ImportStyle::ModuleAlias,
    .module_imports_bring_names = false,
    .package_initializer = "__init__",
    .stub_suffixes = kStubSuffixes,
    .imports_follow_reexports = true,
    .local_definitions = LocalDefinitions::NamedCalls,
    .self_receivers = kSelfReceivers,
    .records_class_headers = true,
    .constructor_name = "__init__",
    .call_operator = "__call__",
    .types = {.overrides_from_bases = true, .underscored_type_names = true},
    .type_counters = VUX_TYPE_COUNTERS("python"),
    .binding_family = "pyo3",
    .foreign_role = ForeignRole::KvHost,
    .deadcode = {.lifecycle_names = kLifecycleNames, .runtime_dunders = true, .runtime_sunders = true, .built_names_reach_every_file = true, .test_names = {.prefixes = kTestNamePrefixes, .exact = kTestNamesExact}, .tests_in_test_files = true, .test_classes = kTestClasses, .test_case_bases = kTestCaseBases, .blind_spots = kDeadCodeBlindSpots, .decorators_hand_over = true, .declaration_only_decorators = kDeclarationOnlyDecorators, .methods_dispatch_through_bases = true, .private_methods_override = true, .per_class_private_prefix = "__", .class_level_methods_override = true, .only_overrides_may_override = true, .runtime_callers = {.words = kRuntimeCallerWords, .foreign_names = kForeignNames}},
};

}  // namespace vux
