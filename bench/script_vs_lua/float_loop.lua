-- float loop: multiply-add chains on locals
local x, y = 0.0, 0.0
for i = 0, 20000000 - 1 do
    x = x * 0.5 + 1.5
    y = y * 0.999 + x * 0.25
end
print(math.floor(y + 0.5))
