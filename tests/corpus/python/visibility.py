def _cache(): pass
def __mangled(): pass
def __init__(): pass
def __(): pass
def _(): pass
def plain(): pass
hidden = lambda: 1
_hidden = lambda: 1
