// The signatures the Java, Kotlin, Scala and Groovy walkers record, read
// off small sources: each row names a callable and the signature expected
// of it, field by field. What a hint scanner misread is read here off the
// tree: an annotation's arguments ahead of a function, a default that holds
// `<`, a list the compiler fills, a parameter list after another.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "facts_dump.h"
#include "walker_support.h"

namespace vux {
namespace {

using Kind = ParameterKind;

// Defaults describe a plain positional parameter with no default value in the first list, so a row
// spells out only what differs. `list` counts parameter lists from zero: in the curried Scala
// `foldLeft` row `z` keeps 0, `op` has 1 and `ord` has 2.
ParameterFact param(std::string name, std::string type, Kind kind = Kind::Positional, bool has_default = false,
                    uint8_t list = 0) {
  // The braces fill the members by position, so these five values must follow the order
  // ParameterFact expects.
  return ParameterFact{std::move(name), std::move(type), kind, has_default, list};
}
// Only the presence of a default is expected, not its text: `small: Boolean = a < 2` becomes the
// name `small`, the type `Boolean` and a set flag.
ParameterFact with_default(std::string name, std::string type) {
  return param(std::move(name), std::move(type), Kind::Positional, true);
}
// A type parameter the callable declares itself, marked by the final `false`. Bounds are listed
// one by one in source order, so `<T extends Number & Comparable<T>>` gives `Number`, then
// `Comparable<T>`.
TypeParameterFact own(std::string name, std::vector<std::string> bounds = {}) {
  return TypeParameterFact{std::move(name), std::move(bounds), false};
}
// A type parameter that comes from an enclosing class, marked by the final `true`. Rows list the
// callable's own ones first and then the owners' from the inside out: `get` in `Box.In` expects
// `U` of `In` before `T` of `Box`.
TypeParameterFact owners(std::string name, std::vector<std::string> bounds = {}) {
  return TypeParameterFact{std::move(name), std::move(bounds), true};
}

// The views must point at string literals or other text that outlives the table; a view of a
// temporary string would dangle before check() reads it.
struct Case {
  std::string_view language, path, source;
  // Spelled as the language's walker joins names: `A.add` for Java, `Ops::foldLeft` for Scala. It
  // is compared exactly, so a method of an anonymous class inside `go` is looked up as `A.run`,
  // without `go`.
  std::string_view qualified_name;
  CallableSignature expected;
};

// Expected signature of a callable whose parameter list was read, even if that list is empty. An
// omitted return type means that none is written in the source, as for a constructor or a Kotlin
// function with a bare block body.
CallableSignature read(OwnerKind owner, std::vector<ParameterFact> parameters,
                       std::vector<TypeParameterFact> type_parameters = {}, std::string return_type = {},
                       std::string receiver_type = {}) {
  CallableSignature s;
  s.owner_kind = owner;
  s.parameters = std::move(parameters);
  // Separates "takes nothing" from "nothing known about the parameters". Java's `double area()`
  // expects this flag with zero parameters, while Scala's `def size: Int`, which has no list at
  // all, must not have it set.
  s.parameters_read = true;
  s.type_parameters = std::move(type_parameters);
  s.return_type = std::move(return_type);
  s.receiver_type = std::move(receiver_type);
  return s;
}

// Compares the first callable with the row's qualified name and then returns, so a later overload
// of the same name is not looked at. A row about overloads needs a source in which the wanted one
// comes first.
void check(const Case& c) {
  const FileFacts facts = testing::extract_source(c.language, std::string(c.source), c.path);
  for (const CallableFact& f : facts.callables) {
    if (f.qualified_name != c.qualified_name) continue;
    // A non-fatal expectation, so the remaining rows still run after a mismatch.
    EXPECT_EQ(f.signature, c.expected) << c.language << ": " << c.source << "\n" << testing::dump_facts(facts);
    return;
  }
  // Reached only when no name matched. Without it a callable that is dropped or renamed would pass
  // its row with nothing compared.
  ADD_FAILURE() << "no callable " << c.qualified_name << " in " << c.source << "\n" << testing::dump_facts(facts);
}

// Modifiers and annotations stay out of the types, but the shape of a parameter is kept: `int
// xs[]` expects `int[]`, with the brackets moved from the name to the type, and `Object... args`
// keeps its dots beside the Variadic kind. An explicit `A this` is listed as a Receiver rather
// than dropped. Enum and record members expect a Class owner; only the interface row differs.
TEST(JvmSignature, Java) {
  const Case cases[] = {
      {"java", "A.java", "class A { public static int add(final int a, @Nonnull Integer b) { return a; } }", "A.add",
       read(OwnerKind::Class, {param("a", "int"), param("b", "Integer")}, {}, "int")},
      // An annotation's arguments stand outside the list.
      {"java", "A.java", "class A { @SuppressWarnings({\"a\", \"b\"}) void f(String s) {} }", "A.f",
       read(OwnerKind::Class, {param("s", "String")}, {}, "void")},
      {"java", "A.java", "class A { void log(String f, Object... args) {} }", "A.log",
       read(OwnerKind::Class, {param("f", "String"), param("args", "Object...", Kind::Variadic)}, {}, "void")},
      {"java", "A.java", "class A { void put(java.util.Map<String, Integer> m, int xs[]) {} }", "A.put",
       read(OwnerKind::Class, {param("m", "java.util.Map<String, Integer>"), param("xs", "int[]")}, {}, "void")},
      {"java", "A.java", "class A { void on(A this, int n) {} }", "A.on",
       read(OwnerKind::Class, {param("this", "A", Kind::Receiver), param("n", "int")}, {}, "void")},
      {"java", "A.java", "class A { <T extends Number & Comparable<T>> T max(T a, T b) { return a; } }", "A.max",
       read(OwnerKind::Class, {param("a", "T"), param("b", "T")}, {own("T", {"Number", "Comparable<T>"})}, "T")},
      // A class's type parameters are its methods' owner's, an outer
      // class's too.
      {"java", "A.java", "class Box<T extends Item> { class In<U> { U get(T t) { return null; } } }", "Box.In.get",
       read(OwnerKind::Class, {param("t", "T")}, {owners("U"), owners("T", {"Item"})}, "U")},
      {"java", "A.java", "interface Shape { double area(); }", "Shape.area", read(OwnerKind::Interface, {}, {}, "double")},
      {"java", "A.java", "enum E { X; E(int n) {} }", "E.E", read(OwnerKind::Class, {param("n", "int")})},
      {"java", "A.java", "record R(int a) { R(String s) { this(1); } }", "R.R",
       read(OwnerKind::Class, {param("s", "String")})},
      // An anonymous class's methods are a class's.
      {"java", "A.java", "class A { void go() { new Runnable() { public void run() {} }; } }", "A.run",
       read(OwnerKind::Class, {}, {}, "void")},
      // A class declared in a method is a class all the same.
      {"java", "A.java", "class A { void go() { class L { void f(int x) {} } } }", "A.L.f",
       read(OwnerKind::Class, {param("x", "int")}, {}, "void")},
  };
  for (const Case& c : cases) check(c);
}

// Unlike Java's dots, `vararg` is a modifier, so `vararg xs: Any?` expects the bare type `Any?`
// and only the kind tells it is variadic. An extension's receiver goes to its own field and not
// into the parameters: `fun String?.orBlank()` expects no parameters and the receiver type
// `String?`.
TEST(JvmSignature, Kotlin) {
  // The same class type parameter changes sides with the callable looked up: for the `Box` row the
  // class is itself the callable and `T` is its own, while for `Box.put` it is the owner's.
  // Companion members expect an Object owner, yet their name has no companion part, as in
  // `Job.make`.
  const Case cases[] = {
      // The annotation's `ReplaceWith("this.fold(initial, {a1, a2 -> a1 + a2})")`
      // is none of the parameters.
      {"kotlin", "a.kt",
       "@Deprecated(\"use fold\", ReplaceWith(\"this.fold(initial, {a1, a2 -> a1 + a2})\"))\n"
       "fun <A> Iterable<A>.fold(m: A): A = m\n",
       "fold", read(OwnerKind::None, {param("m", "A")}, {own("A")}, "A", "Iterable<A>")},
      // A default that holds `<` opens no bracket.
      {"kotlin", "a.kt", "fun pick(a: Int, small: Boolean = a < 2, c: Int = 0) {}", "pick",
       read(OwnerKind::None, {param("a", "Int"), with_default("small", "Boolean"), with_default("c", "Int")})},
      {"kotlin", "a.kt", "fun log(tag: String, vararg xs: Any?, block: () -> Unit = {}) {}", "log",
       read(OwnerKind::None,
            {param("tag", "String"), param("xs", "Any?", Kind::Variadic), with_default("block", "() -> Unit")})},
      {"kotlin", "a.kt", "fun <T : Comparable<T>, R> sort(xs: List<T>): R where R : Any, R : Cloneable = TODO()",
       "sort", read(OwnerKind::None, {param("xs", "List<T>")}, {own("T", {"Comparable<T>"}), own("R", {"Any", "Cloneable"})}, "R")},
      {"kotlin", "a.kt", "fun String?.orBlank(): String = this ?: \"\"", "orBlank",
       read(OwnerKind::None, {}, {}, "String", "String?")},
      // A class stands for its primary constructor.
      {"kotlin", "a.kt", "class Box<T>(val item: T, private var n: Int = 0, vararg tags: String)", "Box",
       read(OwnerKind::None,
            {param("item", "T"), with_default("n", "Int"), param("tags", "String", Kind::Variadic)}, {own("T")})},
      {"kotlin", "a.kt", "class Plain {\n  fun f() {}\n}\n", "Plain", read(OwnerKind::None, {})},
      {"kotlin", "a.kt", "class Box<T : Item> {\n  fun put(x: T): Boolean = true\n}\n", "Box.put",
       read(OwnerKind::Class, {param("x", "T")}, {owners("T", {"Item"})}, "Boolean")},
      // A class whose constructors are all secondary ones says nothing of
      // what a call of its name passes.
      {"kotlin", "a.kt", "class Three : Base {\n  constructor(x: Int) : super(x)\n}\n", "Three", CallableSignature{}},
      {"kotlin", "a.kt", "interface Shape {\n  fun area(): Double\n}\n", "Shape.area",
       read(OwnerKind::Interface, {}, {}, "Double")},
      {"kotlin", "a.kt", "object Registry {\n  fun add(name: String) {}\n}\n", "Registry.add",
       read(OwnerKind::Object, {param("name", "String")})},
      {"kotlin", "a.kt", "class Job {\n  companion object {\n    fun make(): Job = Job()\n  }\n}\n", "Job.make",
       read(OwnerKind::Object, {}, {}, "Job")},
      {"kotlin", "a.kt", "package p\nfun top(x: Int) {}", "p.top", read(OwnerKind::None, {param("x", "Int")})},
  };
  for (const Case& c : cases) check(c);
}

// Every kind of bound that names an upper limit or a required instance lands in the same bounds
// list: `T <: Item` gives `Item`, `A: Show` gives `Show` and `V <% Seq[V]` gives `Seq[V]`. The
// lower bound in `U >: Null` gives none, and the variance mark of `+T` is left out of the name.
TEST(JvmSignature, Scala) {
  // Built by hand because read() would set `parameters_read`, which must stay as the default
  // signature has it for a def without a list. Owner and return type are still expected.
  CallableSignature no_list;
  no_list.owner_kind = OwnerKind::Class;
  no_list.return_type = "Int";
  const Case cases[] = {
      // The lists of a curried def, each parameter in its own; a list the
      // compiler fills is implicit.
      {"scala", "a.scala",
       "object Ops { def foldLeft[B](z: B)(op: (B, Int) => B)(implicit ord: Ordering[B]): B = z }", "Ops::foldLeft",
       read(OwnerKind::Object,
            {param("z", "B"), param("op", "(B, Int) => B", Kind::Positional, false, 1),
             param("ord", "Ordering[B]", Kind::Implicit, false, 2)},
            {own("B")}, "B")},
      // A `using` list may name its parameters by their types alone.
      {"scala", "a.scala", "class C { def show[A: Show](a: A)(using Ordering[A], Eq[A])(using ctx: Ctx): String = \"\" }",
       "C::show",
       read(OwnerKind::Class,
            {param("a", "A"), param("", "Ordering[A]", Kind::Implicit, false, 1),
             param("", "Eq[A]", Kind::Implicit, false, 1), param("ctx", "Ctx", Kind::Implicit, false, 2)},
            {own("A", {"Show"})}, "String")},
      {"scala", "a.scala", "class C { def log(fmt: String, xs: Any*): Unit = () }", "C::log",
       read(OwnerKind::Class, {param("fmt", "String"), param("xs", "Any*", Kind::Variadic)}, {}, "Unit")},
      {"scala", "a.scala", "class C { def pick(a: Int, small: Boolean = a < 2, c: Int = 0) = a }", "C::pick",
       read(OwnerKind::Class, {param("a", "Int"), with_default("small", "Boolean"), with_default("c", "Int")})},
      // A def without a list says nothing of what a call after it passes.
      {"scala", "a.scala", "class C { def size: Int = 0 }", "C::size", no_list},
      {"scala", "a.scala", "class Box[+T <: Item, U >: Null](x: T) { def get[V <% Seq[V]](v: V): T = x }",
       "Box::get", read(OwnerKind::Class, {param("v", "V")}, {own("V", {"Seq[V]"}), owners("T", {"Item"}), owners("U")}, "T")},
      {"scala", "a.scala", "trait Stack[A] { def push(a: A): Unit }", "push",
       read(OwnerKind::Interface, {param("a", "A")}, {owners("A")}, "Unit")},
      {"scala", "a.scala", "class C(a: Int, b: Int) { def this(a: Int) = this(a, 0) }", "C::this",
       read(OwnerKind::Class, {param("a", "Int")})},
      {"scala", "a.scala", "extension (s: String) def shout(times: Int): String = s", "shout",
       read(OwnerKind::None, {param("times", "Int")}, {}, "String", "String")},
  };
  for (const Case& c : cases) check(c);
}

// These rows lean on what Groovy allows and Java does not: a default value in a method's parameter
// list, where `int b = 1` expects the flag beside the type `int`, and an interface method with no
// closing semicolon.
TEST(JvmSignature, Groovy) {
  const Case cases[] = {
      {"groovy", "a.groovy", "class A { static int add(int a, int b = 1) { a + b } }", "A.add",
       read(OwnerKind::Class, {param("a", "int"), with_default("b", "int")}, {}, "int")},
      {"groovy", "a.groovy", "class A { void log(String f, Object... args) {} }", "A.log",
       read(OwnerKind::Class, {param("f", "String"), param("args", "Object...", Kind::Variadic)}, {}, "void")},
      {"groovy", "a.groovy", "interface Shape { double area() }", "Shape.area",
       read(OwnerKind::Interface, {}, {}, "double")},
      {"groovy", "a.groovy", "class Box<T> { T get(int i) { return null } }", "Box.get",
       read(OwnerKind::Class, {param("i", "int")}, {owners("T")}, "T")},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace vux
