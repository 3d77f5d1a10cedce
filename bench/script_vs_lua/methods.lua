-- method calls on long-lived instances: inherited and own methods, member updates
Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({n = 0, step = 1}, Counter) end
function Counter:bump(k) self.n = self.n + k * self.step return self.n end
function Counter:get() return self.n end
Scaled = setmetatable({}, {__index = Counter})
Scaled.__index = Scaled
function Scaled.new(s) local o = setmetatable({n = 0, step = 1}, Scaled) o.step = s return o end
function Scaled:twice(k) self:bump(k) return self:bump(k) end
local a, b = Counter.new(), Scaled.new(3)
local t = 0
for i = 0, 5000000 - 1 do
    a:bump(1)
    b:twice(i & 7)
    t = (t + a:get() + b:get()) % 1000003
end
print(t)
