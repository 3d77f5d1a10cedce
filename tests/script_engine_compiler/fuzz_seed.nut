var t = { a = 1, b = 2.5, c = "text" }
function h(...) { return vargc }
function f(x, y = 3) { var s = 0; foreach (k, v in t) s += x; return s + y }
class C extends Object </ tag = 1 /> { static n = 0; constructor() { n++ } function g() { try { throw 1 } catch (e) { return e } } }
for (var i = 0; i < 3; i++) { if (i == 1) continue; switch (i) { case 0: break; default: f(i) } }
function gen() { yield 1; yield 2 }
return f(1) && -t.a || ~2
