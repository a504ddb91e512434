module Api
  get '/items' do
    load_items(1)
  end

  post handler, -> { create_item }

  get
  get 'a', 'b', 'c', 'd', 'e' do
    too_many(2)
  end
end
