// This grammar reads shapes only after a namespace statement: here the
// tree is one error and nothing is recorded.
$version: "2"

structure Point {
  x: Coordinate
}

integer Coordinate
