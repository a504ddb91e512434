/*
 * Checks how calls that register handlers are recognised and turned into call sites, on small
 * sources parsed with the real grammars. `Parsed` owns a text and its tree; `capture` finds a call
 * in it by kind and leading text, reads the callee and hands both to `capture_registration`. Each
 * resulting site is flattened by `describe` and compared with a line built by `ref`, whose byte
 * positions come from searching the same text, so the two formatters must change together. The
 * remaining tests cover the name helpers, the built-in and user registrar sets, and the closures
 * passed to a registration call.
 */
#include "lang/kit/registrar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lang/node_text.h"
#include "lang/parser.h"
#include "core/builtin_registrars.h"
#include "../walker_support.h"

namespace vux {
namespace {

using Texts = std::vector<std::string>;

// Keeps the source and its tree together because nodes hold only positions: `node_text` needs
// `text` to read them, and a node from `find` is usable only while this object, and so its tree,
// is alive.
struct Parsed {
  std::string text;
  ParsedSource parsed;

  // The source is moved into `text` before parsing, so the tree's offsets refer to the copy kept
  // here. The registry is built once and shared by later instances. The check is an EXPECT because
  // gtest's ASSERT macros return from the function, which a constructor does not allow.
  Parsed(std::string_view language, std::string source) : text(std::move(source)) {
    static const PluginRegistry registry = all_plugins();
    auto p = parse_source(registry, language, text);
    EXPECT_TRUE(p.has_value());
    if (p) parsed = std::move(*p);
  }

  // The first node of the kind whose text starts with `prefix`, in preorder.
  TSNode find(std::string_view kind, std::string_view prefix = {}) const {
    // An explicit stack instead of recursion: `capture` calls this on the 64 KiB stack of the deep
    // nesting test, where a recursive search would overflow by itself.
    std::vector<TSNode> stack{ts_tree_root_node(parsed.tree.get())};
    while (!stack.empty()) {
      TSNode node = stack.back();
      stack.pop_back();
      // An empty prefix matches any text, so the kind alone decides. Where an outer and an inner
      // node both match, preorder returns the outer one.
      if (node_kind(node) == kind && node_text(text, node).starts_with(prefix)) return node;
      // Children are pushed last to first so the leftmost is popped next, which is what makes the
      // order preorder. The test comes before the decrement, so the unsigned index is not used
      // below zero, and a leaf pushes nothing.
      for (uint32_t i = ts_node_child_count(node); i-- > 0;) stack.push_back(ts_node_child(node, i));
    }
    // The failure is recorded without stopping the test, and the root is returned so that the
    // caller still holds a node of this tree.
    ADD_FAILURE() << "no " << kind << " " << prefix << " in " << text;
    return ts_tree_root_node(parsed.tree.get());
  }

