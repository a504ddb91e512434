// Framework entries: the text helpers, the match index, detection, the
// matchers, the collection step and the coverage notice, on small hand-made
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hand_graph.h"
#include "resolve/frameworks/coverage.h"
#include "resolve/frameworks/detect.h"
#include "resolve/frameworks/entries.h"
#include "resolve/frameworks/match_index.h"
#include "resolve/frameworks/matchers.h"
#include "resolve/frameworks/registrations.h"

namespace vux {
namespace {

using testing::Def;
using testing::HandGraph;
using Texts = std::vector<std::string>;

// The fields not set here keep their defaults, so a test adds just the markers or matchers it is
// about. A rule left as it comes from here has no matcher of its own, which the collection step
// reports as a framework without entry rules.
FrameworkRule rule(std::string id, std::string language) {
  FrameworkRule r;
  r.id = std::move(id);
  r.language = std::move(language);
  return r;
}

CallSite& value_ref(HandGraph& h, size_t file, std::string name, uint32_t byte, std::string registrar,
                    std::string key = {}) {
  CallSite& s = h.call(file, std::move(name), byte, std::string(kValueRefMarker), std::move(registrar));
  s.key = key;
  return s;
}

// This differs from value_ref in the marker alone: here the name is the content of a string, such
// as "users#index", that has to be turned into a callable. In value_ref the name is an identifier
// used as a value.
CallSite& string_ref(HandGraph& h, size_t file, std::string name, uint32_t byte, std::string registrar,
                     std::string key = {}) {
  CallSite& s = h.call(file, std::move(name), byte, std::string(kStringRefMarker), std::move(registrar));
  s.key = key;
  return s;
}

void add_import(HandGraph& h, size_t file, std::string target) {
  ImportRecord r;
  r.target = std::move(target);
  h.files[file].imports.push_back(std::move(r));
}

// "handler | label | evidence | kind" of each entry, in order.
Texts describe(const std::vector<FrameworkEntry>& entries) {
  // An entry's file, line, framework and node flag are not part of the text, so two entries that
  // differ just there look equal here. A test that depends on them has to check them apart, as
  // ValueReferences does for file and line.
  Texts out;
  for (const auto& e : entries)
    out.push_back(e.handler + " | " + e.label + " | " + e.evidence + " | " + std::string(to_text(e.evidence_kind)));
  return out;
}

// The entries one rule binds in a run, as the collection step would match it.
std::vector<FrameworkEntry> match(const HandGraph& h, const FrameworkRule& r) {
  // The needs have to be collected before the index is built, because they decide which registrar
  // sites it keeps: a site whose registrar no rule asks for is left out. An index built for one
  // rule's needs therefore can't be reused for a rule with other registrars.
  IndexNeeds needs;
  needs.add(r);
  std::vector<LanguageIndex> indexes;
  indexes.push_back(build_language_index(h.graph, h.files, r.language, &needs));
  // The indexes point into the graph and the file records of h instead of copying them, so h has
  // to outlive the context and stay unchanged while it is in use. The entries returned hold their
  // own strings and may be kept after both are gone.
  MatchContext context(h.graph, h.files, std::move(indexes));
  return match_framework_rule(context, r);
}

// What stays is the bare path of the attribute: the wrapper goes, white space is trimmed on both
// sides of it ("  @ app.get  " gives "app.get"), and the text ends before the first '(' or '='. In
// "#[route(path = \"x\")]" the '(' comes first, so "route" is left. A wrapper with nothing inside
// gives an empty text, not an error.
TEST(FrameworkText, NormalizeAttribute) {
  struct Case {
    std::string_view text, bare;
  } cases[] = {
      {"#[tokio::main]", "tokio::main"},
      {"@app.route(\"/x\", methods=[\"GET\"])", "app.route"},
      {"[Route(\"items\")]", "Route"},
      {"#[route(path = \"x\")]", "route"},
      {"@Override", "Override"},
      {"key = value", "key"},
      {"  @ app.get  ", "app.get"},
      {"#[", ""},
      {"", ""},
      {"[]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_attribute(c.text), c.bare) << c.text;
}

// The result separates "no string" from "an empty string": f("") gives "", while a call without a
// quoted text, or with a quote that is not closed, gives nullopt. A keyword before the string does
// not matter, so Route(path = 'a') gives "a". A quote behind a backslash does not end the string.
TEST(FrameworkText, FirstStringArgument) {
  struct Case {
    std::string_view text;
    std::optional<std::string> arg;
  } cases[] = {
      {"@app.get('/users/{id}', tags=['x'])", "/users/{id}"},
      {"Route(path = 'a')", "a"},
      {"Foo(bar)", std::nullopt},
      {"@app.get", std::nullopt},
      {"\"x\"(y)", std::nullopt},                       // quotes before the '(' do not count
      {"f(\"a\\\"b\")", "a\\\"b"},                       // escapes are kept as written
      {"f('unterminated)", std::nullopt},
      {"f(\"\")", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_string_argument(c.text), c.arg) << c.text;
}

// Just the last extension is cut, so "a.b.js" gives "a.b", and a leading dot does not start one,
// so ".env" stays whole. A trailing '/' or "/." is passed over before the name is taken: "a/b.c/."
// is read as "b.c" and gives "b". Paths that end in no name, such as "/" and "a/..", give nullopt.
TEST(FrameworkText, FileStem) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> stem;
  } cases[] = {
      {"src/.env", ".env"}, {"src/a.b.js", "a.b"}, {"app.py", "app"}, {"dir/Makefile", "Makefile"},
      {"a/b/", "b"},        {"a/..", std::nullopt}, {"/", std::nullopt}, {"a/b.c/.", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
}

// A digit of another script is fine after the first character ("x٣") but an ASCII digit may not
// lead ("1x"). Capitalizing works on the first character, not the first byte, and can make two
// characters of one: "ßx" becomes "SSx". A first character without a capital form leaves the text
// as it is.
TEST(FrameworkText, IdentifiersAndCapitals) {
  for (std::string_view yes : {"index", "_x1", "élan", "x٣"}) EXPECT_TRUE(is_unicode_identifier(yes)) << yes;
  for (std::string_view no : {"", "1x", "a-b", "a b", "Handler::run"}) EXPECT_FALSE(is_unicode_identifier(no)) << no;
  EXPECT_EQ(capitalize_first("user"), "User");
  EXPECT_EQ(capitalize_first("élan"), "Élan");
  EXPECT_EQ(capitalize_first("ßx"), "SSx");
  EXPECT_EQ(capitalize_first("9a"), "9a");
  EXPECT_EQ(capitalize_first(""), "");
}

// A registrar is filed under its whole text and under each tail that follows a separator, in lower
// case. "x.app.get" thus gives "x.app.get", "app.get" and "get", and "Route::get" gives
// "route::get" and "get". A lookup by a rule's name is then one table access, whether the rule
// says "get" or "app.get".
TEST(FrameworkIndex, RegistrarKeys) {
  HandGraph h;
  size_t f = h.file("app.js", "javascript");
  h.def(f, "handler");
  value_ref(h, f, "a", 10, "x.app.get");
  value_ref(h, f, "b", 20, "a::b");
  value_ref(h, f, "c", 30, "Route::get");
  value_ref(h, f, "d", 40, "$router->get");
  value_ref(h, f, "e", 50, "app.router.get");
  h.call(f, "f", 60, "app", "app.get");  // a call, not a reference
  LanguageIndex ix = build_language_index(h.graph, h.files, "javascript");
  // A key that is not in the table gives an empty list, so the checks below can also state that a
  // key must not exist, as ":b" must not: "::" is one separator and is not split between its two
  // colons.
  auto names = [&](std::string_view key) {
    Texts out;
    if (auto it = ix.registrar_sites.find(std::string(key)); it != ix.registrar_sites.end())
      for (const auto& s : it->second) out.push_back(std::string(s.site->name.view()));
    return out;
  };
  EXPECT_EQ(names("get"), (Texts{"a", "c", "d", "e"}));
  EXPECT_EQ(names("app.get"), (Texts{"a"}));
  EXPECT_EQ(names("x.app.get"), (Texts{"a"}));
  EXPECT_EQ(names("b"), (Texts{"b"}));
  EXPECT_EQ(names("a::b"), (Texts{"b"}));
  EXPECT_EQ(names(":b"), Texts{});
  EXPECT_EQ(names("route::get"), (Texts{"c"}));
  EXPECT_EQ(names("$router->get"), (Texts{"d"}));
  EXPECT_EQ(names("router.get"), (Texts{"e"}));
  // The nine keys are get, app.get, x.app.get, b, a::b, route::get, $router->get, router.get and
  // app.router.get. The plain call named f adds no site to "get", though its callee text is
  // "app.get".
  EXPECT_EQ(ix.registrar_sites.size(), 9u);
  // With the sites listed as the walk lists them, the same sites under the
  // same keys, in the same order.
  h.files[f].registrar_sites = list_registrar_sites(h.files[f].calls);
  // Six items are listed while five references were made above, so the list's length is not the
  // number of indexed sites. What counts is that the index built from the list comes out equal to
  // the one built from the calls themselves.
  EXPECT_EQ(h.files[f].registrar_sites->size(), 6u);
  LanguageIndex listed = build_language_index(h.graph, h.files, "javascript");
  ASSERT_EQ(listed.registrar_sites.size(), ix.registrar_sites.size());
  for (const auto& [key, sites] : ix.registrar_sites) {
    ASSERT_TRUE(listed.registrar_sites.contains(key)) << key;
    const auto& other = listed.registrar_sites.at(key);
    ASSERT_EQ(other.size(), sites.size()) << key;
    // This compares pointers, so both indexes have to name the very same call records, not just
    // equal ones. It holds because the calls of h are left untouched between the two builds;
    // adding a call in between could move the records.
    for (size_t i = 0; i < sites.size(); ++i) EXPECT_EQ(other[i].site, sites[i].site) << key;
  }
}

// Texts of a hostile size cost their length, not their length times their
// number of separators.
TEST(FrameworkIndex, LongImportTargetsAndRegistrarChains) {
  std::string chain;
  // The chain is 800,000 bytes long with 200,000 separators. Copying the tail after each separator
  // into a key of its own would take about 80 GB (200,000 tails of 400,000 bytes on average), so
  // work that grows with length times separators would show as a test that does not finish.
  for (int i = 0; i < 200000; ++i) chain += "seg.";
  HandGraph h;
  size_t f = h.file("app.js", "javascript");
  h.def(f, "handler");
  add_import(h, f, "express." + chain + "end");
  value_ref(h, f, "handler", 10, chain + "get", "/x");
  FrameworkRule r = rule("express", "javascript");
  r.detect = {"express"};
  // "x.get" is wanted as well, so the lookup has to consider tails of two segments and not just
  // the last one. The chain ends in "seg.get", so that name adds no second entry.
  r.registrars = {"get", "x.get"};
  EXPECT_TRUE(is_rule_detected(detect_frameworks(h.graph, h.files, {r}, {}), "express", "javascript"));
  // The label takes the short name "get", while the evidence repeats the registrar at full length.
  EXPECT_EQ(describe(match(h, r)),
            (Texts{"handler | get(\"/x\") | registered by `" + chain + "get(\"/x\")` | registrar"}));
}

// A site is indexed when its registrar ends in a wanted name, in any ASCII
// case, whatever the name's length.
TEST(FrameworkIndex, WantedRegistrarEndsOfAnyLength) {
  const std::string long_name(70, 'w');
  HandGraph h;
  size_t f = h.file("app.js", "javascript");
  h.def(f, "handler");
  struct Case {
    std::string registrar;
    bool indexed;
  };
  // The name of 70 letters is tested from both sides. With one letter more, the text still ends in
  // the wanted 70, but they do not follow a separator, and with one letter less the wanted name is
  // not there at all. Both must stay out of the index.
  const std::vector<Case> cases = {
      {"app.GET", true},          {"r.handlefunc", true},      {"x." + long_name, true},
      {"x.gets", false},          {"x.ge", false},             {"x." + long_name + "w", false},
      {"x." + long_name.substr(1), false}, {"HandleFunc", true},
      // The end counts only right after a separator, or as the whole text.
      {"x.forget", false},        {"xget", false},             {"$r->Get", true},
      {"Route::get", true},       {"get", true},               {"a-get", true},
      // A key that ends in a separator.
      {"x.app.", true},           {"b.", false},
  };
  // The byte position carries the number of the case: case 0 sits at byte 10, case 1 at byte 20,
  // and so on. The check below turns it back with site_byte / 10 - 1, so both formulas have to
  // change together.
  for (size_t i = 0; i < cases.size(); ++i) value_ref(h, f, "handler", static_cast<uint32_t>(10 * (i + 1)), cases[i].registrar);
  FrameworkRule r = rule("home", "javascript");
  r.registrars = {"get", "HandleFunc", long_name, "app."};
  IndexNeeds needs;
  needs.add(r);
  LanguageIndex ix = build_language_index(h.graph, h.files, "javascript", &needs);
  // One site may be filed under several keys, so the flags record whether a site occurs at all,
  // not how often.
  std::vector<bool> indexed(cases.size(), false);
  for (const auto& [key, sites] : ix.registrar_sites)
    for (const RegistrarSite& site : sites) indexed[site.site->site_byte / 10 - 1] = true;
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(indexed[i], cases[i].indexed) << cases[i].registrar;
}

// The owners the index files names and bases under, found once per run of
// names with one qualifier, are those each name has on its own.
TEST(FrameworkIndex, OwnersOfNamesInRuns) {
  const Texts names = {"a.B.m",   "a.B.n",   "a.B::x",   "a.B.m.inner", "a.B.m.other", "a.B:c.d",  "a::B::m",
                       "a::B::n", "a::B:::z", "a.B<T>.m", "a.B<T>.n",   "a.B.q",       "top",      "c.D.m",
                       "x.c.D.n", "c.D::k",  "c.Dx.m",   "c.D.m2"};
  HandGraph h;
  size_t f = h.file("m.py", "python");
  // The base text contains the full name it belongs to, so no two lists are equal. If a name were
  // filed under the owner of its neighbour in the run, the comparison at the end would show a base
  // text from the wrong name.
  for (const std::string& n : names) h.def(f, n, Def{.bases = {"base of " + n}});
  LanguageIndex ix = build_language_index(h.graph, h.files, "python");
  std::map<std::string, std::string> last_bases;  // owner -> the bases of its last name
  size_t owned = 0;
  for (const auto& [id, node] : h.graph.callables) {
    // A name without an owner, such as "top", is skipped here and not counted in owned, so it must
    // not be filed by the index either.
    std::optional<std::string_view> owner = bare_owner(node.qualified_name);
    if (!owner) continue;
    ++owned;
    // Names that share an owner overwrite each other, so what is left is the base of the last one
    // in the graph's order. The index must settle on the same name, which makes the order in which
    // it goes through the callables part of its result.
    last_bases[std::string(*owner)] = "base of " + node.qualified_name;
    auto it = ix.by_owner_and_name.find(TextPair{*owner, node.simple_name});
    ASSERT_NE(it, ix.by_owner_and_name.end()) << node.qualified_name;
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), id), it->second.end()) << node.qualified_name;
  }
  size_t filed = 0;
  for (const auto& [key, ids] : ix.by_owner_and_name) filed += ids.size();
  // The loop above proves that each owned name is filed where it belongs. Equal totals add that
  // nothing is filed a second time or under a further owner.
  EXPECT_EQ(filed, owned);
  std::map<std::string, std::string> got;
  // Reading front() relies on the lists not being empty, which holds because each name was defined
  // with exactly one base.
  for (const auto& [owner, list] : ix.bases_of_owner) got[std::string(owner)] = list->front();
  EXPECT_EQ(got, last_bases);
}

TEST(FrameworkIndex, OwnersModulesAndSynthesizedNodes) {
  HandGraph h;
  size_t a = h.file("src/.env", "rust");
  size_t b = h.file("src/a.b.rs", "rust");
  // The owner is the last type in the path without its type arguments: "crate::Vec<T>::push" is
  // filed under "Vec". The same callable is also filed under its module, the stem of its file,
  // which for "src/.env" is ".env" and for "src/a.b.rs" is "a.b".
  CallableId push = h.def(a, "crate::Vec<T>::push");
  CallableId run = h.def(b, "run");
  h.def(b, "<external>::x", Def{.synthetic = true});
  LanguageIndex ix = build_language_index(h.graph, h.files, "rust");
  EXPECT_EQ(ix.by_owner_and_name.at(TextPair{"Vec", "push"}), std::vector<CallableId>{push});
  EXPECT_EQ(ix.by_module_and_name.at(TextPair{".env", "push"}), std::vector<CallableId>{push});
  EXPECT_EQ(ix.by_module_and_name.at(TextPair{"a.b", "run"}), std::vector<CallableId>{run});
  EXPECT_FALSE(ix.by_simple_name.contains("x"));
  // The two real callables are there and the synthesized one is not. It must not be found by name
  // either, or a rule could bind a handler that stands for no source text.
  EXPECT_EQ(ix.callables.size(), 2u);
}

TEST(FrameworkDetection, ImportCandidatesAndPaths) {
  // The whole text comes first, trimmed and without its quotes, then the parts before each '.',
  // '/' or '@' from short to long: "a.b/c/d" gives "a", "a.b", "a.b/c". The '@' that opens
  // "@scope/pkg" does not cut, while the '/' that opens "/abs" does and leaves an empty candidate.
  auto candidates = [](std::string_view t) {
    Texts out;
    for (auto c : import_marker_candidates(t)) out.emplace_back(c);
    return out;
  };
  EXPECT_EQ(candidates("a.b/c/d"), (Texts{"a.b/c/d", "a", "a.b", "a.b/c"}));
  EXPECT_EQ(candidates("@scope/pkg"), (Texts{"@scope/pkg", "@scope"}));
  EXPECT_EQ(candidates("lib@4"), (Texts{"lib@4", "lib"}));
  EXPECT_EQ(candidates(" 'express' "), (Texts{"express"}));
  EXPECT_EQ(candidates("/abs"), (Texts{"/abs", ""}));

  // A fragment has to begin at the start of the path or right after a '/', which is why
  // "myurls.py" fails. A fragment without a closing '/' names a file and has to end the path, so
  // "urls.py.bak" fails too. One with a closing '/' names a folder; what follows is free, and the
  // path may even stop just before that '/'.
  struct Case {
    std::string_view fragment, path;
    bool matches;
  } cases[] = {
      {"urls.py", "app/urls.py", true},         {"urls.py", "urls.py", true},
      {"urls.py", "app/myurls.py", false},      {"urls.py", "urls.py.bak", false},
      {"app/controllers/", "x/app/controllers/u.rb", true},
      {"app/controllers/", "x/myapp/controllers/u.rb", false},
      {"config/routes.rb", "config/routes.rb.orig", false},
      {"api/", "x/myapi/api/h.py", false},  // only the first occurrence is looked at
      {"app/controllers/", "app/controllers", true},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_path_matches(c.fragment, c.path), c.matches) << c.fragment << " " << c.path;
}

// The counts are files, not hits. For flask, a.py counts by its trimmed and unquoted import and
// b.py by the part of "flask.ext" before the dot. c.py does not count: "flask_sqlalchemy" has no
// separator after "flask", and "Flask" differs in case. web\app\controllers counts once for next,
// although both of that rule's markers could apply.
TEST(FrameworkDetection, FilesImportsCallsAndAttributes) {
  HandGraph h;
  auto imp = [&](size_t f, std::string target) { add_import(h, f, std::move(target)); };
  size_t p1 = h.file("a.py", "python");
  imp(p1, " \"flask\" ");
  size_t p2 = h.file("b.py", "python");
  imp(p2, "flask.ext");
  size_t p3 = h.file("c.py", "python");
  imp(p3, "flask_sqlalchemy");
  imp(p3, "Flask");
  size_t j = h.file("web\\app\\controllers\\users_controller.js", "javascript");
  imp(j, "next/router");
  size_t wp = h.file("plugin.php", "php");
  h.call(wp, "add_action", 5);
  size_t r1 = h.file("main.rs", "rust");
  h.def(r1, "main", Def{.attributes = {"#[tokio::main]"}});
  size_t r2 = h.file("other.rs", "rust");
  // Attributes are compared by their last segment in any ASCII case, unlike import markers:
  // "#[tokio::main]" and "@MAIN" both answer to "main", which gives the rule rt its two files.
  h.def(r2, "f", Def{.attributes = {"@MAIN"}});
  size_t sol = h.file("t.sol", "solidity");
  h.def(sol, "T.pay");
  h.files[sol].callables.back().visibility = "External";
  size_t sol2 = h.file("u.sol", "solidity");
  h.def(sol2, "U.inner");
  h.files[sol2].callables.back().visibility = "internal";
  h.file("x.proto", "proto");
  // This file is in the graph but has no record in h.files. It still counts for its language, so
  // proto comes to 2. The synthetic file added after it counts for none, and "external" does not
  // appear among the languages.
  FileRecord orphan;
  orphan.id = FileId{999};
  orphan.path = "y.proto";
  orphan.language = "proto";
  add_file(h.graph, orphan);
  FileRecord synthetic = orphan;
  synthetic.id = FileId{998};
  synthetic.path = "<external>";
  synthetic.language = "external";
  synthetic.parse_status = "synthetic";
  add_file(h.graph, synthetic);

  std::vector<FrameworkRule> rules;
  rules.push_back(rule("flask", "python"));
  rules.back().detect = {"flask"};
  rules.push_back(rule("next", "javascript"));
  rules.back().detect = {"next", "next/"};
  rules.push_back(rule("ctl", "javascript"));
  rules.back().detect_paths = {"app/controllers/"};
  rules.push_back(rule("wordpress", "php"));  // inherits the built-in row's detection calls
  rules.back().attributes = {"add_action"};
  rules.push_back(rule("rt", "rust"));
  rules.back().attributes = {"main"};
  // The rule has no marker at all: this id is detected by the visibility of the callables in the
  // file records. "External" counts whatever its case and "internal" does not, so one of the two
  // files is left.
  rules.push_back(rule("solidity-public", "solidity"));
  rules.push_back(rule("nothing", "python"));
  rules.back().detect = {"absent"};

  FrameworkDetection d = detect_frameworks(h.graph, h.files, rules, {});
  using Key = std::pair<std::string, std::string>;
  EXPECT_EQ(d.detected, (std::map<Key, uint32_t>{{{"ctl", "javascript"}, 1},
                                                 {{"flask", "python"}, 2},
                                                 {{"next", "javascript"}, 1},
                                                 {{"rt", "rust"}, 2},
                                                 {{"solidity-public", "solidity"}, 1},
                                                 {{"wordpress", "php"}, 1}}));
  EXPECT_EQ(d.files_per_language, (std::map<std::string, uint32_t>{{"javascript", 1},
                                                                   {"php", 1},
                                                                   {"proto", 2},
                                                                   {"python", 3},
                                                                   {"rust", 2},
                                                                   {"solidity", 2}}));
  EXPECT_TRUE(is_rule_detected(d, "flask", "python"));
  EXPECT_FALSE(is_rule_detected(d, "nothing", "python"));
}

// Path markers read '/' separators, also in a path written with '\\' or
// holding bytes that are not UTF-8.
TEST(FrameworkDetection, PathMarkersOnAnyPath) {
  HandGraph h;
  h.file("app/controllers/a.js", "javascript");
  h.file("src\\app\\controllers\\b.js", "javascript");
  h.file("x\xff\\app\\controllers\\c.js", "javascript");
  h.file("lib/app_controllers/d.js", "javascript");
  h.file("lib\\other.js", "javascript");
  FrameworkRule ctl = rule("ctl", "javascript");
  ctl.detect_paths = {"app/controllers/"};
  FrameworkDetection d = detect_frameworks(h.graph, h.files, {ctl}, {});
  using Key = std::pair<std::string, std::string>;
  // The three are a.js, b.js and c.js. In "lib/app_controllers/d.js" the words are joined by '_',
  // so there is no folder app with a folder controllers in it.
  EXPECT_EQ(d.detected, (std::map<Key, uint32_t>{{{"ctl", "javascript"}, 3}}));
}

// Path markers read the file below its input root: the directories that
// hold the tree detect nothing, while the same folders inside it do. A
// directory given beside another is keyed under its own name, which counts;
// a file given itself reads only its name.
TEST(FrameworkDetection, PathMarkersReadTheFileBelowItsInputRoot) {
  // The second text of a root is the prefix its files are keyed under. With the root "/h/app" and
  // the prefix "app/", the file reads as "app/controllers/u.rb" and matches. With one root and an
  // empty prefix, "/home/u/app/controllers/shop/lib/a.rb" reads as "lib/a.rb" and does not. A "./"
  // behind the root or a '/' at its end changes nothing.
  struct Case {
    std::vector<InputRoot> roots;
    std::string path;
    bool detected;
  } cases[] = {
      {{{"/home/u/app/controllers/shop", ""}}, "/home/u/app/controllers/shop/lib/a.rb", false},
      {{{"/home/u/app/controllers/shop", ""}}, "/home/u/app/controllers/shop/app/controllers/u.rb", true},
      {{{"app/controllers/shop", ""}}, "app/controllers/shop/./lib/a.rb", false},
      {{{"../app/controllers/shop/", ""}}, "../app/controllers/shop/config/routes.rb", true},
      {{{"/srv/config/routes.rb", ""}}, "/srv/config/routes.rb", false},
      {{{"/h/app/controllers/u.rb", "controllers/"}, {"/h/lib", "lib/"}}, "/h/app/controllers/u.rb", false},
      {{{"/h/app", "app/"}, {"/h/lib", "lib/"}}, "/h/app/controllers/u.rb", true},
      {{{"/h/app", "app/"}, {"/h/lib", "lib/"}}, "/h/lib/app/controllers/u.rb", true},
      {{{"/elsewhere", ""}}, "/h/app/controllers/u.rb", true},  // no root holds it: the path as given
  };
  FrameworkRule rails = rule("rails", "ruby");
  rails.detect_paths = {"config/routes.rb", "app/controllers/"};
  for (const Case& c : cases) {
    // The graph is new for each case because detection counts over the whole run: a file left from
    // an earlier case that matched would make a later case expecting false fail.
    HandGraph h;
    h.file(c.path, "ruby");
    FrameworkDetection d = detect_frameworks(h.graph, h.files, {rails}, InputRoots(c.roots));
    EXPECT_EQ(is_rule_detected(d, "rails", "ruby"), c.detected) << c.path << " under " << c.roots[0].path;
  }
}

TEST(FrameworkDetection, MarkersKeepARuleFromItsAttributes) {
  HandGraph h;
  size_t f = h.file("main.rs", "rust");
  h.def(f, "main", Def{.attributes = {"#[tokio::main]"}});
  FrameworkRule r = rule("rt", "rust");
  r.attributes = {"main"};
  // The same attribute alone would detect the rule, as it does for rt in
  // FilesImportsCallsAndAttributes. With an import marker present the attributes are not used for
  // detection, and as no file imports tokio, nothing is found. A common attribute name thus can't
  // switch on a rule that has a better sign.
  r.detect = {"tokio"};
  EXPECT_TRUE(detect_frameworks(h.graph, h.files, {r}, {}).detected.empty());
}

// The index and the base-type matcher work in chunks of callables side by
// side: a run larger than a chunk gives the same tables and entries, in the
// same order, whichever chunk runs first.
TEST(FrameworkIndex, ChunksGiveTheSameResultInAnyOrder) {
  HandGraph h;
  for (int file = 0; file < 3; ++file) {
    size_t f = h.file("views" + std::to_string(file) + ".py", "python");
    // Base is defined in the first file alone, yet the classes of the other two files name it as
    // "m.Base". Their match depends on bases being looked up across the whole language, so it also
    // crosses chunks.
    if (file == 0) h.def(f, "m.Base.setup", Def{.kind = CallableFactKind::InherentMethod, .bases = {"TestCase"}});
    for (int i = 0; i < 3000; ++i) {
      // The bases belong to the method, not to the class it is in. Class C7, for example, holds m7
      // with "m.Base", m57 with "TestCase" and m107 with "object"; the first two are entries and
      // the last is not.
      std::vector<std::string> bases = {i % 3 == 0 ? "TestCase" : (i % 3 == 1 ? "m.Base" : "object")};
      h.def(f, "m.C" + std::to_string(i % 50) + ".m" + std::to_string(i),
            Def{.kind = CallableFactKind::InherentMethod, .bases = std::move(bases)});
    }
  }
  FrameworkRule r = rule("unit", "python");
  r.base_types = {"TestCase"};
  // This loop stands for the worst order a parallel run could give, with the last chunk first. The
  // test i-- > 0 lets the unsigned counter end at 0 without wrapping, and with n of 0 the function
  // is not called.
  auto backwards = [](size_t n, const std::function<void(size_t)>& fn) {
    for (size_t i = n; i-- > 0;) fn(i);
  };
  auto run = [&](const ForEachIndex& loop) {
    std::vector<LanguageIndex> indexes;
    indexes.push_back(build_language_index(h.graph, h.files, "python", nullptr, loop));
    // The reference leads into the vector that is moved into the context further down, so the
    // tables have to be read out before that move.
    const LanguageIndex& ix = indexes.back();
    Texts tables;
    for (const CallableNode* c : ix.callables) tables.push_back(c->qualified_name);
    for (const auto& [file, id] : ix.by_simple_name.at("m5")) tables.push_back(std::to_string(id.value));
    for (CallableId id : ix.by_owner_and_name.at(TextPair{"C7", "m57"})) tables.push_back(std::to_string(id.value));
    for (const auto& named : ix.owners_by_name.at("m57")) tables.push_back(std::string(named.owner));
    for (CallableId id : ix.by_module_and_name.at(TextPair{"views1", "m9"})) tables.push_back(std::to_string(id.value));
    MatchContext context(h.graph, h.files, std::move(indexes), loop);
    return std::pair{tables, describe(match_framework_rule(context, r))};
  };
  auto [tables, entries] = run(for_each_in_order);
  // The parts are the 9001 callables (3 times 3000, and setup), three of the name m5, three of
  // C7.m57 (one per file, since 57 % 50 is 7), one owner for m57 because equal owners are listed
  // once, and one m9 in views1.
  EXPECT_EQ(tables.size(), 9001u + 3u + 3u + 1u + 1u);
  // The methods of classes based on TestCase, directly or through Base.
  EXPECT_EQ(entries.size(), 1u + 3u * 2000u);
  // The second run uses a new index and a new context, so both the tables and the entries are made
  // again under the reversed loop. Comparing them as lists, not as sets, is what makes a changed
  // order fail.
  EXPECT_EQ(run(backwards), std::pair(tables, entries));
}

TEST(FrameworkLookup, ByNameAndOwner) {
  HandGraph h;
  size_t a = h.file("a.php", "php");
  size_t b = h.file("b.php", "php");
  size_t c = h.file("UserController.php", "php");
  CallableId list_a = h.def(a, "listUsers");
  CallableId list_b = h.def(b, "listUsers");
  CallableId only = h.def(b, "only");
  CallableId store = h.def(c, "App\\Http\\UserController::store");
  CallableId index = h.def(c, "Users::index");
  CallableId show = h.def(c, "show");
  LanguageIndex ix = build_language_index(h.graph, h.files, "php");
  FileId fa{h.files[a].file_key}, fb{h.files[b].file_key}, fc{h.files[c].file_key};
  // A callable of the asking file goes first. Otherwise the name must be unique in the language:
  // from file c there are two listUsers and no ground to choose, so the answer is nothing, while
  // "only" is found from any file.
  EXPECT_EQ(lookup_by_name(ix, "listUsers", fa), list_a);
  EXPECT_EQ(lookup_by_name(ix, "listUsers", fb), list_b);
  EXPECT_EQ(lookup_by_name(ix, "listUsers", fc), std::nullopt);
  EXPECT_EQ(lookup_by_name(ix, "only", fa), only);
  EXPECT_EQ(lookup_owner_method(ix, std::nullopt, "only", fa), only);
  EXPECT_EQ(lookup_owner_method(ix, "UserController", "store", fa), store);
  EXPECT_EQ(lookup_owner_method(ix, "usercontroller", "store", fa), store);
  // The owner is found step by step more loosely: in any ASCII case, then without the ending
  // "Controller", so "UsersController" reaches Users::index, and then by the stem of the file for
  // a function without a class, as with show.
  EXPECT_EQ(lookup_owner_method(ix, "UsersController", "index", fa), index);
  EXPECT_EQ(lookup_owner_method(ix, "UserController", "show", fa), show);  // by file stem
  // An owner that is given has to fit. Although store is unique by name, it is not returned for
  // "Other", which would bind a route to the method of an unrelated class.
  EXPECT_EQ(lookup_owner_method(ix, "Other", "store", fa), std::nullopt);
}

TEST(FrameworkRegistrations, WhichSitesARegistrarReaches) {
  HandGraph h;
  size_t f = h.file("app.js", "javascript");
  h.def(f, "a");
  h.def(f, "b");
  h.def(f, "c");
  h.def(f, "d");
  h.def(f, "logger");
  value_ref(h, f, "a", 10, "app.get", "/a");
  value_ref(h, f, "b", 20, "router.get", "/b");
  value_ref(h, f, "c", 30, "get");
  value_ref(h, f, "d", 40, "x.app.get", "/d");
  // This site has no key and gives no entry below, although "use" is among the registrars. Site c
  // has no key either but is bound through "get", with an empty label.
  value_ref(h, f, "logger", 50, "app.use");
  FrameworkRule by_verb = rule("w", "javascript");
  // The names "get" and "GET" lead to the same sites, since registrars are compared in lower case.
  // Each site must still give one entry, not two.
  by_verb.registrars = {"get", "use", "GET"};
  EXPECT_EQ(describe(match(h, by_verb)),
            (Texts{"a | get(\"/a\") | registered by `app.get(\"/a\")` | registrar",
                   "b | get(\"/b\") | registered by `router.get(\"/b\")` | registrar",
                   "c |  | registered by `get` | registrar",
                   "d | get(\"/d\") | registered by `x.app.get(\"/d\")` | registrar"}));
  FrameworkRule by_object = rule("w", "javascript");
  // A name with an object in it asks for that tail of the registrar: "app.get" and "x.app.get"
  // have it, "router.get" and the bare "get" do not.
  by_object.registrars = {"app.get"};
  EXPECT_EQ(describe(match(h, by_object)),
            (Texts{"a | get(\"/a\") | registered by `app.get(\"/a\")` | registrar",
                   "d | get(\"/d\") | registered by `x.app.get(\"/d\")` | registrar"}));
}

TEST(FrameworkRegistrations, ValueReferences) {
  HandGraph h;
  size_t app = h.file("app.js", "javascript");
  size_t other = h.file("other.js", "javascript");
  size_t third = h.file("third.js", "javascript");
  h.def(app, "listUsers");
  h.def(other, "listUsers");
  h.def(other, "twice");
  h.def(third, "twice");
  h.def(app, "handler_at_12", Def{.kind = CallableFactKind::NamedClosure});
  value_ref(h, app, "listUsers", 300, "app.get", "/users");
  // Two other files define twice and app.js does not, so the reference is ambiguous and no entry
  // comes from it. listUsers is defined twice as well, but one of them is in the registering file
  // and is taken.
  value_ref(h, app, "twice", 310, "app.get", "/twice");
  value_ref(h, app, "handler_at_12", 320, "app.post", "/x");
  FrameworkRule r = rule("express", "javascript");
  r.registrars = {"get", "post"};
  std::vector<FrameworkEntry> got = match(h, r);
  EXPECT_EQ(describe(got), (Texts{"listUsers | get(\"/users\") | registered by `app.get(\"/users\")` | registrar",
                                  "handler_at_12 | post(\"/x\") | registered by `app.post(\"/x\")` | closure"}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].file, FileId{h.files[app].file_key});  // the file of the registration
  EXPECT_EQ(got[0].line, 31u);                             // and its line
}

TEST(FrameworkRegistrations, HandedObjectsAndTheEnclosingOwner) {
  HandGraph h;
  size_t f = h.file("app.py", "python");
  h.def(f, "Things.on_get");
  h.def(f, "Panel.build", Def{.start = 1000, .end = 1200});
  h.def(f, "Other.cb");
  h.def(f, "Panel.cb");
  // No callable is called Things; it is the owner of on_get. When a registrar is handed such an
  // object, the methods of the rule's list that the owner has become the entries. on_post is in
  // the list but not defined, so it gives none.
  value_ref(h, f, "Things", 50, "app.add_route", "/things");
  value_ref(h, f, "cb", 1100, "self.bind");
  FrameworkRule falcon = rule("falcon", "python");
  falcon.registrars = {"add_route"};
  falcon.methods = {"on_get", "on_post"};
  // Without base types the method list binds by name on its own, first.
  EXPECT_EQ(describe(match(h, falcon)),
            (Texts{"Things.on_get |  | `on_get` satisfies an implicitly-implemented falcon interface | base-type",
                   "Things.on_get | add_route(\"/things\") | `Things` handed to `app.add_route`; `on_get` is an entry "
                   "method of it | base-type"}));
  FrameworkRule kivy = rule("kivy", "python");
  kivy.registrars = {"bind"};
  // The reference to cb is at byte 1100, inside Panel.build, which spans 1000 to 1200. The owner
  // of that callable is Panel, so cb is looked up there and Panel.cb is found, although Other.cb
  // comes first in the file.
  kivy.handler_on_enclosing_owner = true;
  EXPECT_EQ(describe(match(h, kivy)), (Texts{"Panel.cb |  | registered by `self.bind` | registrar"}));
  // By name alone, the first cb of the file is taken, whatever its class.
  kivy.handler_on_enclosing_owner = false;
  EXPECT_EQ(describe(match(h, kivy)), (Texts{"Other.cb |  | registered by `self.bind` | registrar"}));
}

TEST(FrameworkRegistrations, StringTargets) {
  HandGraph h;
  size_t routes = h.file("config/routes.rb", "ruby");
  size_t ctl = h.file("app/controllers/users_controller.rb", "ruby");
  h.def(ctl, "UsersController.index");
  h.def(ctl, "ApiKeysController.show");
  h.def(ctl, "UserController.store");
  h.def(ctl, "report.html");
  h.def(ctl, "Api.Handler");
  // The part before '#' or '@' names the class. "users" and "admin/api_keys" lose their folder,
  // become capitalized words and gain "Controller"; "App\\Http\\UserController" keeps its last
  // segment as it stands. The three strings after them give no entry, "report.html" included,
  // although a callable of that very name exists.
  string_ref(h, routes, "users#index", 10, "get", "/users");
  string_ref(h, routes, "admin/api_keys#show", 20, "get", "/keys");
  string_ref(h, routes, "App\\Http\\UserController@store", 30, "post", "/u");
  string_ref(h, routes, "Api::Handler::run", 40, "post", "/r");
  string_ref(h, routes, "report.html", 50, "get", "/report");
  string_ref(h, routes, std::string(201, 'x'), 60, "get", "/long");
  FrameworkRule rails = rule("rails", "ruby");
  rails.registrars = {"get", "post"};
  EXPECT_EQ(describe(match(h, rails)), Texts{});  // string targets are off
  rails.string_targets = true;
  EXPECT_EQ(describe(match(h, rails)),
            (Texts{"UsersController.index | get(\"/users\") | registered by `get(\"/users\")` | string-target",
                   "ApiKeysController.show | get(\"/keys\") | registered by `get(\"/keys\")` | string-target",
                   "UserController.store | post(\"/u\") | registered by `post(\"/u\")` | string-target"}));
}

TEST(FrameworkRegistrations, WorkerModules) {
  HandGraph h;
  size_t app = h.file("src/app.js", "javascript");
  size_t job = h.file("src/jobs/resize.ts", "typescript");
  // The order of the two files matters: without an extension the path fits both, and the .ts file
  // wins because it was added first. Swapping these lines would change the first expectation
  // below.
  size_t js_job = h.file("src/jobs/resize.js", "javascript");
  h.def(app, "main");
  CallableId run = h.def(js_job, "run");
  CallableId helper = h.def(js_job, "helper");
  h.def(js_job, "Box.method", Def{.kind = CallableFactKind::InherentMethod});
  h.def(job, "unrelated");
  h.edge(run, helper);
  string_ref(h, app, "./jobs/resize", 10, "Worker");
  string_ref(h, app, "./jobs/missing", 20, "Worker");
  FrameworkRule r = rule("worker-threads", "javascript");
  r.registrars = {"Worker"};
  std::vector<FrameworkEntry> got = match(h, r);
  // The first file in graph order that the path names: resize.ts; its one
  // function nothing calls is the worker's entry.
  EXPECT_EQ(describe(got),
            (Texts{"unrelated | Worker(\"./jobs/resize\") | module loaded by `Worker(\"./jobs/resize\")` | module-path"}));
  ASSERT_EQ(got.size(), 1u);
  // As with other registrations, the file and line are those of the site that loads the worker,
  // not those of the module that runs.
  EXPECT_EQ(got[0].file, FileId{h.files[app].file_key});
  EXPECT_EQ(got[0].line, 2u);

  // With the extension written, the .js module; run calls helper, so run
  // alone is an entry, and the method is none.
  h.files[app].calls[0].name = "./jobs/resize.js";
  EXPECT_EQ(describe(match(h, r)),
            (Texts{"run | Worker(\"./jobs/resize.js\") | module loaded by `Worker(\"./jobs/resize.js\")` | "
                   "module-path"}));
  // A module that exports functions runs exactly those.
  ExportRecord exported;
  // helper is called by run and was no entry before. Being exported outweighs that: once a module
  // has exported functions, the edges inside it are no longer asked.
  exported.name = "helper";
  h.files[js_job].exports.push_back(exported);
  EXPECT_EQ(describe(match(h, r)),
            (Texts{"helper | Worker(\"./jobs/resize.js\") | module loaded by `Worker(\"./jobs/resize.js\")` | "
                   "module-path"}));
}

TEST(FrameworkMatchers, Attributes) {
  HandGraph h;
  size_t f = h.file("app.py", "python");
  h.def(f, "app.users", Def{.attributes = {"  @app.route(\"/users\")  "}});
  h.def(f, "app.bare", Def{.attributes = {"@app.route"}});
  h.def(f, "app.loud", Def{.attributes = {"@APP.GET(\"/x\")", "@app.post('/y')"}});
  h.def(f, "app.none", Def{.attributes = {"@cache"}});
  FrameworkRule flask = rule("flask", "python");
  // The rule's names are matched with the last segment of the attribute in any ASCII case, but the
  // label keeps the spelling of the source, so "@APP.GET" gives GET("/x"). The argument is set in
  // double quotes whatever the source used. The label is empty without a string argument, and two
  // matching attributes on one callable give two entries.
  flask.attributes = {"route", "get", "post"};
  EXPECT_EQ(describe(match(h, flask)),
            (Texts{"app.users | route(\"/users\") | @app.route(\"/users\") | attribute",
                   "app.bare |  | @app.route | attribute", "app.loud | GET(\"/x\") | @APP.GET(\"/x\") | attribute",
                   "app.loud | post(\"/y\") | @app.post('/y') | attribute"}));
}

TEST(FrameworkMatchers, BaseTypesThroughTheBasesOfBases) {
  HandGraph h;
  size_t f = h.file("S.java", "java");
  h.def(f, "x.Mid.helper", Def{.kind = CallableFactKind::InherentMethod, .bases = {"HttpServlet"}});
  h.def(f, "x.Leaf.doGet", Def{.kind = CallableFactKind::InherentMethod, .bases = {"x.Mid"}});
  h.def(f, "x.Leaf.other", Def{.kind = CallableFactKind::InherentMethod, .bases = {"x.Mid"}});
  h.def(f, "x.G.doGet", Def{.kind = CallableFactKind::InherentMethod, .bases = {"Base<T>"}});
  h.def(f, "x.P.doGet", Def{.kind = CallableFactKind::InherentMethod, .bases = {"pkg.Base"}});
  // A chain of nine steps from C0 up to HttpServlet.
  h.def(f, "x.C8.m", Def{.kind = CallableFactKind::InherentMethod, .bases = {"HttpServlet"}});
  // The walk takes at most eight steps. From C1 it goes over C2 to C8 in seven and reaches
  // HttpServlet in the eighth; C0 would need nine, so C0.doGet is missing below. The loop counts
  // down, and as entries come in the order of definition, C7 is listed first.
  for (int i = 7; i >= 0; --i)
    h.def(f, "x.C" + std::to_string(i) + ".doGet",
          Def{.kind = CallableFactKind::InherentMethod, .bases = {"C" + std::to_string(i + 1)}});
  FrameworkRule servlet = rule("servlet", "java");
  servlet.base_types = {"HttpServlet", "Base"};
  servlet.methods = {"doGet"};
  EXPECT_EQ(describe(match(h, servlet)),
            (Texts{"x.Leaf.doGet |  | declares `HttpServlet` | base-type", "x.G.doGet |  | declares `Base<T>` | base-type",
                   "x.P.doGet |  | declares `pkg.Base` | base-type", "x.C7.doGet |  | declares `HttpServlet` | base-type",
                   "x.C6.doGet |  | declares `HttpServlet` | base-type", "x.C5.doGet |  | declares `HttpServlet` | base-type",
                   "x.C4.doGet |  | declares `HttpServlet` | base-type", "x.C3.doGet |  | declares `HttpServlet` | base-type",
                   "x.C2.doGet |  | declares `HttpServlet` | base-type", "x.C1.doGet |  | declares `HttpServlet` | base-type"}));
  // Without a method list every method of such a class is a handler.
  servlet.methods.clear();
  // Besides the ten above these are x.Mid.helper, x.Leaf.other and x.C8.m, which the method list
  // had kept out. C0 stays out, because its base is still too far away.
  EXPECT_EQ(match(h, servlet).size(), 13u);
}

// The walk up the bases takes the nearest wanted base (a level before the
// order within a level), ends on classes that name each other, and starts
// afresh for every class, also where two classes' lists share texts.
TEST(FrameworkMatchers, BaseTypesNearestFirstAndThroughCycles) {
  HandGraph h;
  const auto method = [](std::vector<std::string> bases) {
    return Def{.kind = CallableFactKind::InherentMethod, .bases = std::move(bases)};
  };
  size_t f = h.file("m.py", "python");
  h.def(f, "m.Loop1.run", method({"Loop2"}));
  h.def(f, "m.Loop2.run", method({"Loop1"}));
  h.def(f, "m.Up.helper", method({"Thread"}));
  // The first level of Near holds m.Up and Process, and the second holds the Thread that m.Up
  // leads to. Process wins although m.Up is written before it, which a walk that follows one base
  // to its end before the next would get wrong.
  h.def(f, "m.Near.run", method({"m.Up", "Process"}));
  h.def(f, "m.Loop3.run", method({"Loop4"}));
  h.def(f, "m.Loop4.run", method({"Loop3", "Thread"}));
  size_t g = h.file("v.py", "python");
  h.def(g, "v.Other.run", method({"m.Up"}));
  // This class enters the loop of Loop1 and Loop2 from outside. The walk has to stop once it meets
  // a class again and, with no wanted base found, gives no entry.
  h.def(g, "v.Again.run", method({"Loop2"}));
  FrameworkRule threads = rule("py-threading", "python");
  threads.base_types = {"Thread", "Process"};
  threads.methods = {"run"};
  EXPECT_EQ(describe(match(h, threads)),
            (Texts{"m.Near.run |  | declares `Process` | base-type", "m.Loop3.run |  | declares `Thread` | base-type",
                   "m.Loop4.run |  | declares `Thread` | base-type", "v.Other.run |  | declares `Thread` | base-type"}));
}

// A callable is matched by its own class's bases, also where a file's
// callables do not come in the order of their start bytes.
TEST(FrameworkMatchers, BaseTypesOfCallablesOutOfByteOrder) {
  HandGraph h;
  size_t f = h.file("m.py", "python");
  h.def(f, "m.A.run", Def{.bases = {"Thread"}, .start = 500});
  h.def(f, "m.free", Def{.start = 50});
  h.def(f, "m.B.run", Def{.bases = {"Other"}, .start = 100});
  h.def(f, "m.C.run", Def{.bases = {"Thread"}, .start = 300});
  h.def(f, "m.D.run", Def{.bases = {"mod.Thread"}, .start = 700});
  // E.run has no bases, but by start byte it lies between A.run and D.run, which both have Thread.
  // If bases were assigned by position in one order and read in the other, E.run would turn up
  // below or one of the others would be missing.
  h.def(f, "m.E.run", Def{.start = 600});
  FrameworkRule threads = rule("py-threading", "python");
  threads.base_types = {"Thread"};
  threads.methods = {"run"};
  EXPECT_EQ(describe(match(h, threads)),
            (Texts{"m.A.run |  | declares `Thread` | base-type", "m.C.run |  | declares `Thread` | base-type",
                   "m.D.run |  | declares `mod.Thread` | base-type"}));
}

TEST(FrameworkMatchers, MethodsVisibilityAndObservers) {
  HandGraph h;
  size_t g = h.file("main.go", "go");
  h.def(g, "main.H.ServeHTTP", Def{.kind = CallableFactKind::InherentMethod});
  h.def(g, "main.servehttp");
  FrameworkRule net = rule("net-http", "go");
  // Without base types the method name alone is enough, for a free function as well as for a
  // method and in any ASCII case, so main.servehttp is bound too. The evidence shows the name as
  // the source has it.
  net.methods = {"ServeHTTP"};
  EXPECT_EQ(describe(match(h, net)),
            (Texts{"main.H.ServeHTTP |  | `ServeHTTP` satisfies an implicitly-implemented net-http interface | base-type",
                   "main.servehttp |  | `servehttp` satisfies an implicitly-implemented net-http interface | base-type"}));

  size_t s = h.file("t.sol", "solidity");
  // The matcher reads visibility from the nodes of the graph, so it is set there. Detection reads
  // it from the callables of the file records, which is why FilesImportsCallsAndAttributes sets it
  // in h.files instead.
  h.graph.callables.find(h.def(s, "T.pay")).value().visibility = "External";
  h.graph.callables.find(h.def(s, "T.inner")).value().visibility = "internal";
  EXPECT_EQ(describe(match(h, rule("solidity-public", "solidity"))), (Texts{"T.pay | pay | `External` visibility | attribute"}));

  size_t k = h.file("app.py", "python");
  h.def(k, "app.Panel.on_text", Def{.kind = CallableFactKind::InherentMethod});
  h.def(k, "app.Other.on_text", Def{.kind = CallableFactKind::InherentMethod});
  h.def(k, "app.Panel.on_size", Def{.kind = CallableFactKind::InherentMethod});
  // An observer is a method named "on_" plus the property, on the class that declares it, where
  // the property is made by one of the rule's observer types. Panel.on_text fits. Other.on_text is
  // on a class without that property, and Panel.on_size fails because make_size is not an observer
  // type.
  InitBinding text{"app.Panel", "text", "StringProperty", 3};
  InitBinding plain{"app.Panel", "size", "make_size", 4};
  h.files[k].init_bindings = {text, plain};
  FrameworkRule kivy = rule("kivy", "python");
  kivy.observer_types = {"StringProperty"};
  EXPECT_EQ(describe(match(h, kivy)),
            (Texts{"app.Panel.on_text |  | `on_text` is an observer callback for a declared property | attribute"}));
}

TEST(FrameworkMatchers, WorkerSelfModules) {
  HandGraph h;
  auto imp = [&](size_t f, std::string target) { add_import(h, f, std::move(target)); };
  size_t w = h.file("src/resize.js", "javascript");
  imp(w, "node:worker_threads");
  h.call(w, "postMessage", 5, "parentPort");
  CallableId entry = h.def(w, "resize");
  CallableId inner = h.def(w, "scale");
  h.edge(entry, inner);
  size_t quiet = h.file("src/quiet.js", "javascript");
  // The import alone does not make a worker: this file has no call on parentPort, so idle gives no
  // entry. In resize.js both signs are present, and of its two functions only the one that nothing
  // calls is taken.
  imp(quiet, "worker_threads");
  h.def(quiet, "idle");
  FrameworkRule r = rule("worker-threads", "javascript");
  r.detect = {"worker_threads", "node:worker_threads"};
  EXPECT_EQ(describe(match(h, r)),
            (Texts{"resize | module(\"resize\") | worker module: imports node:worker_threads and uses `parentPort` | "
                   "module-path"}));
}

// A run with a flask app, a worker that two rules bind, and files of a
// language without rules.
struct SmallRun {
  HandGraph h;
  CallableId index, job, helper;
  SmallRun() {
    size_t app = h.file("app.py", "python");
    add_import(h, app, "flask");
    add_import(h, app, "celery");
    // The two attributes give one handler two labels, and both stay, since entries of equal
    // strength are told apart by their label. The job has an attribute and a base type, so that
    // two rules compete for it with evidence of different strength.
    index = h.def(app, "app.index", Def{.attributes = {"@app.route(\"/\")", "@app.get(\"/\")"}});
    job = h.def(app, "app.Job.run", Def{.kind = CallableFactKind::InherentMethod, .attributes = {"@shared_task"},
                                         .bases = {"Task"}});
    helper = h.def(app, "app.helper");
    h.file("a.proto", "proto");
    h.file("b.proto", "proto");
  }
};

TEST(FrameworkCollection, StrongestEvidenceOrderAndCoverage) {
  SmallRun run;
  FrameworkRule mine = rule("myfw", "python");
  mine.detect = {"flask"};
  mine.base_types = {"Task"};
  // This rule does match Job.run, but its entry loses to the attribute. The coverage is counted
  // after that: root_marked stays 0, and myfw is listed below among the frameworks that bound
  // nothing.
  mine.node = false;
  FrameworkRule quiet = rule("quiet", "python");
  quiet.detect = {"flask"};
  quiet.methods = {"absent"};
  // A user rule without matchers under a built-in row's pair: that row has
  // no note to lend, and it is matched too, binding nothing here.
  FrameworkRule markers_only = rule("django", "python");
  markers_only.detect = {"celery"};
  FrameworkRule unknown = rule("homegrown", "python");
  unknown.detect = {"celery"};
  FrameworkCollection c =
      collect_framework_entries(run.h.graph, run.h.files, {mine, quiet, markers_only, unknown}, {});
  Texts got;
  for (const auto& e : c.entries) got.push_back(e.framework + " " + e.handler + " " + e.label);
  // index: two flask attributes; Job.run: celery's attribute beats myfw's base type.
  EXPECT_EQ(got, (Texts{"flask app.index get(\"/\")", "flask app.index route(\"/\")", "celery app.Job.run "}));
  EXPECT_EQ(c.coverage.minted, 3u);
  EXPECT_EQ(c.coverage.root_marked, 0u);
  Texts rows;
  for (const auto& r : c.coverage.rows)
    rows.push_back(r.framework + "/" + r.language + " " + std::to_string(r.entries) + " " + std::string(to_text(r.kind)));
  EXPECT_EQ(rows, (Texts{"flask/python 2 network", "celery/python 1 queue"}));
  Texts unbound;
  for (const auto& u : c.coverage.unbound) unbound.push_back(u.framework + " " + std::to_string(u.files) + " " + u.note);
  // The note depends on the rule: one without matchers is said to have no entry rules, while one
  // that has matchers and ended with no entry is said to have matched nothing.
  EXPECT_EQ(unbound, (Texts{"django 1 vux has no entry rules for this framework",
                            "homegrown 1 vux has no entry rules for this framework",
                            "myfw 1 detected, but no entry point matched its rules",
                            "quiet 1 detected, but no entry point matched its rules"}));
  ASSERT_EQ(c.coverage.uncovered_languages.size(), 1u);
  EXPECT_EQ(c.coverage.uncovered_languages[0].language, "proto");
  EXPECT_EQ(c.coverage.uncovered_languages[0].files, 2u);
  // The length is pinned beside the comparison with the constant, which on its own would still
  // hold after an accidental change to the constant's text.
  EXPECT_EQ(c.coverage.banner.size(), 536u);
  EXPECT_EQ(c.coverage.banner, kFrameworkCoverageBanner);
}

// Entries are settled per handler: of one handler the strongest kind of
// evidence stays and, of that, one entry per (framework, label), the first
// found; the entries come in graph order of their handlers, then framework,
// label and found order.
TEST(FrameworkCollection, DuplicatesAndOrderAcrossHandlersAndRules) {
  HandGraph h;
  size_t app = h.file("app.py", "python");
  add_import(h, app, "homefw");
  h.def(app, "app.Base.setup", Def{.kind = CallableFactKind::InherentMethod, .bases = {"Handler"}});
  h.def(app, "app.first", Def{.attributes = {"@hook(\"/b\")", "@hook(\"/a\")", "@hook(\"/b\")"}});
  h.def(app, "app.Mixed.run", Def{.kind = CallableFactKind::InherentMethod, .attributes = {"@hook(\"/r\")"},
                                  .bases = {"Handler"}});
  FrameworkRule zeta = rule("zeta", "python");
  zeta.detect = {"homefw"};
  zeta.attributes = {"hook"};
  zeta.base_types = {"Handler"};
  FrameworkRule alpha = zeta;
  alpha.id = "alpha";
  // The rule zeta is passed twice, so each of its entries is found twice and has to be folded into
  // one, just like the doubled @hook("/b"). The lambda refers to h, so the second call below sees
  // the callables added in between.
  auto collect = [&] {
    FrameworkCollection c = collect_framework_entries(h.graph, h.files, {zeta, alpha, zeta}, {});
    Texts got;
    for (const auto& e : c.entries)
      got.push_back(e.framework + " " + e.handler + " " + e.label + " " + std::string(to_text(e.evidence_kind)));
    return got;
  };
  const Texts expected = {"alpha app.Base.setup  base-type", "zeta app.Base.setup  base-type",
                          "alpha app.first hook(\"/a\") attribute", "alpha app.first hook(\"/b\") attribute",
                          "zeta app.first hook(\"/a\") attribute", "zeta app.first hook(\"/b\") attribute",
                          "alpha app.Mixed.run hook(\"/r\") attribute", "zeta app.Mixed.run hook(\"/r\") attribute"};
  EXPECT_EQ(collect(), expected);
  // The same order when the entries are few beside the graph's callables.
  size_t other = h.file("other.py", "python");
  for (int i = 0; i < 200; ++i) h.def(other, "other.f" + std::to_string(i));
  EXPECT_EQ(collect(), expected);
}

// "framework handler label" of every entry, then the coverage rows and the
// frameworks that bound nothing.
Texts summary(const FrameworkCollection& c) {
  Texts out;
  for (const auto& e : c.entries) out.push_back(e.framework + " " + e.handler + " " + e.label);
  for (const auto& r : c.coverage.rows) out.push_back("row " + r.framework + "/" + r.language + " " + std::to_string(r.entries));
  for (const auto& u : c.coverage.unbound) out.push_back("unbound " + u.framework + "/" + u.language);
  return out;
}

// The step made while the links still add edges gives what the step after
// them gives; when a matcher needs the edges (worker modules), it matches
// again once they are final.
TEST(FrameworkCollection, EarlyStepGivesTheResultOfTheFinalEdges) {
  {
    SmallRun run;
    FrameworkRule mine = rule("myfw", "python");
    mine.detect = {"flask"};
    mine.base_types = {"Task"};
    // None of these matchers reads edges, so the early step can already hold its entries. The
    // finishing step takes it by move, and early is not used after that.
    EarlyFrameworkStep early = run_early_framework_step(run.h.graph, run.h.files, {mine}, {});
    EXPECT_TRUE(early.found.has_value());
    Texts plain = summary(collect_framework_entries(run.h.graph, run.h.files, {mine}, {}));
    EXPECT_EQ(summary(finish_early_framework_step(std::move(early), run.h.graph, run.h.files)), plain);
    // Two empty summaries would be equal as well, so this makes sure the comparison above was
    // about something.
    EXPECT_FALSE(plain.empty());
  }
  HandGraph h;
  size_t app = h.file("src/app.js", "javascript");
  add_import(h, app, "homeworkers");
  size_t job = h.file("src/jobs/resize.js", "javascript");
  h.def(app, "main");
  CallableId run = h.def(job, "run");
  CallableId helper = h.def(job, "helper");
  string_ref(h, app, "./jobs/resize.js", 10, "Worker");
  FrameworkRule r = rule("worker-threads", "javascript");
  r.detect = {"homeworkers"};
  r.registrars = {"Worker"};
  EarlyFrameworkStep early = run_early_framework_step(h.graph, h.files, {r}, {});
  // Which functions of a worker module are entries depends on who calls them, so the early step
  // leaves the matches open. Keeping them would bind helper too, which nothing calls yet at this
  // point.
  EXPECT_FALSE(early.found.has_value());
  // An edge that resolution adds after the early step: helper is called, so
  // only run stays a worker entry.
  h.edge(run, helper);
  Texts plain = summary(collect_framework_entries(h.graph, h.files, {r}, {}));
  EXPECT_EQ(summary(finish_early_framework_step(std::move(early), h.graph, h.files)), plain);
  EXPECT_NE(std::find(plain.begin(), plain.end(), "worker-threads run Worker(\"./jobs/resize.js\")"), plain.end());
  // The spaces around the name confine the search to the handler's place in "framework handler
  // label".
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const std::string& t) { return t.find(" helper ") != std::string::npos; }),
            0);
}

