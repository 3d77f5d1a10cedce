// operator precedence, logical short-circuit, ternary, comparisons across types, in and instanceof
print(2 + 3 * 4, " ", (2 + 3) * 4, " ", 10 - 2 - 3, " ", 2 * 3 % 4, " ", -2 * -3)
print(1 + 2 << 1, " ", 1 | 2 & 3, " ", 5 > 3 == true)
calls := 0
function touch(v) { ::calls++; return v }
print(touch(false) && touch(true), " ", touch(true) || touch(false), " calls ", calls)
print(null || "default", " ", 0 && "never", " ", 1 ? "yes" : "no", " ", null ? "yes" : "no")
print(1 == 1.0, " ", "1" == 1, " ", null == false, " ", 2 < 2.5, " ", [] == [])
var a = [1, 2]
print(0 in a, " ", 2 in a, " ", "len" in a)
print(!true, " ", !0, " ", !null, " ", !"")
var i = 5
i += i++ + 1
print(i)
print(typeof (1 + 1.0), " ", 7 / 2.0, " ", -7 % 3, " ", 7 % -3)
