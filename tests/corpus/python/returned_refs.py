def deco(f):
    def wrapper(*args):
        return f(*args)
    return wrapper

class Header:
    def __reduce__(self):
        return (_reconstruct, (self.a,))

    def pair(self):
        return on_a, self.on_b

    def table(self):
        return [on_c], {'d': on_d}

def gen():
    yield step
    yield make(step_two)
    yield from others
    return 1

def plain(x):
    return x if x else fallback

def lazy(obj):
    obj.__reduce__ = lambda: (_unpickle, (1,))
    return lambda: later
