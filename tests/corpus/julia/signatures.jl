function f(x::T) where T
    g(x)
end
function h(x)::Int
    1
end
function k(x=dflt())
end
k2(y=dflt2()) = y
function q end
