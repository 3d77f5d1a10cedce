// float loop: multiply-add chains on locals
var x = 0.0, y = 0.0
for (var i = 0; i < 20000000; i++) {
    x = x * 0.5 + 1.5
    y = y * 0.999 + x * 0.25
}
print((y + 0.5).tointeger())
