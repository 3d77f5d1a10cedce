-- nested integer for loops with a comparison and a local accumulator
local acc = 0
for i = 0, 4000 - 1 do
    for j = 0, 4000 - 1 do
        if j < i then acc = acc + (j & 3) end
    end
end
print(acc)
