// foreach over arrays, tables, strings, instances' classes and generators; weak references; clone
foreach (i, c in "abc") print(i, " ", c, " ", c.tochar())
var pairs = []
foreach (k, v in { one = 1 }) pairs.append(k + "=" + v)
print(pairs[0])
class Bag {
    items = null
    constructor() { items = [10, 20, 30] }
    function _nexti(prev) {
        var next = prev == null ? 0 : prev + 1
        return next < items.len() ? next : null
    }
    function _get(i) { if (typeof i == "integer") return items[i]; throw null }
}
var total = 0
foreach (i, v in Bag()) total += v
print("bag total ", total)
var t = { x = 1 }
var w = t.weakref()
print(typeof w, " ", w.ref().x)
t = null
collectgarbage()
print(w.ref())
var orig = { list = [1, 2], n = 1 }
var copy = clone orig
copy.n = 2
copy.list.append(3)
print(orig.n, " ", orig.list.len(), " ", copy.n)
var arr = [[1, 2], [3, 4]]
var sum = 0
foreach (row in arr) foreach (v in row) sum += v
print(sum)
