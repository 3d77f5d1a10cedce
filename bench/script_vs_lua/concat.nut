// string concatenation in a loop: short keys made from numbers, and a string grown piece by piece
var total = 0
for (var i = 0; i < 1000000; i++) total = (total + ("k" + i + "_" + (i % 13)).len()) % 1000003
for (var round = 0; round < 20; round++) {
    var s = ""
    for (var i = 0; i < 5000; i++) s += "x" + (i % 10)
    total = (total + s.len()) % 1000003
}
print(total)
