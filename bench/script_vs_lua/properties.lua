-- property reads through a class hierarchy and through a table's delegate chain
Base = {}
Base.__index = Base
Derived = setmetatable({}, {__index = Base})
Derived.__index = Derived
local d = setmetatable({a = 1, b = 2, c = 3}, Derived)
local proto = {k = 5, m = 7}
local mid = setmetatable({j = 11}, {__index = proto})
local obj = setmetatable({own = 13}, {__index = mid})
local s = 0
for i = 0, 5000000 - 1 do
    s = (s + d.a + d.b + d.c + obj.own + obj.j + obj.k + obj.m) % 1000003
end
print(s)
