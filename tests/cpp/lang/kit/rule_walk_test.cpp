// The rule walker under small tables of its own over real grammars (python's
// and go's): qualification by frames, prefix and owner; the conditions of a
// row; the walk and the prune; the forms of a name; call shapes, checks and
// registrations; imports and bindings over grouped items; what hooks see.
#include "lang/kit/rule_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

using namespace rules;

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

FileFacts walk_rules(const LanguageRules& rules, std::string_view language, std::string_view source,
                     std::string package = {}, const StringSet* fallback = nullptr) {
  static const StringSet none;
  auto parsed = parse_source(registry(), language, source);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  TSNode root = ts_tree_root_node(parsed->tree.get());
  WalkerInput input;
  input.source = source;
  input.language = language;
  input.context = ExtractContext{fallback != nullptr ? fallback : &none, language, false};
  input.package = std::move(package);
  FileFacts facts;
  RuleWalk walk(rule_table_for(rules, ts_node_language(root)), input, facts);
  walk.run(root);
  return facts;
}

std::vector<std::string> qualified_names(const FileFacts& facts) {
  std::vector<std::string> out;
  for (const CallableFact& c : facts.callables) out.push_back(c.qualified_name);
  return out;
}

// "receiver|name" per call site, references marked by their receiver.
std::vector<std::string> call_rows(const FileFacts& facts) {
  std::vector<std::string> out;
  for (const CallSite& c : facts.calls) {
    std::string receiver(c.receiver.view());
    if (c.is_value_ref()) receiver = "<ref>";
    if (c.is_string_ref()) receiver = "<str>";
    out.push_back(receiver + "|" + std::string(c.name.view()));
  }
  return out;
}

// The names of the call sites, references included.
std::vector<std::string> site_names(const FileFacts& facts) {
  std::vector<std::string> out;
  for (const CallSite& c : facts.calls) out.emplace_back(c.name.view());
  return out;
}

// One table of rules and the names it must give, in order.
struct RulesCase {
  const LanguageRules* rules;
  std::vector<std::string> names;
};

// --- Qualification ---

void superclasses(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  for (TSNode base : walk.named_children(walk.field<"superclasses">(node))) bases.emplace_back(walk.text(base));
}

constexpr NodeRule kClassRows[] = {
    {.kind = "class_definition",
     .define = Define{.name = field("name"), .signature = word("class")},
     .scope = Scope{.bases = superclasses}},
    {.kind = "function_definition",
     .define = Define{.name = field("name"), .kind_in_scope = CallableFactKind::InherentMethod}},
};
constexpr LanguageRules kClassRules{.rules = kClassRows, .joiner = "::", .package_joiner = "#"};

TEST(RuleWalk, FramesQualifyAfterThePrefixAndCarryTheirBases) {
  constexpr std::string_view kSource =
      "def top(): pass\n"
      "class A(Base, mixins.M):\n"
      "    def m(self): pass\n"
      "    class B:\n"
      "        def n(self): pass\n"
      "def after(): pass\n";
  struct Row {
    std::string qualified;
    CallableFactKind kind;
    std::vector<std::string> bases;
  };
  const std::vector<Row> expected = {
      {"pkg#top", CallableFactKind::FreeFunction, {}},
      {"pkg#A", CallableFactKind::FreeFunction, {}},
      {"pkg#A::m", CallableFactKind::InherentMethod, {"Base", "mixins.M"}},
      {"pkg#A::B", CallableFactKind::FreeFunction, {"Base", "mixins.M"}},
      {"pkg#A::B::n", CallableFactKind::InherentMethod, {}},
      {"pkg#after", CallableFactKind::FreeFunction, {}},
  };
  FileFacts facts = walk_rules(kClassRules, "python", kSource, "pkg");
  ASSERT_EQ(facts.callables.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CallableFact& c = facts.callables[i];
    EXPECT_EQ(c.qualified_name, expected[i].qualified);
    EXPECT_EQ(c.kind, expected[i].kind) << c.qualified_name;
    EXPECT_EQ(c.owner_bases, expected[i].bases) << c.qualified_name;
  }
  EXPECT_EQ(facts.callables[1].signature_hint, "class A");
  EXPECT_EQ(facts.callables[1].simple_name, "A");

  // Without a prefix the frames alone qualify, with the scope joiner.
  EXPECT_EQ(qualified_names(walk_rules(kClassRules, "python", kSource)),
            (std::vector<std::string>{"top", "A", "A::m", "A::B", "A::B::n", "after"}));
}

