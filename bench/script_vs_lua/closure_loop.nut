// a loop calling a local closure
var f = function(x) { return x * 2 + 1 }
var s = 0
for (var i = 0; i < 10000000; i++) s = (s + f(i)) % 1000003
print(s)
