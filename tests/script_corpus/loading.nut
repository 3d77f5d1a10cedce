// compilestring, loadfile and dofile at run time
var f = compilestring("return typeof this", "probe")
print(typeof f, " ", f(), " ", f.call({}))
try { f(1) } catch (e) { print(e) }
try { compilestring("return )") } catch (e) { print("compile error: ", e) }
var lib = dofile("helper.inc")
print(lib.greet("corpus"), " ", helperLoaded)
var g = loadfile("helper.inc")
print(typeof g)
try { loadfile("no/such/file.nut") } catch (e) { print(e) }