// The owner is the name of the definition's grandparent: the class of a
// method, the function around a nested one, none at the top.
constexpr NodeRule kOwnerRows[] = {
    {.kind = "function_definition", .define = Define{.name = field("name"), .owner = up(2).then(field("name"))}},
};
constexpr LanguageRules kOwnerRules{.rules = kOwnerRows};

TEST(RuleWalk, AnOwnerStandsBetweenTheScopesAndTheName) {
  FileFacts facts = walk_rules(kOwnerRules, "python",
                               "def top():\n"
                               "    def inner(): pass\n"
                               "class A:\n"
                               "    def m(self): pass\n",
                               "pkg");
  EXPECT_EQ(qualified_names(facts), (std::vector<std::string>{"pkg.top", "pkg.top.inner", "pkg.A.m"}));
}

// A class that qualifies what it holds, a function that is a callable.
constexpr NodeRule kNamedClass{.kind = "class_definition", .scope = Scope{.name = field("name")}};
constexpr NodeRule kNamedFunction{.kind = "function_definition", .define = Define{.name = field("name")}};

// An import statement names the file's prefix from there on, replacing it
// or joined to it, also while a class is open.
constexpr NodeRule kReplaceRows[] = {
    {.kind = "import_statement", .scope = Scope{.name = named_child(0), .mode = ScopeMode::Replace}},
    kNamedClass,
    kNamedFunction,
};
constexpr NodeRule kExtendRows[] = {
    {.kind = "import_statement", .scope = Scope{.name = named_child(0), .mode = ScopeMode::Extend}},
    kNamedClass,
    kNamedFunction,
};
constexpr LanguageRules kReplaceRules{.rules = kReplaceRows};
constexpr LanguageRules kExtendRules{.rules = kExtendRows};

TEST(RuleWalk, APrefixScopeChangesWhatFollowsAndTheOpenFrames) {
  constexpr std::string_view kSource =
      "def f(): pass\n"
      "import alpha\n"
      "def g(): pass\n"
      "class C:\n"
      "    import beta\n"
      "    def h(self): pass\n"
      "def k(): pass\n";
  EXPECT_EQ(qualified_names(walk_rules(kReplaceRules, "python", kSource)),
            (std::vector<std::string>{"f", "alpha.g", "beta.C.h", "beta.k"}));
  EXPECT_EQ(qualified_names(walk_rules(kExtendRules, "python", kSource)),
            (std::vector<std::string>{"f", "alpha.g", "alpha.beta.C.h", "alpha.beta.k"}));
}

// --- Conditions ---

constexpr Callee kPythonCallees[] = {
    {.kind = "identifier"},
    {.kind = "attribute", .name = field("attribute"), .receiver = field("object")},
};
constexpr Call kPythonCall{.callee = field("function"), .shapes = kPythonCallees};

constexpr NodeRule kStatementCallRows[] = {
    {.kind = "call", .call = kPythonCall, .where = {.parents = {"expression_statement", "module"}}},
};
constexpr NodeRule kTopLevelCallRows[] = {
    kNamedClass,
    kNamedFunction,
    {.kind = "call", .call = kPythonCall, .where = {.within = Within::TopLevel}},
};
constexpr NodeRule kFramedCallRows[] = {
    kNamedClass,
    kNamedFunction,
    {.kind = "call", .call = kPythonCall, .where = {.within = Within::Frame}},
};
constexpr NodeRule kClassBodyCallRows[] = {
    kNamedClass,
    kNamedFunction,
    {.kind = "call", .call = kPythonCall, .where = {.frame = "class_definition"}},
};
constexpr LanguageRules kStatementCalls{.rules = kStatementCallRows};
constexpr LanguageRules kTopLevelCalls{.rules = kTopLevelCallRows};
constexpr LanguageRules kFramedCalls{.rules = kFramedCallRows};
constexpr LanguageRules kClassBodyCalls{.rules = kClassBodyCallRows};

