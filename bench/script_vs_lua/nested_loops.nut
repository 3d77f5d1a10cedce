// nested integer for loops with a comparison and a local accumulator
var acc = 0
for (var i = 0; i < 4000; i++) {
    for (var j = 0; j < 4000; j++) {
        if (j < i) acc += j & 3
    }
}
print(acc)
