module Lib
module Geo
function area(r::Real)
    pi * r^2
end
end
function top(x)
    area(x)
end
end
function loose(m)
    m
end
