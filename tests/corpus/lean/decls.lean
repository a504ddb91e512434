@[simp, inline] theorem t : p := 0

instance : ToString Foo where
  toString x := s x

instance instFoo : ToString Foo := x

private def aux := 1
def privateKey := 1

namespace A
inductive Color
  | red
  | green
end A

structure Point where
  x : Nat

def useIt (x : Nat) (xs : List Nat) := xs.map x (x y) (a  b).size

theorem byInd (n m : Nat) : n = n := by
  induction k generalizing m
  simp only [foo] at h

example : True := trivial
