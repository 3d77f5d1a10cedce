// generators: yield, resume, foreach over a generator, status
function range(n) { for (var i = 0; i < n; i++) yield i * i; return null }
var out = ""
foreach (v in range(5)) out += v + " "
print(out)
function fibs() { var a = 0, b = 1; while (true) { yield a; var t = a + b; a = b; b = t } }
var g = fibs()
var s = ""
for (var i = 0; i < 10; i++) s += resume g + ","
print(s, " ", g.getstatus())
var done = range(1)
resume done
resume done
print(done.getstatus())
try { resume done } catch (e) { print(e) }
