val f : int -> int
open Stdlib.List
