/*
 * Checks how a call without a known target is sorted into standard library, external or still
 * unresolved, and the tables which that decision rests on. The tests follow the data: name lists
 * per language, name sets read from lines, import records turned into alias maps, project names
 * gathered from callables, and then classify_call, which weighs all of these for one call. The
 * last tests run classify_external_calls over whole records and look at the three lists it
 * returns. Small helpers build the facts by hand, so no source text is parsed.
 */
#include "core/external.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "lang/language.h"

namespace vux {
namespace {

// Gives null for a language without a table. The nix rows of the decision table pass that null on
// and expect that no name counts as standard.
const NameSet* stdlib_set(std::string_view language) {
  const StdlibNames* names = stdlib_names_for(language);
  return names ? &names->names : nullptr;
}

// Pins each list by its size and a few members: the size catches a lost or added name, the samples
// catch a list attached to the wrong language.
TEST(StdlibNames, CountsAndSamplesPerLanguage) {
  struct Case {
    const char* language;
    size_t count;
    std::vector<std::string_view> samples;
  };
  // A change to a list means changing its count here and the total below, which is the sum of this
  // column.
  const std::vector<Case> cases = {
      {"rust", 346, {"Arc", "BTreeMap", "println", "unwrap", "zip"}},
      {"python", 1180, {"abc", "ABCMeta", "abspath", "print", "os", "zoneinfo"}},
      {"go", 986, {"Abs", "Println", "fmt", "make", "zlib"}},
      {"javascript", 569, {"$&", "$1", "AbortController", "console", "WritableStreamDefaultWriter"}},
      {"typescript", 594, {"$&", "AbortController", "Promise", "zlib"}},
      {"java", 399, {"abs", "AbstractCollection", "System", "Writer"}},
      {"kotlin", 304, {"all", "also", "Annotation", "with"}},
      {"c", 278, {"abort", "aligned_alloc", "malloc", "printf", "waitpid"}},
      {"cpp", 553, {"accumulate", "cout", "make_shared", "wstring"}},
      {"csharp", 380, {"Abs", "Action", "Activator", "WriteLine"}},
      {"bash", 170, {".", ":", "[", "alias", "awk", "yq"}},
      {"ruby", 792, {"!", "!=", "<=>", "attr_accessor", "puts", "zero?"}},
      {"php", 324, {"array_all", "array_chunk", "wordwrap"}},
      {"objc", 408, {"absoluteString", "addObject", "writeToURL"}},
      {"r", 321, {"abline", "all.equal", "anova", "write.csv"}},
      {"swift", 249, {"Actor", "addTask", "AnyHashable"}},
      {"lua", 123, {"band", "ipairs", "pcall", "xpcall"}},
      {"dart", 394, {"absolute", "addError", "ZoneDelegate"}},
      {"scala", 248, {"Actor", "ActorRef", "zipWithIndex"}},
      {"hcl", 125, {"abspath", "alltrue", "base64decode", "zipmap"}},
      {"zig", 160, {"allocPrint", "Allocator", "Wyhash"}},
      {"groovy", 339, {"abs", "addAll", "also"}},
      {"julia", 248, {"\u221a", "AbstractArray", "zeros"}},
      {"perl", 167, {"abs_path", "bless", "weaken"}},
      {"elixir", 252, {"Access", "Agent", "all?", "yield_self"}},
      {"erlang", 774, {"abstract_expr", "gen_server", "zstream"}},
      {"fortran", 163, {"achar", "adjustl", "xor"}},
      {"clojure", 367, {"->", "->>", "=", "add-watch", "zipmap"}},
      {"haskell", 365, {"appendFile", "Applicative", "zipWithM_"}},
      {"ocaml", 116, {"Arg", "asprintf", "Bigarray", "Unix"}},
  };
  size_t total = 0;
  for (const auto& c : cases) {
    // Ends the test here, before the next line would dereference a null table.
    ASSERT_NE(stdlib_names_for(c.language), nullptr) << c.language;
    const NameSet* names = &stdlib_names_for(c.language)->names;
    EXPECT_EQ(names->size(), c.count) << c.language;
    for (auto s : c.samples) EXPECT_EQ(names->count(s), 1u) << c.language << " lacks " << s;
    // An entry with white space in it could never equal an identifier, so it would sit in the list
    // without effect.
    for (auto name : *names) {
      EXPECT_FALSE(name.empty()) << c.language;
      EXPECT_EQ(name.find_first_of(" \t\r\n"), std::string_view::npos)
          << c.language << " holds a name with white space: " << name;
    }
    total += names->size();
  }
  // Adds up sizes and merges nothing, so a name in two lists counts twice: python's 1180 and go's
  // 986 bring 2166 of it.
  EXPECT_EQ(total, 11694u);
  // The set is built once: later look-ups hand out the same table.
  EXPECT_EQ(stdlib_names_for("python"), stdlib_names_for("python"));
}

// A listed name is never fanned out to the project's callables, so a list
// must not hold a method that code defines as its own and that calls name
// on plain values: a super call of it, or a call on an untyped variable,
// would never reach the project's definitions.
TEST(StdlibNames, MethodsCodeDefinesAsItsOwnAreNotListed) {
  struct Case {
    const char* language;
    std::vector<std::string_view> absent;
  };
  const std::vector<Case> cases = {
      {"python", {"run", "__init__", "__new__", "__del__", "__repr__", "__str__", "__bytes__", "__format__",
                  "__hash__", "__bool__", "__len__", "__iter__", "__next__", "__contains__", "__getitem__",
                  "__setitem__", "__delitem__", "__getattr__", "__getattribute__", "__call__", "main", "parse"}},
      {"dart", {"run"}},
      {"groovy", {"run"}},
      {"ruby", {"run", "name", "value", "parse", "start", "main", "b"}},
      {"objc", {"run"}},
  };
  // A language added to these cases must have a table, because the set is dereferenced directly.
  for (const auto& c : cases)
    for (auto name : c.absent) EXPECT_EQ(stdlib_set(c.language)->count(name), 0u) << c.language << " lists " << name;
}

TEST(StdlibNames, LookupIsByExactLanguageId) {
  // Some of these ids are near misses of a listed one, by case (Python), a trailing space or an
  // underscore (c_sharp for csharp). Others, such as nix, have no list under any spelling used
  // here.
  for (const char* lang : {"asm", "cmake", "lean", "nix", "verilog", "Python", "python ", "", "c_sharp"}) {
    EXPECT_EQ(stdlib_names_for(lang), nullptr) << '"' << lang << '"';
  }
  // Membership is case-sensitive: "Print" is not python's "print".
  EXPECT_EQ(stdlib_names_for("python")->names.count("Print"), 0u);
}

TEST(StdlibNames, NameListParsing) {
  // A carriage return is cut only where a line feed follows it, so the unterminated last line
  // keeps its own and gives "e\r". Empty lines vanish, also those holding just a carriage return,
  // but the leading blank of " c" stays part of the name.
  NameSet set = name_set_from_lines("a\r\nb\n\n c\nd\r\n\r\ne\r");
  EXPECT_EQ(set, (NameSet{"a", "b", " c", "d", "e\r"}));
  EXPECT_TRUE(name_set_from_lines("").empty());
  EXPECT_TRUE(name_set_from_lines("\n\r\n\n").empty());
}

TEST(StdlibNames, InNameSet) {
  // A dotted entry and a plain one behave differently. os.path.join matches through its leading
  // os, while a.b matches as a whole text: a.c fails because a alone is not in the set. The match
  // starts at the front and ends at a dot, so x.os, .os and osx all fail.
  const NameSet os_set{"os", "a.b"};
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"os", true},       {"os.path", true},  {"os.path.join", true}, {"os.", true},
      {"a.b", true},      {"a.c", false},     {"x.os", false},        {"OS", false},
      {"osx", false},     {"", false},        {".os", false},
  };
  for (const auto& c : cases) EXPECT_EQ(in_name_set(c.name, os_set), c.expected) << c.name;
  EXPECT_FALSE(in_name_set("os", NameSet{}));
  EXPECT_FALSE(in_name_set("os.path", NameSet{}));
}

