def f():
    return 1
    g()
getattr(obj, 'run')