  // The offset of the first copy of `part` at or after `from`. A test reaches a later copy by
  // passing a `from` just past the earlier one.
  uint32_t byte_of(std::string_view part, size_t from = 0) const {
    size_t at = text.find(part, from);
    EXPECT_NE(at, std::string::npos) << part;
    return static_cast<uint32_t>(at);
  }
};

// Flattens a site into one comparable line, so that a mismatch prints whole. The receiver shows
// only through the leading word: a reference of either sort is named as such, anything else is a
// "call".
std::string describe(const CallSite& s) {
  std::string kind = s.is_value_ref() ? "value" : s.is_string_ref() ? "string" : "call";
  return kind + " " + s.name + " key=" + s.key + " via " + s.registrar + " @" +
         std::to_string(s.site_line) + ":" + std::to_string(s.site_byte);
}

// Must give the same layout as `describe`. For the first route test it yields "value listUsers
// key=/users via app.get @1:18": lines count from 1, bytes from 0 in the whole text.
std::string ref(std::string_view kind, std::string_view name, std::string_view key,
                std::string_view registrar, uint32_t line, uint32_t byte) {
  return std::string(kind) + " " + std::string(name) + " key=" + std::string(key) + " via " +
         std::string(registrar) + " @" + std::to_string(line) + ":" + std::to_string(byte);
}

// Captures the call of `kind` starting with `call_prefix`, its callee text
// being the call's "function" or "method" child.
Texts capture(const Parsed& p, std::string_view language, std::string_view kind,
              std::string_view call_prefix, const StringSet& fallback = {}) {
  // The context keeps the address of `fallback`. A defaulted argument lives until the caller's
  // full expression ends, so the pointer holds for the whole capture.
  ExtractContext context{&fallback, language, false};
  TSNode call = p.find(kind, call_prefix);
  TSNode callee = child_by_field(call, "function");
  // Ruby's grammar puts the callee of a call under "method"; the other languages captured here use
  // "function". The second lookup runs only when the first gives a null node.
  if (ts_node_is_null(callee)) callee = child_by_field(call, "method");
  Texts out;
  // The order of the sites is kept, so the comparisons check the order of the records as well as
  // their content.
  for (const auto& site : capture_registration(context, call, p.text, node_text(p.text, callee)))
    out.push_back(describe(site));
  return out;
}

TEST(RegistrarNames, ShortAndReceiverNames) {
  // The short name is what follows the last separator and the receiver is the one segment before
  // it: "app.router.get" gives "get" and "router", not "app.router". Without a separator there is
  // no receiver at all, which differs from an empty one.
  struct Case {
    std::string_view callee, short_name;
    std::optional<std::string_view> receiver;
  } cases[] = {
      {"app.get", "get", "app"},
      {"Route::get", "get", "Route"},
      {"$app->get", "get", "$app"},
      {"a::b.c", "c", "b"},
      {"app.router.get", "get", "router"},
      {"  spaced  ", "spaced", std::nullopt},
      {"get", "get", std::nullopt},
      {"pkg/handler", "handler", std::nullopt},  // '/' cuts the short name only
      {"ends.", "ends.", "ends"},
  };
  // The two functions are checked on the same text because they may disagree: for "ends." nothing
  // follows the dot, so the short name stays the whole text while the receiver is still "ends".
  for (const auto& c : cases) {
    EXPECT_EQ(callee_short_name(c.callee), c.short_name) << c.callee;
    EXPECT_EQ(callee_receiver_name(c.callee), c.receiver) << c.callee;
  }
}

TEST(RegistrarNames, StripQuotes) {
  struct Case {
    std::string_view text, stripped;
  } cases[] = {
      {"'x'", "x"},         {"\"x\"", "x"},       {"`x`", "x"},     {"r'x'", "x"},
      {"b\"x\"", "x"},      {"@\"x\"", "x"},      {" 'x' ", "x"},   {"'x\"", "'x\""},
      {"'", "'"},           {"1'x'", "1'x'"},     {"plain", "plain"},
      {"r#\"x\"#", "\"x\"#"},  // a raw string keeps what follows its closing quote
      {"\"\"\"doc\"\"\"", "\"\"doc\"\""},
  };
  // One matching pair comes off, together with a prefix such as r, b or @, and outer blanks go
  // too. Mismatched quotes, a lone quote and a digit in front leave the text as it is, and a
  // triple-quoted text loses just one quote at each end.
  for (const auto& c : cases) EXPECT_EQ(strip_quotes(c.text), c.stripped) << c.text;
}

TEST(RegistrarNames, IdentStart) {
  EXPECT_TRUE(is_ident_start("a1"));
  EXPECT_TRUE(is_ident_start("_x"));
  // The first byte of "é" is outside ASCII and still counts as the start of an identifier, so
  // names in other scripts are not rejected.
  EXPECT_TRUE(is_ident_start("élan"));
  EXPECT_FALSE(is_ident_start("1a"));
  EXPECT_FALSE(is_ident_start("$x"));
  EXPECT_FALSE(is_ident_start(""));
}

TEST(RegistrarNames, BuiltinSets) {
  const NameSet* python = registrar_set_for("python");
  // Fatal, since the set is dereferenced right below.
  ASSERT_NE(python, nullptr);
  for (std::string_view name : {"add_url_rule", "add_api_route", "function", "schedule", "bind"})
    EXPECT_TRUE(python->contains(name)) << name;
  EXPECT_FALSE(python->contains("Function"));  // sets hold lowercased names
  const NameSet* typescript = registrar_set_for("typescript");
  ASSERT_NE(typescript, nullptr);
  EXPECT_TRUE(typescript->contains("worker"));
  EXPECT_TRUE(typescript->contains("nodejsfunction"));
  // A language without registrars gives null, not an empty set, so callers have to test the
  // pointer. The language id is matched with its case, hence null for "Python" too.
  EXPECT_EQ(registrar_set_for("java"), nullptr);
  EXPECT_EQ(registrar_set_for("Python"), nullptr);
  // Every language whose rules list registrars has its set, of the rules'
  // distinct last segments.
  std::map<std::string_view, size_t> sizes;
  for (std::string_view language : {"python", "javascript", "typescript", "go", "ruby", "php", "csharp", "rust",
                                    "elixir", "perl", "clojure", "swift", "cpp", "java", "kotlin"}) {
    const NameSet* set = registrar_set_for(language);
    // Null is counted as 0, which lets languages with no set stand in the same table as the
    // others.
    sizes[language] = set ? set->size() : 0;
  }
  // These are exact counts: a registrar added to a language's rules changes its number here,
  // unless its last segment is already in that set.
  EXPECT_EQ(sizes, (std::map<std::string_view, size_t>{{"python", 38}, {"javascript", 55}, {"typescript", 60},
                                                       {"go", 34},     {"ruby", 54},       {"php", 19},
                                                       {"csharp", 8},  {"rust", 14},       {"elixir", 11},
                                                       {"perl", 10},   {"clojure", 10},    {"swift", 1},
                                                       {"cpp", 1},     {"java", 0},        {"kotlin", 0}}));

  const auto& names = registration_call_names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), compare_ignore_ascii_case));
  // Comparing neighbours is enough to show that no name occurs twice in different case, because
  // the order checked above puts such names side by side.
  for (size_t i = 1; i < names.size(); ++i)
    EXPECT_NE(ascii_lowercase(names[i - 1]), ascii_lowercase(names[i]));
  EXPECT_EQ(std::count(names.begin(), names.end(), "get"), 1);
  EXPECT_TRUE(lowercase_registrar_names().contains("add_action"));
  EXPECT_TRUE(lowercase_registrar_names().contains("cloudevent"));
}

