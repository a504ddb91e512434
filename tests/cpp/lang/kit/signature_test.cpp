// The signatures the walkers record, read off small sources of each language
// that records them: parameter names, declared types, kinds and defaults,
// type parameters, return types and what a callable is written in.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/facts.h"
#include "../walker_support.h"

namespace vux {
namespace {

// A short text of a signature: the owner kind, "outside" when the callable
// is defined outside its owner, then each parameter as kind name:type, with
// "=" when it has a default, the type parameters (`^` for the owner's) and
// the return type.
std::string shown(const CallableSignature& s) {
  std::string out(owner_kind_name(s.owner_kind));
  if (s.defined_outside_owner) out += " outside";
  if (s.parameters_read) {
    out += " (";
    for (size_t i = 0; i < s.parameters.size(); ++i) {
      const ParameterFact& p = s.parameters[i];
      if (i) out += ", ";
      if (p.kind != ParameterKind::Positional) out += std::string(parameter_kind_name(p.kind)) + " ";
      out += p.name;
      if (!p.type_text.empty()) out += ":" + p.type_text;
      if (p.has_default) out += "=";
    }
    out += ")";
  }
  for (const TypeParameterFact& t : s.type_parameters) {
    out += " <" + std::string(t.of_owner ? "^" : "") + t.name;
    for (const std::string& b : t.bounds) out += ":" + b;
    out += ">";
  }
  if (!s.receiver_type.empty()) out += " on " + s.receiver_type;
  if (!s.return_type.empty()) out += " -> " + s.return_type;
  return out;
}

struct Case {
  std::string_view language, path, source;
  std::string_view qualified_name;  // the first callable of this name (a definition where `definition`)
  std::string_view expected;
  bool definition = false;
};

void check(const Case& c) {
  const FileFacts facts = testing::extract_source(c.language, std::string(c.source), c.path);
  for (const CallableFact& f : facts.callables) {
    if (f.qualified_name != c.qualified_name || (c.definition && f.is_declaration)) continue;
    EXPECT_EQ(shown(f.signature), c.expected) << c.language << ": " << c.source;
    return;
  }
  ADD_FAILURE() << "no callable " << c.qualified_name << " in " << c.source;
}

TEST(Signature, C) {
  const Case cases[] = {
      {"c", "a.c", "int add(int a, int b) { return a + b; }", "add", "none (a:int, b:int) -> int"},
      // `(void)` takes nothing; an empty list, in C, says nothing of it.
      {"c", "a.c", "int main(void) { return 0; }", "main", "none () -> int"},
      {"c", "a.c", "char *dup(const char *s);", "dup", "none (s:const char *) -> char *"},
      {"c", "a.c", "const char **split(char *s, int n);", "split", "none (s:char *, n:int) -> const char **"},
      // Another declarator of the declaration is none of the return type.
      {"c", "a.c", "static int x, y(int a);", "y", "none (a:int) -> int"},
      {"c", "a.c", "int printf(const char *fmt, ...);", "printf", "none (fmt:const char *, variadic ) -> int"},
      // Declarators around the name: a function pointer, an array.
      {"c", "a.c", "void on(void (*cb)(int), char *argv[]) {}", "on",
       "none (cb:void (*)(int), argv:char *[]) -> void"},
      {"c", "a.c", "void f(int);", "f", "none (:int) -> void"},
      {"c", "a.c", "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n", "MAX", "none (a, b)"},
      {"c", "a.c", "#define LOG(fmt, ...) printf(fmt, __VA_ARGS__)\n", "LOG", "none (fmt, variadic )"},
      // An old-style definition names its parameters alone in the list.
      {"c", "a.c", "int old(a, b) int a; char b; { return a; }", "old", "none (a, b) -> int"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Signature, CppParametersAndTypes) {
  const Case cases[] = {
      {"cpp", "a.cpp", "class Job { public: void step(const Item& item, Foo* p = nullptr) const; };", "Job::step",
       "class (item:const Item&, p:Foo*=) -> void"},
      // A default that holds `<` and `>` and commas.
      {"cpp", "a.cpp", "int pick(int a, bool small = a < 2, int c = f<int, 3>(1)) { return a; }", "pick",
       "none (a:int, small:bool=, c:int=) -> int"},
      {"cpp", "a.cpp", "template <typename T, class U = int, typename... Rest>\nT make(U u, Rest&&... rest);",
       "make", "none (u:U, variadic rest:Rest&&...) <T> <U> <Rest> -> T"},
      {"cpp", "a.cpp", "template <class T> class Box { void put(T x) {} };", "Box::put",
       "class (x:T) <^T> -> void"},
      {"cpp", "a.cpp", "template <class T> void Box<T>::put(T x) {}", "Box<T>::put",
       "unknown outside (x:T) <^T> -> void"},
      {"cpp", "a.cpp", "auto area(int w, int h) -> Size { return {}; }", "area", "none (w:int, h:int) -> Size"},
      {"cpp", "a.cpp", "void apply(Shape& s, double (Shape::*measure)() const);", "apply",
       "none (s:Shape&, measure:double (Shape::*)() const) -> void"},
      {"cpp", "a.cpp", "int printf(const char* f, ...);", "printf", "none (f:const char*, variadic ) -> int"},
      {"cpp", "a.cpp", "void run(void);", "run", "none () -> void"},
      {"cpp", "a.cpp", "const Node* first(int at), *second(int at);", "first", "none (at:int) -> const Node *"},
      {"cpp", "a.cpp", "std::string& name(Item&& item);", "name", "none (item:Item&&) -> std::string &"},
      {"cpp", "a.cpp", "struct A { A(int x); ~A(); operator bool() const; };", "A::A", "class (x:int)"},
      {"cpp", "a.cpp", "#define CHECK(x, ...) do {} while (0)\n", "CHECK", "none (x, variadic )"},
  };
  for (const Case& c : cases) check(c);
}

// What a callable is written in: a namespace or a class, whatever the case
// of its name, as the file declares it; a qualified definition of a scope
// the file does not declare is of an unknown owner.
TEST(Signature, CppOwners) {
  const Case cases[] = {
      {"cpp", "a.cpp", "namespace util { void run(int n = 0); }", "util::run", "namespace (n:int=) -> void"},
      {"cpp", "a.cpp", "namespace util { void run(); }\nvoid util::run() {}", "util::run",
       "namespace outside () -> void", true},
      // The declaration may come after the definition.
      {"cpp", "a.cpp", "void util::run() {}\nnamespace util { void run(); }", "util::run",
       "namespace outside () -> void", true},
      // An upper-case namespace, a lower-case class.
      {"cpp", "a.cpp", "namespace Util { void run(); }\nvoid Util::run() {}", "Util::run",
       "namespace outside () -> void", true},
      {"cpp", "a.cpp", "class job { void step(); };\nvoid job::step() {}", "job::step", "class outside () -> void",
       true},
      {"cpp", "a.cpp", "class Job;\nvoid Job::step() {}", "Job::step", "class outside () -> void", true},
      {"cpp", "a.cpp", "void Job::step() {}", "Job::step", "unknown outside () -> void"},
      // A qualifier is looked up from where the definition stands outwards.
      {"cpp", "a.cpp", "namespace a { namespace b { void f(); }\nvoid b::f() {} }", "a::b::f",
       "namespace outside () -> void", true},
      {"cpp", "a.cpp", "namespace a { class B { void f(); }; }\nvoid a::B::f() {}", "a::B::f",
       "class outside () -> void", true},
      // Qualified from the global scope inside the namespace it names.
      {"cpp", "a.cpp", "namespace app { class Widget { void show(); }; void app::Widget::show() {} }",
       "app::Widget::show", "class outside () -> void", true},
      {"cpp", "a.cpp", "struct { void member(); } value;", "member", "class () -> void"},
      {"cpp", "a.cpp", "namespace { void hidden() {} }", "(anonymous)::hidden", "namespace () -> void"},
      {"cpp", "a.cpp", "void top() {}", "top", "none () -> void"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Signature, Python) {
  constexpr std::string_view kClass =
      "class A:\n"
      "    def f(self, x: int, y=1, *args, z, k: str = \"a\", **kw) -> Widget:\n"
      "        def inner(q): pass\n"
      "    @staticmethod\n"
      "    def s(a, /, b, *, c=None): pass\n"
      "    @classmethod\n"
      "    def make(cls): pass\n"
      "def g[T: Base, U](a: T) -> None: pass\n"
      "h = lambda p, q=2: p\n";
  const Case cases[] = {
      {"python", "a.py", kClass, "a.A.f",
       "class (receiver self, x:int, y=, variadic args, keyword-only z, keyword-only k:str=, keyword-variadic kw) "
       "-> Widget"},
      {"python", "a.py", kClass, "a.A.f.inner", "function (q)"},
      // A static method takes no object; a bare `*` ends the positionals.
      {"python", "a.py", kClass, "a.A.s", "class (a, b, keyword-only c=)"},
      {"python", "a.py", kClass, "a.A.make", "class (receiver cls)"},
      {"python", "a.py", kClass, "a.g", "none (a:T) <T:Base> <U> -> None"},
      {"python", "a.py", kClass, "a.h", "none (p, q=)"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Signature, JavaScriptAndTypeScript) {
  constexpr std::string_view kScript =
      "class C {\n"
      "  run(a, b = 1, ...rest) { return a; }\n"
      "}\n"
      "const o = { pick(x) {} };\n"
      "function f({a, b}, [c]) { function inner(d) {} }\n"
      "const g = x => x();\n"
      "const h = (p, q = 2) => (self) => self.go();\n"
      "req.accepts = function (type) {};\n";
  constexpr std::string_view kTyped =
      "class C<T extends Base> {\n"
      "  run(this: C<T>, a: number, b?: string, c = 1, ...rest: T[]): Widget { return x; }\n"
      "}\n"
      "function f<U extends Foo & Bar = Baz>(o: Opts): Promise<void> {}\n";
  const Case cases[] = {
      {"javascript", "a.js", kScript, "C.run", "class (a, b=, variadic rest)"},
      {"javascript", "a.js", kScript, "pick", "object (x)"},
      {"javascript", "a.js", kScript, "f", "none (, )"},
      {"javascript", "a.js", kScript, "inner", "function (d)"},
      {"javascript", "a.js", kScript, "g", "none (x)"},
      // The arrow an arrow returns: its parameter is a value of the body.
      {"javascript", "a.js", kScript, "h", "none (p, q=, self)"},
      {"javascript", "a.js", kScript, "accepts", "unknown outside (type)"},
      {"typescript", "a.ts", kTyped, "C.run",
       "class (receiver this:C<T>, a:number, b:string=, c=, variadic rest:T[]) -> Widget"},
      {"typescript", "a.ts", kTyped, "f", "none (o:Opts) <U:Foo & Bar> -> Promise<void>"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Signature, ObjectiveC) {
  constexpr std::string_view kCanvas =
      "@interface Canvas : NSObject\n"
      "- (void)draw:(Canvas *)c with:(int)x;\n"
      "+ (instancetype)shared;\n"
      "- (id)log:(NSString *)format, ...;\n"
      "@end\n"
      "@protocol Drawing\n- (void)render:(int)n;\n@end\n"
      "@implementation Canvas\n"
      "- (void)draw:(Canvas *)c with:(int)x { }\n"
      "int helper(int a, char *b) { return a; }\n"
      "@end\n";
  const Case cases[] = {
      {"objc", "a.m", kCanvas, "Canvas::draw", "class (c:Canvas *, x:int) -> void"},
      {"objc", "a.m", kCanvas, "Canvas::draw", "class (c:Canvas *, x:int) -> void", true},
      {"objc", "a.m", kCanvas, "Canvas::shared", "class () -> instancetype"},
      {"objc", "a.m", kCanvas, "Canvas::log", "class (format:NSString *, variadic ) -> id"},
      {"objc", "a.m", kCanvas, "render", "interface (n:int) -> void"},
      // A C function in an implementation block is no member of its class.
      {"objc", "a.m", kCanvas, "helper", "none (a:int, b:char *) -> int"},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace vux
