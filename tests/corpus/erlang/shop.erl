before() -> ok.
-module(shop).
-behaviour(gen_server).
-behavior(supervisor).
-import(lists, [map/2]).
-include("records.hrl").
-include_lib("kernel/include/file.hrl").

add(X, Y) -> X + Y.
main() -> add(1, 2).

f(0) -> 0;
f(N) -> N.

g(F, L) ->
    lists:map(F, L),
    foo(),
    ?MODULE:start(),
    Mod:Fun(1),
    a:b:c(X).
