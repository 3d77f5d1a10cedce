// classes with inheritance, statics, attributes, metamethods and instanceof
class Shape </ kind = "abstract" /> {
    static count = [0]
    name = null
    constructor(n) { name = n; count[0]++ }
    function area() { return 0 }
    function describe() { return name + " area " + area() }
}
class Rect extends Shape {
    w = 0
    </ unit = "px" /> h = 0
    constructor(width, height) { Shape["constructor"].call(this, "rect"); w = width; h = height }
    function area() { return w * h }
    function _add(other) { return Rect(w + other.w, h + other.h) }
    function _cmp(other) { return area() - other.area() }
    function _tostring() { return "Rect(" + w + "x" + h + ")" }
}
class Square extends Rect {
    constructor(side) { Rect["constructor"].call(this, side, side); name = "square" }
}
var r = Rect(2, 3), q = Square(4)
print(r.describe(), " / ", q.describe())
print(Shape.count[0], " ", q instanceof Rect, " ", r instanceof Square)
print(r + q, " ", r < q, " ", q > r)
print(Shape.getattributes(null).kind, " ", Rect.getattributes("h").unit)
print(typeof r, " ", r.getclass() == Rect, " ", Square.parent == Rect)
class Vec {
    x = 0; y = 0
    constructor(a, b) { x = a; y = b }
    function _get(k) { if (k == "len2") return x * x + y * y; throw null }
    function _call(self, f) { return Vec(x * f, y * f) }
    function _unm() { return Vec(-x, -y) }
    function _mul(k) { return Vec(x * k, y * k) }
}
var v = Vec(3, 4)
print(v.len2, " ", (v * 2).x, " ", (-v).y, " ", v(10).y)
try { Rect.extra := 1 } catch (e) { print(e) }
class Late {}
Late.extra := function() { return "added before use" }
print(Late().extra())
try { r.nothing } catch (e) { print(e) }
