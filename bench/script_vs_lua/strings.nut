// string building: concatenation with numbers, lengths, slices and a growing buffer
var total = 0
for (var round = 0; round < 10; round++) {
    var parts = []
    for (var i = 0; i < 50000; i++) parts.append("item" + i + ":" + (i % 7))
    foreach (p in parts) total = (total + p.len()) % 1000003
    var line = ""
    for (var i = 0; i < 3000; i++) line += "ab" + (i % 10)
    total = (total + line.len() + line.slice(10, 20).len()) % 1000003
}
print(total)