TEST(FrameworkCollection, UserRulesStandBesideBuiltInOnes) {
  SmallRun run;
  FrameworkRule flask = rule("flask", "python");  // same pair as a built-in row, bound first
  flask.detect = {"flask"};
  flask.attributes = {"route"};
  // The attribute @app.route is matched by this rule and by the built-in row with the same label.
  // The user's rule was bound first, so its entry stays and carries node = false, a mark. The
  // attribute @app.get is known to the built-in row alone and stays a node.
  flask.node = false;
  FrameworkRule nextjs = rule("nextjs", "python");  // no built-in row of that pair
  nextjs.detect = {"flask"};
  FrameworkCollection c = collect_framework_entries(run.h.graph, run.h.files, {flask, nextjs}, {});
  Texts got;
  for (const auto& e : c.entries) got.push_back(e.framework + " " + e.label + " " + (e.node ? "node" : "mark"));
  EXPECT_EQ(got, (Texts{"flask get(\"/\") node", "flask route(\"/\") mark", "celery  node"}));
  EXPECT_EQ(c.coverage.root_marked, 1u);
  ASSERT_EQ(c.coverage.unbound.size(), 1u);
  EXPECT_EQ(c.coverage.unbound[0].note, "vux has no entry rules for this framework");
}

TEST(FrameworkCollection, NothingDetected) {
  HandGraph h;
  h.file("a.proto", "proto");
  size_t f = h.file("x.py", "python");
  h.def(f, "x.f");
  FrameworkCollection c = collect_framework_entries(h.graph, h.files, {}, {});
  EXPECT_TRUE(c.entries.empty());
  EXPECT_TRUE(c.coverage.rows.empty());
  EXPECT_TRUE(c.coverage.unbound.empty());
  EXPECT_EQ(c.coverage.minted + c.coverage.root_marked, 0u);
  // Python is not listed although nothing was detected in x.py: the list is about languages that
  // have no rules at all, not about files without a framework.
  ASSERT_EQ(c.coverage.uncovered_languages.size(), 1u);
  EXPECT_EQ(c.coverage.uncovered_languages[0].language, "proto");
}

