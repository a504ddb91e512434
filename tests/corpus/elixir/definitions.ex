defmodule A do
  def f(x), do: x

  def g(0), do: 0
  def g(n), do: n

  def h(x) when x > 0 do
    g(x)
  end

  defp p(y) do
    y
  end

  defmacro m(ast), do: ast

  def(paren(a), do: a)

  defmodule Inner do
    def deep, do: :ok
  end
end

def top(x), do: x