TEST(RegistrarNames, CaseInsensitiveOrder) {
  EXPECT_TRUE(compare_ignore_ascii_case("add", "Add_action"));
  EXPECT_TRUE(compare_ignore_ascii_case("ADD", "adda"));
  // Names that differ only in case are equivalent, so neither comes before the other. Sorting and
  // binary search need this strictness; a comparison true in both directions would break them.
  EXPECT_FALSE(compare_ignore_ascii_case("Get", "get"));
  EXPECT_FALSE(compare_ignore_ascii_case("get", "Get"));
  EXPECT_TRUE(compare_ignore_ascii_case("add_websocket", "add_websocket_route"));
}

TEST(RegistrarNames, FallbackSetFromUserRules) {
  StringSet set;
  // A name is stored in lowercase, whole and by its last segment: "App.Route" gives "app.route"
  // and "route", so the later "Route" and "route" add nothing. Only ASCII letters are lowered,
  // which leaves the first letter of "Écoute" alone, and "end." has no last segment to add.
  for (std::string_view name : {"App.Route", "Foo::bar", "ÉCOUTE", "Route", "route", "Reg", "end."})
    add_fallback_registrar(set, name);
  EXPECT_EQ(set, (StringSet{"app.route", "route", "foo::bar", "bar", "Écoute", "reg", "end."}));
  // A qualified user name now reaches callees through their short name.
  ExtractContext context{&set, "java", false};
  // Java has no built-in set, so a match here can come only from the user's names.
  EXPECT_TRUE(is_registration_call(context, "route"));
  EXPECT_TRUE(is_registration_call(context, "bar"));
}

