module Data.Stack (push) where

import qualified Data.Map as M
import Data.List (sortBy)
import Data.Map qualified as N

-- The function type of a signature has no name: no callable `a`.
push :: a -> [a] -> [a]
push x xs = x : xs

size [] = 0
size (_:xs) = 1 + size xs

main = print (push 1 [])

-- Named by its operator, not by its left operand.
x <+> y = combine x y

(a, b) = pair

lookupIt k m = f k (g m) (M.lookup k m) (Just k)
  where
    f p q r s = p
    helper = 1
