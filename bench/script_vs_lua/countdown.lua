-- while loop counting down with -= and a local accumulator
local n = 30000000
local s = 0
while n > 0 do
    s = s + n % 7
    n = n - 1
end
print(s)
