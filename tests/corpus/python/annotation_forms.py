class C1:
    repo: Repo
    def m(self): pass
class C2:
    repo: "Repo"
    def m(self): pass
class C3:
    repo: 'db.Repo'
    def m(self): pass
class C4:
    repo: typing.Optional[db.Repo]
    def m(self): pass
class C5:
    repo: Final[Repo]
    def m(self): pass
class C6:
    repo: ClassVar[_Repo]
    def m(self): pass
class C7:
    repo: List[Item]
    def m(self): pass
class C8:
    repo: Foo | None
    def m(self): pass
class C9:
    repo: Annotated[Foo, meta]
    def m(self): pass
class C10:
    repo: Optional[Foo, Bar]
    def m(self): pass
class C11:
    repo: int
    def m(self): pass
class C12:
    repo: Optional[]
    def m(self): pass