TEST(FrameworkCollection, BuiltInNotesOfDetectionOnlyRows) {
  HandGraph h;
  size_t f = h.file("app.js", "javascript");
  add_import(h, f, "next/router");
  FrameworkCollection c = collect_framework_entries(h.graph, h.files, {}, {});
  ASSERT_EQ(c.coverage.unbound.size(), 1u);
  EXPECT_EQ(c.coverage.unbound[0].framework, "nextjs");
  // The expected note is read from the built-in row, so its wording may change without touching
  // this test. It has to be the row's own note and not the general one that a user's rule without
  // matchers gets.
  EXPECT_EQ(c.coverage.unbound[0].note, find_builtin_rule("nextjs", "javascript")->coverage_note);
}

TEST(FrameworkEntryName, LabelOrHandler) {
  FrameworkEntry e;
  e.framework = "flask";
  e.kind = EntryKind::Network;
  e.handler = "app.views.index";
  EXPECT_EQ(framework_entry_name(e), "<framework-entry>::network::flask::app.views.index");
  // The label takes the handler's place as soon as it is not empty. Handlers are unique where a
  // label may not be, so two entries with the same route share a name.
  e.label = "route(\"/users\")";
  EXPECT_EQ(framework_entry_name(e), "<framework-entry>::network::flask::route(\"/users\")");
}