// What alias holds depends on the kind: for Import it is the one name bound, for FromImport the
// comma-separated list of names taken from target.
ImportRecord import_record(ImportKind kind, std::string target, std::string alias) {
  ImportRecord r;
  r.kind = kind;
  r.target = std::move(target);
  r.alias = std::move(alias);
  return r;
}

// Path, language and number are fillers, as the alias test looks only at what becomes of the
// imports.
FileFacts facts_with_imports(std::initializer_list<ImportRecord> imports) {
  FileFacts f("m.py", "python", 1);
  f.imports = imports;
  return f;
}

TEST(ImportAliases, BuiltFromImportAndFromImportRecords) {
  auto aliases = build_import_aliases(facts_with_imports({
      import_record(ImportKind::Import, "os.path", ""),
      import_record(ImportKind::Import, "  numpy  ", " np "),
      import_record(ImportKind::Import, "collections", ""),
      import_record(ImportKind::Import, "   ", "skipped"),
      import_record(ImportKind::Import, "json", "   "),
      import_record(ImportKind::FromImport, "m", "a, b as c, *, ,  x as  y  , e"),
      import_record(ImportKind::FromImport, "", "lost"),
      import_record(ImportKind::Require, "fs", "fs"),
      import_record(ImportKind::Use, "std::fmt", ""),
      // A later binding of the same name wins.
      import_record(ImportKind::Import, "collections.abc", "collections"),
      import_record(ImportKind::FromImport, "n", "e"),
  }));
  // An import without an alias binds its first dotted part, so os.path is reached as os, while an
  // alias stands for the whole target, as np does for numpy. Blanks around both are trimmed. A
  // blank target drops the record, and a blank alias counts as none, which leaves json under its
  // own name. The Require and Use records add nothing.
  TextMap modules{{"os", "os.path"}, {"np", "numpy"}, {"collections", "collections.abc"},
                  {"json", "json"}};
  // The names are those the importing code can call: "b as c" binds c and not b, "x as  y" binds
  // y. The star and the empty item bind nothing, and lost is dropped because its record names no
  // module. First e belongs to m, then the last record moves it to n.
  TextMap names{{"a", "m"}, {"c", "m"}, {"y", "m"}, {"e", "n"}};
  EXPECT_EQ(aliases.module_aliases, modules);
  EXPECT_EQ(aliases.imported_names, names);
}

