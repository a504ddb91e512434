-module(first).
a() -> b().
-module(second).
b() -> ok.
?MACRO_NAME() -> ok.
