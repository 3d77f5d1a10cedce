// cooperative threads: call, suspend, wakeup, status, values passed both ways
function worker(a) {
    var got = suspend(a * 2)
    got = suspend(got + 1)
    return "done " + got
}
var t = newthread(worker)
print(t.getstatus())
print(t.call(5))
print(t.getstatus())
print(t.wakeup(10))
print(t.wakeup("x"))
print(t.getstatus())
var producer = newthread(function() { for (var i = 0; i < 3; i++) suspend("item" + i); return "end" })
var r = producer.call()
var items = []
while (producer.getstatus() == "suspended") { items.append(r); r = producer.wakeup() }
print(items.len(), " ", items[0], " ", items[2], " ", r)
