// table and array work: appending, indexing, iteration, integer and string keys
var total = 0
for (var round = 0; round < 40; round++) {
    var arr = []
    for (var i = 0; i < 100000; i++) arr.append(i % 1000)
    for (var i = 0; i < 100000; i += 3) arr[i] = arr[i] + 1
    foreach (v in arr) total += v
    var t = {}
    for (var i = 0; i < 50000; i++) t[i % 5000] := i
    foreach (k, v in t) total = (total + k + v) % 1000003
    var names = { alpha = 1, beta = 2, gamma = 3, delta = 4 }
    for (var i = 0; i < 50000; i++) total = (total + names.alpha + names["gamma"] + arr.len() % 5) % 1000003
}
print(total)
