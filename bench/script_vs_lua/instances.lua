-- instance creation and method calls: a small value class
Point = {}
Point.__index = Point
function Point.new(a, b) return setmetatable({x = a, y = b}, Point) end
function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end
function Point:sum() return self.x + self.y end
local acc = 0
for i = 0, 2000000 - 1 do
    local p = Point.new(i % 100, 1)
    local q = p:add(p)
    acc = (acc + q:sum()) % 1000003
end
print(acc)
