defmodule MyRouter do
  get "/", PageController, :index
  post "/users", UserController.create
  get "/health" do
    ok()
  end
  get "/opts", [] do
    ok()
  end
  get "/capture", &handle/2
  get "/remote", &Mod.handle/2
  get "/id", handler
  get :not_a_path, handler
  get "", handler
  get "/deep", [[[[deep]]]]
  def ok, do: :ok
end
