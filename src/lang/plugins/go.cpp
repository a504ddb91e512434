// The go plugin: the package name read before the walk (every qualified name
// of a file starts with it), then the rows below: functions, methods by
// receiver type, interface methods, function literals bound by :=, call
// sites with the handler closures of registration calls, the imports and
// the type bindings of typed variables and constructor calls.
//
// This is the rule walker's worked example (lang/kit/rule_walk.h): a row per
// node kind that records something, hooks for what a row cannot say (the
// receiver's type, what := binds, the go tool's test names), and the
// plugin's spec. Go has no nested naming scopes (a method is named by its
// package and receiver type wherever it stands), so no row opens one.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/ids.h"
#include "core/stdlib_lists.h"
#include "core/test_roles.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"
#include "lang/kit/unreachable.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kDefaultPackage = "main";

// Test functions the go tool runs by their name.
constexpr std::string_view kTestMain = "TestMain";
constexpr std::string_view kTestPrefixes[] = {"Test", "Benchmark", "Fuzz", "Example"};

// The role `go test` gives a function by its name: TestMain is a fixture;
// Test, Benchmark, Fuzz and Example followed by an upper-case letter are
// cases; anything else has none.
std::optional<TestRole> go_test_role(std::string_view name) {
  if (name == kTestMain) return TestRole::Fixture;
  for (std::string_view prefix : kTestPrefixes) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    if (starts_uppercase(name.substr(prefix.size()))) return TestRole::Case;
  }
  return std::nullopt;
}

// Exported names begin with an upper-case letter.
Visibility go_visibility(std::string_view name) {
  return starts_uppercase(name) ? Visibility::Public : Visibility::Internal;
}

// --- Hooks ---

void function_facts(RuleWalk& /*walk*/, TSNode /*node*/, CallableFact& fact) {
  fact.test_role = go_test_role(fact.simple_name);
  fact.vis = go_visibility(fact.simple_name);
}

// The receiver of the method the walk is in, and where the method ends:
// methods hold no methods.
struct MethodReceiver {
  std::string name;
  uint32_t end = 0;
};

// A method is written for its receiver's type, which its own list names:
// the receiver is its first parameter, the object the call runs on.
void method_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  function_facts(walk, node, fact);
  CallableSignature& signature = fact.signature;
  signature.owner_kind = OwnerKind::Class;
  CallableSignature receiver;
  walk.signatures()->read_parameters(walk.source_text(), walk.field<"receiver">(node), receiver);
  if (receiver.parameters.size() != 1) return;
  receiver.parameters[0].kind = ParameterKind::Receiver;
  walk.state<MethodReceiver>() = {receiver.parameters[0].name, ts_node_end_byte(node)};
  signature.parameters.insert(signature.parameters.begin(), std::move(receiver.parameters[0]));
}

// The statements a declaration's name holds in: up to the end of the
// block, statement or literal around it (a `for` clause's names hold in
// the loop's body too); the method's end where none is near.
uint32_t declaration_end(RuleWalk& walk, uint32_t method_end) {
  constexpr size_t kLevels = 6;
  for (size_t level = 1; level <= kLevels; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up)) break;
    if (walk.is<"block">(up) || walk.is<"if_statement">(up) || walk.is<"for_statement">(up) ||
        walk.is<"expression_switch_statement">(up) || walk.is<"type_switch_statement">(up) ||
        walk.is<"communication_case">(up) || walk.is<"func_literal">(up))
      return ts_node_end_byte(up);
  }
  return method_end;
}

// A local that takes the name of the method's receiver (`for _, t := range
// t.Params`, `t := t.next`, a literal's parameter) is another value once
// its declaration (`from`, which still reads the receiver) ends: a value of
// that name there, of no type the walk knows, so that the receiver's type
// is not taken for it.
void shadow_receiver(RuleWalk& walk, TSNode name, uint32_t from) {
  const MethodReceiver& receiver = walk.state<MethodReceiver>();
  const uint32_t start = from;
  if (receiver.name.empty() || start >= receiver.end || walk.text(name) != receiver.name) return;
  ScopedName& scoped = walk.facts().scoped_names.emplace_back();
  scoped.kind = ScopedName::Kind::Value;
  scoped.name = receiver.name;
  scoped.start_byte = start;
  scoped.end_byte = std::max(declaration_end(walk, receiver.end), start + 1);
  scoped.byte = ts_node_start_byte(name);
}

