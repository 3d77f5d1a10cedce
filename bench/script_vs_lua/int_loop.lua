-- integer loop: arithmetic, modulo and comparison on locals
local s = 0
for i = 0, 30000000 - 1 do
    s = (s + i * 3 - (i >> 2)) % 1000003
end
print(s)
