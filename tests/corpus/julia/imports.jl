using LinearAlgebra, Statistics
import JSON
using Base.Iterators
import Foo: bar, baz
import Base.show
using ..Parent
import Mod as M
