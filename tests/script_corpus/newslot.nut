// := creates a slot, = only assigns an existing one
answer := 1
answer = 2
print(answer)
var t = {}
t.x := 5
t.x = 6
print(t.x)
try { t.y = 1 } catch (e) { print(e) }
try { missing = 1 } catch (e) { print(e) }
function declared() { return "fn" }
print(declared())
class K { a = 1 }
K.b := 2
print(K().b)
var local = "local is a name"
print(local)
print(3 < -1, " ", 1 < - -1)
