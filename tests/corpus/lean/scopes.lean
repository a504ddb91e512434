import Foo.Bar
open A hiding b

namespace A
def g (y : Nat) : Nat := y
def f (x : Nat) : Nat := g x
section
namespace B.C
def h := 1
end B.C
def k := h
end
end A
end
def Foo.bar := 1