TEST(RegistrationTest, LanguageSetsAndFallback) {
  StringSet none;
  // User names are held in lowercase; "My_Reg" below is found by lowering the callee, not the set.
  StringSet user{"get", "handlefunc", "my_reg"};
  // A null fallback and an empty one must give the same answer, which the paired rows for no
  // language and for java check.
  struct Case {
    std::string_view language;
    const StringSet* fallback;
    std::string_view name;
    bool expected;
  } cases[] = {
      {"", &none, "get", true},  // no language: every language's names
      {"", &none, "GET", true},
      {"", &none, "add_url_rule", true},
      {"", &none, "nothing", false},
      {"", nullptr, "get", true},
      {"python", &none, "add_url_rule", true},
      {"python", &none, "Function", true},  // lowercased only when it has capitals
      {"python", &none, "get", false},      // a javascript name, not a python one
      {"python", &user, "get", true},       // but a user rule's
      {"python", &user, "My_Reg", true},
      {"javascript", &none, "get", true},
      {"javascript", &none, "", false},
      // Languages without built-in registrars listen only to user rules.
      {"java", &none, "HandleFunc", false},
      {"java", nullptr, "HandleFunc", false},
      {"java", &user, "HandleFunc", true},
      {"go", &none, "GET", true},  // the go rules' own spelling
      {"go", &none, "HANDLE", true},  // through its lowercase form
      {"go", &none, "Other", false},
      {"go", &user, "my_reg", true},
  };
  for (const auto& c : cases) {
    ExtractContext context{c.fallback, c.language, false};
    EXPECT_EQ(is_registration_call(context, c.name), c.expected) << c.language << " " << c.name;
  }
}

TEST(Capture, RouteLiteralSuppliesTheKey) {
  Parsed p("javascript",
           "app.get('/users', listUsers);\n"
           "app.get('/only');\n"
           "app.all('/a', '/a');\n");
  // The leading literal becomes the key and is not recorded as a handler, so `listUsers` is the
  // single site.
  EXPECT_EQ(capture(p, "javascript", "call_expression", "app.get('/users'"),
            Texts{ref("value", "listUsers", "/users", "app.get", 1, p.byte_of("listUsers"))});
  // A lone literal is recorded although it equals the key.
  EXPECT_EQ(capture(p, "javascript", "call_expression", "app.get('/only'"),
            Texts{ref("string", "/only", "/only", "app.get", 2, p.byte_of("'/only'"))});
  // Only the first copy of the key is passed over.
  uint32_t second = p.byte_of("'/a'", p.byte_of("'/a'") + 1);
  // The search for `second` starts one byte past the first '/a', so the expected byte shows which
  // of the two equal literals was recorded.
  EXPECT_EQ(capture(p, "javascript", "call_expression", "app.all"),
            Texts{ref("string", "/a", "/a", "app.all", 3, second)});
}

TEST(Capture, RecordFields) {
  Parsed p("javascript", "app.get('/users', listUsers);\n");
  StringSet none;
  ExtractContext context{&none, "javascript", false};
  TSNode call = p.find("call_expression");
  // The callee text is passed in, not read from the node. The last check relies on this: it reuses
  // the same node under the name "app.fetch" and gets nothing.
  auto sites = capture_registration(context, call, p.text, "app.get");
  ASSERT_EQ(sites.size(), 1u);
  // These fields do not show in the line `describe` builds, so the other capture tests would not
  // notice a change in them.
  EXPECT_EQ(sites[0].receiver, kValueRefMarker);
  EXPECT_TRUE(sites[0].keyword_arguments.empty());
  EXPECT_FALSE(sites[0].arity.has_value());
  EXPECT_FALSE(sites[0].is_macro);
  // Not a registration call: nothing at all.
  EXPECT_TRUE(capture_registration(context, call, p.text, "app.fetch").empty());
}

TEST(Capture, PhpHooksAndCallableArrays) {
  Parsed p("php",
           "<?php\n"
           "add_action('init', 'my_init');\n"
           "add_filter('the_title', [$this, 'bar']);\n"
           "add_action('boot', [\\App\\Foo::class, 'start']);\n"
           "add_action('save', $handler);\n");
  auto php = [&](std::string_view prefix) {
    return capture(p, "php", "function_call_expression", prefix);
  };
  // PHP names callables by strings, so the second literal is a reference to a function. The site's
  // byte is that of the opening quote, not of the name.
  EXPECT_EQ(php("add_action('init'"),
            Texts{ref("string", "my_init", "init", "add_action", 2, p.byte_of("'my_init'"))});
  // $this is no string, so only the method name remains.
  EXPECT_EQ(php("add_filter"),
            Texts{ref("string", "bar", "the_title", "add_filter", 3, p.byte_of("'bar'"))});
  // A class and method pair makes one reference: the namespace is dropped, the two parts are
  // joined with "::", and the site stands at the array's bracket instead of at either element.
  EXPECT_EQ(php("add_action('boot'"),
            Texts{ref("string", "Foo::start", "boot", "add_action", 4, p.byte_of("[\\App"))});
  // The name loses its `$`, but the byte still points at it.
  EXPECT_EQ(php("add_action('save'"),
            Texts{ref("value", "handler", "save", "add_action", 5, p.byte_of("$handler"))});
}

