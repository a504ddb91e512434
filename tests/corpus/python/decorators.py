@app.route("/x")
@plain
def h():
    g()