// Each name a list of names or expressions declares, from the end of the
// declaring node.
void shadow_each(RuleWalk& walk, TSNode names, TSNode declaration) {
  const uint32_t from = ts_node_end_byte(declaration);
  if (!walk.is<"expression_list">(names)) {
    if (walk.is<"identifier">(names)) shadow_receiver(walk, names, from);
    return;
  }
  for (uint32_t i = 0, n = ts_node_named_child_count(names); i < n; ++i)
    if (TSNode name = ts_node_named_child(names, i); walk.is<"identifier">(name)) shadow_receiver(walk, name, from);
}

// `for _, t := range t.Params`, `case t := <-ch:`.
Walk left_names(RuleWalk& walk, TSNode node, Walk row_walk) {
  shadow_each(walk, walk.field<"left">(node), node);
  return row_walk;
}

Walk var_names(RuleWalk& walk, TSNode node, Walk row_walk) {
  for (uint32_t i = 0, n = ts_node_child_count(node); i < n; ++i) {
    const char* field = ts_node_field_name_for_child(node, i);
    if (field != nullptr && std::string_view(field) == "name")
      shadow_receiver(walk, ts_node_child(node, i), ts_node_end_byte(node));
  }
  return row_walk;
}

// `switch t := t.(type)`: the name holds in the cases.
Walk type_switch_names(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode value = walk.field<"value">(node);
  shadow_each(walk, walk.field<"alias">(node), ts_node_is_null(value) ? node : value);
  return row_walk;
}

// A function literal's parameters hold in its body.
Walk literal_parameters(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode list = walk.field<"parameters">(node);
  for (uint32_t i = 0, n = ts_node_named_child_count(list); i < n; ++i) {
    TSNode declaration = ts_node_named_child(list, i);
    for (uint32_t j = 0, m = ts_node_child_count(declaration); j < m; ++j) {
      const char* field = ts_node_field_name_for_child(declaration, j);
      if (field == nullptr || std::string_view(field) != "name") continue;
      TSNode name = ts_node_child(declaration, j);
      const MethodReceiver& receiver = walk.state<MethodReceiver>();
      if (receiver.name.empty() || ts_node_start_byte(name) >= receiver.end || walk.text(name) != receiver.name)
        continue;
      ScopedName& scoped = walk.facts().scoped_names.emplace_back();
      scoped.kind = ScopedName::Kind::Value;
      scoped.name = receiver.name;
      scoped.start_byte = ts_node_start_byte(node);
      scoped.end_byte = ts_node_end_byte(node);
      scoped.byte = ts_node_start_byte(name);
    }
  }
  return row_walk;
}

void interface_method_facts(RuleWalk& /*walk*/, TSNode /*node*/, CallableFact& fact) {
  fact.vis = go_visibility(fact.simple_name);
  fact.signature.owner_kind = OwnerKind::Interface;
}

// The named type of a method's receiver (its parameter list), through one
// pointer; none for a generic or qualified receiver type, whose methods are
// named by the package alone.
std::optional<std::string_view> receiver_type(RuleWalk& walk, TSNode receiver) {
  TSNode declaration{};
  for (TSNode child : walk.named_children(receiver)) {
    if (walk.is<"parameter_declaration">(child)) {
      declaration = child;
      break;
    }
  }
  TSNode type = walk.field<"type">(declaration);
  if (walk.is<"pointer_type">(type)) {
    TSNode pointed{};
    for (TSNode child : walk.named_children(type)) {
      if (walk.is<"type_identifier">(child)) {
        pointed = child;
        break;
      }
    }
    type = pointed;
  } else if (!walk.is<"type_identifier">(type)) {
    return std::nullopt;
  }
  std::string_view name = walk.text(type);
  if (name.empty()) return std::nullopt;
  return name;
}