// A nested call passes on the names among its arguments; one that yields none is recorded by its
// own callee. In `a(b(c(d(h))))` the levels followed are a, b and c. The call to `d` is beyond the
// limit, so `c` has nothing to pass on and is recorded itself.
TEST(Capture, NestedCalls) {
  Parsed p("javascript",
           "app.get('/a', app.use(mw));\n"
           "app.get('/b', wrap(handler));\n"
           "app.get('/c', makeHandler());\n"
           "app.get('/d', obj.make());\n"
           "app.use(wrap(handler));\n"
           "app.get('/e', a(b(c(d(h)))));\n");
  auto js = [&](std::string_view prefix) { return capture(p, "javascript", "call_expression", prefix); };
  // A nested registration call gets its own capture, not the outer one's.
  EXPECT_EQ(js("app.get('/a'"), Texts{});
  // The wrapper's own name is left out once an argument of it has given a name.
  EXPECT_EQ(js("app.get('/b'"),
            Texts{ref("value", "handler", "/b", "app.get", 2, p.byte_of("handler));"))});
  EXPECT_EQ(js("app.get('/c'"),
            Texts{ref("value", "makeHandler", "/c", "app.get", 3, p.byte_of("makeHandler"))});
  // A member callee gives two references, the method and then the object, both placed at the start
  // of `obj.make`.
  EXPECT_EQ(js("app.get('/d'"),
            (Texts{ref("value", "make", "/d", "app.get", 4, p.byte_of("obj.make")),
                   ref("value", "obj", "/d", "app.get", 4, p.byte_of("obj.make"))}));
  // Without a key nested calls give nothing.
  EXPECT_EQ(js("app.use(wrap"), Texts{});
  // Three levels are followed; the fourth call and what it holds are not.
  EXPECT_EQ(js("app.get('/e'"), Texts{ref("value", "c", "/e", "app.get", 6, p.byte_of("c(d(h"))});
}

TEST(Capture, KeyFromEnclosingCalls) {
  Parsed p("javascript",
           "router.route('/users', get(listUsers));\n"
           "app.route('/x', function () { get(inner); });\n"
           "a('/far', b(c(get(deep))));\n");
  auto js = [&](std::string_view prefix) { return capture(p, "javascript", "call_expression", prefix); };
  // `get(listUsers)` has no literal of its own, so the key is taken from the call around it. For
  // `get(deep)` the calls tried are `c` and `b`; '/far' belongs to `a`, the third, and the key
  // stays empty.
  EXPECT_EQ(js("get(listUsers"),
            Texts{ref("value", "listUsers", "/users", "get", 1, p.byte_of("listUsers"))});
  // A function boundary ends the climb.
  EXPECT_EQ(js("get(inner"), Texts{ref("value", "inner", "", "get", 2, p.byte_of("inner"))});
  // Two enclosing calls are tried, never a third.
  EXPECT_EQ(js("get(deep"), Texts{ref("value", "deep", "", "get", 3, p.byte_of("deep"))});
  // The key lookup by itself gives the same answer as the capture that uses it.
  EXPECT_EQ(registration_key(p.find("call_expression", "get(listUsers"), p.text), "/users");
}

// The keyword names a parameter of the registration call; only the value
// side names what is registered.
TEST(Capture, PythonKeywordArgumentGivesItsValueOnly) {
  Parsed p("python", "app.add_url_rule('/x', view_func=index, endpoint='home')\n");
  // The sites follow the order of the arguments, and neither `view_func` nor `endpoint` may appear
  // among the names.
  EXPECT_EQ(capture(p, "python", "call", "app.add_url_rule"),
            (Texts{ref("value", "index", "/x", "app.add_url_rule", 1, p.byte_of("index")),
                   ref("string", "home", "/x", "app.add_url_rule", 1, p.byte_of("'home'"))}));
}

