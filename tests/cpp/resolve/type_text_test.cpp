#include "resolve/type_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace vux {
namespace {

TEST(TypeText, PrimitiveWordsAreExact) {
  struct Case {
    std::string_view text;
    bool primitive;
  };
  const Case cases[] = {
      {"String", true},   {"Boolean", true}, {"u8", true},     {"Int", true},     {"Unit", true},
      {"Nothing", true},  {"number", true},  {"usize", true},  {"Str", false},    {"Bool", false},
      {"", false},        {"Integer", false}, {"Object", false}, {"Any", false},  {"Self", false},
      {"u128", false},    {"Char", false},   {"Byte", false},  {"int ", false},   {"booleans", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_primitive_type(c.text), c.primitive) << c.text;
}

TEST(TypeText, IdentifierIsAsciiOnly) {
  struct Case {
    std::string_view text;
    bool identifier;
  };
  const Case cases[] = {
      {"_x1", true}, {"Foo", true}, {"1x", false}, {"a-b", false}, {"", false}, {"h\xC3\xA9llo", false},
      {"a b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_identifier(c.text), c.identifier) << c.text;
}

TEST(TypeText, UppercaseStartIsUnicodeAware) {
  struct Case {
    std::string_view text;
    bool upper;
  };
  const Case cases[] = {
      {"Foo", true}, {"\xC3\x89" "clair", true}, {"foo", false}, {"_Foo", false}, {"", false},
      {"\xC3\xA9" "clair", false},
  };
  for (const Case& c : cases) EXPECT_EQ(starts_with_uppercase(c.text), c.upper) << c.text;
}

TEST(TypeText, UnwrapTypeArgsTable) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bare;
  };
  const Case cases[] = {
      {"Foo", "Foo"},
      {"Foo*", "Foo"},
      {"&Foo&", "Foo"},
      {"ns::Foo", "Foo"},
      {"std::vector<Foo>", "Foo"},
      {"std::unique_ptr<ns::Bar>", "Bar>"},
      {"Option<Foo>", "Foo"},
      {"Vec<u8>", "Vec"},
      {"HashMap<String, Foo>", "String"},
      {"std::map<int, Foo>", std::nullopt},
      {"ns::", std::nullopt},
      {"int", std::nullopt},
      {"", std::nullopt},
      {"**&", std::nullopt},
      {"Option<Vec<Item>>", "Item"},
      {"Box<>", "Box"},
  };
  for (const Case& c : cases) EXPECT_EQ(unwrap_type_args(c.text), c.bare) << c.text;
}

TEST(TypeText, DeeplyNestedTypeArgs) {
  // Each nesting level is a scan of the rest of the text; a hostile text
  // must neither overflow the stack nor take quadratic time.
  auto nested = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "A<";
    text += "B";
    text.append(depth, '>');
    return text;
  };
  for (size_t depth : {size_t{20000}, size_t{200000}}) {
    const std::string text = nested(depth);
    EXPECT_EQ(unwrap_type_args(text), std::optional<std::string_view>("A")) << depth;
  }
}

// What a member call on a value of a C-family declared type reaches, by how
// the call is written: `.` (false) or `->` (true).
TEST(TypeText, MemberCallClassTable) {
  struct Case {
    std::string_view declared;
    bool arrow;
    std::optional<std::string_view> reached;
  };
  const Case cases[] = {
      // A class's own name, whichever way it is called; a namesake of another
      // namespace keeps its namespace.
      {"Node", false, "Node"},
      {"Node", true, "Node"},
      {"const Node&", false, "Node"},
      {"ext::Writer", true, "ext::Writer"},
      // A container of the class: `.` is the container's method.
      {"std::vector<Node*>", false, "vector"},
      {"std::vector<Node*>&", false, "vector"},
      {"const std::map<int, Node*>&", false, "map"},
      {"TriList<HullTri>&", false, "TriList"},
      {"ns::Outer<A>::Inner<B>", false, "Inner"},
      // `->` on a pointer to the instance is still the template's...
      {"std::vector<Node*>*", true, "vector"},
      {"std::vector<Node*> *", true, "vector"},
      // ...and on the instance itself its argument's, a class by its last name.
      {"std::unique_ptr<Node>", true, "Node"},
      {"std::shared_ptr<const geom::Node>", true, "Node"},
      {"std::unique_ptr<Node[]>", true, "Node"},
      {"std::unique_ptr<std::vector<Node*>>", true, "vector"},
      {"std::unique_ptr<Node>", false, "unique_ptr"},
      // A type declared inside an instance is its own.
      {"Box<T>::iterator", false, "iterator"},
      {"Box<T>::iterator", true, "iterator"},
      {"", false, std::nullopt},
      {"const &", true, std::nullopt},
      {"std::unique_ptr<>", true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(member_call_class(c.declared, c.arrow), c.reached) << c.declared << (c.arrow ? " ->" : " .");
}

TEST(TypeText, MemberCallClassOfDeepNesting) {
  // `->` goes through one `operator->`: on a smart pointer to a smart
  // pointer it reaches the inner pointer's own method, however deep the
  // nesting runs.
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "std::unique_ptr<";
  text += "Node";
  text.append(10000, '>');
  EXPECT_EQ(member_call_class(text, true), std::optional<std::string_view>("unique_ptr"));
  EXPECT_EQ(member_call_class(text, false), std::optional<std::string_view>("unique_ptr"));
}

TEST(TypeText, SubscriptElementTable) {
  struct Case {
    std::string_view declared;
    std::optional<std::string_view> element;
  };
  const Case cases[] = {
      {"std::vector<Node*>", "Node*"},
      {"const std::vector<std::unique_ptr<Geometry>>&", "std::unique_ptr<Geometry>"},
      {"List<FLAC::Picture *>", "FLAC::Picture *"},
      // A map's subscript gives its second argument, an array's its first:
      // with two arguments the type does not say which.
      {"std::map<int, Node*>", std::nullopt},
      {"std::array<Node*, 4>", std::nullopt},
      // A pointer to a container, or a class, says nothing of its `operator[]`.
      {"std::vector<Node*>*", std::nullopt},
      {"Node", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(subscript_element(c.declared), c.element) << c.declared;
}

TEST(TypeText, LowercaseHelpers) {
  EXPECT_EQ(unicode_lowercase("ApiClient"), "apiclient");
  EXPECT_EQ(unicode_lowercase("\xC3\x89" "CLAIR"), "\xC3\xA9" "clair");
  EXPECT_EQ(lowercase_first_char("ApiClient"), "apiClient");
  EXPECT_EQ(lowercase_first_char("\xC3\x89" "Clair"), "\xC3\xA9" "Clair");
  EXPECT_EQ(lowercase_first_char(""), "");
}

TEST(TypeText, LastSplitPieceSplitsLeftToRight) {
  EXPECT_EQ(last_split_piece("a::b::c", "::"), "c");
  EXPECT_EQ(last_split_piece("abc", "::"), "abc");
  EXPECT_EQ(last_split_piece("ns::", "::"), "");
  // Three colons: the pair is taken first, the third stays with the name.
  EXPECT_EQ(last_split_piece("a:::b", "::"), ":b");
}

// Annotations and attribute sections carry brackets, words and commas of
// their own: the parameter list is what is left between the parentheses.
TEST(TypeText, ParameterListWithoutAnnotations) {
  struct Case {
    std::string_view hint;
    std::optional<std::string_view> list;
  } cases[] = {
      {"def run(self, x)", "self, x"},
      {"run", std::nullopt},
      {"fn bad) (x: Foo", std::nullopt},
      {"void m(@NonNull Foo foo)", "  Foo foo"},
      {"@SuppressWarnings(\"x\") void n(Foo foo)", "Foo foo"},
      {"@GetMapping(\"/a(b\") public Foo get(@PathVariable(\"id\") Long id, @RequestBody Body body)",
       "  Long id,   Body body"},
      {"@A(value = \"(\") @B private void q(@C(x = {1, 2}) Foo f)", "  Foo f"},
      {"void r(@javax.annotation.Nonnull Foo f, List<@NonNull Bar> bs)", "  Foo f, List<  Bar> bs"},
      {"fun k(@param:Named(\"x\") repo: Repo)", "  repo: Repo"},
      {"[HttpGet(\"x\")] public Foo Get([FromBody] Bar bar, [In, Out] Baz baz)", "  Bar bar,   Baz baz"},
      {"void s([[maybe_unused]] Foo x)", "  Foo x"},
      {"fn t(#[cfg(x)] y: Foo)", "  y: Foo"},
      // Brackets that end a parameter are part of it: an optional parameter,
      // a pattern; so are brackets that do not start one.
      {"void u([int x = 0])", "[int x = 0]"},
      {"function v([a, b], c)", "[a, b], c"},
      {"def w(x: list[int])", "x: list[int]"},
      // Arguments that do not close are no arguments; arguments that close
      // only at the end take the end with them.
      {"void y(@A(\"x) Foo f)", " (\"x) Foo f"},
      {"void z(@A(x Foo f)", std::nullopt},
      // The list ends where its own parenthesis closes: a hint that runs on
      // into a body or a return type keeps that out, and one whose list
      // never closes has none.
      {"main(L) -> lists:reverse(L), zz:qq()", "L"},
      {"f <- function(df, x) { dplyr::filter(df) base::print(x) }", "df, x"},
      {"void cb(std::function<void(int)> f, Foo g)", "std::function<void(int)> f, Foo g"},
      {"auto r(Foo x) -> decltype(x.g())", "Foo x"},
      {"g(a, (b)", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string storage;
    EXPECT_EQ(parameter_list(c.hint, storage), c.list) << c.hint;
  }
}

// The list is the one after the callable's own name, where a '(' follows
// it at once: a receiver, an operator's own parentheses or a return type
// before the name hold no parameters. A name written otherwise leaves the
// first '(' to open the list.
TEST(TypeText, ParameterListAfterTheCallablesName) {
  struct Case {
    std::string_view hint, name;
    std::optional<std::string_view> list;
  } cases[] = {
      {"func (s *Server) Serve(l Listener, c Conn) error", "Serve", "l Listener, c Conn"},
      {"bool operator()(Intruder const& lhs, Intruder const& rhs) const", "operator()",
       "Intruder const& lhs, Intruder const& rhs"},
      {"std::function<void(int)> make(Foo x)", "make", "Foo x"},
      {"function f(a) return f(a - 1) end", "f", "a"},
      {"f <- function(x) f(x - 1)", "f", "x"},
      {"Foo::Foo(int x)", "Foo", "int x"},
      {"struct foo *foo(int x)", "foo", "int x"},
      {"fn f<'a>(x: &'a Foo) -> Bar", "f", "x: &'a Foo"},
      // Type parameters between the name and its list, parentheses and
      // arrows in their bounds included.
      {"fn sparse_iter<F: FnMut(u8, StateID)>(dfa: &DFA, mut f: F)", "sparse_iter", "dfa: &DFA, mut f: F"},
      {"fn by_byte<F: Fn(u8) -> bool>(start: usize, confirm: F)", "by_byte", "start: usize, confirm: F"},
      {"func Map[T any, U any](xs []T, f func(T) U) []U", "Map", "xs []T, f func(T) U"},
      {"function on<T extends (a: A) => void>(cb: T)", "on", "cb: T"},
      {"fn f<F: Fn(u8", "f", std::nullopt},
      {"def xf(a)", "f", "a"},
      {"func (s *Server) Serve", "Serve", "s *Server"},
  };
  for (const Case& c : cases) {
    std::string storage;
    EXPECT_EQ(parameter_list(c.hint, storage, c.name), c.list) << c.hint;
  }
}

// Brackets and annotations that open again and again, closed late or
// never, cost a pass over the text, not a pass per bracket.
TEST(TypeText, ParameterListOfHostileHints) {
  auto sections = [](size_t n) {
    std::string hint = "f(";
    for (size_t i = 0; i < n; ++i) hint += "[,";
    hint.append(n, ']');
    return hint + ")";
  };
  auto annotations = [](size_t n) {
    std::string hint = "f(";
    for (size_t i = 0; i < n; ++i) hint += "@A(";
    return hint + "x)";
  };
  auto quotes = [](size_t n) {
    std::string hint = "f(";
    for (size_t i = 0; i < n; ++i) hint += "@A(\", [\", ";
    return hint + ")";
  };
  // The sections close; the annotations' arguments never do, and so the
  // parameter list around them never closes either.
  using Hint = std::string (*)(size_t);
  for (const auto& [make, closes] : {std::pair<Hint, bool>{sections, true}, {annotations, false}, {quotes, false}}) {
    for (size_t n : {size_t{20000}, size_t{200000}}) {
      std::string storage;
      EXPECT_EQ(parameter_list(make(n), storage).has_value(), closes) << n;
    }
  }
}

TEST(TypeText, ParameterNames) {
  struct Case {
    std::string_view list;
    bool name_first;
    std::vector<std::string_view> names;
  } cases[] = {
      {"f, x", false, {"f", "x"}},
      {"self, *args, key: int = 1, **kw", false, {"self", "args", "key", "kw"}},
      {"a, /, b, *, c", false, {"a", "b", "c"}},
      {"f?: (x: number) => number, ...rest: number[]", false, {"f", "rest"}},
      {"f = () => 1, {a, b}", false, {"f"}},
      {"&mut self, mut x: i32, f: impl Fn(i32) -> i32", false, {"self", "x", "f"}},
      {"std::function<int(int)> f, const Widget& w, Foo *p, int xs[], int ys[4]", false, {"f", "w", "p", "xs", "ys"}},
      {"int (*f)(int), void (^g)(void)", false, {"f", "g"}},
      {"_ g: Int, label h: Int, vararg xs: Int", false, {"g", "h", "xs"}},
      {"f func(int) int, xs ...int", true, {"f", "xs"}},
      {"s *Server) Serve(l Listener", true, {"s"}},
      {"x, y int", true, {"x", "y"}},
      {"Dict[str, int] d, foo.bar, 1x, \u00e9t\u00e9", false, {"d", "\u00e9t\u00e9"}},
      {"", false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parameter_names(c.list, c.name_first), c.names) << c.list;
}

// Where a callable is written, which names are type parameters: those its
// own list after its name declares, and those of the type an inherent
// implementation is written for; a bound's trait, a return type's argument
// or a type written with arguments of its own is none.
TEST(TypeText, TypeParametersWhereACallableIsWritten) {
  struct Case {
    std::string_view qualified_name, signature, simple_name, name;
    bool is_parameter;
  } cases[] = {
      {"c::kmerge_by", "pub fn kmerge_by<I, F>(iterable: I, less: F) -> K<I, F>", "kmerge_by", "F", true},
      {"c::kmerge_by", "pub fn kmerge_by<I, F: Less>(iterable: I, less: F)", "kmerge_by", "Less", false},
      {"c::run", "fn run<T: Default, 'a>(s: &'a str) -> T", "run", "T", true},
      {"c::by", "fn kmerge_by<F>(f: F)", "by", "F", false},
      {"c::f", "fn f<F: Fn(&u8) -> bool, G>(f: F, g: G)", "f", "G", true},
      {"c::De<R>::peek", "fn peek(&mut self) -> u8", "peek", "R", true},
      {"c::S<W, PrettyFormatter<'a>>::pretty", "fn pretty(w: W) -> Self", "pretty", "PrettyFormatter", false},
      {"c::S<W, PrettyFormatter<'a>>::pretty", "fn pretty(w: W) -> Self", "pretty", "W", true},
      {"c::<HashMap<K, V, RandomState> as Ext>::new", "fn new() -> Self", "new", "RandomState", false},
      {"java.time.LocalDate.datesUntil", "public Stream<LocalDate> datesUntil(LocalDate end)", "datesUntil", "LocalDate",
       false},
      {"p.f", "fun <T : Any> f(x: T)", "f", "T", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names_type_parameter(c.qualified_name, c.signature, c.simple_name, c.name), c.is_parameter)
        << c.qualified_name << " " << c.name;
}

TEST(TypeText, TypeParameterBounds) {
  struct Case {
    std::string_view signature, simple_name, name;
    std::vector<std::string_view> bounds;
  } cases[] = {
      {"pub fn parse<T: Parse>(&self) -> Result<T>", "parse", "T", {"Parse"}},
      {"fn f<T: a::Read<'de> + ?Sized + 'a + Clone, U: Other>(t: T)", "f", "T", {"Read", "Clone"}},
      {"fn f<F: Fn(&u8, &u8) -> bool, G: Pick>(f: F)", "f", "G", {"Pick"}},
      {"fn g<T: for<'a> Visit<'a>, U>(x: T)", "g", "T", {"Visit"}},
      {"fn h<T = u8>(x: T)", "h", "T", {}},
      {"fn h<U: Copy, T>(x: T)", "h", "T", {}},
      {"fn somewhere<T>(x: T)", "somewhere", "T", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(type_parameter_bounds(c.signature, c.simple_name, c.name), c.bounds) << c.signature;
}

}  // namespace
}  // namespace vux