TEST(RuleWalk, ARowAppliesWhereItsParentsAndFramesAreAsAsked) {
  constexpr std::string_view kSource =
      "setup(x.y.z(1))\n"
      "v = f()\n"
      "class A:\n"
      "    register()\n"
      "    def m(self): work()\n";
  const RulesCase cases[] = {
      {&kStatementCalls, {"|setup"}},
      {&kTopLevelCalls, {"|setup", "x.y|z", "|f"}},
      {&kFramedCalls, {"|register", "|work"}},
      {&kClassBodyCalls, {"|register"}},
  };
  for (const RulesCase& c : cases)
    EXPECT_EQ(call_rows(walk_rules(*c.rules, "python", kSource)), c.names) << c.names.front();
}

// --- The walk ---

// Every identifier is a value reference, so what the walk visits shows.
constexpr NodeRule kPrunedRows[] = {
    {.kind = "identifier", .ref = Ref{}},
    {.kind = "def", .ref = Ref{}},  // a keyword token: never a record
    {.kind = "decorator", .walk = Walk::Skip},
};
constexpr NodeRule kAlwaysRows[] = {
    {.kind = "identifier", .ref = Ref{}},
    {.kind = "decorator", .walk = Walk::Skip},
    {.kind = "global_statement", .walk = Walk::Always},
};
constexpr std::string_view kParen[] = {"("};
constexpr LanguageRules kPruned{.rules = kPrunedRows, .prune = {.marks = kParen}};
constexpr LanguageRules kPrunedLeaves{.rules = kPrunedRows, .prune = {.marks = kParen, .leaves = true}};
constexpr LanguageRules kAlways{.rules = kAlwaysRows, .prune = {.marks = kParen}};
constexpr LanguageRules kUnpruned{.rules = kPrunedRows};

TEST(RuleWalk, TheWalkSkipsPrunesAndGoesWhereARowSays) {
  constexpr std::string_view kSource =
      "global x, y\n"
      "f(a, g(b))\n"
      "@deco(c)\n"
      "def h(): pass\n";
  const RulesCase cases[] = {
      // No mark in the global statement: not walked. The decorator is
      // skipped by its row.
      {&kPruned, {"f", "a", "g", "b", "h"}},
      // An argument list of tokens only is not walked into either.
      {&kPrunedLeaves, {"f", "a", "g", "h"}},
      // A statement walked whatever the marks say.
      {&kAlways, {"x", "y", "f", "a", "g", "b", "h"}},
      {&kUnpruned, {"x", "y", "f", "a", "g", "b", "h"}},
  };
  for (const RulesCase& c : cases) {
    FileFacts facts = walk_rules(*c.rules, "python", kSource);
    for (const CallSite& site : facts.calls) EXPECT_TRUE(site.is_value_ref());
    EXPECT_EQ(site_names(facts), c.names) << c.names.size();
  }
  // A subtree with a syntax error proves nothing and is walked.
  FileFacts broken = walk_rules(kPruned, "python", "x = [y,, z\nf()\n");
  ASSERT_FALSE(broken.calls.empty());
  EXPECT_EQ(broken.calls.front().name, "x");
}

// --- Names and calls ---

// The callee's own text, split at its last dot.
constexpr Callee kSplitCallee[] = {{.name = own_text().after_last("."), .receiver = own_text().before_last(".")}};

CallAction no_print(RuleWalk&, TSNode, std::string_view& name, std::string_view& receiver) {
  if (name == "print") return CallAction::Drop;
  if (receiver == "self") receiver = "this";
  return CallAction::Record;
}

constexpr NodeRule kSplitRows[] = {
    {.kind = "call", .call = Call{.callee = field("function"), .shapes = kSplitCallee, .check = no_print}},
};
constexpr LanguageRules kSplitRules{.rules = kSplitRows};

