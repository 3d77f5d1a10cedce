// array methods, sorting with and without a comparator
var a = [5, 3, 9, 1, 7]
a.sort()
print(a.tostring() == a.tostring(), " ", a[0], a[1], a[2], a[3], a[4])
a.sort(function(x, y) { return y - x })
var s = ""
foreach (i, v in a) s += i + ":" + v + " "
print(s)
a.push(0); a.insert(1, 42); a.remove(0)
print(a.len(), " ", a.top(), " ", a.pop(), " ", a.len())
a.reverse()
print(a[0], " ", a[a.len() - 1])
var b = a.slice(1, -1)
print(b.len(), " ", b[0])
a.resize(8, "x")
print(a.len(), " ", a[7])
a.extend([100, 200])
print(a.len(), " ", a[9])
var m = array(3, 0)
for (var i = 0; i < m.len(); i++) m[i] = array(2, i)
print(m[2][1], " ", m.len())
try { a.sort(function(x, y) { throw "bad compare" }) } catch (e) { print("caught ", e) }
try { print(a[100]) } catch (e) { print(e) }
try { a.resize(-1) } catch (e) { print(e) }
var words = ["pear", "apple", "fig"]
words.sort(function(x, y) { return x.len() - y.len() })
print(words[0], " ", words[1], " ", words[2])
