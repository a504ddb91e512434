// Small pure tests on type texts as the plugins copied them from the source:
// signature hints, declared types, alias targets and macro expansions.
//
// None of them knows about languages. The primitive list mixes the
// primitive names of several languages, and an uppercase first letter is
// the one signal the type code takes for "this names a class". Results are
// booleans or views into the argument, except for the lower-casing
// helpers, which build a new text.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vux {

// One of the fixed primitive words, compared byte for byte.
bool is_primitive_type(std::string_view text);

// Non-empty ASCII [A-Za-z_][A-Za-z0-9_]*.
bool is_identifier(std::string_view text);

// The first character is 'A'..'Z' or has the Unicode Uppercase property.
bool starts_with_uppercase(std::string_view text);

// Whether the first angle brackets of a signature, before its parameter
// list, declare `name` (`fn f<T: Copy>(`, `<T : Any, in K>`, `<T extends
// A>`): each entry's leading word, its variance or `reified` dropped.
bool declares_type_parameter(std::string_view hint, std::string_view name);
// Whether the angle brackets right after a callable's name in its
// signature declare `name` (`fn merge<F: Less>(`): parameters of the
// callable itself, not of a type it returns (`Stream<Date> until(`).
bool declares_own_type_parameter(std::string_view hint, std::string_view simple_name, std::string_view name);

// Whether `name` is a type parameter where a callable is written: one it
// declares itself, or one of the type its inherent implementation is
// written for (`Deserializer<R>::peek`; a trait implementation's type may
// be written with concrete arguments, `HashMap<K, V, RandomState>`).
bool names_type_parameter(std::string_view qualified_name, std::string_view signature, std::string_view simple_name,
                          std::string_view name);

// The traits a callable's signature bounds its own type parameter `name`
// by in its list, bare (`fn f<T: ?Sized + a::Parse<'a> + Hash>(` → Parse,
// Hash); empty where it writes none.
std::vector<std::string_view> type_parameter_bounds(std::string_view hint, std::string_view simple_name,
                                                    std::string_view name);

// The traits one bound as a signature records it names, bare, added to
// `out` once each (`a::Parse<'a>` → Parse; `?Sized` and lifetimes none).
void add_bound_traits(std::string_view bound, std::vector<std::string_view>& out);

// The bare class name a declared type stands for: the innermost generic
// argument that names a class wins over its container (Option<Foo> → Foo),
// the container is the fallback (Vec<u8> → Vec); none when neither starts
// with an uppercase letter.
std::optional<std::string_view> unwrap_type_args(std::string_view text);

// The class a member call reaches on a value declared of the type
// `declared`, written as the C family writes types (`const ns::Box<T>&`,
// `std::vector<Node*>*`); `arrow` when the call is written with `->`. On an
// instance of a template, a call with `.` is the template's own method
// (`kids.size()` on a `std::vector<Node*>` is the vector's), and so is one
// with `->` on a pointer to it; one with `->` on the instance itself goes
// through its `operator->` to the object its first argument names (a smart
// pointer's, an optional's). A template is given by its last name (`vector`,
// `List`), whatever its case, and so are a type declared inside an instance
// (`iterator` of `Box<T>::iterator`) and the class an argument names; any
// other type as written, its qualifiers, references and pointers taken off. None for an empty text or one nested
// past any real type.
std::optional<std::string_view> member_call_class(std::string_view declared, bool arrow);

// What a subscript of a value of the declared type gives, when the type says
// it: the argument of an instance of a template that takes one
// (`std::vector<Node*>` gives `Node*`). None for any other type, whose
// `operator[]` may give anything (a map's gives its second argument).
std::optional<std::string_view> subscript_element(std::string_view declared);

// The text without the type arguments it ends with (`Map<K, V>` → `Map`;
// nesting counted), the text itself when it ends with none; none when
// they never open.
std::optional<std::string_view> without_trailing_type_arguments(std::string_view text);

// Full Unicode lower-case mapping of the whole text.
std::string unicode_lowercase(std::string_view text);

// The text with only its first character lower-cased (full mapping).
std::string lowercase_first_char(std::string_view text);

// The piece after the last separator when the text is split at every
// occurrence of `separator`, left to right (the whole text when it holds
// none; empty when it ends with one).
std::string_view last_split_piece(std::string_view text, std::string_view separator);

// White space at both ends removed (Unicode White_Space).
std::string_view trim_type_text(std::string_view text);

// The words of a text, split at white space of any script.
std::vector<std::string_view> words_of(std::string_view s);
// The same words in `words`, which is cleared first.
void words_into(std::string_view s, std::vector<std::string_view>& words);

// The parameter list of a signature hint: the text from the '(' that
// follows the callable's `name` (the first whole-word one, when a '(' comes
// right after it; else the hint's first '(') to the ')' that closes it
// (nested pairs counted), read once every annotation (`@Name`,
// `@Name(args)`, `@target:Name`) and every attribute section that stands
// before a parameter or before the declaration (`[Name(args)]`, `#[name]`,
// `[[name]]`) is taken out: their brackets, words and commas belong to no
// parameter. None when the hint has no such pair. The result views the hint,
// or `storage` when something was taken out.
std::optional<std::string_view> parameter_list(std::string_view hint, std::string& storage,
                                               std::string_view name = {});
// The same list, in a text that stays put: the hint, or else `scratch`'s
// text moved to the end of `kept`.
std::optional<std::string_view> lasting_parameter_list(std::string_view hint, std::string& scratch,
                                                      std::deque<std::string>& kept, std::string_view name = {});
// What stands between the '(' at `open` and the ')' that closes it (nested
// pairs counted); none when it never closes.
std::optional<std::string_view> parenthesized_at(std::string_view text, size_t open);

// The names a parameter list declares, one per piece between commas (a plain
// split, as the parameter types are read): the word before a colon (`x: int`),
// or else the last word (`int x`, `x`) or, with `name_first`, the first
// (`x int`);
// a default value, markers such as `*`, `&`, `...` or `?`, and a
// declarator's parentheses (`(*f)(int)`) are not part of it. A piece whose
// name is no identifier names nothing.
std::vector<std::string_view> parameter_names(std::string_view list, bool name_first);
// The same names, appended to `names`.
void append_parameter_names(std::string_view list, bool name_first, std::vector<std::string_view>& names);

}  // namespace vux