// Only plain and attribute callees make sites; registrations are captured
// and lambdas handed to them become handler closures.
constexpr NodeRule kRegistrationRows[] = {
    {.kind = "call",
     .call = Call{.callee = field("function"), .shapes = kPythonCallees, .registrations = true,
                  .handler_closures = true}},
};
constexpr LanguageRules kRegistrationRules{.rules = kRegistrationRows};

TEST(RuleWalk, CallsTakeTheirShapeAndPassTheCheck) {
  EXPECT_EQ(call_rows(walk_rules(kSplitRules, "python",
                                 "a.b.c(1)\n"
                                 "f()\n"
                                 "print(x)\n"
                                 "self.save()\n"
                                 "items[0]()\n")),
            (std::vector<std::string>{"a.b|c", "|f", "this|save", "|items[0]"}));
  // A callee of no listed shape (a subscript) makes no site.
  EXPECT_EQ(call_rows(walk_rules(kRegistrationRules, "python", "items[0]()\nobj.run()\n")),
            (std::vector<std::string>{"obj|run"}));
}

TEST(RuleWalk, RegistrationCallsCaptureTheirArgumentsAndHandlers) {
  StringSet registrars = {"route"};
  FileFacts facts = walk_rules(kRegistrationRules, "python",
                               "app.route(\"/items\", lambda: work())\n"
                               "app.other(\"/x\", lambda: rest())\n",
                               "pkg", &registrars);
  ASSERT_EQ(facts.callables.size(), 1u);
  EXPECT_EQ(facts.callables[0].qualified_name, "pkg.handler_at_1");
  EXPECT_EQ(facts.callables[0].kind, CallableFactKind::NamedClosure);
  std::vector<std::string> rows = call_rows(facts);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "app|route");
  // After the site and what the shared capture adds: the handler's
  // reference, then the calls inside the lambda and the next statement's,
  // which registers nothing.
  auto handler = std::find(rows.begin(), rows.end(), "<ref>|handler_at_1");
  ASSERT_NE(handler, rows.end());
  EXPECT_EQ(std::vector<std::string>(handler + 1, rows.end()),
            (std::vector<std::string>{"|work", "app|other", "|rest"}));
  const CallSite& reference = facts.calls[static_cast<size_t>(handler - rows.begin())];
  EXPECT_EQ(reference.registrar, "app.route");
  EXPECT_EQ(reference.key, "/items");
}

// A callable named by a call's last argument, plain or through an
// attribute; any other last argument names none.
constexpr Callee kValueShapes[] = {{.kind = "identifier"}, {.kind = "attribute", .name = field("attribute")}};
constexpr NodeRule kArgumentRefRows[] = {
    {.kind = "call", .call = Call{.callee = field("function"), .shapes = kPythonCallees, .registrations = true}},
    {.kind = "argument_list", .ref = Ref{.name = last_named_child(), .shapes = kValueShapes}},
};
constexpr LanguageRules kArgumentRefRules{.rules = kArgumentRefRows};

TEST(RuleWalk, AReferenceTakesItsShapeAndStandsWhereItsNameIs) {
  StringSet registrars = {"route"};
  constexpr std::string_view kSource =
      "f(a, b)\n"
      "g(x,\n"
      "  m.h)\n"
      "k(1)\n"
      "n(q[0])\n"
      "p()\n"
      "app.route(\"/x\", handler)\n";
  FileFacts facts = walk_rules(kArgumentRefRules, "python", kSource, {}, &registrars);
  // The registration's argument is the capture's reference alone.
  EXPECT_EQ(call_rows(facts), (std::vector<std::string>{"|f", "<ref>|b", "|g", "<ref>|h", "|k", "|n", "|p",
                                                        "app|route", "<ref>|handler"}));
  EXPECT_EQ(facts.calls[3].site_line, 3u);
  EXPECT_EQ(facts.calls[3].site_byte, kSource.find("m.h"));
  EXPECT_EQ(facts.calls.back().registrar, "app.route");
}

// --- Imports and bindings over grouped items ---