// The field known holds the project's own names. An empty receiver does not mean an unqualified
// call, since the qualifier may be written inside name, as in os.path.join.
struct ClassifyCase {
  const char* label;
  const char* language;
  const char* name;
  const char* receiver;
  StringSet known;
  std::vector<ImportRecord> imports;
  CallClass expected;
};

CallableFact callable(std::string simple, std::string qualified) {
  CallableFact c;
  c.simple_name = std::move(simple);
  c.qualified_name = std::move(qualified);
  return c;
}

// A KnownNames holding exactly `names`: callables with those simple names
// and no qualified name.
KnownNames table_of(const StringSet& names) {
  FileFacts facts("names", "x", 0);
  for (const auto& n : names) facts.callables.push_back(callable(n, ""));
  KnownNames table(std::vector<FileFacts>{facts});
  // Fails if the table gained a class-like name or lost one of the given names; the decision table
  // would then test the table on other input than the set.
  EXPECT_EQ(table.size(), names.size());
  return table;
}

// The table must hold exactly the set that class_like_names gives, whether
// built from the files at once or from per-file parts in any order.
TEST(KnownNames, SameNamesAsClassLikeNames) {
  FileFacts a("a", "x", 0);
  a.callables = {callable("run", "pkg.Outer::run"), callable("", ""), callable("g", "ns::Widget::g"),
                 callable("f", "ns::\xc3\x89lan::f"),  // É is uppercase
                 callable("x", "\xc3\xa9t\xc3\xa9.x"),  // é is not
                 callable("c", "A::B.C"), callable("helper", "m.helper")};
  // Repeats run and Widget from the first file, so a merge that counted a name per file would give
  // too large a size.
  FileFacts b("b", "x", 1);
  b.callables = {callable("run", "pkg.Outer::run"), callable("h", "mod.Widget.h"),
                 callable("Widget", "mod.Widget")};
  const std::vector<FileFacts> files = {a, b};
  const StringSet want = class_like_names(files);
  // Besides the simple names, a qualified name gives its pieces that start with an uppercase
  // letter, cut once at the dots and once at the double colons. A::B.C gives A::B and C by dots, A
  // and B.C by colons. From pkg.Outer::run only Outer::run qualifies, since pkg.Outer starts in
  // lowercase.
  EXPECT_EQ(want, (StringSet{"run", "Outer::run", "", "g", "Widget", "f", "\xc3\x89lan", "x", "c", "A",
                             "B.C", "A::B", "C", "helper", "h"}));

  const KnownNames whole(files);
  const std::vector<KnownNames::Part> parts{KnownNames::part_of(b), KnownNames::part_of(a)};
  const KnownNames from_parts(parts);
  // The shards filled at once, each on a thread of its own.
  const KnownNames on_threads(parts, [](size_t n, const std::function<void(size_t)>& fn) {
    std::vector<std::thread> threads;
    // Starts the highest index first, so that filling the shards cannot depend on rising order.
    // The joins make sure that all of them are filled before the constructor goes on.
    for (size_t i = n; i-- > 0;) threads.emplace_back(fn, i);
    for (auto& t : threads) t.join();
  });
  // A part whose names are not in hash order is read whole.
  std::vector<KnownNames::Part> unordered = parts;
  for (auto& part : unordered) std::reverse(part.names.begin(), part.names.end());
  const KnownNames from_unordered(unordered);
  for (const KnownNames* table : {&whole, &from_parts, &on_threads, &from_unordered}) {
    EXPECT_EQ(table->size(), want.size());
    EXPECT_FALSE(table->empty());
    for (const auto& name : want) EXPECT_TRUE(table->contains(name)) << '"' << name << '"';
    // Near misses: a shortened and a lengthened name, lowercase pieces, a trailing blank, and
    // Outer and B, which occur only inside longer pieces and so are no names by themselves.
    for (const char* other : {"Widg", "Widgets", "pkg", "Outer", "ns", "mod", "m", "B", "run ", "\xc3\xa9t\xc3\xa9"})
      EXPECT_FALSE(table->contains(other)) << other;
  }
}