// --- the notice ---

FrameworkCoverage coverage_of(std::vector<CoverageRow> rows, std::vector<UnboundFramework> unbound = {},
                              std::vector<UncoveredLanguage> uncovered = {}) {
  // The counts and the banner keep their defaults, as the notice is checked here through rows,
  // unbound frameworks and uncovered languages alone.
  FrameworkCoverage c;
  c.rows = std::move(rows);
  c.unbound = std::move(unbound);
  c.uncovered_languages = std::move(uncovered);
  return c;
}

// This part closes the notice in each of the expected texts, even when nothing was seen. It begins
// with an empty line, so the text before it ends with a single line break.
constexpr std::string_view kPartial =
    "\n"
    "  Entry-node coverage is PARTIAL. Handlers of the frameworks listed under\n"
    "  \"seen, no rules\" are not represented and will still appear unreferenced.\n";
// It is added behind the partial notice when a row of kind Network is present. The bytes e2 80 94
// are an em dash in UTF-8.
constexpr std::string_view kTaint =
    "  Reachability from a `network` entry is not proof of attacker-controlled\n"
    "  data flow \xe2\x80\x94 vux does no taint tracking.\n";

TEST(FrameworkCoverageNotice, EmptyRecord) {
  EXPECT_EQ(format_framework_coverage(FrameworkCoverage{}, false),
            "framework coverage\n  recognised     (none)\n  seen, no rules (none)\n" + std::string(kPartial));
}

