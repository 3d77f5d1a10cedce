// instance creation and method calls: a small value class
class Point {
    x = 0
    y = 0
    constructor(a, b) { x = a; y = b }
    function add(o) { return Point(x + o.x, y + o.y) }
    function sum() { return x + y }
}
var acc = 0
for (var i = 0; i < 2000000; i++) {
    var p = Point(i % 100, 1)
    var q = p.add(p)
    acc = (acc + q.sum()) % 1000003
}
print(acc)
