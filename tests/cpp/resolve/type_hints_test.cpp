#include "resolve/type_hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/profile.h"
#include "resolve/cross_file.h"
#include "resolve/intra_file_rules.h"
#include "resolve/type_text.h"

namespace vux {
namespace {

// A file's facts written by hand.
struct File {
  FileFacts facts;

  explicit File(std::string language) : facts("f", std::move(language), 1) {}

  File& def(std::string qualified, uint32_t start, uint32_t end, std::string signature = {}) {
    CallableFact c;
    size_t cut = qualified.find_last_of(".:");
    c.simple_name = cut == std::string::npos ? qualified : qualified.substr(cut + 1);
    c.qualified_name = std::move(qualified);
    c.signature_hint = std::move(signature);
    c.start_byte = start;
    c.end_byte = end;
    facts.callables.push_back(std::move(c));
    return *this;
  }
  File& call(std::string name, std::string receiver, uint32_t byte) {
    CallSite s;
    s.name = name;
    s.receiver = receiver;
    s.site_byte = byte;
    s.site_line = 1;
    facts.calls.push_back(std::move(s));
    return *this;
  }
  File& bind(std::string name, std::string type, uint32_t byte) {
    facts.type_bindings.push_back({std::move(name), std::move(type), byte});
    return *this;
  }
  File& field(std::string owner, std::string name, std::string type) {
    facts.field_types.push_back({std::move(owner), std::move(name), std::move(type)});
    return *this;
  }
  File& macro(std::string name, std::string expansion) {
    facts.macro_aliases.push_back({std::move(name), std::move(expansion)});
    return *this;
  }
  File& alias(std::string name, std::string target) {
    facts.type_aliases.push_back({std::move(name), std::move(target)});
    return *this;
  }
  std::string receiver(size_t i) const { return std::string(facts.calls[i].receiver.view()); }
};

// The indexes exactly as the driver builds them.
TypeHintIndexes indexes_of(const std::vector<FileFacts>& files) {
  TypeHintIndexes ix;
  std::tie(ix.returns_by_type, ix.no_return_types) = group_by_return_type(collect_type_hints(files));
  ix.fields_by_owner = index_field_types(files);
  ix.bases_by_class = index_class_bases(files);
  ix.macro_types = resolve_macro_types(index_macro_aliases(files), ix.fields_by_owner);
  ix.alias_targets = index_type_aliases(files);
  ix.lowercase_classes = index_lowercase_classes(files);
  return ix;
}

// How propagation gets each file's enclosing callables: it works them out,
// it is given them, or it is given a list that does not fit the file.
enum class Enclosing { WorkedOut, Given, Misfit };

// Runs the two phases over the files and gives them back.
std::vector<FileFacts> propagated(std::vector<File> files, Enclosing enclosing = Enclosing::WorkedOut) {
  std::vector<FileFacts> facts;
  for (File& f : files) facts.push_back(std::move(f.facts));
  TypeHintIndexes ix = indexes_of(facts);
  for (FileFacts& f : facts) {
    std::vector<uint32_t> given = intra::enclosing_callables(f.callables, f.calls);
    if (enclosing == Enclosing::Misfit) given.push_back(0);
    propagate_types(f, ix, enclosing == Enclosing::WorkedOut ? nullptr : &given);
  }
  return facts;
}

std::optional<std::string> lookup(const TypeTable<std::string>& table, std::string_view key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// --- Type-hint indexes ---

TEST(TypeHintIndexes, ReturnTypeOfSignatureHints) {
  struct Case {
    std::string_view hint;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {"fn load(&self) -> Result<Config, Error>", "Result"},
      {"def make(x) -> Widget", "Widget"},
      {"fn get(&mut self) -> &mut Foo", "Foo"},
      {"getUser(id: string): User", "User"},
      {"fun find(): Node?", "Node"},
      {"func (s *Server) Router() *Mux", "Mux"},
      {"fn count() -> u32", std::nullopt},
      {"fn name() -> String", std::nullopt},  // primitive: no later pattern either
      {"fn shape() -> dyn Trait", std::nullopt},
      {"no parenthesis", std::nullopt},
      {"", std::nullopt},
      {"Foo make()", std::nullopt},  // nothing after the last ')'
      // Where the arrow and the colon are found: the first byte of each
      // occurs before, the pattern starts the hint, or it ends it.
      {"def f(a=-1, b=x - y) -> Foo", "Foo"},
      {"->Foo", "Foo"},
      {"fn f(x: a->b) -> Foo", std::nullopt},  // the first arrow decides
      {"f(g(), h()): Bar", "Bar"},
      {"f():Bar", std::nullopt},
      {"f() -", std::nullopt},
      {"f(x) ->", std::nullopt},
      {"f(x):", std::nullopt},
      {"-", std::nullopt},
      {")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(return_type_of_hint(c.hint), c.type) << c.hint;
}

TEST(TypeHintIndexes, EmptyRunHasNoReturnTypes) {
  File f("python");
  f.def("m.f", 0, 10, "def f(x)");
  TypeHintIndexes none = indexes_of({});
  TypeHintIndexes untyped = indexes_of({f.facts});
  for (const TypeHintIndexes* ix : {&none, &untyped}) {
    EXPECT_TRUE(ix->no_return_types);
    EXPECT_TRUE(ix->returns_by_type.empty());
  }
}

TEST(TypeHintIndexes, FirstReturnTypeOfANameWinsAndGroupsSortByName) {
  File a("rust"), b("rust");
  a.def("a::load", 0, 10, "fn load() -> Config").def("a::get_user", 20, 30, "fn get_user() -> User");
  b.def("b::load", 0, 10, "fn load() -> Settings").def("b::fetch_user", 20, 30, "fn fetch_user() -> USER");
  ReturnTypeIndex index = collect_type_hints({a.facts, b.facts});
  EXPECT_EQ(lookup(index, "load"), "Config");
  auto [grouped, none] = group_by_return_type(index);
  EXPECT_FALSE(none);
  EXPECT_EQ(grouped["user"], (std::vector<ReturnTypePair>{{"fetch_user", "USER"}, {"get_user", "User"}}));
  EXPECT_EQ(grouped.count("settings"), 0u);
}

// Files are read in chunks side by side: the first hint of a name in file
// order wins however the chunks are scheduled, and a name without a hint in
// an early file does not hide a later file's hint.
TEST(TypeHintIndexes, FirstHintInFileOrderWhateverTheSchedule) {
  std::vector<FileFacts> files;
  for (int i = 0; i < 70; ++i) {
    File f("rust");
    f.def("m::load", 0, 10, i < 40 ? std::string("fn load()") : "fn load() -> Config" + std::to_string(i));
    f.def("m::make", 20, 30, "fn make() -> Made" + std::to_string(i % 7));
    files.push_back(std::move(f.facts));
  }
  auto backwards = [](size_t n, const std::function<void(size_t)>& fn) {
    for (size_t i = n; i-- > 0;) fn(i);
  };
  for (const ReturnTypeIndex& index : {collect_type_hints(files), collect_type_hints(files, backwards)}) {
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(lookup(index, "load"), "Config40");
    EXPECT_EQ(lookup(index, "make"), "Made0");
  }
}

TEST(TypeHintIndexes, FirstFieldRecordWins) {
  File f("cpp");
  f.field("Foo", "bar", "A").field("Foo", "bar", "B").field("Foo", "baz", "C");
  FieldsByOwner fields = index_field_types({f.facts});
  EXPECT_EQ(fields["Foo"]["bar"], "A");
  EXPECT_EQ(fields["Foo"]["baz"], "C");
}

// A class's fields and those of its bases, nearest first: a diamond or a
// cycle is read once, and the walk stops seven bases up.
TEST(TypeHintIndexes, FieldsOfAClassAndItsBases) {
  FieldsByOwner fields;
  fields["A"]["own"] = "OwnA";
  fields["B"]["own"] = "OwnB";
  fields["B"]["near"] = "NearB";
  fields["C"]["near"] = "NearC";
  fields["D"]["far"] = "FarD";
  BasesByClass bases;
  bases["A"] = {"B", "C"};
  bases["B"] = {"D"};
  bases["C"] = {"D", "A"};
  EXPECT_EQ(*member_field_type(fields, &bases, "A", "own"), "OwnA");
  EXPECT_EQ(*member_field_type(fields, &bases, "A", "near"), "NearB");
  EXPECT_EQ(*member_field_type(fields, &bases, "A", "far"), "FarD");
  EXPECT_EQ(member_field_type(fields, &bases, "A", "none"), nullptr);
  EXPECT_EQ(member_field_type(fields, nullptr, "A", "near"), nullptr);
  EXPECT_EQ(member_field_type(fields, &bases, "D", "own"), nullptr);

  FieldsByOwner deep;
  BasesByClass chain;
  for (int i = 0; i < 9; ++i) chain["C" + std::to_string(i)] = {"C" + std::to_string(i + 1)};
  deep["C7"]["seven"] = "Seven";
  deep["C8"]["eight"] = "Eight";
  EXPECT_EQ(*member_field_type(deep, &chain, "C0", "seven"), "Seven");
  EXPECT_EQ(member_field_type(deep, &chain, "C0", "eight"), nullptr);
}

// The bases each class's methods repeat, by name, for the languages that
// look names up in the class only.
TEST(TypeHintIndexes, ClassBasesOfTheLanguagesThatLookInTheClass) {
  File cpp("cpp");
  cpp.def("geo::Edge::loc", 0, 10).def("geo::Edge::len", 10, 20).def("geo::Tmpl<T>::get", 20, 30);
  cpp.facts.callables[0].owner_bases = {"geo::Base<int>", "Mixin"};
  cpp.facts.callables[1].owner_bases = {"geo::Base<int>", "Mixin"};
  cpp.facts.callables[2].owner_bases = {"Tmpl<T>", "Holder<T>"};
  File python("python");
  python.def("m.Edge.loc", 0, 10);
  python.facts.callables[0].owner_bases = {"Other"};
  // A hostile list is read no further than a class's bases could go.
  cpp.def("geo::Wide::run", 30, 40);
  for (int i = 0; i < 1000; ++i) cpp.facts.callables.back().owner_bases.push_back("B" + std::to_string(i));
  BasesByClass bases = index_class_bases({cpp.facts, python.facts});
  EXPECT_EQ(bases.size(), 3u);
  EXPECT_EQ(bases["Edge"], (std::vector<std::string>{"Base", "Mixin"}));
  EXPECT_EQ(bases["Tmpl"], (std::vector<std::string>{"Holder"}));
  EXPECT_EQ(bases["Wide"].size(), 64u);
  EXPECT_EQ(bases["Wide"].front(), "B0");
}

TEST(TypeHintIndexes, MacroChainsOverFieldTypes) {
  File f("cpp");
  f.field("App", "instance", "App").field("App", "config", "Config").field("Config", "level", "int");
  f.macro("CFG", "App::instance->config")
      .macro("CFG", "ignored")
      .macro("DOT", "App::instance.config")  // '.' with "::" is no dot chain: static member App::instance.config
      .macro("INST", "App::instance")
      .macro("VIA", "INST->config")
      .macro("LEVEL", "CFG->level")  // lower-case final type
      .macro("PLAIN", "value")
      .macro("LOOP1", "LOOP2")
      .macro("LOOP2", "LOOP1")
      .macro("EMPTY", "  ");
  TypeTable<std::string> types = resolve_macro_types(index_macro_aliases({f.facts}), index_field_types({f.facts}));
  EXPECT_EQ(lookup(types, "CFG"), "Config");
  EXPECT_EQ(lookup(types, "INST"), "App");
  EXPECT_EQ(lookup(types, "VIA"), "Config");
  for (std::string_view none : {"DOT", "LEVEL", "PLAIN", "LOOP1", "LOOP2", "EMPTY"})
    EXPECT_EQ(lookup(types, none), std::nullopt) << none;
}

TEST(TypeHintIndexes, MacroChainDepthBound) {
  // M0 .. M7, each expanding to the next, M7 to a static member: the
  // eighth expansion from M0 reaches the bound, M1 needs only seven.
  File f("c");
  f.field("App", "instance", "App");
  for (int i = 0; i < 7; ++i) f.macro("M" + std::to_string(i), "M" + std::to_string(i + 1));
  f.macro("M7", "App::instance");
  TypeTable<std::string> types = resolve_macro_types(index_macro_aliases({f.facts}), index_field_types({f.facts}));
  EXPECT_EQ(lookup(types, "M0"), std::nullopt);
  EXPECT_EQ(lookup(types, "M1"), "App");
  EXPECT_EQ(lookup(types, "M7"), "App");
}

TEST(TypeHintIndexes, AliasTargetsAreCleaned) {
  struct Case {
    std::string target;
    std::optional<std::string> cleaned;
  };
  const Case cases[] = {
      {"struct node", std::nullopt},
      {"Widget *", std::nullopt},
      {"Widget*", "Widget"},
      {"const ns::Impl", "Impl"},
      {"std::vector<Item>", std::nullopt},
      {"unsigned int", std::nullopt},
      {"typename Outer::Inner const", "Inner"},
      {"enum class", std::nullopt},
      {"\xC3\x89tat", "\xC3\x89tat"},
      {"Bad-Name", std::nullopt},
  };
  for (const Case& c : cases) {
    File f("cpp");
    f.alias("T", c.target);
    EXPECT_EQ(lookup(index_type_aliases({f.facts}), "T"), c.cleaned) << c.target;
  }
}

TEST(TypeHintIndexes, AliasesOfOtherLanguagesAndLaterDuplicatesAreIgnored) {
  File c("c"), cpp("cpp");
  c.alias("Handle", "Impl");
  cpp.alias("Ptr", "Widget").alias("Ptr", "Gadget");
  TypeTable<std::string> targets = index_type_aliases({c.facts, cpp.facts});
  EXPECT_EQ(lookup(targets, "Handle"), std::nullopt);
  EXPECT_EQ(lookup(targets, "Ptr"), "Widget");
}

TEST(TypeHintIndexes, AliasChainsAndCyclesTerminate) {
  File f("cpp");
  f.alias("A", "B").alias("B", "A").alias("Self", "Self");
  f.alias("X", "Y").alias("Y", "Z").alias("Z", "Y");  // a cycle that does not return to X
  for (int i = 0; i < 10; ++i) f.alias("C" + std::to_string(i), "C" + std::to_string(i + 1));
  TypeTable<std::string> targets = index_type_aliases({f.facts});
  EXPECT_EQ(lookup(targets, "A"), "B");
  EXPECT_EQ(lookup(targets, "B"), "A");
  EXPECT_EQ(lookup(targets, "Self"), std::nullopt);
  EXPECT_TRUE(lookup(targets, "X") == "Y" || lookup(targets, "X") == "Z");
  // C0's first target is C1; eight steps beyond it reach C9.
  EXPECT_EQ(lookup(targets, "C0"), "C9");
  EXPECT_EQ(lookup(targets, "C2"), "C10");
  EXPECT_EQ(lookup(targets, "C9"), "C10");
}

// --- Per-file tables ---

TEST(PropagationTables, ParamDeclarationsTable) {
  struct Case {
    std::string_view language;
    std::string_view hint;
    std::vector<std::pair<std::string, std::string>> declared;
  };
  const Case cases[] = {
      {"rust", "fn f(&mut self, cfg: &mut Config, n: usize)", {{"cfg", "Config"}}},
      {"rust", "fn g(v: Vec<Item>)", {{"v", "Vec"}}},
      {"python", "def h(self, client: ApiClient, x)", {{"client", "ApiClient"}}},
      {"typescript", "run(svc: Service, id: number)", {{"svc", "Service"}}},
      {"kotlin", "fun k(val repo: Repo)", {{"repo", "Repo"}}},
      {"java", "void m(final Foo foo, Bar bar, int n)", {{"foo", "Foo"}, {"bar", "Bar"}}},
      // A comma inside type arguments ends no parameter; the type is the
      // generic's own name.
      {"java", "void p(Map<K, V> m)", {{"m", "Map"}}},
      {"java", "void p2(List<Foo> items, Map<K, List<V>> index, Bar bar)", {{"items", "List"}, {"index", "Map"}, {"bar", "Bar"}}},
      // Modifiers before a generic type written with blanks: the name is
      // the last word, not the word after the type's first piece.
      {"java", "void run(final PendingFuture<V, A> future)", {{"future", "PendingFuture"}}},
      {"java", "void run(@Nonnull final Map<K, List<V>> index, final Bar bar)", {{"index", "Map"}, {"bar", "Bar"}}},
      {"java", "void run(final @Nonnull Entry<K, V> e, final Foo, final int n)", {{"e", "Entry"}}},
      {"typescript", "function p3(m: Map<K, V>, b: Bar)", {{"m", "Map"}, {"b", "Bar"}}},
      {"cpp", "void q(const Item& item, Foo* p = nullptr)", {{"item", "Item"}, {"p", "Foo"}}},
      {"cpp", "void r(int count, unsigned long n)", {}},
      // A C++ type's scopes are no `name: type` colon.
      {"cpp", "void s2(geom::util::Builder& b, const ::t::Label* l, int n)", {{"b", "Builder"}, {"l", "Label"}}},
      // An instance of a template is kept as written, its commas and the
      // declarator's pointers with it: a call with `.` on it is the
      // template's, one through `->` its argument's.
      {"cpp", "void s(std::vector<Item> v)", {{"v", "std::vector<Item>"}}},
      {"cpp", "void t(Pair<A, B> x = make(1, 2))", {{"x", "Pair<A, B>"}}},
      {"cpp", "void u(const std::map<int, Node*>& m, std::vector<Node*> *kids, Node* n)",
       {{"m", "std::map<int, Node*>&"}, {"kids", "std::vector<Node*> *"}, {"n", "Node"}}},
      // A type that names no class is declared all the same.
      {"cpp", "void v(container nodes, Box<T>::iterator it, const char* s)",
       {{"nodes", "container"}, {"it", "Box<T>::iterator"}}},
      {"go", "func (s *Server) Serve(l Listener)", {}},
      // A hint that holds the body: the calls in it declare nothing.
      {"erlang", "main(L) -> lists:reverse(L), zz:qq()", {}},
      {"r", "f <- function(df) { dplyr::filter(df) }", {}},
      {"rust", "fn no_params", {}},
      {"rust", "fn bad) (x: Foo", {}},
      {"java", "void u(Foo)", {}},
      // Words split at any white space, ASCII or not; other characters,
      // ASCII controls and letters of any script, stay inside a word.
      {"java", "void w(Foo\u00a0foo,\tBar\u3000bar, Baz\x1c baz)", {{"foo", "Foo"}, {"bar", "Bar"}, {"baz", "Baz\x1c"}}},
      {"java", "void x(\u00c9t\u00e9 \u00e9t\u00e9, final\u2003Qux\n q)", {{"\u00e9t\u00e9", "\u00c9t\u00e9"}, {"q", "Qux"}}},
      {"cpp", "void y(const\u00a0Item\u2028item)", {{"item", "Item"}}},
      // Annotations, their arguments and attribute sections are no types.
      {"java", "void m(@NonNull Foo foo, @Size(min = 1, max = 2) Bar bar)", {{"foo", "Foo"}, {"bar", "Bar"}}},
      {"java", "@SuppressWarnings(\"x\") void n(Foo foo)", {{"foo", "Foo"}}},
      {"kotlin", "fun k(@param:Named(\"x\") repo: Repo)", {{"repo", "Repo"}}},
      {"csharp", "[HttpGet(\"x\")] public Foo Get([FromBody] Bar bar)", {{"bar", "Bar"}}},
  };
  for (const Case& c : cases) {
    CallableFact callable;
    callable.signature_hint = std::string(c.hint);
    callable.start_byte = 7;
    std::vector<std::pair<std::string, std::string>> got;
    for (const ParamDeclaration& d : param_declarations(callable, c.language == "cpp")) {
      EXPECT_EQ(d.callable_start, 7u);
      got.emplace_back(d.name, d.type_text);
    }
    EXPECT_EQ(got, c.declared) << c.language << ": " << c.hint;
  }
}

TEST(PropagationTables, LaterParamDeclarationWins) {
  File f("rust");
  f.def("a", 0, 10, "fn a(x: First, x: Second)");
  f.def("b", 20, 30, "fn b(y: One)").def("c", 20, 40, "fn c(y: Two)");
  PositionNameTable types = build_param_types(f.facts.callables, false);
  EXPECT_EQ(types.at({0, "x"}), "Second");
  EXPECT_EQ(types.at({20, "y"}), "Two");
}

// Propagation reads the parameters of only the callables it asks about; a
// receiver must still get what the whole table gives it: the declaration of
// the last callable that starts where its enclosing callable does.
TEST(PropagationTables, ParameterTypesAsTheWholeTableGivesThem) {
  File f("rust");
  f.def("a", 0, 10, "fn a(x: First, x: Second)");
  f.def("b", 20, 30, "fn b(y: One)").def("c", 20, 40, "fn c(y: Two)").def("d", 50, 60, "fn d(z: Three)");
  f.call("go", "y", 25).call("go", "x", 5).call("go", "y", 35).call("go", "z", 55).call("go", "w", 55);
  std::vector<FileFacts> out = propagated({f});
  const auto receiver = [&](size_t i) { return std::string(out[0].calls[i].receiver.view()); };
  EXPECT_EQ(receiver(0), "Two");  // inside b, but c starts there too and comes later
  EXPECT_EQ(receiver(1), "Second");
  EXPECT_EQ(receiver(2), "Two");
  EXPECT_EQ(receiver(3), "Three");
  EXPECT_EQ(receiver(4), "w");
}

// A hint with annotations is read from a copy with them taken out; the
// parameter types of every callable read so far must stay readable after
// later hints were read through the same scratch text.
TEST(PropagationTables, AnnotatedParameterTypesStayReadable) {
  File f("java");
  f.def("A.m", 0, 50, "void m(@NonNull Foo foo, @Size(min = 1) Baz baz)");
  f.def("A.n", 60, 100, "void n(@Deprecated Bar bar)");
  f.def("A.o", 110, 150, "void o(Qux qux)");
  f.call("go", "foo", 10).call("go", "bar", 70).call("go", "qux", 120);
  f.call("go", "baz", 20).call("go", "bar", 80).call("go", "foo", 30).call("go", "foo", 130);
  std::vector<FileFacts> out = propagated({f});
  std::vector<std::string> got;
  for (const CallSite& site : out[0].calls) got.emplace_back(site.receiver.view());
  EXPECT_EQ(got, (std::vector<std::string>{"Foo", "Bar", "Qux", "Baz", "Bar", "Foo", "foo"}));
}

TEST(PropagationTables, ClassNamesByLowerCaseForms) {
  File f("python");
  f.def("pkg.ApiClient.send", 0, 1).def("net::ApiClient::close", 2, 3).def("FOO.run", 4, 5).def("Foo.run", 6, 7);
  TypeTable<std::string> names = build_class_names(f.facts.callables);
  EXPECT_EQ(lookup(names, "apiClient"), "ApiClient");
  EXPECT_EQ(lookup(names, "apiclient"), "ApiClient");
  EXPECT_EQ(lookup(names, "fOO"), "FOO");
  EXPECT_EQ(lookup(names, "foo"), "Foo");
  EXPECT_EQ(lookup(names, "pkg"), std::nullopt);
  EXPECT_EQ(names.size(), 4u);
}

// The class-name table cuts the part before a name's last segment once per
// run of names that share it; against every name cut up whole, on names
// with '.', "::", lone and tripled colons and non-ASCII capitals.
TEST(PropagationTables, ClassNamesAsEveryNameCutWhole) {
  const std::vector<std::string> pieces = {"pkg", "Api", "api", "Élan", "élan", "Foo", "FOO", "x", "", "<T>"};
  const std::vector<std::string> separators = {".", "::", ":", ":::", ".."};
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    File f("python");
    std::string qualifier;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      if (qualifier.empty() || rng() % 3 == 0) {
        qualifier.clear();
        const int depth = static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d)
          qualifier += (d ? separators[rng() % separators.size()] : "") + pieces[rng() % pieces.size()];
      }
      std::string name = qualifier;
      if (!name.empty() || rng() % 2) name += separators[rng() % separators.size()];
      name += pieces[rng() % pieces.size()];
      f.def(name, static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
    }
    std::vector<std::string_view> segments;
    for (const CallableFact& c : f.facts.callables) {
      std::string_view q = c.qualified_name;
      size_t start = 0;
      for (size_t i = 0; i <= q.size(); ++i) {
        if (i < q.size() && q[i] != ':' && q[i] != '.') continue;
        std::string_view piece = q.substr(start, i - start);
        if (!piece.empty() && starts_with_uppercase(piece)) segments.push_back(piece);
        start = i + 1;
      }
    }
    std::sort(segments.begin(), segments.end());
    segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
    TypeTable<std::string> expected;
    for (std::string_view segment : segments) {
      expected.insert_or_assign(lowercase_first_char(segment), std::string(segment));
      expected.insert_or_assign(unicode_lowercase(segment), std::string(segment));
    }
    EXPECT_EQ(build_class_names(f.facts.callables), expected) << "round " << round;
  }
}

TEST(PropagationTables, InnermostCallable) {
  File f("cpp");
  f.def("outer", 0, 100).def("inner", 10, 50).def("twin", 10, 50).def("empty", 60, 60);
  const auto& c = f.facts.callables;
  EXPECT_EQ(innermost_callable(c, 5), 0u);
  EXPECT_EQ(innermost_callable(c, 10), 1u);  // equal spans: the earlier stays
  EXPECT_EQ(innermost_callable(c, 50), 0u);  // the end byte is outside
  EXPECT_EQ(innermost_callable(c, 60), 0u);
  EXPECT_EQ(innermost_callable(c, 100), kNoEnclosing);
}

TEST(PropagationTables, BindingsSplitIntoSelfAndPlain) {
  File f("python");
  f.bind("self.db", "Db", 5).bind("self.db", "Cache", 5).bind("x", "A", 1).bind("x", "B", 2);
  BindingTables t = build_binding_tables(f.facts.type_bindings);
  EXPECT_EQ(t.self_binding_types.at({5, "self.db"}), "Cache");
  EXPECT_EQ(lookup(t.binding_types, "x"), "B");
  EXPECT_EQ(t.binding_types.count("self.db"), 0u);
}

TEST(PropagationTables, TypeBindingLookupByScope) {
  File f("cpp");
  f.def("other", 100, 200).def("here", 300, 400);
  f.bind("x", "A", 10).bind("x", "B", 20).bind("x", "Inner", 150).bind("x", "Local", 310).bind("x", "Late", 350);
  f.bind("x", "Tie", 310);
  TypeBindingLookup lookup_in(f.facts);
  auto at = [&](uint32_t pos) { return lookup_in.find(pos, "x", innermost_callable(f.facts.callables, pos)); };
  EXPECT_EQ(at(50), "B");
  EXPECT_EQ(at(15), "A");
  EXPECT_EQ(at(5), std::nullopt);
  EXPECT_EQ(at(180), "Inner");  // local to "other"
  EXPECT_EQ(at(120), "B");      // in "other" before its own binding
  EXPECT_EQ(at(320), "Tie");  // local, the later binding among equal positions
  EXPECT_EQ(at(305), "B");   // no local binding yet: the top-level one
  EXPECT_EQ(at(390), "Late");
  EXPECT_EQ(lookup_in.find(250, "x", kNoEnclosing), "B");  // between callables: top level only
  EXPECT_EQ(lookup_in.find(50, "y", kNoEnclosing), std::nullopt);
}

TEST(PropagationTables, FileWithoutCallablesTreatsBindingsAsTopLevel) {
  File f("cpp");
  f.bind("x", "A", 10);
  TypeBindingLookup lookup_in(f.facts);
  EXPECT_EQ(lookup_in.find(10, "x", kNoEnclosing), "A");
}

TEST(PropagationTables, FirstBareSiteByName) {
  File f("python");
  f.call("go", "", 500).call("go", "", 120).call("go", "obj", 10).call("stop", "x", 5);
  TypeTable<uint32_t> first = build_first_site_by_name(f.facts.calls);
  EXPECT_EQ(first.at("go"), 120u);
  EXPECT_EQ(first.count("stop"), 0u);
}

// --- Propagation ---

TEST(TypePropagation, ReceiverTable) {
  struct Case {
    std::string_view what;
    File file;
    std::string expected;
  };
  std::vector<Case> cases;
  {
    File f("rust");
    f.def("m::handle", 0, 100, "fn handle(cfg: Config)").call("load", "cfg", 50);
    cases.push_back({"parameter", f, "Config"});
  }
  {
    File f("python");
    f.def("main.main", 0, 100, "def main()").bind("client", "ApiClient", 10).call("fetch", "client", 50);
    cases.push_back({"binding", f, "ApiClient"});
  }
  {
    File f("python");
    f.def("m.get_user", 0, 10, "def get_user() -> User").def("m.main", 20, 100, "def main()");
    f.call("get_user", "", 30).call("save", "user", 60);
    cases.push_back({"return-type guess", f, "User"});
    File plural = f;
    plural.facts.calls[1].receiver = "users";
    cases.push_back({"return-type guess, plural", plural, "User"});
    File later = f;
    later.facts.calls[0].site_byte = 70;
    cases.push_back({"bare call after the site does not count", later, "user"});
    File with_receiver = f;
    with_receiver.facts.calls[0].receiver = "api";
    cases.push_back({"call with a receiver does not count", with_receiver, "user"});
  }
  {
    File f("python");
    f.def("m.Widget.draw", 0, 10).def("m.main", 20, 100).call("draw", "widget", 50);
    cases.push_back({"class name", f, "Widget"});
  }
  {
    File f("cpp");
    f.def("run", 0, 100, "void run(App* app)").call("set", "app->window->title", 50);
    f.field("App", "window", "Window").field("Window", "title", "Title");
    cases.push_back({"member chain", f, "Title"});
  }
  {
    File f("cpp");
    f.def("Panel::draw", 0, 100, "void Panel::draw()").call("paint", "this->view", 50);
    f.field("Panel", "view", "View");
    cases.push_back({"member chain from this", f, "View"});
  }
  {
    File f("python");
    f.def("m.Svc.run", 40, 100, "def run(self)").bind("self.db", "Database", 40).call("query", "self.db", 60);
    cases.push_back({"self field", f, "Database"});
    File elsewhere = f;
    elsewhere.facts.type_bindings[0].byte = 0;
    cases.push_back({"self field of another callable", elsewhere, "self.db"});
  }
  {
    File f("cpp");
    f.def("run", 0, 100).call("get", "CFG", 50).field("App", "config", "Config").macro("CFG", "App::config");
    cases.push_back({"macro", f, "Config"});
  }
  {
    File f("python");
    f.def("m.Widget.draw", 0, 10).def("m.main", 20, 100).call("draw", "Widget", 50);
    cases.push_back({"guard", f, "Widget"});
    File dotted = f;
    dotted.facts.calls[0].receiver = "mod.widget";
    cases.push_back({"guard on a dotted receiver", dotted, "mod.widget"});
  }
  {
    File f("python");
    f.def("m.Widget.draw", 0, 10).def("m.main", 20, 100, "def main(self)");
    for (std::string_view r : {"self", "cls", "Self", "this", "super"}) {
      File skipped = f;
      skipped.call("draw", std::string(r), 50).bind(std::string(r), "Widget", 20);
      cases.push_back({"skipped receiver", skipped, std::string(r)});
    }
  }
  {
    File f("python");
    f.def("m.Widget.draw", 0, 10).def("m.main", 20, 100).call("draw", std::string(kStringRefMarker), 50);
    f.bind(std::string(kStringRefMarker), "Widget", 20);
    cases.push_back({"string reference is not skipped", f, "Widget"});
  }
  {
    File f("c");
    f.def("run", 0, 100, "void run(struct App* p)").call("x", "p->x", 50).field("App", "x", "X");
    cases.push_back({"no member chain in c", f, "p->x"});
  }
  {
    File f("cpp");
    f.def("S::run", 0, 100).call("go", "self.x", 50).bind("self.x", "Wrong", 0);
    f.bind("self", "Holder", 10).field("Holder", "x", "Thing");
    cases.push_back({"cpp self.x takes the member chain", f, "Thing"});
  }
  {
    // A name inside a method that no parameter or local declares is the
    // class's field, or a base's; the method may be written in the class
    // body or out of it.
    File f("cpp");
    f.def("geo::Edge::loc", 10, 100, "int loc() const").field("Edge", "label", "Label");
    f.field("Other", "label", "Wrong").call("getLocation", "label", 50);
    cases.push_back({"field of the method's class", f, "Label"});
    File base = f;
    base.facts.field_types[0].owner = "Base";
    base.facts.callables[0].owner_bases = {"geo::Base<int>"};
    cases.push_back({"field of a base", base, "Label"});
    File unrelated = base;
    unrelated.facts.callables[0].owner_bases.clear();
    cases.push_back({"field of a class the method's does not derive from", unrelated, "label"});
    File param = f;
    param.facts.callables[0].signature_hint = "int Edge::loc(Other* label)";
    cases.push_back({"a parameter hides the field", param, "Other"});
    File local = f;
    local.bind("label", "Other", 20);
    cases.push_back({"a local hides the field", local, "Other"});
    File global = f;
    global.bind("label", "Other", 0);
    cases.push_back({"the field hides a variable outside the class", global, "Label"});
    File free = global;
    free.facts.callables[0].qualified_name = "loc";
    cases.push_back({"a function outside a class sees the variable", free, "Other"});
    File chain = f;
    chain.facts.calls[0].receiver = "holder->label";
    chain.field("Edge", "holder", "Holder").field("Holder", "label", "Chained");
    cases.push_back({"a member chain from a field", chain, "Chained"});
    File inherited_chain = base;
    inherited_chain.facts.calls[0].receiver = "this->label";
    cases.push_back({"a member chain from this through a base's field", inherited_chain, "Label"});
    File java("java");
    java.def("geo.Edge.loc", 10, 100, "int loc()").field("Edge", "label", "Label").call("getLocation", "label", 50);
    cases.push_back({"a language that does not look in the class", java, "label"});
  }
  for (Case& c : cases) {
    for (Enclosing enclosing : {Enclosing::WorkedOut, Enclosing::Given, Enclosing::Misfit}) {
      std::vector<FileFacts> out = propagated({c.file}, enclosing);
      EXPECT_EQ(out[0].calls.back().receiver.view(), c.expected) << c.what << ", enclosing " << int(enclosing);
    }
  }
}

// A given list of enclosing callables is read as it is: a site it places
// at module level has no parameters to take a type from.
TEST(TypePropagation, GivenEnclosingCallablesAreRead) {
  File f("rust");
  f.def("m::handle", 0, 100, "fn handle(cfg: Config)").call("load", "cfg", 50);
  std::vector<FileFacts> facts{f.facts};
  TypeHintIndexes ix = indexes_of(facts);
  std::vector<uint32_t> nowhere(facts[0].calls.size(), intra::kNoCallable);
  propagate_types(facts[0], ix, &nowhere);
  EXPECT_EQ(facts[0].calls[0].receiver.view(), "cfg");
}

TEST(TypePropagation, CppRecordsReplacedReceiversAfterAliases) {
  File f("cpp");
  f.def("run", 0, 100, "void run(Handle h, Item item)");
  f.call("open", "h", 50).call("keep", "item", 60).call("none", "nothing", 70);
  f.alias("Handle", "Impl").alias("Impl", "Widget");
  std::vector<FileFacts> out = propagated({f});
  EXPECT_EQ(out[0].calls[0].receiver.view(), "Widget");
  EXPECT_EQ(out[0].calls[1].receiver.view(), "Item");
  EXPECT_EQ(out[0].calls[2].receiver.view(), "nothing");
  EXPECT_EQ(out[0].propagated_types, (std::vector<PropagatedType>{{"open", 50, "h"}, {"keep", 60, "item"}}));
}

TEST(TypePropagation, SameTextIsNoPropagatedRecord) {
  File f("cpp");
  f.def("run", 0, 100).bind("x", "x", 10).call("go", "x", 50);
  std::vector<FileFacts> out = propagated({f});
  EXPECT_EQ(out[0].calls[0].receiver.view(), "x");
  EXPECT_TRUE(out[0].propagated_types.empty());
}

TEST(TypePropagation, OtherLanguagesRecordNothing) {
  File f("rust");
  f.def("run", 0, 100, "fn run(h: Handle)").call("open", "h", 50);
  std::vector<FileFacts> out = propagated({f});
  EXPECT_EQ(out[0].calls[0].receiver.view(), "Handle");
  EXPECT_TRUE(out[0].propagated_types.empty());
}

TEST(TypePropagation, ReturnGuessPrefersFirstNameCalledEarlier) {
  // Both callables return an account type and both were called bare
  // before the site: the first by name wins. With padding, earlier sites
  // have examined enough candidates that the later ones run on the
  // once-built table; both forms of the test must agree.
  File defs("python");
  defs.def("lib.load_account", 0, 10, "def load_account() -> Account")
      .def("lib.make_account", 20, 30, "def make_account() -> ACCOUNT");
  for (size_t padding : {0u, 20u}) {
    File f("python");
    f.def("m.main", 0, 10000);
    uint32_t byte = 10;
    for (size_t i = 0; i < padding; ++i) f.call("x", "account", byte++);
    f.call("make_account", "", byte).call("load_account", "", byte + 1).call("save", "account", byte + 2);
    std::vector<FileFacts> out = propagated({defs, f});
    EXPECT_EQ(out[1].calls.back().receiver.view(), "Account") << padding;
    for (size_t i = 0; i < padding; ++i) EXPECT_EQ(out[1].calls[i].receiver.view(), "account") << padding;
  }
}

TEST(TypePropagation, CountersOnlyWhileTimingIsOn) {
  File f("fortran");
  f.def("run", 0, 100, "subroutine run(a)").call("x", "item", 50).call("y", "", 60);
  f.def("make_item", 200, 300, "fn make_item() -> Item");
  ASSERT_FALSE(phase_timing_enabled.load());
  propagated({f});
  if (PhaseRegistry* r = counter_registry_if_created()) {
    EXPECT_EQ(r->find("other::refs"), nullptr);
  }

  phase_timing_enabled = true;
  propagated({f});
  phase_timing_enabled = false;
  PhaseRegistry& counters = counter_registry();
  ASSERT_NE(counters.find("other::refs"), nullptr);
  EXPECT_EQ(counters.find("other::refs")->count.load(), 2u);
  EXPECT_EQ(counters.find("other::defs")->count.load(), 2u);
  EXPECT_EQ(counters.find("other::enclosing-def-steps")->count.load(), 2u);
  EXPECT_EQ(counters.find("other::s4-entered")->count.load(), 1u);
}

TEST(TypePropagation, ManySitesAllReachTheGuess) {
  // Every site reaches the return-type guess and the parameter search: the
  // per-file tables keep the pass near linear (bench/scaling's typed-sites
  // times the same shape end to end).
  const uint32_t n = 20000;
  File f("python");
  for (uint32_t i = 0; i < n; ++i) f.def("m.f" + std::to_string(i), i * 10, i * 10 + 9, "def f(y: Y)");
  for (uint32_t i = 0; i < 10; ++i) f.def("m.make" + std::to_string(i), n * 10 + i, n * 10 + i + 1, "def make() -> Thing");
  for (uint32_t i = 0; i < n; ++i) f.call("go", "thing", i * 10 + 5);
  std::vector<FileFacts> out = propagated({f});
  EXPECT_EQ(out[0].calls[0].receiver.view(), "thing");
  EXPECT_EQ(out[0].calls[n - 1].receiver.view(), "thing");
}

// --- What cross-file resolution makes of the typed receivers ---

// Files of one run with the graph the build would make of their callables
// (ids from 1 in file and callable order).
Graph graph_of(const std::vector<FileFacts>& files) {
  Graph graph;
  uint64_t next = 1;
  for (const FileFacts& f : files) {
    for (const CallableFact& c : f.callables) {
      CallableNode node;
      node.id = CallableId{next++};
      node.qualified_name = c.qualified_name;
      node.simple_name = c.simple_name;
      node.language = f.language;
      node.file = FileId{f.file_key};
      node.start_byte = c.start_byte;
      node.end_byte = c.end_byte;
      node.vis = Visibility::Public;
      add_callable(graph, std::move(node));
    }
  }
  return graph;
}

std::vector<std::pair<uint64_t, uint64_t>> cross_edges(std::vector<File> files) {
  std::vector<FileFacts> facts = propagated(std::move(files));
  for (size_t i = 0; i < facts.size(); ++i) facts[i].file_key = 100 + i;
  LinkResult r = resolve_cross_file(graph_of(facts), facts, 5, false);
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const CallEdge& e : r.edges) {
    EXPECT_EQ(e.confidence, Confidence::Medium);
    out.emplace_back(e.src.value, e.dst.value);
  }
  return out;
}

TEST(TypedReceivers, CppBindingPicksTheOneClass) {
  // Without a type both draw methods would be offered by name.
  File caller("cpp"), shapes("cpp");
  caller.def("paint", 0, 100).bind("w", "Gadget", 10).call("draw", "w", 50);
  shapes.def("Gadget::draw", 0, 10).def("Other::draw", 20, 30);
  EXPECT_EQ(cross_edges({caller, shapes}), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}}));
}

TEST(TypedReceivers, CppRetriesTheWrittenReceiverWhenTheTypeFindsNothing) {
  // The bound type has no such method in the graph: the receiver as
  // written still fans out by name.
  File caller("cpp"), shapes("cpp");
  caller.def("paint", 0, 100).bind("w", "Widget", 10).call("draw", "w", 50);
  shapes.def("Gadget::draw", 0, 10);
  EXPECT_EQ(cross_edges({caller, shapes}), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}}));
}

}  // namespace
}  // namespace vux
