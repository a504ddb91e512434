def f():
    x = 'ÿ'
def g():
    h()