constexpr NodeRule kGoRows[] = {
    {.kind = "import_declaration",
     .import = Import{.target = field("path").stripped("\""), .alias = field("name"),
                      .each = {.item = "import_spec", .through = "import_spec_list"}},
     .walk = Walk::Skip},
    {.kind = "var_declaration",
     .bind = Bind{.name = field("name"), .type = field("type").stripped("*"),
                  .each = {.item = "var_spec", .through = "var_spec_list"}, .upper = true}},
};
constexpr LanguageRules kGoRules{.rules = kGoRows};
constexpr NodeRule kGoKeepEmptyRows[] = {
    {.kind = "import_spec", .import = Import{.kind = ImportKind::Use, .target = field("path").stripped("\""), .keep_empty = true}},
};
constexpr LanguageRules kGoKeepEmpty{.rules = kGoKeepEmptyRows};

TEST(RuleWalk, ImportsAndBindingsStandOnEachItemOfAGroup) {
  constexpr std::string_view kSource =
      "package p\n"
      "import \"fmt\"\n"
      "import (\n"
      "\tio \"io\"\n"
      "\t\"\"\n"
      ")\n"
      "var a *Foo\n"
      "var (\n"
      "\tb int\n"
      "\tc Bar\n"
      ")\n";
  FileFacts facts = walk_rules(kGoRules, "go", kSource);
  ASSERT_EQ(facts.imports.size(), 2u);
  EXPECT_EQ(facts.imports[0], (ImportRecord{ImportKind::Import, "fmt", "", 2, 17}));
  EXPECT_EQ(facts.imports[1], (ImportRecord{ImportKind::Import, "io", "io", 4, 33}));
  ASSERT_EQ(facts.type_bindings.size(), 2u);
  // Each binding is placed at its declaration, not at its spec.
  EXPECT_EQ(facts.type_bindings[0], (TypeBinding{"a", "Foo", 47}));
  EXPECT_EQ(facts.type_bindings[1], (TypeBinding{"c", "Bar", 58}));

  FileFacts kept = walk_rules(kGoKeepEmpty, "go", kSource);
  ASSERT_EQ(kept.imports.size(), 3u);
  EXPECT_EQ(kept.imports[2].target, "");
  EXPECT_EQ(kept.imports[2].kind, ImportKind::Use);
}

// --- Hooks ---

// Names the plain callee of a call and hides the calls nested in it; an
// attribute callee makes nothing.
Walk outer_calls_only(RuleWalk& walk, TSNode node, Walk) {
  TSNode callee = walk.field<"function">(node);
  if (walk.is<"identifier">(callee)) push_call(walk.facts(), walk.text(callee), walk.qualify("x"), node);
  return Walk::Skip;
}

// Checks what a hook is told about kinds the grammar does not have.
Walk module_checks(RuleWalk& walk, TSNode node, Walk row_walk) {
  for (TSNode child : walk.named_children(node)) {
    if (walk.is<"no_such_kind">(child) || walk.is<"">(child)) push_call(walk.facts(), "unknown kind matched", {}, child);
    if (!ts_node_is_null(walk.field<"no_such_field">(child))) push_call(walk.facts(), "unknown field matched", {}, child);
  }
  TSNode first = walk.first_child<"expression_statement">(node);
  if (!ts_node_is_null(first)) push_call(walk.facts(), "first", walk.text(first), first);
  return row_walk;
}

constexpr NodeRule kHookRows[] = {
    {.kind = "module", .hook = module_checks},
    {.kind = "call", .hook = outer_calls_only},
};
constexpr LanguageRules kHookRules{.rules = kHookRows};

TEST(RuleWalk, HooksReadKindsAndFieldsByName) {
  FileFacts facts = walk_rules(kHookRules, "python", "f(g(1))\nh.i()\n)(\n", "pkg");
  EXPECT_EQ(call_rows(facts), (std::vector<std::string>{"f(g(1))|first", "pkg.x|f"}));
}

// --- Steps to a name ---