TEST(KnownNames, EmptyAndLarge) {
  const KnownNames none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.contains(""));
  const KnownNames no_callables(std::vector<FileFacts>{FileFacts("a", "x", 0)});
  EXPECT_TRUE(no_callables.empty());
  // The empty text is absent here although the table in the test above holds it: there a callable
  // had it as its simple name.
  EXPECT_FALSE(no_callables.contains(""));

  // Thousands of names over many files, each name in two files.
  std::vector<FileFacts> files;
  for (int f = 0; f < 40; ++f) {
    FileFacts facts("f" + std::to_string(f), "x", static_cast<uint64_t>(f));
    for (int i = 0; i < 500; ++i) {
      // The remainder makes file 23 repeat file 3, both with n from 1500 to 1999. The 40 files
      // thus give 10,000 different numbers, and each number adds two names, such as fn1500 and
      // Class1500: the 20,000 entries expected below.
      int n = (f % 20) * 500 + i;
      facts.callables.push_back(callable("fn" + std::to_string(n), "m.Class" + std::to_string(n) + ".fn"));
    }
    files.push_back(std::move(facts));
  }
  const KnownNames table(files);
  EXPECT_EQ(table.size(), 20000u);
  for (int n = 0; n < 10000; n += 7) {
    EXPECT_TRUE(table.contains("fn" + std::to_string(n))) << n;
    EXPECT_TRUE(table.contains("Class" + std::to_string(n))) << n;
    // Numbers from 10,000 up were never put in, so these look-ups must miss in a well-filled
    // table.
    EXPECT_FALSE(table.contains("Class" + std::to_string(n + 10000))) << n;
    EXPECT_FALSE(table.contains("class" + std::to_string(n))) << n;
  }
}

