x = ({'a': (f())},)
x = a + f()
x = (f())
x = y if z() else w
def g(a=h(), b: T(1) = 2) -> R(3):
    pass
def g2():
    return k(1)
    assert m(), n()
    raise E(o())
    del p()[0]
sorted(x, key=lambda y: k(y))
s = f"{w()!r:>{q()}}"
a[i()][j():k()]
r = [m(z) for z in n() if c(z)]
with open(p) as fh, lock:
    pass
@app.route(u())
def v():
    pass
x = y = f()
x += g()
x = ['(', (a), ")"]
