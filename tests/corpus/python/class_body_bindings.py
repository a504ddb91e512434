class C:
    objects = Manager()
    cache = dict()
    repo: Optional[Repo] = None
    def __init__(self):
        self.store = Store()
    def save(self):
        pass
u = User()
