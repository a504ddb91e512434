class A:
    class Meta: pass
m = Meta()
other = Other()
