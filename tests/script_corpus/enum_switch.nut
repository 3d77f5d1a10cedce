// enum and const, switch with fall-through and default
enum Color { Red, Green = 10, Blue }
const Limit = 3
const Name = "limit"
print(Color.Red, " ", Color.Green, " ", Color.Blue, " ", Limit, " ", Name)
function classify(x) {
    var r = ""
    switch (x) {
    case Color.Red: r += "red "
    case Color.Green: r += "green "; break
    case "text": r = "string"; break
    case 2.5: r = "float"; break
    default: r = "other"
    }
    return r
}
foreach (x in [0, 10, 11, "text", 2.5, null]) print(classify(x))
var n = 0
while (true) { if (++n >= Limit) break }
print(n)
var out = ""
for (var i = 0; i < 6; i++) { if (i % 2) continue; out += i }
print(out)
do { n-- } while (n > 0)
print(n)
