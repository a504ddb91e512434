class A(Base):
    def m(self): ...
async def f(): pass
class C:
    async def m(self): pass
class D:
    @staticmethod
    def __init__(self): pass
def __init__(): pass
def __del__(): pass
@functools.cached_property
def cp(): pass
@abc.abstractclassmethod
def acm(): pass
class E:
    @property
    async def p(self): pass
class F(B):
    def m(self):
        def inner(): pass
class G:
    class Inner:
        def m(self): pass
def h():
    class L:
        def m(self): pass
class K:
    key = lambda self: 1
sorted(x, key=lambda v: v)
