// closures over outer locals, bindenv, default parameters and varargs
function makeCounter(start) {
    var state = { n = start }
    return function() : (state) { state.n += 1; return state.n }
}
var c1 = makeCounter(10), c2 = makeCounter(0)
print(c1(), " ", c1(), " ", c2())
var adders = []
for (var i = 0; i < 3; i++) { var k = i; adders.append(function(x) : (k) { return x + k }) }
print(adders[0](100), " ", adders[2](100))
var obj = { v = "obj" }
var f = function() { return v }
var bound = f.bindenv(obj)
print(bound())
function defaults(a, b = 2, c = "three") { return a + "," + b + "," + c }
print(defaults(1), " ", defaults(1, 5), " ", defaults(1, 5, 6))
function vsum(first, ...) {
    var s = first
    for (var i = 0; i < vargc; i++) s += vargv[i]
    return s
}
print(vsum(1), " ", vsum(1, 2, 3, 4))
print(vsum.call(null, 5, 5), " ", vsum.acall([null, 1, 1, 1]), " ", vsum.pcall(null, 7))
function compose(f, g) { return function(x) : (f, g) { return f(g(x)) } }
var inc = function(x) { return x + 1 }, dbl = function(x) { return x * 2 }
print(compose(inc, dbl)(5), " ", compose(dbl, inc)(5))
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }
print(fib(20))
var captured = 1
var early = function() : (captured) { return captured }
captured = 2
print(early(), " ", captured)
try { defaults() } catch (e) { print(e) }
