// integer loop: arithmetic, modulo and comparison on locals
var s = 0
for (var i = 0; i < 30000000; i++) {
    s = (s + i * 3 - (i >> 2)) % 1000003
}
print(s)