// Neighbouring rows differ in little, which shows the rule that wins. A bare print is standard,
// becomes unresolved once the project defines print, and is standard again when imported from
// builtins: an import outranks the project's names, and those outrank the language's list.
TEST(CallClassification, DecisionTable) {
  using enum CallClass;
  const StringSet none;
  // Often serves just to make the project non-empty, which matters for a listed member behind an
  // unknown qualifier: np.array is standard with none and external with proj, although neither set
  // holds array.
  const StringSet proj{"main", "helper"};
  // After a self-like receiver only the project's names count, so self with print is external and
  // not standard. Cutting std::sort at its last colon leaves the qualifier "std:", which names no
  // module; the call is standard through its member sort, and only while the project has no names.
  const std::vector<ClassifyCase> cases = {
      // No qualifier.
      {"bare stdlib name", "python", "print", "", proj, {}, Stdlib},
      {"bare name the project also defines", "python", "print", "", {"print"}, {}, Unresolved},
      {"project print, but imported from a standard module", "python", "print", "", {"print"},
       {import_record(ImportKind::FromImport, "builtins", "print")}, Stdlib},
      {"imported from a dotted standard module", "python", "join", "", {"join"},
       {import_record(ImportKind::FromImport, "os.path", "join")}, Stdlib},
      {"stdlib name beside an unrelated import", "python", "array", "", {"main"},
       {import_record(ImportKind::FromImport, "numpy", "zeros")}, Stdlib},
      {"imported name from a third-party module", "python", "zeros_like", "", proj,
       {import_record(ImportKind::FromImport, "numpy", "zeros_like")}, External},
      {"project name", "python", "helper", "", proj, {}, Unresolved},
      {"unknown name", "python", "frobnicate", "", proj, {}, External},
      {"a trailing dot is no qualifier", "python", "foo.", "", {"foo."}, {}, Unresolved},
      {"a trailing dot looked up whole", "python", "os.", "", none, {}, External},
      {"a leading dot is no qualifier", "python", ".os", "", {".os"}, {}, Unresolved},
      {"language without a table", "nix", "map", "", none, {}, External},
      {"language without a table, project name", "nix", "map", "", {"map"}, {}, Unresolved},
      // Self-like qualifiers.
      {"self, member unknown to the project", "python", "util", "self", none, {}, External},
      {"self, member the project defines", "python", "util", "self", {"util"}, {}, Unresolved},
      {"self, even a stdlib member stays out", "python", "print", "self", proj, {}, External},
      {"this", "javascript", "render", "this", {"render"}, {}, Unresolved},
      {"cls", "python", "build", "cls", none, {}, External},
      {"Self", "rust", "new", "Self", {"new"}, {}, Unresolved},
      {"self-like only as exact text", "python", "print", "This", none, {}, Stdlib},
      // Other qualifiers.
      {"dotted name into a standard module", "python", "os.path.join", "", proj, {}, Stdlib},
      {"receiver naming a standard module", "python", "join", "os.path", proj, {}, Stdlib},
      {"receiver of a standard global", "javascript", "log", "console", proj, {}, Stdlib},
      {"alias of a third-party module", "python", "np.array", "", proj,
       {import_record(ImportKind::Import, "numpy", "np")}, External},
      {"alias of a standard module", "python", "osp.join", "", proj,
       {import_record(ImportKind::Import, "os.path", "osp")}, Stdlib},
      {"stdlib member, qualifier unknown, project empty", "python", "np.array", "", none,
       {import_record(ImportKind::Import, "numpy", "np")}, Stdlib},
      {"stdlib member, qualifier unknown, project not empty", "python", "obj.append", "", proj, {},
       External},
      {"qualifier and member both project names", "python", "os.getcwd", "", {"os", "getcwd"}, {},
       Unresolved},
      {"both project names, qualifier imported as a standard module", "python", "os.getcwd", "",
       {"os", "getcwd"}, {import_record(ImportKind::Import, "os", "")}, Stdlib},
      {"only the member is a project name", "python", "os.getcwd", "", {"getcwd"}, {}, Stdlib},
      {"path separator: a::b splits after the last colon", "cpp", "std::sort", "", none, {},
       Stdlib},
      {"path separator: qualifier std: is no module", "cpp", "std::sort", "", proj, {}, External},
      {"a path qualifier keeps its colon, so Foo: is no project name", "rust", "Foo::new", "",
       {"Foo", "new"}, {}, External},
      {"stdlib member after a path qualifier, project empty", "rust", "Arc::new", "", none, {},
       Stdlib},
      {"name ending in a colon has no qualifier", "ruby", "puts:", "", {"puts:"}, {}, Unresolved},
  };
  // Sends each row down four paths: the free function and the per-file classifier, each over the
  // plain set and over the KnownNames table. A rule changed in one path alone fails here under the
  // row's label.
  for (const auto& c : cases) {
    FileFacts facts("f", c.language, 1);
    facts.imports = c.imports;
    ImportAliases aliases = build_import_aliases(facts);
    EXPECT_EQ(classify_call(c.name, c.receiver, c.known, stdlib_set(c.language), &aliases),
              c.expected)
        << c.label;
    const KnownNames table = table_of(c.known);
    EXPECT_EQ(classify_call(c.name, c.receiver, table, stdlib_set(c.language), &aliases),
              c.expected)
        << c.label << " (table)";
    // The per-file classifier reads its own copies of the tables.
    EXPECT_EQ(CallClassifier(table, stdlib_names_for(c.language), &aliases).classify(c.name, c.receiver), c.expected)
        << c.label << " (classifier)";
    EXPECT_EQ(CallClassifier(c.known, stdlib_names_for(c.language), &aliases).classify(c.name, c.receiver), c.expected)
        << c.label << " (classifier over the set)";
  }
}