TEST(FrameworkCoverageNotice, RowsWrapAndNameTheirLanguageWhenShared) {
  const std::string long_id = "a-framework-with-a-name-well-beyond-any-line-of-this-listing";
  // The width counts characters, not bytes. The heading takes 17 columns, flask's text 26, the
  // separator 3 and celery-beat's 30, which makes 76, although the dot has two bytes. On the next
  // line, 17 and 37 for express, 3 and 20 for arq would make 77. The language is added to express
  // because two rows share that id.
  auto c = coverage_of({{"flask", "python", 3, EntryKind::Network},
                        {"celery-beat", "python", 2, EntryKind::Queue},      // ends the line at width 76
                        {"express", "javascript", 1, EntryKind::Network},
                        {"arq", "python", 1, EntryKind::Queue},              // would reach 77: a new line
                        {long_id, "python", 1, EntryKind::Cli},              // longer than a line, unbroken
                        {"express", "typescript", 1, EntryKind::Network}},
                       {}, {{"proto", 5}, {"hcl", 2}});
  EXPECT_EQ(format_framework_coverage(c, false),
            "framework coverage\n"
            "  recognised     flask (network, 3 entries) \xc2\xb7 celery-beat (queue, 2 entries)\n"
            "                 express/javascript (network, 1 entry)\n"
            "                 arq (queue, 1 entry)\n"
            "                 " + long_id + " (cli, 1 entry)\n"
            "                 express/typescript (network, 1 entry)\n"
            "  seen, no rules (none)\n"
            "  no rules      7 file(s) in languages with no framework rules (proto, hcl)\n" +
                std::string(kPartial) + std::string(kTaint));
  // Only other kinds: no taint caveat.
  auto quiet = coverage_of({{"celery", "python", 1, EntryKind::Queue}});
  EXPECT_EQ(format_framework_coverage(quiet, false),
            "framework coverage\n  recognised     celery (queue, 1 entry)\n  seen, no rules (none)\n" +
                std::string(kPartial));
}

