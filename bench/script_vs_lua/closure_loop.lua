-- a loop calling a local closure
local f = function(x) return x * 2 + 1 end
local s = 0
for i = 0, 10000000 - 1 do s = (s + f(i)) % 1000003 end
print(s)