AuditUnresolvedCall unresolved_call(uint64_t file, std::string name, std::string receiver,
                                    uint32_t byte) {
  AuditUnresolvedCall rec;
  rec.file = FileId{file};
  rec.name = std::move(name);
  rec.receiver_hint = std::move(receiver);
  rec.site_byte = byte;
  rec.site_line = byte / 10 + 1;
  rec.reason.kind = UnresolvedReason::Kind::NoCandidateInFile;
  return rec;
}

// Keeps list order, so one comparison of names checks both which records landed in a list and
// their sequence.
std::vector<std::string> names_of(const std::vector<AuditUnresolvedCall>& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) out.push_back(r.name.str());
  return out;
}

// A language may name further receivers that stand for the caller's own
// object or class: a call on one is a self call, not one into a library.
TEST(CallClassification, LanguageSelfReceiversAreSelfLike) {
  using enum CallClass;
  constexpr std::string_view kSelfWords[] = {"type(self)"};
  const StringSet proj{"build"};
  FileFacts facts("f", "python", 1);
  const ImportAliases aliases = build_import_aliases(facts);
  const CallClassifier with(proj, stdlib_names_for("python"), &aliases, kSelfWords);
  EXPECT_EQ(with.classify("build", "type(self)"), Unresolved);
  EXPECT_EQ(with.classify("util", "type(self)"), External);
  // The self word must match as a whole: type(other) is an ordinary unknown qualifier, and that
  // the project defines build does not help it.
  EXPECT_EQ(with.classify("build", "type(other)"), External);
  const CallClassifier without(proj, stdlib_names_for("python"), &aliases);
  // The same call as the first one above, now external, which shows that the extra word list alone
  // made the difference.
  EXPECT_EQ(without.classify("build", "type(self)"), External);
}

