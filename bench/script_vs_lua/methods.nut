// method calls on long-lived instances: inherited and own methods, member updates
class Counter {
    n = 0
    step = 1
    function bump(k) { n += k * step; return n }
    function get() { return n }
}
class Scaled extends Counter {
    constructor(s) { step = s }
    function twice(k) { bump(k); return bump(k) }
}
var a = Counter(), b = Scaled(3)
var t = 0
for (var i = 0; i < 5000000; i++) {
    a.bump(1)
    b.twice(i & 7)
    t = (t + a.get() + b.get()) % 1000003
}
print(t)
