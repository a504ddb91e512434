def (
defmodule do
end
alias
x |> 
def unquote(name)(args), do: args