TEST(CallClassification, SplitsRecordsKeepingOrderAndMarkingScreens) {
  FileFacts facts("app.py", "python", 7);
  facts.imports = {import_record(ImportKind::Import, "numpy", "np"),
                   import_record(ImportKind::FromImport, "wsgiref.simple_server", "make_server")};
  ImportAliasMap aliases;
  // The key must equal the file number in the records, or their calls are judged without these
  // imports.
  aliases.emplace(FileId{7}, build_import_aliases(facts));

  std::vector<AuditUnresolvedCall> records = {
      unresolved_call(7, "print", "", 10),      unresolved_call(7, "helper", "", 20),
      unresolved_call(7, "np.array", "", 30),   unresolved_call(7, "make_server", "", 40),
      unresolved_call(7, "os.getcwd", "", 50),  unresolved_call(7, "run", "self", 60),
      unresolved_call(7, "mystery", "", 70),    unresolved_call(8, "make_server", "", 80),
      unresolved_call(7, "sqrt", "math", 90),
  };
  // Being non-empty, this set keeps np.array from passing as standard through its member array,
  // and run is in it so that the call on self stays unresolved.
  const StringSet known{"helper", "main", "run"};
  ExternalSplit split = classify_external_calls(records, known, stdlib_names_for("python"), &aliases);

  using V = std::vector<std::string>;
  EXPECT_EQ(names_of(split.unresolved), (V{"helper", "run"}));
  EXPECT_EQ(names_of(split.stdlib), (V{"print", "make_server", "os.getcwd", "sqrt"}));
  // File 8 has no import table in the map, so nothing says its make_server
  // comes from the standard library.
  EXPECT_EQ(names_of(split.external), (V{"np.array", "mystery", "make_server"}));

  // A record left unresolved carries no mark; only calls set aside as standard or external get
  // one.
  for (const auto& r : split.unresolved) EXPECT_FALSE(r.name_screen_applied.has_value());
  // An empty optional compares unequal to the text, so the first half also guards the dereference
  // in the second. The shared check asks that the mark refers to a static text and is not a copy
  // made for each record.
  for (const auto& r : split.stdlib) EXPECT_TRUE(r.name_screen_applied == "stdlib" && r.name_screen_applied->is_shared());
  for (const auto& r : split.external)
    EXPECT_TRUE(r.name_screen_applied == "external" && r.name_screen_applied->is_shared());

  // Everything but the screen survives the sort.
  AuditUnresolvedCall expected = records[2];
  // The mark is the one field expected to change. It is set from a plain literal here, which works
  // because such texts compare by content and not by the block they share.
  expected.name_screen_applied = "external";
  EXPECT_EQ(split.external[0], expected);
  // Positions follow the input: sqrt is the fourth standard call, and make_server of file 8 is the
  // third external one.
  EXPECT_EQ(split.stdlib[3].receiver_hint, "math");
  EXPECT_EQ(split.external[2].file, FileId{8});
}

TEST(CallClassification, WithoutAliasMapOrTable) {
  std::vector<AuditUnresolvedCall> records = {unresolved_call(1, "loads", "", 0),
                                              unresolved_call(1, "f", "", 1)};
  // A null alias map means that nothing is known about imports, yet the other two sources still
  // decide: loads is in python's list and f is a project name.
  ExternalSplit split = classify_external_calls(records, StringSet{"f"}, stdlib_names_for("python"), nullptr);
  EXPECT_EQ(names_of(split.stdlib), std::vector<std::string>{"loads"});
  EXPECT_EQ(names_of(split.unresolved), std::vector<std::string>{"f"});

  // Without a table nothing can be standard, and without project names nothing stays unresolved,
  // so both calls end up external in their input order.
  split = classify_external_calls(records, StringSet{}, stdlib_names_for("nix"), nullptr);
  EXPECT_TRUE(split.stdlib.empty());
  EXPECT_TRUE(split.unresolved.empty());
  EXPECT_EQ(names_of(split.external), (std::vector<std::string>{"loads", "f"}));

  split = classify_external_calls({}, StringSet{}, stdlib_names_for("python"), nullptr);
  EXPECT_TRUE(split.unresolved.empty() && split.stdlib.empty() && split.external.empty());
}

}  // namespace
}  // namespace vux
