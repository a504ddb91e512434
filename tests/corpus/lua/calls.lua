foo(bar(1))
obj:method(1)
a.b.c()
string.format("%d", 1)
print('x')
self:emit("done")
f{1, 2}
f"text"
