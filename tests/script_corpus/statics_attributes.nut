// class statics shared by all instances, attributes on members, instance and class introspection
class Registry </ version = 2 /> {
    static names = []
    </ doc = "the id" /> id = 0
    constructor(n) { names.append(n); id = names.len() }
    function _tostring() { return "Registry#" + id }
}
var a = Registry("a"), b = Registry("b")
print(Registry.names.len(), " ", a.id, " ", b.id, " ", b.tostring())
print(Registry.getattributes(null).version, " ", Registry.getattributes("id").doc)
Registry.setattributes("id", { doc = "changed" })
print(Registry.getattributes("id").doc)
print(a.getclass() == Registry, " ", typeof a.getclass(), " ", a instanceof Registry)
var members = []
foreach (k, v in Registry) members.append(k)
members.sort(function(x, y) { return x > y ? 1 : (x < y ? -1 : 0) })
var line = ""
foreach (m in members) line += m + " "
print(line)
try { Registry.getattributes("missing") } catch (e) { print(e) }
class Child extends Registry { extra = "x" }
var c = Child("c")
print(c.id, " ", c.extra, " ", Child.parent == Registry, " ", Registry.names.len())