// The first of an expression list, or the expression itself.
TSNode first_expression(RuleWalk& walk, TSNode node) {
  if (walk.is<"expression_list">(node) && ts_node_named_child_count(node) > 0) return ts_node_named_child(node, 0);
  return node;
}

// `name := func(...) {...}` names the literal; `v := NewT(...)` and
// `v, err := newT(...)` bind v to T. When several names are declared, the
// first one stands for the first value.
Walk short_var(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode left = walk.field<"left">(node), right = walk.field<"right">(node);
  shadow_each(walk, left, node);
  if (ts_node_is_null(left) || ts_node_is_null(right) || walk.text(left).empty()) return row_walk;
  std::string_view name = walk.text(first_expression(walk, left));
  if (name.empty()) return row_walk;
  TSNode value = first_expression(walk, right);
  if (walk.is<"func_literal">(value)) {
    CallableFact& fact = push_callable(walk.facts(), node, name, walk.qualify(name), walk.text(node));
    fact.vis = go_visibility(name);
    // `:=` stands in a function's body only.
    fact.signature.owner_kind = OwnerKind::Function;
    walk.signatures()->read_parameters(walk.source_text(), walk.field<"parameters">(value), fact.signature);
    fact.signature.return_type = collapse_white_space(walk.text(walk.field<"result">(value)));
    return row_walk;
  }
  if (!walk.is<"call_expression">(value)) return row_walk;
  std::string_view callee = walk.text(walk.field<"function">(value));
  if (callee.size() <= 3 || !(callee.starts_with("New") || callee.starts_with("new"))) return row_walk;
  std::string_view type = callee.substr(3);
  if (starts_uppercase(type))
    walk.facts().type_bindings.push_back({std::string(name), std::string(type), ts_node_start_byte(node)});
  return row_walk;
}

// The type a field or an interface embeds, its package left out
// (`sync.Mutex`, `List[T]`); none for a type of another shape.
std::string_view embedded_name(RuleWalk& walk, TSNode type) {
  if (walk.is<"qualified_type">(type)) type = walk.field<"name">(type);
  else if (walk.is<"generic_type">(type)) type = walk.field<"type">(type);
  return walk.is<"type_identifier">(type) ? walk.text(type) : std::string_view{};
}

// A struct's embedded fields (`type Raft struct { raftState; *Config }`)
// and an interface's embedded interfaces bring their methods to the type:
// they are its bases, which a method called on a value of the type is
// looked for in when the type has none of the name.
Walk embedded_types(RuleWalk& walk, TSNode node, Walk row_walk) {
  for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
    TSNode spec = ts_node_named_child(node, i);
    if (!walk.is<"type_spec">(spec)) continue;
    const std::string_view name = walk.text(walk.field<"name">(spec));
    TSNode type = walk.field<"type">(spec);
    std::vector<std::string> bases;
    auto add = [&](std::string_view base) {
      if (!base.empty() && std::find(bases.begin(), bases.end(), base) == bases.end()) bases.emplace_back(base);
    };
    if (walk.is<"struct_type">(type)) {
      TSNode fields = walk.first_child<"field_declaration_list">(type);
      for (uint32_t f = 0, m = ts_node_named_child_count(fields); f < m; ++f) {
        TSNode field = ts_node_named_child(fields, f);
        if (walk.is<"field_declaration">(field) && ts_node_is_null(walk.field<"name">(field)))
          add(embedded_name(walk, walk.field<"type">(field)));
      }
    } else if (walk.is<"interface_type">(type)) {
      for (uint32_t e = 0, m = ts_node_named_child_count(type); e < m; ++e) {
        TSNode element = ts_node_named_child(type, e);
        if (walk.is<"type_elem">(element) && ts_node_named_child_count(element) == 1)
          add(embedded_name(walk, ts_node_named_child(element, 0)));
      }
    }
    if (name.empty() || bases.empty()) continue;
    walk.facts().class_bases.push_back({walk.qualify(name), std::move(bases), node_line(spec)});
  }
  return row_walk;
}

// --- Rows ---

constexpr Callee kCallees[] = {
    {.kind = "identifier"},
    {.kind = "selector_expression", .name = field("field"), .receiver = field("operand")},
};

