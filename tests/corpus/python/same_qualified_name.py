class C:
    def a(self): pass
class C:
    x: Repo
    def b(self): pass
