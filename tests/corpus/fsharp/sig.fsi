module Sig
val f : int -> int