TEST(FrameworkCoverageNotice, SeenFrameworksInFullAndInSummary) {
  // Six records are the most that are still listed in full. An empty note adds no line, while the
  // long one is wrapped at words under a deeper indent, with a word that is longer than a line
  // left whole.
  std::vector<UnboundFramework> six;
  for (std::string id : {"f1", "f2", "f3", "f4", "f5"}) six.push_back({id, "python", "", 1});
  six.push_back({"tornado", "python",
                 "vux has no entry rules for Tornado. Its entry points are RequestHandler subclasses routed by the "
                 "Application; supercalifragilisticexpialidociousandthensomemorelettersthatrunpasttheline end",
                 2});
  std::string listed = format_framework_coverage(coverage_of({}, six), false);
  EXPECT_EQ(listed,
            "framework coverage\n"
            "  recognised     (none)\n"
            "  seen, no rules f1 \xe2\x80\x94 found in 1 file(s), entries NOT enumerated\n"
            "                 f2 \xe2\x80\x94 found in 1 file(s), entries NOT enumerated\n"
            "                 f3 \xe2\x80\x94 found in 1 file(s), entries NOT enumerated\n"
            "                 f4 \xe2\x80\x94 found in 1 file(s), entries NOT enumerated\n"
            "                 f5 \xe2\x80\x94 found in 1 file(s), entries NOT enumerated\n"
            "                 tornado \xe2\x80\x94 found in 2 file(s), entries NOT enumerated\n"
            "                   vux has no entry rules for Tornado. Its entry points are\n"
            "                   RequestHandler subclasses routed by the Application;\n"
            "                   supercalifragilisticexpialidociousandthensomemorelettersthatrunpasttheline\n"
            "                   end\n" +
                std::string(kPartial));

  // Seven records collapse, even when two share an id; the full form lists them.
  auto seven = six;
  // The head counts records and says 7, but the names below it are distinct, so f1 appears once
  // and no ellipsis is needed for the six that remain.
  seven.push_back({"f1", "javascript", "", 1});
  EXPECT_EQ(format_framework_coverage(coverage_of({}, seven), false),
            "framework coverage\n"
            "  recognised     (none)\n"
            "  seen, no rules 7 framework(s) detected, entries NOT enumerated:\n"
            "                 f1, f2, f3, f4, f5, tornado\n"
            "                 (pass --framework-coverage for the full list and the reason for each)\n" +
                std::string(kPartial));
  // Now there are seven different ids. Six are named and the ellipsis stands for the rest, so zz
  // can be seen only in the full form, which the second argument asks for.
  seven.back().framework = "zz";
  EXPECT_NE(format_framework_coverage(coverage_of({}, seven), false)
                .find("                 f1, f2, f3, f4, f5, tornado, \xe2\x80\xa6\n"),
            std::string::npos);
  EXPECT_NE(format_framework_coverage(coverage_of({}, seven), true).find("zz \xe2\x80\x94 found in 1 file(s)"),
            std::string::npos);
  // A note of white space only is one empty line.
  EXPECT_EQ(format_framework_coverage(coverage_of({}, {{"w", "python", "  ", 1}}), false),
            "framework coverage\n  recognised     (none)\n"
            "  seen, no rules w \xe2\x80\x94 found in 1 file(s), entries NOT enumerated\n\n" +
                std::string(kPartial));
}

}  // namespace
}  // namespace vux
