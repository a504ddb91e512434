defmodule Calls do
  def run(list) do
    Foo.Bar.baz(1)
    Bar.baz(1)
    :ets.new(:t, [])
    foo(a, key: 1, other: 2)
    list |> Enum.map(fun)
    list |> Mod.fun
    Keyword.default(1)
    default_value(1)
    defstruct [:a]
  end
end
