// the machine's quick paths give what the general operations give: numbers, slots, members, calls
// integers and floats
var big = 2147483647, small = -2147483648
print(big + 1, " ", small - 1, " ", small / -1, " ", small % -1, " ", 7 / -2, " ", -7 % 3, " ", 46341 * 46341)
try { print(1 / 0) } catch (e) { print(e) }
try { print(1 % 0) } catch (e) { print(e) }
print(1.0 / 0, " ", 1 / 2.0, " ", 3 * 0.5, " ", 3 - 0.5, " ", 7.5 % 2)
var nan = 0.0 / 0.0
print(nan < 1, " ", nan > 1, " ", nan <= nan, " ", nan >= nan, " ", nan == nan, " ", 1 < 1.5, " ", 2 >= 2.0, " ", 1 == 1.0)
print(-0.0 < 0.0, " ", -0.0 > 0.0, " ", -0.0 >= 0.0, " ", -0.0 <= 0.0, " ", 0.0 == -0.0)
print((5 & 3), " ", (5 | 3), " ", (5 ^ 3), " ", (1 << 33), " ", (-16 >> 2), " ", (-16 >>> 28), " ", ~5)
try { print(1.5 & 1) } catch (e) { print(e) }
var n = 0
for (var i = 0; i < 10; i++) if (i % 3 == 0) n += i
for (var f = 0.0; f < 2; f += 0.5) n += 1
var k = 10
while (k > 0.5) k -= 3
print(n, " ", k)
var loc = "a"
loc += 1
loc += 2.5
print(loc)
// weak references stored in slots read as what they refer to
class Holder { item = null; other = 0 }
var target = { name = "target" }
var h = Holder()
h.item = target.weakref()
var t = { w = target.weakref() }
var arr = [target.weakref(), 1]
print(h.item.name, " ", t.w.name, " ", arr[0].name, " ", typeof t.rawget("w"))
foreach (v in arr) print(typeof v)
target = null
print(h.item, " ", t.w, " ", arr[0])
// delegates, "_get" and default delegates
var base = { k = 1, len = function() { return "own len" } }
var mid = delegate base : { j = 2 }
var obj = delegate mid : { own = 3 }
print(obj.own, obj.j, obj.k, " ", obj.len(), " ", {a = 1, b = 2}.len(), " ", [1, 2, 3].len(), " ", "abcd".len())
var getter = delegate { _get = function(key) { return "got " + key } } : { real = 1 }
print(getter.real, " ", getter.missing, " ", typeof getter.len)
print({ len = 5 }.len, " ", [1].top(), " ", "xy"[1], " ", "xy".slice(1))
try { print([1, 2][5]) } catch (e) { print(e) }
try { print({}.nothing) } catch (e) { print(e) }
print([1, 2][1.0])
// class members, "_get" on instances, names through `this`
function globalHelper(x) { return "helper " + x }
class Counter {
    count = 0
    total = 0.0
    text = ""
    static kind = "counter"
    function bump() { count++; ++count; total += 1.5; text += "x"; return globalHelper(count) }
    function describe() { return tostring() != null && kind == "counter" }
}
class Dynamic {
    value = 7
    function _get(key) { return "dynamic " + key }
    function ask() { return globalHelper }
}
var c = Counter()
print(c.bump(), " ", c.count, " ", c.total, " ", c.text, " ", c.describe(), " ", Counter.kind, " ", Counter.count)
print(Dynamic().ask(), " ", Dynamic().value, " ", Dynamic().nothing)
var bumpFn = Counter.bump
print(bumpFn.call(c), " ", c.count, " ", Counter.bump == bumpFn)
var cells = [1, 2.5, "s"]
cells[0]++
cells[1] += 1
cells[2] += "t"
var tbl = { n = 1 }
tbl.n++
tbl.n *= 10
print(cells[0], " ", cells[1], " ", cells[2], " ", tbl.n)
tbl[5] := "five"
tbl[5] := "still five"
print(tbl[5], " ", tbl.len())
try { tbl[null] := 1 } catch (e) { print(e) }
// calls: defaults, variable arguments, tail calls, recursion, generators, natives, errors
function defaults(a, b = 2, c = 3) { return a + b + c }
function varargs(a, ...) { var s = a; for (var i = 0; i < vargc; i++) s += vargv[i]; return s }
function countdown(x) { if (x == 0) return "done"; return countdown(x - 1) }
function fib(x) { return x < 2 ? x : fib(x - 1) + fib(x - 2) }
function gen(m) { for (var i = 0; i < m; i++) yield i * i }
print(defaults(1), " ", defaults(1, 10), " ", varargs(1, 2, 3), " ", countdown(5000), " ", fib(15))
var squares = []
foreach (v in gen(5)) squares.append(v)
print(squares.len(), " ", squares[4])
function thrower(x) { if (x > 2) throw "too big " + x; return x }
var caught = []
for (var i = 0; i < 5; i++) { try { caught.append(thrower(i)) } catch (e) { caught.append(e) } }
print(caught[2], " ", caught[4])
function noResult() {}
print(noResult(), " ", typeof noResult())
var grow = [0]
foreach (i, v in grow) if (i < 4) grow.append(v + 1)
print(grow.len(), " ", grow.top())
setdebughook(function(type, source, line, name) { if (name == "fib") ::print("hook ", type.tochar(), " ", name) })
fib(2)
setdebughook(null)
print(fib(2))
