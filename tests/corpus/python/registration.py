app.add_url_rule("/users", "users", list_users)
