/*
 * Checks two passes that add low-confidence dynamic call edges: dispatch_fanout links a trait
 * method declaration to its implementations, and dispatch_inheritance links a Python base method
 * to its overrides. The edge tests build a small HandGraph by hand, run one pass and mostly
 * compare the result as name pairs, so edge order is part of the check. Fan-out reads the graph
 * alone, while inheritance also needs the per-file facts, so PyFile writes class records and
 * methods together. The inheritance() helper adds a check on the sort order, and the last test
 * covers the name filter for bases.
 */
#include "resolve/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hand_graph.h"

namespace vux {
namespace {

using testing::Def;
using testing::HandGraph;
constexpr auto Method = CallableFactKind::InherentMethod;

using Pair = std::pair<std::string, std::string>;

// Keeps the order and any repeats of the edges, so an EXPECT_EQ on the result fails on a wrong
// order or a doubled edge as well as on a missing one.
std::vector<Pair> pairs(const HandGraph& h, const std::vector<CallEdge>& edges) {
  std::vector<Pair> out;
  for (const CallEdge& e : edges) out.emplace_back(h.name_of(e.src), h.name_of(e.dst));
  return out;
}

// --- fan-out over trait implementations ---

TEST(DispatchFanout, DeclarationToEveryImplementationInGraphOrder) {
  HandGraph h;
  size_t rs = h.file("geo.rs", "rust");
  // This implementation stands before the declaration, so matching must not depend on the
  // declaration being met first. It writes the trait as Shape and the later one as geo::Shape, yet
  // both must meet the key of Shape and area.
  h.def(rs, "<Circle as Shape>::area", {.kind = Method});
  CallableId decl = h.def(rs, "geo::Shape::area", {.kind = CallableFactKind::TraitMethod, .start = 300});
  h.def(rs, "<Square as geo::Shape>::area", {.kind = Method});
  h.def(rs, "<Circle as fmt::Display>::fmt", {.kind = Method});  // a trait the code does not declare
  std::vector<CallEdge> edges = dispatch_fanout(h.graph);
  EXPECT_EQ(pairs(h, edges), (std::vector<Pair>{{"geo::Shape::area", "<Circle as Shape>::area"},
                                                {"geo::Shape::area", "<Square as geo::Shape>::area"}}));
  // There is no call expression behind a fan-out edge, so its site is the start of the
  // declaration: start_line for the line, and byte 300 as given to the definition above.
  const CallableNode& d = h.graph.callables.find(decl)->second;
  for (const CallEdge& e : edges) {
    EXPECT_EQ(e.via, Via::of(Via::Kind::Dynamic));
    EXPECT_EQ(e.confidence, Confidence::Low);
    EXPECT_EQ(e.resolver, "dispatch:fanout");
    EXPECT_EQ(e.weight, 1u);
    EXPECT_EQ(e.site_line, d.start_line);
    EXPECT_EQ(e.site_byte, 300u);
  }
}

TEST(DispatchFanout, KeysInByteOrderFirstDeclarationWins) {
  HandGraph h;
  size_t rs = h.file("a.rs", "rust");
  size_t other = h.file("b.rs", "rust");
  size_t sw = h.file("c.swift", "swift");
  // Draw is put in before Area on both the implementation and the declaration side, yet the Area
  // edge is expected first. Graph order would give Draw first, so this tells the two orders apart.
  h.def(rs, "<P as Draw>::run", {.kind = Method});
  h.def(rs, "<P as Area>::run", {.kind = Method});
  h.def(rs, "app::Draw::run", {.kind = CallableFactKind::TraitMethod});
  h.def(rs, "app::Area::run", {.kind = CallableFactKind::TraitMethod});
  h.def(other, "lib::Area::run", {.kind = CallableFactKind::TraitMethod});  // same key, met later
  h.def(sw, "<Q as Area>::run", {.kind = Method});                         // no swift declaration
  EXPECT_EQ(pairs(h, dispatch_fanout(h.graph)),
            (std::vector<Pair>{{"app::Area::run", "<P as Area>::run"}, {"app::Draw::run", "<P as Draw>::run"}}));
}

TEST(DispatchFanout, AnyCallableWithTheOwnerMayDeclare) {
  // An inherent method of a type named like the trait, or a synthetic node
  // with an owner part, declares the key when it comes first.
  HandGraph h;
  size_t rs = h.file("a.rs", "rust");
  // The key is Shape and area for both this method and the trait method after it. The first one
  // met takes it, so the real trait declaration ends up with no edge at all.
  h.def(rs, "other::Shape::area", {.kind = Method, .synthetic = true});
  h.def(rs, "geo::Shape::area", {.kind = CallableFactKind::TraitMethod});
  h.def(rs, "<Circle as Shape>::area", {.kind = Method});
  EXPECT_EQ(pairs(h, dispatch_fanout(h.graph)), (std::vector<Pair>{{"other::Shape::area", "<Circle as Shape>::area"}}));

  HandGraph empty;
  EXPECT_TRUE(dispatch_fanout(empty.graph).empty());
}

// --- python inheritance ---

// A python class: its ClassBases record and its methods, all in one file.
struct PyFile {
  // Held by reference, so the graph must outlive the helper, and several helpers can write to one
  // graph.
  HandGraph& h;
  // The index that h.file gave back, used for both h.files and h.def.
  size_t file;
  // Shared by the klass calls on this object so that methods of one file never start at the same
  // byte. Facts are matched to graph callables by start byte, so a second PyFile for the same file
  // would start again at 0 and clash. With Base {run} and then Child {run, other}, the starts are
  // 0, 100 and 200.
  uint32_t next_start = 0;