constexpr NodeRule kRules[] = {
    {.kind = "function_declaration",
     .define = Define{.name = field("name"), .parameters = field("parameters"),
                      .type_parameters = field("type_parameters"), .returns = field("result"),
                      .finish = function_facts}},
    {.kind = "method_declaration",
     .define = Define{.name = field("name"), .owner = field("receiver").then(computed(receiver_type)),
                      .kind = CallableFactKind::InherentMethod, .parameters = field("parameters"),
                      .returns = field("result"),
                      .receiver = field("receiver").then(named_child_of("parameter_declaration")).then(field("type")),
                      .finish = method_facts}},
    // The methods of an interface type declared by name: Store.Get.
    {.kind = "method_elem",
     .define = Define{.name = field("name"), .owner = up(2).then(field("name")),
                      .kind = CallableFactKind::InherentMethod, .signature = trimmed_text(),
                      .parameters = field("parameters"), .returns = field("result"),
                      .finish = interface_method_facts},
     .where = {.parents = {"interface_type", "type_spec", "type_declaration"}}},
    {.kind = "short_var_declaration", .hook = short_var},
    {.kind = "type_declaration", .hook = embedded_types},
    // Where a local takes the name of the method's receiver.
    {.kind = "range_clause", .hook = left_names},
    {.kind = "receive_statement", .hook = left_names},
    {.kind = "var_spec", .hook = var_names},
    {.kind = "type_switch_statement", .hook = type_switch_names},
    {.kind = "func_literal", .hook = literal_parameters},
    {.kind = "call_expression",
     .call = Call{.callee = field("function"), .shapes = kCallees, .registrations = true,
                  .handler_closures = true}},
    // `var x T` and each spec of `var ( ... )`, at the declaration.
    {.kind = "var_declaration",
     .bind = Bind{.name = field("name"), .type = field("type").stripped("*"),
                  .each = {.item = "var_spec", .through = "var_spec_list"}, .upper = true}},
    // Each spec, also of a parenthesised group; the path may be empty.
    {.kind = "import_declaration",
     .import = Import{.target = field("path").stripped("\""), .alias = field("name"),
                      .each = {.item = "import_spec", .through = "import_spec_list"}, .keep_empty = true},
     .walk = Walk::Skip},
};

// Every record below the top level is a call, a function or method
// (parameters), a literal bound by := or a constructor call (both hold a
// parenthesis), an interface method (parameters) or a var declaration.
constexpr std::string_view kMarks[] = {"(", "var"};

// `a, b int` declares two parameters of one type, `[K, V any]` two type
// parameters of one constraint (a union, `~int | ~uint`, is one).
constexpr ParameterRow kParameters[] = {
    {.kind = "parameter_declaration", .name = in_field("name"), .type = in_field("type"), .each_name = true},
    {.kind = "variadic_parameter_declaration", .as = ParameterKind::Variadic, .name = in_field("name"),
     .type = in_field("type")},
};
constexpr NameStep kNames[] = {{.kind = "identifier", .is_name = true}};
constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter_declaration", .name = in_field("name"), .bounds = in_field("type"), .each_name = true},
};

