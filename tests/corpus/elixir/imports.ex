defmodule Imports do
  alias Foo.Bar, as: Baz
  alias Foo.{Bar, Qux}
  import Ecto.Query
  require "Logger"
  use Phoenix.Router
end
