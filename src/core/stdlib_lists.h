// The standard-library and builtin names of each language that has a list:
// one name per line, exactly as a call site spells it. The texts live in
// src/core/stdlib/<name>.txt and are compiled into the library by the build.
#pragma once

#include <string_view>

namespace vux::stdlib_lists {

// Functional languages.
std::string_view elixir();
std::string_view erlang();
std::string_view haskell();
std::string_view ocaml();
std::string_view clojure();

// Languages of managed runtimes.
std::string_view java();
std::string_view kotlin();
std::string_view scala();
std::string_view groovy();
std::string_view csharp();
std::string_view swift();
std::string_view dart();

// Systems languages.
std::string_view rust();
std::string_view c();
std::string_view cpp();
std::string_view objc();
std::string_view zig();
std::string_view go();
std::string_view fortran();

// Scripting languages. JavaScript and TypeScript each extend the shared
// ECMAScript block (the language core and the host objects both know):
// javascript() holds the Node.js names only it carries, typescript() the
// utility and declaration types of its library.
std::string_view python();
std::string_view ecmascript();
std::string_view javascript();
std::string_view typescript();
std::string_view ruby();
std::string_view php();
std::string_view perl();
std::string_view lua();
std::string_view bash();
std::string_view r();
std::string_view julia();
std::string_view hcl();

}  // namespace vux::stdlib_lists