constexpr SignatureRules kSignatureRules{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

constexpr LanguageRules kGoRules{
    .rules = kRules, .prune = {.marks = kMarks, .leaves = true}, .signature = &kSignatureRules};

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

// --- Build constraints ---

// Whether a build reads a file, as far as its constraint lines tell: a tag
// other than `ignore` may be set in some build or not, `ignore` in none.
enum class Builds : uint8_t { Never, Always, Maybe };

Builds both(Builds a, Builds b) {
  if (a == Builds::Never || b == Builds::Never) return Builds::Never;
  return a == Builds::Always && b == Builds::Always ? Builds::Always : Builds::Maybe;
}

Builds either(Builds a, Builds b) {
  if (a == Builds::Always || b == Builds::Always) return Builds::Always;
  return a == Builds::Never && b == Builds::Never ? Builds::Never : Builds::Maybe;
}

Builds negated(Builds a) {
  if (a == Builds::Maybe) return a;
  return a == Builds::Never ? Builds::Always : Builds::Never;
}

constexpr std::string_view kNeverSetTag = "ignore";

Builds tag_builds(std::string_view tag) { return tag == kNeverSetTag ? Builds::Never : Builds::Maybe; }

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The expression of a `//go:build` line: `||`, `&&`, `!`, parentheses and
// tags. One it cannot read, or one nested deeper than kMaxNesting, says
// Maybe.
class BuildExpression {
 public:
  explicit BuildExpression(std::string_view text) : text_(text) {}

  Builds read() {
    Builds b = any(0);
    skip_space();
    return failed_ || at_ != text_.size() ? Builds::Maybe : b;
  }

 private:
  static constexpr int kMaxNesting = 64;

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }
  bool take(std::string_view token) {
    skip_space();
    if (!text_.substr(at_).starts_with(token)) return false;
    at_ += token.size();
    return true;
  }
  Builds any(int depth) {
    Builds b = all(depth);
    while (!failed_ && take("||")) b = either(b, all(depth));
    return b;
  }
  Builds all(int depth) {
    Builds b = one(depth);
    while (!failed_ && take("&&")) b = both(b, one(depth));
    return b;
  }
  Builds one(int depth) {
    if (depth > kMaxNesting) {
      failed_ = true;
      return Builds::Maybe;
    }
    if (take("!")) return negated(one(depth + 1));
    if (take("(")) {
      Builds b = any(depth + 1);
      if (!take(")")) failed_ = true;
      return b;
    }
    skip_space();
    const size_t start = at_;
    while (at_ < text_.size() && is_tag_char(text_[at_])) ++at_;
    if (at_ == start) failed_ = true;
    return tag_builds(text_.substr(start, at_ - start));
  }

  std::string_view text_;
  size_t at_ = 0;
  bool failed_ = false;
};

// A `// +build` line: any of its space-separated options, each all of its
// comma-separated tags, a tag `!`-negated or not.
Builds plus_build_line(std::string_view options) {
  Builds line = Builds::Never;
  bool any_option = false;
  for (size_t start = 0; start < options.size();) {
    size_t end = options.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = options.size();
    std::string_view option = options.substr(start, end - start);
    start = end + 1;
    if (option.empty()) continue;
    any_option = true;
    Builds all = Builds::Always;
    for (size_t from = 0; from <= option.size();) {
      size_t comma = option.find(',', from);
      if (comma == std::string_view::npos) comma = option.size();
      std::string_view tag = option.substr(from, comma - from);
      from = comma + 1;
      const bool negate = tag.starts_with('!');
      if (negate) tag.remove_prefix(1);
      if (tag.empty() || !std::all_of(tag.begin(), tag.end(), is_tag_char)) return Builds::Maybe;
      all = both(all, negate ? negated(tag_builds(tag)) : tag_builds(tag));
    }
    line = either(line, all);
  }
  return any_option ? line : Builds::Maybe;
}

// The text with the blanks Go trims off a line taken off both ends.
std::string_view trimmed_line(std::string_view line) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!line.empty() && space(line.front())) line.remove_prefix(1);
  while (!line.empty() && space(line.back())) line.remove_suffix(1);
  return line;
}

// What the go tool reads of a file's constraints, as it reads them: the
// header is the leading run of blank lines and comments, up to the first
// text that is no comment. A `//go:build` line anywhere in it counts (two
// of them are an error, which leaves the file to the build). A `// +build`
// line counts only in the part of the header that ends at its last blank
// line, before any line that is not a `//` comment: one that runs straight
// into the package clause, a doc comment, or follows a `/* */` comment is
// a comment like any other.
struct ConstraintLines {
  std::optional<std::string_view> go_build;
  bool two_go_build = false;
  std::vector<std::string_view> plus_build;
};

