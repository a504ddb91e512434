"""The elixir plugin through vux.analyze: definitions named under their modules, the
head of a definition that is no call, calls resolved by name and arity, and the
handler closures of router registrations."""
from graph_rows import analyze, edge_pairs as edges


def callables(graph):
    return {c.qualified_name: c for c in graph.callables}


def test_definitions_and_a_piped_call(tmp_path):
    g = analyze(tmp_path, {"a.ex": """\
        defmodule MyApp.Accounts do
          def create(attrs) do
            attrs |> validate()
          end

          defp validate(x), do: x
        end
        """})
    assert set(callables(g)) == {"MyApp.Accounts::create", "MyApp.Accounts::validate"}
    assert edges(g) == {("MyApp.Accounts::create", "MyApp.Accounts::validate")}
    # The heads create(attrs) and validate(x) are not calls left unresolved.
    assert not [u for u in g.to_dict()["unresolved"] if u["name"] in ("create", "validate")]


def test_a_do_block_registered_on_a_route_is_a_handler(tmp_path):
    g = analyze(tmp_path, {"r.ex": """\
        defmodule MyRouter do
          get "/health" do ok() end
          def ok, do: :ok
        end
        """})
    handler = callables(g)["MyRouter::handler_at_2"]
    assert handler.synthetic
    assert handler.kind == "closure"
    assert ("MyRouter::handler_at_2", "MyRouter::ok") in edges(g)


def test_clauses_of_one_function_and_calls_across_modules(tmp_path):
    g = analyze(tmp_path, {
        "lib/math.ex": """\
            defmodule Math do
              def fact(0), do: 1
              def fact(n), do: n * fact(n - 1)
            end
            """,
        "lib/app.ex": """\
            defmodule App do
              alias Math
              def run, do: Math.fact(3)
            end
            """,
    })
    facts = [c for c in g.callables if c.qualified_name == "Math::fact"]
    assert sorted(c.start_line for c in facts) == [2, 3]
    assert any(src == "App::run" and dst == "Math::fact" for src, dst in edges(g))
