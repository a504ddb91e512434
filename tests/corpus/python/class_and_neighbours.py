class A(Base):
    def __init__(self):
        pass
    @property
    def p(self):
        return 1
    @staticmethod
    def s():
        pass
    @classmethod
    def c(cls):
        pass
    async def am(self):
        pass
    def __del__(self):
        pass
def f():
    def inner():
        pass
handler = lambda e: f()
def test_one():
    pass