TEST(Capture, CalleeMatchesThroughItsLowercaseForm) {
  // No go rule spells it HANDLE; its lowercase form is one of theirs.
  Parsed p("go", "package main\nfunc f() {\n\tr.HANDLE(\"/ping\", ping)\n}\n");
  // The match is made through "handle", yet the recorded registrar keeps the spelling of the
  // source, "r.HANDLE".
  EXPECT_EQ(capture(p, "go", "call_expression", "r.HANDLE"),
            Texts{ref("value", "ping", "/ping", "r.HANDLE", 3, p.byte_of("ping)"))});
  // A name no go rule lists is captured only through a user rule's.
  Parsed q("go", "package main\nfunc f() {\n\tr.Serve(\"/ping\", ping)\n}\n");
  StringSet user{"serve"};
  // The same call is captured twice, with the user set as the only difference, so the site below
  // is owed to that set alone.
  EXPECT_EQ(capture(q, "go", "call_expression", "r.Serve"), Texts{});
  EXPECT_EQ(capture(q, "go", "call_expression", "r.Serve", user),
            Texts{ref("value", "ping", "/ping", "r.Serve", 3, q.byte_of("ping)"))});
}

TEST(Capture, NameTexts) {
  // The two lengths sit on either side of the limit: a name of 200 bytes is kept and one of 201 is
  // dropped whole, not cut short.
  std::string long_ok(200, 'h');
  std::string too_long(201, 'h');
  Parsed p("ruby",
           "get '/x', :index\n"
           "get '/y', " + long_ok + "\n"
           "get '/z', " + too_long + "\n");
  // A Ruby symbol counts as a value, not a string. Its colon is left out of the name but included
  // in the position.
  EXPECT_EQ(capture(p, "ruby", "call", "get '/x'"),
            Texts{ref("value", "index", "/x", "get", 1, p.byte_of(":index"))});
  EXPECT_EQ(capture(p, "ruby", "call", "get '/y'"),
            Texts{ref("value", long_ok, "/y", "get", 2, p.byte_of(long_ok))});
  EXPECT_EQ(capture(p, "ruby", "call", "get '/z'"), Texts{});

  Parsed js("javascript", "app.get('/s', obj . spaced, (a).b, ok.name);\n");
  // Only `ok.name` is taken, by its last segment. The member texts with blanks or parentheses in
  // them give no site, not even under their last segment.
  EXPECT_EQ(capture(js, "javascript", "call_expression", "app.get"),
            Texts{ref("value", "name", "/s", "app.get", 1, js.byte_of("ok.name"))});
}

TEST(Capture, ManyArgumentsStillCaptured) {
  Parsed p("javascript", "app.get('/a', m1, m2, m3, function () {});\n");
  TSNode call = p.find("call_expression");
  // The call has five arguments, one of them a closure, and still gets no result from the closure
  // lookup. The plain capture below is independent of that answer and keeps the three names.
  EXPECT_FALSE(string_keyed_closures(call, p.text).has_value());
  EXPECT_EQ(capture(p, "javascript", "call_expression", "app.get"),
            (Texts{ref("value", "m1", "/a", "app.get", 1, p.byte_of("m1")),
                   ref("value", "m2", "/a", "app.get", 1, p.byte_of("m2")),
                   ref("value", "m3", "/a", "app.get", 1, p.byte_of("m3"))}));
}

// Runs `body` on a thread with a small stack, where deep recursion would crash.
void on_small_stack(const std::function<void()>& body) { testing::run_with_stack(64 * 1024, body); }

