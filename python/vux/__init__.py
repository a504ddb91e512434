"""vux builds call graphs of source trees.

The implementation is the compiled module ``vux._vux``; this package re-exports it.
"""

from . import _vux
from ._vux import *  # noqa: F403

__version__ = _vux.__version__

# The public API. A name the compiled module does not define is simply not offered, so the
# package imports cleanly whatever subset the module provides.
_API = ("VuxError", "OptionError", "OptionRangeError", "analyze", "languages", "Graph", "Callable", "Edge", "File",
        "Metrics", "RollupInfo")
for _name in _API:
    if hasattr(_vux, _name):
        globals()[_name] = getattr(_vux, _name)

__all__ = [n for n in _API if hasattr(_vux, n)] + sorted(
    n for n in dir(_vux) if not n.startswith("_") and n not in _API
)
del _name
