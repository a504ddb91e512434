f <- function(x) x + 1
g = function(x, y) { x + y }
h <<- function(x, y) { x + y }
k := function() 1
function(x) x -> right
obj$f <- function() helper()
"quoted" <- function() other()
outer <- function() {
  inner <- function() deep()
  inner()
}