  // Stores the bases twice, in the class record and on each method, as the pass can read either. A
  // class without methods still leaves its record, which lets it stand as a middle link in a chain
  // of bases.
  void klass(const std::string& name, std::vector<std::string> bases, std::vector<std::string> methods,
             CallableFactKind kind = Method) {
    h.files[file].class_bases.push_back(ClassBases{"mod." + name, bases, 1});
    for (const std::string& m : methods) {
      h.def(file, "mod." + name + "." + m, {.kind = kind, .bases = bases, .start = next_start});
      next_start += 100;
    }
  }
};

// The path changes only the file. Qualified names start with "mod." whatever the path is, so
// classes of one name in two files get the same qualified name, which the ambiguity tests below
// rely on.
PyFile py(HandGraph& h, std::string path = "mod.py") { return PyFile{h, h.file(std::move(path), "python")}; }

std::vector<Pair> inheritance(const HandGraph& h) {
  std::vector<CallEdge> edges = dispatch_inheritance(h.graph, h.files);
  // Each edge must have a strictly greater (source, target) id pair than the one before, which
  // rules out duplicates as well as disorder. Starting at 1 leaves lists of zero or one edge
  // unchecked and avoids reading before the first.
  for (size_t i = 1; i < edges.size(); ++i)
    EXPECT_LT(std::pair(edges[i - 1].src.value, edges[i - 1].dst.value), std::pair(edges[i].src.value, edges[i].dst.value));
  return pairs(h, edges);
}

TEST(DispatchInheritance, BaseMethodToOverride) {
  HandGraph h;
  PyFile f = py(h);
  f.klass("Base", {}, {"run"});
  f.klass("Child", {"Base"}, {"run", "other"});
  std::vector<CallEdge> edges = dispatch_inheritance(h.graph, h.files);
  // Has to be an ASSERT, since edges[0] is read below. Child.other has no method of that name in
  // Base and so adds nothing.
  ASSERT_EQ(pairs(h, edges), (std::vector<Pair>{{"mod.Base.run", "mod.Child.run"}}));
  // Base.run is defined first, and the test counts on it being the first entry of callables.
  // Adding a class ahead of Base could change which node is compared here.
  const CallableNode& base = h.graph.callables.begin()->second;
  EXPECT_EQ(edges[0].site_line, base.start_line);
  EXPECT_EQ(edges[0].site_byte, base.start_byte);
  EXPECT_EQ(edges[0].via, Via::of(Via::Kind::Dynamic));
  EXPECT_EQ(edges[0].confidence, Confidence::Low);
  EXPECT_EQ(edges[0].resolver, "dispatch:inheritance");
  EXPECT_EQ(edges[0].weight, 1u);
}

TEST(DispatchInheritance, Hierarchies) {
  struct Class {
    std::string name;
    std::vector<std::string> bases;
    std::vector<std::string> methods;
  };
  // Each case is one small module. In the cycle, the walk up from A passes B and comes back to A,
  // and must drop A.run to A.run. In the diamond, D reaches Root through both L and R but gets one
  // edge. In the base text case, "Base[int]", " pkg.Base " and "typing.Base<T>" all come down to
  // Base, and a metaclass entry does not hide the real base after it.
  struct Case {
    const char* label;
    std::vector<Class> classes;
    // The complete list in id order, so an extra edge fails the case too.
    std::vector<Pair> edges;
  } cases[] = {
      {"a grandparent reaches past a class without the method",
       {{"A", {}, {"run"}}, {"B", {"A"}, {}}, {"C", {"B"}, {"run"}}},
       {{"mod.A.run", "mod.C.run"}}},
      {"every ancestor reaches every override",
       {{"A", {}, {"run"}}, {"B", {"A"}, {"run"}}, {"C", {"B"}, {"run"}}},
       {{"mod.A.run", "mod.B.run"}, {"mod.A.run", "mod.C.run"}, {"mod.B.run", "mod.C.run"}}},
      {"a cycle ends, with no edge from a method to itself",
       {{"A", {"B"}, {"run"}}, {"B", {"A"}, {"run"}}},
       {{"mod.A.run", "mod.B.run"}, {"mod.B.run", "mod.A.run"}}},
      {"a diamond gives one edge per override",
       {{"Root", {}, {"run"}}, {"L", {"Root"}, {}}, {"R", {"Root"}, {}}, {"D", {"L", "R"}, {"run"}}},
       {{"mod.Root.run", "mod.D.run"}}},
      {"typing and exception roots are not bases",
       {{"Exception", {}, {"run"}}, {"Protocol", {}, {"run"}}, {"E", {"Exception"}, {"run"}},
        {"P", {"Protocol"}, {"run"}}},
       {}},
      {"generic and dotted base texts name their class",
       {{"Base", {}, {"run"}}, {"M", {"Base[int]"}, {"run"}}, {"N", {" pkg.Base "}, {"run"}},
        {"O", {"typing.Base<T>"}, {"run"}}, {"K", {"metaclass=ABCMeta", "Base"}, {"run"}}},
       {{"mod.Base.run", "mod.M.run"}, {"mod.Base.run", "mod.N.run"}, {"mod.Base.run", "mod.O.run"},
        {"mod.Base.run", "mod.K.run"}}},
      {"a lower-case class gets no edges", {{"Base", {}, {"run"}}, {"handler", {"Base"}, {"run"}}}, {}},
      {"a user exception class counts", {{"MyError", {"ValueError"}, {"run"}}, {"ValueError", {}, {"run"}}},
       {{"mod.ValueError.run", "mod.MyError.run"}}},
  };
  for (const Case& c : cases) {
    // A new graph for each case, since the cases reuse class names such as A and Base and would
    // otherwise become ambiguous.
    HandGraph h;
    PyFile f = py(h);
    for (const Class& k : c.classes) f.klass(k.name, k.bases, k.methods);
    EXPECT_EQ(inheritance(h), c.edges) << c.label;
  }
}

TEST(DispatchInheritance, EightLevelsOfBasesAndNoMore) {
  HandGraph h;
  PyFile f = py(h);
  f.klass("C0", {}, {"run"});
  f.klass("C1", {"C0"}, {"run"});
  // The middle classes have no run, so they lengthen the chain without adding edges. The C0 to C1
  // edge shows that C0 does work as an ancestor, so its absence above C9 comes from the depth
  // alone.
  for (int i = 2; i <= 8; ++i) f.klass("C" + std::to_string(i), {"C" + std::to_string(i - 1)}, {});
  f.klass("C9", {"C8"}, {"run"});
  // C1 is eight levels above C9, C0 nine.
  EXPECT_EQ(inheritance(h), (std::vector<Pair>{{"mod.C0.run", "mod.C1.run"}, {"mod.C1.run", "mod.C9.run"}}));
}

TEST(DispatchInheritance, WhichMethodsOverride) {
  // Either the name or the kind can rule a method out. "__new__" is refused as a StaticMethod
  // although "start" is linked with that same kind, so there the name decides; the refused "start"
  // rows turn on the kind.
  struct Case {
    std::string method;
    CallableFactKind kind;
    bool linked;
  } cases[] = {
      {"__init__", Method, false},
      {"__new__", CallableFactKind::StaticMethod, false},
      {"__del__", Method, false},
      {"start", CallableFactKind::Constructor, false},
      {"start", CallableFactKind::Destructor, false},
      {"start", CallableFactKind::NamedClosure, false},
      {"start", CallableFactKind::NamedLambda, false},
      {"start", CallableFactKind::FreeFunction, false},
      {"start", CallableFactKind::StaticMethod, true},
      {"start", CallableFactKind::ClassMethod, true},
      {"start", CallableFactKind::Property, true},
      {"start", CallableFactKind::AsyncFunction, true},
  };
  for (const Case& c : cases) {
    HandGraph h;
    PyFile f = py(h);
    f.klass("Base", {}, {c.method});
    // Only the override takes the kind under test. The base method keeps the default, so the
    // result depends on the overriding side.
    f.klass("Child", {"Base"}, {c.method}, c.kind);
    EXPECT_EQ(inheritance(h).size(), c.linked ? 1u : 0u) << c.method << " " << static_cast<int>(c.kind);
  }
}

TEST(DispatchInheritance, SameNamedClassesKeepTheirOwnBases) {
  // Two classes named Child in two modules, each over its own base (the
  // shape of several database backends' DatabaseWrapper): each override is
  // reached from its own base only, whichever module comes first.
  HandGraph h;
  // Both files yield the qualified name mod.Child.run, so comparing names could not tell the two
  // overrides apart. The checks below compare files and ids instead.
  PyFile b = py(h, "b.py");
  b.klass("Other", {}, {"run"});
  b.klass("Child", {"Other"}, {"run"});
  PyFile a = py(h, "a.py");
  a.klass("Base", {}, {"run"});
  a.klass("Child", {"Base"}, {"run"});
  std::vector<CallEdge> edges = dispatch_inheritance(h.graph, h.files);
  // Mixing up the two Child classes by name would link Other.run and Base.run to both overrides,
  // giving four edges instead of two.
  ASSERT_EQ(edges.size(), 2u);
  for (const CallEdge& e : edges) {
    const CallableNode& src = h.graph.callables.find(e.src)->second;
    const CallableNode& dst = h.graph.callables.find(e.dst)->second;
    EXPECT_EQ(src.file, dst.file) << src.qualified_name;
  }
  // The loop above would also accept one file's edge twice; distinct targets show that both
  // overrides are reached.
  EXPECT_NE(edges[0].dst, edges[1].dst);
}

TEST(DispatchInheritance, AncestorsOfAnAmbiguousNameAreThoseOfEveryClassSoNamed) {
  // Grand is a base only through one of the two classes named Middle; a
  // subclass naming Middle may mean either, so both lines of ancestors count.
  HandGraph h;
  PyFile b = py(h, "b.py");
  // Has no methods, so it exists only as a class record with no bases. If the lookup stopped at
  // this first Middle, Leaf would never reach Grand.
  b.klass("Middle", {}, {});
  PyFile a = py(h, "a.py");
  a.klass("Grand", {}, {"run"});
  a.klass("Middle", {"Grand"}, {});
  PyFile c = py(h, "c.py");
  c.klass("Leaf", {"Middle"}, {"run"});
  // Has a run of its own but no bases, which shows that sharing a method name is not enough for an
  // edge.
  c.klass("Orphan", {}, {"run"});
  EXPECT_EQ(inheritance(h), (std::vector<Pair>{{"mod.Grand.run", "mod.Leaf.run"}}));
}

TEST(DispatchInheritance, BasesFromMethodsWhenTheClassHasNoRecord) {
  HandGraph h;
  size_t f = h.file("m.py", "python");
  // No ClassBases record is written here, so the class and its bases have to come from the
  // qualified name and the bases stored on its methods.
  h.def(f, "m.Base.run", {.kind = Method, .bases = {}});
  h.def(f, "m.Child.run", {.kind = Method, .bases = {"Base"}});
  h.def(f, "m.helper");  // outside any class
  EXPECT_EQ(inheritance(h), (std::vector<Pair>{{"m.Base.run", "m.Child.run"}}));
}

TEST(DispatchInheritance, OnlyPythonFilesAndGraphCallables) {
  HandGraph h;
  size_t js = h.file("a.js", "javascript");
  // Same class names and shape as the Python pair below, with both a record and method bases. Only
  // the file's language keeps this pair from giving an edge.
  h.files[js].class_bases.push_back(ClassBases{"Child", {"Base"}, 1});
  h.def(js, "Base.run", {.kind = Method});
  h.def(js, "Child.run", {.kind = Method, .bases = {"Base"}});
  PyFile f = py(h);
  f.klass("Base", {}, {"run"});
  f.klass("Child", {"Base"}, {"run"});
  // A fact without a graph callable at its start byte is passed over.
  CallableFact stray;
  stray.simple_name = "run";
  stray.qualified_name = "mod.Child.run";
  stray.owner_bases = {"Base"};
  stray.kind = Method;
  // The two real methods start at 0 and 100, so this byte meets neither. The fact goes straight
  // into the file and not through h.def, so the graph never gets a node for it.
  stray.start_byte = 9999;
  h.files[f.file].callables.push_back(stray);
  EXPECT_EQ(inheritance(h), (std::vector<Pair>{{"mod.Base.run", "mod.Child.run"}}));
}

TEST(DispatchInheritance, IsDispatchBase) {
  // Leading underscores are skipped and the next letter must be upper case, also beyond ASCII, as
  // "Ärger" shows. "Abc" passes while "ABC" below does not, so the reserved names are matched with
  // exact case.
  for (const char* yes : {"Base", "_Base", "__Private", "ValueError", "MyException", "Ärger", "Abc"})
    EXPECT_TRUE(is_dispatch_base(yes)) << yes;
  // Three groups fail here: well-known root types that say nothing about a shared interface, names
  // with nothing left after the underscores, and names whose first letter is lower case.
  for (const char* no : {"ABC", "ABCMeta", "Enum", "IntEnum", "StrEnum", "Generic", "Protocol", "TypedDict",
                         "NamedTuple", "Exception", "BaseException", "object", "type", "", "__", "_x", "ärger"})
    EXPECT_FALSE(is_dispatch_base(no)) << no;
}

}  // namespace
}  // namespace vux
