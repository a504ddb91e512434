class A:
    def f(self):
        class Meta: pass
class B:
    class Meta: pass
m = Meta()
other = Other()
