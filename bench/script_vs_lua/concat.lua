-- string concatenation in a loop: short keys made from numbers, and a string grown piece by piece
local total = 0
for i = 0, 1000000 - 1 do total = (total + #("k" .. i .. "_" .. (i % 13))) % 1000003 end
for round = 0, 20 - 1 do
    local s = ""
    for i = 0, 5000 - 1 do s = s .. "x" .. (i % 10) end
    total = (total + #s) % 1000003
end
print(total)