TEST(Capture, DeeplyNestedContainersNeedNoRecursion) {
  // With 64 KiB of stack, 3000 levels leave about 21 bytes for each, too little for a stack frame,
  // so a capture that recursed per bracket would crash.
  constexpr int kDepth = 3000;
  std::string source = "app.add_url_rule('/x', ";
  for (int i = 0; i < kDepth; ++i) source += "[";
  source += "handler";
  for (int i = 0; i < kDepth; ++i) source += "]";
  source += ")\n";
  // Parsed on the test's normal stack, so that the small one holds just the search for the call
  // and the capture.
  Parsed p("python", source);
  Texts got;
  // `got` is filled through a reference and read right after, so `run_with_stack` has to finish
  // the body before it returns.
  on_small_stack([&] { got = capture(p, "python", "call", "app.add_url_rule"); });
  EXPECT_EQ(got, Texts{ref("value", "handler", "/x", "app.add_url_rule", 1, p.byte_of("handler"))});
}

TEST(HandlerClosures, FoundAndMinted) {
  Parsed p("javascript",
           "app.get('/a', (req, res) => { run(); });\n"
           "app.post('/b', { handler: function () {} });\n"
           "app.use(function () {});\n"
           "app.get('/c', listUsers);\n");
  TSNode a = p.find("call_expression", "app.get('/a'");
  // The optional answers two questions: a value means the call has a closure to handle, and the
  // string in it is the key. An empty key, as for `app.use` below, is therefore not the same as no
  // result, as for `listUsers`.
  EXPECT_EQ(string_keyed_closures(a, p.text), std::optional<std::string>("/a"));
  auto closures = closure_arguments(a);
  ASSERT_EQ(closures.size(), 1u);
  EXPECT_EQ(node_kind(closures[0]), "arrow_function");

  TSNode b = p.find("call_expression", "app.post");
  EXPECT_EQ(string_keyed_closures(b, p.text), std::optional<std::string>("/b"));
  // The closure is found inside the object literal, not only as a direct argument.
  ASSERT_EQ(closure_arguments(b).size(), 1u);
  EXPECT_EQ(node_kind(closure_arguments(b)[0]), "function_expression");

  // Without a leading string the key is empty but closures are still found.
  EXPECT_EQ(string_keyed_closures(p.find("call_expression", "app.use"), p.text),
            std::optional<std::string>(""));
  EXPECT_FALSE(string_keyed_closures(p.find("call_expression", "app.get('/c'"), p.text));

  // The fact is given its qualified name and takes the simple name from the part after the last
  // dot. `handler_closure_ref` below is not given a name and must arrive at the same
  // "handler_at_1" from the node, or the reference would not lead to this callable.
  CallableFact fact = handler_closure_fact(closures[0], "mod.handler_at_1", "(req, res) =>");
  EXPECT_EQ(fact.simple_name, "handler_at_1");
  EXPECT_EQ(fact.qualified_name, "mod.handler_at_1");
  EXPECT_EQ(fact.attributes, Texts{"synthetic"});
  EXPECT_EQ(fact.start_byte, p.byte_of("(req, res)"));
  // The end is exclusive: it is the byte of the `)` that follows the closure's closing brace.
  EXPECT_EQ(fact.end_byte, p.byte_of(");\napp.post"));
  EXPECT_EQ(fact.kind, CallableFactKind::NamedClosure);
  EXPECT_EQ(fact.vis, Visibility::Unknown);
  EXPECT_EQ(fact.test_role, std::nullopt);
  EXPECT_TRUE(fact.visibility.empty());
  EXPECT_EQ(describe(handler_closure_ref(closures[0], "app.get", "/a")),
            ref("value", "handler_at_1", "/a", "app.get", 1, p.byte_of("(req, res)")));
}

TEST(HandlerClosures, RubyBlock) {
  Parsed p("ruby", "get '/y' do\n  run\nend\nget '/z'\n");
  TSNode call = p.find("call", "get '/y'");
  // A Ruby block hangs on the call itself, outside its arguments, so it has a lookup of its own;
  // `closure_arguments` must report it all the same.
  ASSERT_TRUE(block_closure(call).has_value());
  EXPECT_EQ(string_keyed_closures(call, p.text), std::optional<std::string>("/y"));
  ASSERT_EQ(closure_arguments(call).size(), 1u);
  EXPECT_EQ(node_kind(closure_arguments(call)[0]), "do_block");
  // A key without a block gives no result, since there is no closure to name.
  EXPECT_FALSE(string_keyed_closures(p.find("call", "get '/z'"), p.text));
}

}  // namespace
}  // namespace vux
