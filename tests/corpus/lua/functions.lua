function M.parse(x) return x end
function Account:deposit(v) end
local function f() end
local M = { a = 1 }
function build() return { x = 1 } end
local g = function() helper() end
