x = 1
def f():
    import json
    from os import path
