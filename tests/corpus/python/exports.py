__all__ = ["b", "a", "b"]
__all__ = ("x",)
__all__ = [r'name']
def f():
    __all__ = ['inner']
__all__: list = ['typed']
__all__ = 'c', 'd'
class C:
    __all__ = ['in_class']
if ok:
    __all__ = ('in_if',)
x = __all__ = ['chained']