ConstraintLines constraint_lines(std::string_view source) {
  ConstraintLines out;
  size_t plus_end = 0;          // where the part that +build lines may stand in ends
  bool ended = false;           // a line that is no `//` comment was met
  bool in_block = false;        // inside /* */
  std::vector<std::pair<size_t, std::string_view>> plus;  // (line end, text)
  size_t at = 0;
  while (at < source.size()) {
    size_t eol = source.find('\n', at);
    if (eol == std::string_view::npos) eol = source.size();
    std::string_view line = trimmed_line(source.substr(at, eol - at));
    const size_t next = eol + 1;
    at = next;
    if (line.empty() && !ended) {
      plus_end = std::min(next, source.size());
      continue;
    }
    if (!line.starts_with("//")) ended = true;
    if (!in_block) {
      std::string_view rest = line;
      if (rest.starts_with("//go:build")) {
        rest.remove_prefix(10);
        if (rest.empty() || rest.front() == ' ' || rest.front() == '\t') {
          if (out.go_build) out.two_go_build = true;
          out.go_build = rest;
        }
      } else if (rest.starts_with("//")) {
        rest = trimmed_line(rest.substr(2));
        if (rest.starts_with("+build") && (rest.size() == 6 || rest[6] == ' ' || rest[6] == '\t'))
          plus.emplace_back(next, rest.substr(6));
      }
    }
    // The rest of the line: comments only, or the header ends here.
    bool text = false;
    while (!line.empty()) {
      if (in_block) {
        const size_t close = line.find("*/");
        if (close == std::string_view::npos) break;
        in_block = false;
        line = trimmed_line(line.substr(close + 2));
        continue;
      }
      if (line.starts_with("//")) break;
      if (line.starts_with("/*")) {
        in_block = true;
        line = trimmed_line(line.substr(2));
        continue;
      }
      text = true;
      break;
    }
    if (text) break;
  }
  for (const auto& [end, text] : plus)
    if (end <= plus_end) out.plus_build.push_back(text);
  return out;
}

// Whether the file's constraint lines leave it out of every build. A
// `//go:build` line decides alone; without one, every `// +build` line
// must hold.
bool never_built(std::string_view source) {
  const ConstraintLines lines = constraint_lines(source);
  if (lines.go_build) return !lines.two_go_build && BuildExpression(*lines.go_build).read() == Builds::Never;
  std::optional<Builds> plus;
  for (std::string_view options : lines.plus_build) {
    const Builds line = plus_build_line(trimmed_line(options));
    plus = plus ? both(*plus, line) : line;
  }
  return plus == Builds::Never;
}

// The package name, before the walk, and the package-root import naming it,
// which always comes first among the file's imports. A file without a
// package clause is named by its file stem ("tools/gen.go" is package gen),
// or "main" when the path has no usable file name. The constraint lines
// of the file's header say whether any build reads the file.
void go_package_step(WalkerInput& input, TSNode root, FileFacts& facts) {
  std::optional<std::string> package;
  for (TSNode child : ChildLister::list(root, false)) {
    if (node_kind(child) != "package_clause") continue;
    std::optional<TSNode> identifier;
    for (TSNode part : ChildLister::list(child, false)) {
      if (node_kind(part) == "package_identifier") {
        identifier = part;
        break;
      }
    }
    if (!identifier) continue;
    package = node_text_owned(input.source, *identifier);
    break;
  }
  input.package = package ? std::move(*package) : package_from_path(input.path);
  facts.imports.push_back({ImportKind::PackageRoot, input.package, {}, 1, 0});
  facts.never_built = never_built(input.source);
}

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
    {"binary_expression", kJoinedNameRole},
    {"short_var_declaration", kNameBindingRole},
    {"assignment_statement", kNameBindingRole},
    {"var_spec", kNameBindingRole},
    {"identifier", kNameRole},
    {"selector_expression", kNameRole},
};

// The systems and architectures a file name may be built for alone
// (name_linux.go, name_arm64.go, name_linux_arm64.go, before _test).
constexpr std::string_view kGoSystems[] = {"aix",     "android", "darwin", "dragonfly", "freebsd", "hurd",
                                           "illumos", "ios",     "js",     "linux",     "nacl",    "netbsd",
                                           "openbsd", "plan9",   "solaris", "wasip1",   "windows", "zos"};
constexpr std::string_view kGoArchitectures[] = {
    "386",   "amd64",  "amd64p32", "arm",         "armbe", "arm64",  "arm64be", "loong64", "mips",
    "mipsle", "mips64", "mips64le", "mips64p32", "mips64p32le", "ppc", "ppc64", "ppc64le", "riscv",
    "riscv64", "s390", "s390x",   "sparc",       "sparc64", "wasm"};

