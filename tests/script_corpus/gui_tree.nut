// a widget tree of 1000 objects with signals, ticked like frames
class Signal {
    slots = null
    constructor() { slots = [] }
    function connect(target, method) { slots.append([target, method]) }
    function emit(value) { foreach (s in slots) s[1].call(s[0], value) }
}
class Widget {
    children = null
    parentWidget = null
    ticks = 0
    value = 0
    changed = null
    constructor(p) {
        children = []
        changed = Signal()
        parentWidget = p
        if (p) p.children.append(this)
    }
    function tick(frame) {
        ticks++
        value = (value + frame) % 7
        if (value == 0) changed.emit(this)
        foreach (c in children) c.tick(frame)
    }
    function count() { var n = 1; foreach (c in children) n += c.count(); return n }
}
class Button extends Widget {
    clicks = 0
    function tick(frame) { Widget.tick.call(this, frame); if (frame % 10 == 0) clicks++ }
}
class Panel extends Widget {
    notified = 0
    function onChild(child) { notified++ }
}
var root = Panel(null)
var panels = [root]
var made = 1
while (made < 1000) {
    var p = panels[made % panels.len()]
    var w = made % 3 == 0 ? Panel(p) : (made % 3 == 1 ? Button(p) : Widget(p))
    w.changed.connect(p instanceof Panel ? p : root, Panel.onChild)
    if (w instanceof Panel) panels.append(w)
    made++
}
print("widgets ", root.count(), " panels ", panels.len())
for (var frame = 1; frame <= 30; frame++) root.tick(frame)
var sums = { ticks = 0, clicks = 0, notified = 0 }
function walk(w, sums) {
    sums.ticks += w.ticks
    if (w instanceof Button) sums.clicks += w.clicks
    if (w instanceof Panel) sums.notified += w.notified
    foreach (c in w.children) walk(c, sums)
}
walk(root, sums)
print("ticks ", sums.ticks, " clicks ", sums.clicks, " notified ", sums.notified)
