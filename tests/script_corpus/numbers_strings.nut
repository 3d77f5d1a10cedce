// integer and float arithmetic, conversions and string methods
var a = 7, b = 2
print(a / b, " ", a % b, " ", -a / b, " ", a * 1.0 / b)
print(0x7FFFFFFF + 1)
print(1 << 4, " ", -16 >> 2, " ", -16 >>> 28, " ", 5 & 3, " ", 5 | 3, " ", 5 ^ 3, " ", ~0)
print((1.5).tointeger(), " ", (-1.5).tointeger(), " ", (3).tofloat() / 2, " ", (65).tochar())
print(1 2 3.5)
print("12".tointeger() + 1, " ", "2.5".tofloat() * 2, " ", 'A')
print(0.1 + 0.2, " ", 1e10, " ", 1.0 / 3)
var s = "Hello, World"
print(s.len(), " ", s.toupper(), " ", s.tolower(), " ", s.slice(7), " ", s.slice(-5, -1))
print(s.find("o"), " ", s.find("o", 5), " ", s.find("z"))
print(s + 1 + 2.5 + null + true)
print("a" < "b", " ", "abc" == "abc", " ", "b" > "a", " ", 2 >= 3, " ", 2.0 == 2)
print(typeof 1, " ", typeof 1.0, " ", typeof "", " ", typeof null, " ", typeof true)
var sum = 0
for (var i = 1; i <= 100; i++) sum += i
print("sum ", sum)
var x = 10
x -= 3; x *= 4; x /= 2; x %= 5
print(x, " ", x++ + ++x, " ", x--, " ", --x)
print("esc: \t|\x41\\\"", " ", @"verbatim ""q"" \n")