struct BuildTarget {
  std::string_view system, architecture;
};

std::string_view base_name(std::string_view path) { return path.substr(std::min(path.rfind('/') + 1, path.size())); }

// The go tool reads a file name up to its first dot: o_windows.pb.go is a
// file for windows.
BuildTarget build_target(std::string_view path) {
  std::string_view name = base_name(path);
  name = name.substr(0, name.find('.'));
  if (name.ends_with("_test")) name.remove_suffix(5);
  BuildTarget t;
  size_t cut = name.rfind('_');
  if (cut == std::string_view::npos) return t;
  if (one_of(kGoArchitectures, name.substr(cut + 1))) {
    t.architecture = name.substr(cut + 1);
    name = name.substr(0, cut);
    cut = name.rfind('_');
    if (cut == std::string_view::npos) return t;
  }
  if (one_of(kGoSystems, name.substr(cut + 1))) t.system = name.substr(cut + 1);
  return t;
}

// Android builds Linux files too, iOS Darwin's and illumos Solaris's.
bool systems_build_together(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == b) return true;
  auto implies = [](std::string_view x, std::string_view y) {
    return (x == "android" && y == "linux") || (x == "ios" && y == "darwin") || (x == "illumos" && y == "solaris");
  };
  return implies(a, b) || implies(b, a);
}

// A function declared at the package's top level ("func name(..."), not a
// function literal bound to a name, in a file that some build compiles
// with the caller's.
bool go_package_function_for(std::string_view caller_path, std::string_view candidate_path,
                             std::string_view candidate_signature) {
  if (!candidate_signature.starts_with("func ")) return false;
  const BuildTarget a = build_target(caller_path), b = build_target(candidate_path);
  if (!systems_build_together(a.system, b.system)) return false;
  return a.architecture.empty() || b.architecture.empty() || a.architecture == b.architecture;
}

// The package of a file the go tool builds: never one whose name starts
// with '_' or '.', or one whose constraints leave it out of every build.
std::optional<std::string_view> go_file_package(const FileFacts& file) {
  const std::string_view name = base_name(file.path);
  if (file.never_built || name.starts_with('_') || name.starts_with('.')) return std::nullopt;
  for (const ImportRecord& imp : file.imports)
    if (imp.kind == ImportKind::PackageRoot) return imp.target;
  return std::nullopt;
}

}  // namespace

// What the dead-code analysis takes for granted in this language.
// What the comments of Go code call the code's callers outside the tree;
// not "runtime", which is a package the tree may hold ("Called from
// runtime" in the runtime's own sources).
constexpr std::string_view kRuntimeCallerWords[] = {"C code", "cgo"};
constexpr std::string_view kDeadCodeEntryNames[] = {"init", "TestMain"};
constexpr std::string_view kTestNamePrefixes[] = {"Benchmark", "Example"};
constexpr std::string_view kTestNameLongerPrefixes[] = {"Test", "Fuzz"};

extern const LanguageSpec go_language;
constinit const LanguageSpec go_language{
    .debug_name = "GoPlugin",
    .id = "go",
    .grammar_id = "go",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_module_paths = true, .has_value_references = true, .has_unreachable_pass = true},
    .records_signatures = true,
    .before_walk = go_package_step,
    .walker = rule_walk<kGoRules>,
    .walker_gets_context = true,
    .flow_rules = go_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kPassKinds,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.member_rule = true, .parameters = ParameterNames::First},
    .stdlib_names = stdlib_lists::go,
    .import_style = ImportStyle::ModuleAlias,
    .module_imports_bring_names = false,
    .directory_is_one_package = true,
    .file_package = go_file_package,
    .package_function_for = go_package_function_for,
    .type_counters = VUX_TYPE_COUNTERS("go"),
    .deadcode = {.entry_names = kDeadCodeEntryNames, .test_names = {.prefixes = kTestNamePrefixes, .longer_prefixes = kTestNameLongerPrefixes}, .runtime_callers = {.words = kRuntimeCallerWords}},
};

}  // namespace vux
