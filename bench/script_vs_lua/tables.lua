-- table and array work: appending, indexing, iteration, integer and string keys
local total = 0
for round = 0, 40 - 1 do
    local arr = {}
    for i = 0, 100000 - 1 do arr[#arr + 1] = i % 1000 end
    for i = 1, 100000, 3 do arr[i] = arr[i] + 1 end
    for _, v in ipairs(arr) do total = total + v end
    local t = {}
    for i = 0, 50000 - 1 do t[i % 5000] = i end
    for k, v in pairs(t) do total = (total + k + v) % 1000003 end
    local names = {alpha = 1, beta = 2, gamma = 3, delta = 4}
    for i = 0, 50000 - 1 do total = (total + names.alpha + names["gamma"] + #arr % 5) % 1000003 end
end
print(total)
