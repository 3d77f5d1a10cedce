// while loop counting down with -= and a local accumulator
var n = 30000000
var s = 0
while (n > 0) {
    s += n % 7
    n -= 1
}
print(s)
