open Printf

let f x = g (List.map h x)

let (a, b) = p

let count n =
  let x = 1 in
  x + n

module M = struct
  let inner = 1
end

let show tbl n =
  Printf.printf "%d" n;
  A.B.c tbl;
  (fun y -> y) n;
  Some n

let size (t : (string, int) Hashtbl.t) = Hashtbl.length t
