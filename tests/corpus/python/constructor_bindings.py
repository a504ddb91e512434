user = User(name)
user = models.User(name)
conn = connect()
_x = _Private()
a = b = Foo()
items[0] = Item()
def f():
    self.x = Foo()
