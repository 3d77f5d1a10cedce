// throw and catch of any value, nesting, rethrow, errors from the machine
function risky(kind) {
    switch (kind) {
    case 0: return "fine"
    case 1: throw "text"
    case 2: throw { code = 42 }
    case 3: return null + 1
    case 4: return undefinedName
    }
}
for (var k = 0; k < 5; k++) {
    try { print(risky(k)) }
    catch (e) { print(k, ": ", typeof e == "table" ? "code " + e.code : e) }
}
function nested() {
    try { try { throw "inner" } catch (e) { throw e + " rethrown" } }
    catch (e) { return e }
}
print(nested())
depth := 0
function deep(n) { depth = n; if (n == 50) throw "bottom"; deep(n + 1) }
try { deep(0) } catch (e) { print(e, " at ", depth) }
class MyError { msg = null; constructor(m) { msg = m } }
try { throw MyError("custom") } catch (e) { print(e instanceof MyError, " ", e.msg) }
try { [1, 2].foo() } catch (e) { print(e) }
try { 1 / 0 } catch (e) { print(e) }
print("end")
