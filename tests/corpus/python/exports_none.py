"""__all__ = ['doc']"""
from m import __all__
__all__ = []
__all__ += ["c"]
__all__ = base + ["c"]
x = ['__all__']
__all__ = x = ['no']
