// tables, slots, iteration order by key, delegates and raw access
var t = { a = 1, b = "two", ["c d"] = 3.0 }
t.e := [1, 2]
print(t.len(), " ", t.a, " ", t["c d"], " ", "e" in t, " ", "z" in t)
var keys = []
foreach (k, v in t) keys.append(k)
keys.sort()
foreach (k in keys) print(k)
delete t.a
print(t.len(), " ", "a" in t)
var base = { greet = function() { return "hi from " + this.name }, kind = "base" }
var obj = delegate base : { name = "obj" }
print(obj.greet(), " ", obj.kind, " ", obj.rawin("kind"), " ", obj.rawget("name"))
obj.kind = "own"
print(obj.kind, " ", base.kind)
var counter = { n = 0 }
var meta = { _get = function(key) { return "missing " + key }, _set = function(key, value) { ::print("set ", key, " to ", value) } }
var guarded = delegate meta : {}
print(guarded.anything)
try { guarded.fn() } catch (e) { print(e) }
guarded.x = 1
print("x" in guarded)
var c = clone t
c.b = "changed"
print(t.b, " ", c.b)
t.clear()
print(t.len())
