-- string building: concatenation with numbers, lengths, slices and a growing buffer
local total = 0
for round = 0, 10 - 1 do
    local parts = {}
    for i = 0, 50000 - 1 do parts[#parts + 1] = "item" .. i .. ":" .. (i % 7) end
    for _, p in ipairs(parts) do total = (total + #p) % 1000003 end
    local line = ""
    for i = 0, 3000 - 1 do line = line .. "ab" .. (i % 10) end
    total = (total + #line + #string.sub(line, 11, 20)) % 1000003
end
print(total)
