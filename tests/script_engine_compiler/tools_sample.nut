// Compiled by sqc and run by sqrun in the tools test.
function add(a, b = 20) { return a + b }
print("sum ", add(22))
return 3
