// property reads through a class hierarchy and through a table's delegate chain
class Base {
    a = 1
    b = 2
}
class Derived extends Base {
    c = 3
}
var d = Derived()
var proto = { k = 5, m = 7 }
var mid = delegate proto : { j = 11 }
var obj = delegate mid : { own = 13 }
var s = 0
for (var i = 0; i < 5000000; i++) {
    s = (s + d.a + d.b + d.c + obj.own + obj.j + obj.k + obj.m) % 1000003
}
print(s)
