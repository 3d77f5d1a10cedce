// CPU-bound algorithms: sieve, quicksort, string building, recursion with memo tables
function sieve(n) {
    var flags = array(n + 1, true), count = 0
    for (var i = 2; i <= n; i++) {
        if (!flags[i]) continue
        count++
        for (var j = i * i; j <= n; j += i) flags[j] = false
    }
    return count
}
print("primes below 20000: ", sieve(20000))
function quicksort(a, lo, hi) {
    if (lo >= hi) return
    var p = a[(lo + hi) / 2], i = lo, j = hi
    while (i <= j) {
        while (a[i] < p) i++
        while (a[j] > p) j--
        if (i <= j) { var t = a[i]; a[i] = a[j]; a[j] = t; i++; j-- }
    }
    quicksort(a, lo, j)
    quicksort(a, i, hi)
}
var data = [], seed = 12345
for (var i = 0; i < 2000; i++) { seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF; data.append(seed % 10000) }
quicksort(data, 0, data.len() - 1)
var sorted = true
for (var i = 1; i < data.len(); i++) if (data[i - 1] > data[i]) sorted = false
print("sorted ", sorted, " first ", data[0], " last ", data[data.len() - 1])
var memo = {}
function collatz(n, memo) {
    if (n == 1) return 0
    if (n in memo) return memo[n]
    var r = 1 + collatz(n % 2 ? 3 * n + 1 : n / 2, memo)
    memo[n] := r
    return r
}
var best = 0, arg = 0
for (var n = 1; n < 3000; n++) { var c = collatz(n, memo); if (c > best) { best = c; arg = n } }
print("longest chain below 3000: ", arg, " steps ", best)
var s = ""
for (var i = 0; i < 200; i++) s += (i % 10).tostring()
print(s.len(), " ", s.slice(95, 105))