// Each table names the top-level proto message by one path, as a value
// reference. The keyword "message" is an anonymous child of the same kind
// as the node; the nested message is a named one, inside the body.
constexpr Where kTopMessage{.parents = {"source_file"}};
constexpr NodeRule kKindRows[] = {{.kind = "message", .ref = Ref{.name = child("message")}, .where = kTopMessage}};
constexpr NodeRule kNamedKindRows[] = {
    {.kind = "message", .ref = Ref{.name = named_child_of("message")}, .where = kTopMessage}};
constexpr NodeRule kNestedRows[] = {
    {.kind = "message",
     .ref = Ref{.name = child("message_body").then(named_child_of("message")).then(child("message_name"))},
     .where = kTopMessage}};
constexpr NodeRule kNthRows[] = {{.kind = "message", .ref = Ref{.name = nth_child(1)}, .where = kTopMessage}};
constexpr NodeRule kNthPastRows[] = {{.kind = "message", .ref = Ref{.name = nth_child(9)}, .where = kTopMessage}};
constexpr NodeRule kNamedNthRows[] = {{.kind = "message", .ref = Ref{.name = named_child(0)}, .where = kTopMessage}};
constexpr NodeRule kLastRows[] = {
    {.kind = "message", .ref = Ref{.name = child("message_body").then(last_child("field"))}, .where = kTopMessage}};
constexpr NodeRule kUpRows[] = {
    {.kind = "message_name", .ref = Ref{.name = up(3).then(child("message_name"))}, .where = {.parents = {"message", "message_body"}}}};

constexpr LanguageRules kKind{.rules = kKindRows}, kNamedKind{.rules = kNamedKindRows},
    kNested{.rules = kNestedRows}, kNth{.rules = kNthRows}, kNthPast{.rules = kNthPastRows},
    kNamedNth{.rules = kNamedNthRows}, kLast{.rules = kLastRows}, kUp{.rules = kUpRows};

TEST(RuleWalk, NamesAreReachedByFieldKindPlaceAndAncestor) {
  constexpr std::string_view kSource =
      "message Outer {\n"
      "  message Inner {}\n"
      "  Inner x = 1;\n"
      "  Inner y = 2;\n"
      "}\n";
  const RulesCase cases[] = {
      {&kKind, {"message"}},
      {&kNamedKind, {}},
      {&kNested, {"Inner"}},
      {&kNth, {"Outer"}},
      {&kNthPast, {}},
      {&kNamedNth, {"Outer"}},
      {&kLast, {"Inner y = 2;"}},
      // The inner message's name, read from the outer message.
      {&kUp, {"Outer"}},
  };
  for (const RulesCase& c : cases)
    EXPECT_EQ(site_names(walk_rules(*c.rules, "proto", kSource)), c.names) << c.rules->rules.front().ref->name.steps;
}

// --- Hook state and tokens ---

struct Counter {
  int calls = 0;
};

// Counts the calls of one walk, and names each by its class.
Walk count_calls(RuleWalk& walk, TSNode node, Walk row_walk) {
  int n = ++walk.state<Counter>().calls;
  push_value_ref(walk.facts(), std::string(walk.scope_name()) + "#" + std::to_string(n), {}, 1, node);
  return row_walk;
}

// A hook only: never handed a token.
Walk token_hook(RuleWalk& walk, TSNode node, Walk row_walk) {
  push_value_ref(walk.facts(), "token", {}, 1, node);
  return row_walk;
}

constexpr NodeRule kCountRows[] = {
    kNamedClass,
    {.kind = "call", .hook = count_calls},
    {.kind = "identifier", .hook = token_hook},
};
constexpr LanguageRules kCountRules{.rules = kCountRows};

TEST(RuleWalk, HookStateLastsOneWalkAndTokensNeedARowThatReadsThem) {
  constexpr std::string_view kSource =
      "f()\n"
      "class A:\n"
      "    g(h())\n";
  for (int walk = 0; walk < 2; ++walk)
    EXPECT_EQ(site_names(walk_rules(kCountRules, "python", kSource)), (std::vector<std::string>{"#1", "A#2", "A#3"}));
}

}  // namespace
}  // namespace vux
