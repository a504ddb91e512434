def f():
    class Meta: pass
def g():
    class Meta: pass
m = Meta()
other = Other()
