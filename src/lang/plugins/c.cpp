// The c plugin: function definitions, prototypes and function-like macros as
// callables, calls through a plain name or a member access, and #include
// directives.
//
// C has no scopes, so a callable's qualified name is its simple name; a
// prototype is recorded as a declaration (no body) and the declaration
// pairing later folds it into its definition, wherever that lies. A
// function-like macro is recorded as a declaration carrying "macro", which
// keeps the pairing from taking it for a prototype.
//
// The walker is a table of the kit's rule walker (lang/kit/rule_walk.h).
// Hooks: the name a declarator declares (through pointers and parentheses),
// the first prototype of a declaration, and an include's kind, which its
// path's node kind decides.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/c.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"
#include "lang/kit/unreachable.h"

namespace vux {

namespace {

using namespace rules;

// Reused child lists, one per level of the searches that nest.
struct Lists {
  std::vector<TSNode> declaration, declarator, children;
};

// What a declarator wraps once per '*' of a pointer it declares.
TSNode through_pointers(RuleWalk& walk, TSNode declarator) {
  while (walk.is<"pointer_declarator">(declarator)) declarator = walk.field<"declarator">(declarator);
  return declarator;
}

// The name a function declarator declares; a declarator in parentheses
// names a function pointer.
std::string_view declarator_identifier(RuleWalk& walk, TSNode function_declarator) {
  Lists& lists = walk.state<Lists>();
  TSNode inner = walk.field<"declarator">(function_declarator);
  if (walk.is<"identifier">(inner)) return walk.text(inner);
  if (walk.is<"pointer_declarator">(inner)) {
    walk.children(inner, false, lists.children);
    for (TSNode child : lists.children)
      if (walk.is<"identifier">(child)) return walk.text(child);
    return {};
  }
  if (walk.is<"parenthesized_declarator">(inner)) {
    walk.children(inner, false, lists.declarator);
    for (TSNode c : lists.declarator) {
      bool identifier = walk.is<"identifier">(c);
      if (!identifier && !walk.is<"pointer_declarator">(c)) continue;
      walk.children(c, false, lists.children);
      for (TSNode grand : lists.children)
        if (walk.is<"identifier">(grand)) return walk.text(grand);
      if (identifier) return walk.text(c);
    }
  }
  return {};
}

// A definition's declarator, through the pointers of its return type.
std::optional<std::string_view> definition_name(RuleWalk& walk, TSNode declarator) {
  declarator = through_pointers(walk, declarator);
  if (ts_node_is_null(declarator)) return std::nullopt;
  return declarator_identifier(walk, declarator);
}

// Only the first function declarator of a declaration is a prototype worth
// recording; the rest of a list is variables or repeats.
std::optional<std::string_view> prototype_name(RuleWalk& walk, TSNode declaration) {
  std::vector<TSNode>& children = walk.state<Lists>().declaration;
  walk.children(declaration, false, children);
  for (TSNode child : children) {
    TSNode f = through_pointers(walk, child);
    if (walk.is<"function_declarator">(f)) return declarator_identifier(walk, f);
  }
  return std::nullopt;
}

// The function declarator of a definition (its declarator through the
// pointers of its return type) or of a prototype (its first declarator
// that is a function's), and the declarator it stands in; null nodes when
// there is none.
TSNode function_declarator(RuleWalk& walk, TSNode node, TSNode& root) {
  if (walk.is<"function_definition">(node)) {
    root = walk.field<"declarator">(node);
    TSNode d = through_pointers(walk, root);
    return walk.is<"function_declarator">(d) ? d : TSNode{};
  }
  std::vector<TSNode>& children = walk.state<Lists>().declaration;
  walk.children(node, false, children);
  for (TSNode child : children) {
    TSNode f = through_pointers(walk, child);
    if (walk.is<"function_declarator">(f)) {
      root = child;
      return f;
    }
  }
  return TSNode{};
}

}  // namespace

// A function's parameters, and its return type: the type with the
// qualifiers written before it and a '*' for each pointer its declarator
// wraps the function in (`const char **` of `const char **split(...)`).
void c_function_signature(RuleWalk& walk, TSNode node, CallableFact& fact) {
  TSNode root{};
  TSNode declarator = function_declarator(walk, node, root);
  if (ts_node_is_null(declarator)) return;
  walk.signatures()->read_parameters(walk.source_text(), walk.field<"parameters">(declarator), fact.signature);
  TSNode type = walk.field<"type">(node);
  if (ts_node_is_null(type)) return;
  std::string out;
  std::vector<TSNode>& children = walk.state<Lists>().children;
  walk.children(node, true, children);
  for (TSNode child : children) {
    if (ts_node_start_byte(child) >= ts_node_start_byte(type)) break;
    if (!walk.is<"type_qualifier">(child)) continue;
    out.append(walk.text(child));
    out += ' ';
  }
  out.append(walk.text(type));
  std::string pointers;
  for (TSNode d = root; walk.is<"pointer_declarator">(d); d = walk.field<"declarator">(d)) pointers += '*';
  if (!pointers.empty()) out += ' ' + pointers;
  fact.signature.return_type = collapse_white_space(out);
}

namespace {

// `#include "x.h"` and `#include <x.h>`; an include through a macro names no
// file.
Walk include(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode path = walk.field<"path">(node);
  ImportKind kind;
  std::string_view target;
  if (walk.is<"string_literal">(path) || walk.is<"string_content">(path)) {
    kind = ImportKind::Include;
    target = trim_chars(walk.text(path), "\"");
  } else if (walk.is<"system_lib_string">(path)) {
    kind = ImportKind::SystemInclude;
    target = trim_chars(walk.text(path), "<>");
  } else {
    return row_walk;
  }
  if (target.empty()) return row_walk;
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

// --- Rows ---

constexpr Callee kCallees[] = {
    {.kind = "identifier"},
    {.kind = "field_expression", .name = field("field"), .receiver = field("argument")},
};

constexpr NodeRule kRules[] = {
    {.kind = "function_definition",
     .define = Define{.name = field("declarator").then(computed(definition_name)), .finish = c_function_signature}},
    {.kind = "declaration",
     .define = Define{.name = computed(prototype_name), .declaration = true, .finish = c_function_signature}},
    {.kind = "call_expression", .call = Call{.callee = field("function"), .shapes = kCallees}},
    {.kind = "preproc_function_def",
     .define = Define{.name = field("name"), .attribute = "macro", .declaration = true,
                      .parameters = field("parameters")},
     .walk = Walk::Skip},
    {.kind = "preproc_include", .hook = include, .walk = Walk::Skip},
};

// Parameters: declarations (the name inside its declarator), `...`, and
// the bare names of a macro's list or of an old-style definition's.
constexpr ParameterRow kParameters[] = {
    {.kind = "parameter_declaration", .name = in_field("declarator")},
    {.kind = "variadic_parameter", .as = ParameterKind::Variadic, .name = {}, .type = in_field("type")},
    {.kind = "...", .as = ParameterKind::Variadic, .name = {}, .type = in_field("type")},
    {.kind = "identifier"},
};


// Every record comes from a node holding one of these (a declarator's
// parameter list, a call's arguments, a macro's parameters, a directive):
// generated tables are most of some files.
constexpr std::string_view kMarks[] = {"(", "#"};

}  // namespace

constinit const SignatureRules c_signature_rules{
    .parameters = kParameters, .names = kCDeclaratorNames, .type_around_name = true, .void_type = "void"};

namespace {

constexpr LanguageRules kCRules{.rules = kRules, .prune = {.marks = kMarks}, .signature = &c_signature_rules};

// --- Macros the grammar reads as names ---
//
// A macro between a pointer return type and the function's name (`char *
// EXPORT dup(const char *s)`) can make the grammar end a declaration at the
// macro, as if it were a pointer variable, and read the function as a call
// or as a definition of something else. The macro is blanked out and the
// file read again.

bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool kind_is(TSNode node, const char* kind) { return std::strcmp(ts_node_type(node), kind) == 0; }

// Whether the text from `at` on is another name and a parameter list, on
// the same line: what only a function's name can be after a declarator.
bool name_and_parameters_at(std::string_view source, size_t at) {
  auto blanks = [&] {
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t')) ++at;
  };
  blanks();
  const size_t start = at;
  while (at < source.size() && is_name_byte(source[at])) ++at;
  if (at == start || (source[start] >= '0' && source[start] <= '9')) return false;
  blanks();
  return at < source.size() && source[at] == '(';
}

// The macro of a declaration cut short as above: a missing `;` right after
// a pointer declarator's name spelt as a macro, followed on its line by a
// name and a parameter list.
std::optional<std::pair<uint32_t, uint32_t>> macro_before_name(TSNode declaration, std::string_view source) {
  bool missing = false;
  for_each_child(declaration, [&](TSNode child) {
    extract_checkpoint();
    missing = ts_node_is_missing(child);
    return !missing;
  });
  if (!missing) return std::nullopt;
  TSNode d = ts_node_child_by_field_name(declaration, "declarator", 10);
  if (ts_node_is_null(d) || !kind_is(d, "pointer_declarator")) return std::nullopt;
  // Each step moves to a child, so the loop ends within the tree's depth.
  while (!ts_node_is_null(d) && kind_is(d, "pointer_declarator"))
    d = ts_node_child_by_field_name(d, "declarator", 10);
  if (ts_node_is_null(d) || !kind_is(d, "identifier")) return std::nullopt;
  // A name spelt otherwise is the function's, before a macro that wraps its
  // parameters (`char *dup P((const char *))`).
  if (!macro_like(node_text(source, d))) return std::nullopt;
  const uint32_t from = ts_node_start_byte(d), to = ts_node_end_byte(d);
  if (!name_and_parameters_at(source, to)) return std::nullopt;
  return std::pair{from, to};
}

// Every such macro of a tree, in source order; only the parts of the tree
// that hold a syntax error are searched. An error node may hold its
// children by the ten thousand: they are listed once each, never fetched
// by index.
ByteRanges macros_before_names(TSNode root, std::string_view source) {
  ByteRanges found;
  ChildLister lister;
  std::vector<TSNode> children;
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    extract_checkpoint();
    TSNode node = stack.back();
    stack.pop_back();
    if (!ts_node_has_error(node)) continue;
    if (kind_is(node, "declaration")) {
      if (auto range = macro_before_name(node, source)) found.push_back(*range);
      continue;
    }
    lister.children(node, false, children);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return found;
}

void c_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  ByteRanges macros;
  if (ts_node_has_error(root)) macros = macros_before_names(root, input.source);
  if (!macros.empty()) {
    std::string corrected(input.source);
    if (std::optional<ParsedSource> parsed = parse_blanked(root, input.language, corrected, macros)) {
      WalkerInput again = input;
      again.source = corrected;
      rule_walk<kCRules>(again, ts_tree_root_node(parsed->tree.get()), facts);
      return;
    }
  }
  rule_walk<kCRules>(input, root, facts);
}

}  // namespace

bool macro_like(std::string_view name) {
  if (name.size() < 2 || !(name.front() == '_' || (name.front() >= 'A' && name.front() <= 'Z'))) return false;
  bool capital = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') capital = true;
    else if (c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return capital;
}

std::optional<ParsedSource> parse_blanked(TSNode root, std::string_view plugin_id, std::string& text,
                                          const ByteRanges& ranges) {
  for (auto [from, to] : ranges)
    for (size_t i = from; i < to && i < text.size(); ++i)
      if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
  // The second reading is part of the file's extraction: it runs within
  // what is left of the file's limit, and a stop there stops the walk.
  const ExtractLimitsLeft left = extract_limits_left();
  ParseLimits limits;
  limits.time_limit_ms = left.time_left_ms != 0 ? left.time_left_ms : parse_time_limit_ms(text.size());
  limits.cancel = left.cancel;
  limits.memory_limit_bytes = parse_memory_limit_bytes(text.size());
  limits.own_parser = true;
  auto parsed = parse_with_grammar(ts_node_language(root), plugin_id, text, limits);
  if (parsed && (parsed->stop == ParseStop::TimeLimit || parsed->stop == ParseStop::Cancelled)) extract_check_now();
  if (!parsed || !parsed->tree) return std::nullopt;
  return std::move(*parsed);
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

namespace {

// The scope the cpp walker names an unnamed namespace by.
constexpr std::string_view kAnonymousScope = "(anonymous)";
// The extensions of the files that translation units include.
constexpr std::string_view kHeaderExtensions[] = {".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp", ".tcc", ".tpp"};

bool is_word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Where a declarator's name stands in a signature text: the first place the
// name is written whole and followed by a parameter list. Before it come the
// return type and the specifiers; a template head or an attribute may hold
// parentheses of its own.
std::optional<size_t> declarator_at(std::string_view hint, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (size_t at = hint.find(name); at != std::string_view::npos; at = hint.find(name, at + 1)) {
    if (at > 0 && is_word_byte(name.front()) && is_word_byte(hint[at - 1])) continue;
    size_t after = at + name.size();
    if (after < hint.size() && is_word_byte(name.back()) && is_word_byte(hint[after])) continue;
    while (after < hint.size() && (hint[after] == ' ' || hint[after] == '\t' || hint[after] == '\n')) ++after;
    if (after < hint.size() && hint[after] == '(') return at;
  }
  return std::nullopt;
}

// A header, by its extension: what translation units include rather than
// what a build compiles alone.
bool is_header_path(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = ascii_lowercase(name.substr(dot));
  return one_of(kHeaderExtensions, ext);
}

}  // namespace

namespace {

bool has_internal_linkage(std::string_view qualified_name, std::string_view simple_name,
                          std::string_view signature_hint) {
  if (qualified_name.find(kAnonymousScope) != std::string_view::npos) return true;
  // A name a macro makes is not written out: the words before the first
  // parenthesis stand in.
  const size_t name_at =
      declarator_at(signature_hint, simple_name).value_or(std::min(signature_hint.find('('), signature_hint.size()));
  const std::string_view head = signature_hint.substr(0, name_at);
  for (size_t i = 0; i < head.size();) {
    if (!is_word_byte(head[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < head.size() && is_word_byte(head[end])) ++end;
    if (head.substr(i, end - i) == "static") return true;
    i = end;
  }
  return false;
}

}  // namespace

DefinitionReach c_family_definition_reach(std::string_view path, std::string_view qualified_name,
                                          std::string_view simple_name, std::string_view signature_hint) {
  if (!has_internal_linkage(qualified_name, simple_name, signature_hint)) return DefinitionReach::Everywhere;
  return is_header_path(path) ? DefinitionReach::Includers : DefinitionReach::OwnFile;
}

std::optional<ArgumentRange> c_family_argument_range(std::string_view hint, std::string_view simple_name) {
  const std::optional<size_t> name_at = declarator_at(hint, simple_name);
  const size_t open = name_at ? hint.find('(', *name_at + simple_name.size()) : hint.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  // The parameters, split at the commas outside brackets; a default value's
  // '=' outside brackets makes its parameter optional.
  ArgumentRange range;
  uint32_t count = 0;
  int depth = 0;
  bool defaulted = false, variadic = false;
  std::string_view piece_start = hint.substr(open + 1);
  auto close_piece = [&](std::string_view piece) {
    const std::string_view p = trim_unicode(piece);
    if (p.empty()) return;
    if (p.find("...") != std::string_view::npos) {
      variadic = true;
      return;
    }
    ++count;
    if (!defaulted) range.least = count;
  };
  for (size_t i = open + 1; i < hint.size(); ++i) {
    const char c = hint[i];
    if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' || c == '>') {
      if (depth == 0 && c == ')') {
        close_piece(piece_start.substr(0, hint.data() + i - piece_start.data()));
        // `(void)` takes nothing.
        if (count == 1 && !variadic && trim_unicode(hint.substr(open + 1, i - open - 1)) == "void") {
          count = 0;
          range.least = 0;
        }
        if (!variadic) range.most = count;
        return range;
      }
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      close_piece(piece_start.substr(0, hint.data() + i - piece_start.data()));
      piece_start = hint.substr(i + 1);
      continue;
    } else if (c == '=' && depth == 0) {
      defaulted = true;
    }
  }
  return std::nullopt;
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
    .definition_reach = c_family_definition_reach,
    .argument_range = c_family_argument_range,
    .records_signatures = true,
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
