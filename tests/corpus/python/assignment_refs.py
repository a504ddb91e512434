callbacks = [on_open,
    on_close]
total = compute(x)
h = self.handle
h = x if c else y
hooks += (a, b)
n = 1
s = 'x'
f = lambda: 0
l = [i for i in r]
a = b = c
table = {
  'k': on_k,
}
