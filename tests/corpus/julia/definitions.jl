f(x) = 2x + 1
g(x) = 2x + h(x)
function Base.show(io::IO, x::Point)
    print(io, x)
end
function (p::Poly)(x)
    evaluate(p, x)
end
Base.show(io::IO, p::Point) = print(io, p.x)
x = compute(1)
function m(xs)
    m(rest(xs))
end
macro twice(ex)
    esc(ex)
end
