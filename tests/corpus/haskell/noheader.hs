push x xs = x : xs
run = let go n = n in go 1
