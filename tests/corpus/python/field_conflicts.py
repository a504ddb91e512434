class One:
    def __init__(self):
        self.repo = Repo()
    def save(self): pass
class Two:
    def a(self):
        self.repo = Repo()
    def b(self):
        self.repo = FakeRepo()
class Annotated:
    repo: BaseRepo
    def a(self):
        self.repo = Repo()
    def b(self):
        self.repo = FakeRepo()
class Nested:
    def a(self):
        def cb():
            self.w = W()
