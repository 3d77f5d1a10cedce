/*
 * Holds one array of named script sources, each with the integer its main function must return.
 * Nothing here runs the programs: the test files walk the array and compare each call's integer
 * result with expected. Each program covers a different language feature, from operator precedence
 * to generators, classes and tail calls.
 */
#pragma once
// Small programs and their results: run from source by the compiler tests, and through a stream round
// trip by the stream tests.

#include "script_engine/SqTypes.h"

// One program. Entries are compared one at a time, with name used only in failure messages.
struct IntCase {
    const char* name;
    // A whole main function body; its return statement gives the result.
    const char* text;
    // Integers are 32-bit, so "large integer literal" expects -1 for 0xFFFFFFFF.
    SQInteger expected;
};

// Worked results. Precedence: 8/4%3 is 2, so 1+6-2 = 5. Bitwise: 6&3 = 2 and (1<<4)^1 = 17, and
// 2|17 = 19. Shifts: -16>>2 = -4 and 0x80000000>>>28 = 8, giving 4. Increments: x ends at 3, y at
// 1 and t.a at 2, so 312. In the switch, case 2 adds 2 and falls into case 3, which adds 3 before
// break, giving 5. Foreach: 0*10+1*20+2*30 = 80.
inline constexpr IntCase kPrograms[] = {
    {"precedence", "return 1 + 2 * 3 - 8 / 4 % 3", 5},
    {"parentheses", "return (1 + 2) * 3", 9},
    {"bitwise", "return (6 & 3) | (1 << 4) ^ 1", 19},
    {"shifts", "return (-16 >> 2) + (0x80000000 >>> 28)", 4},
    {"comparisons", "var n = 0; if (1 < 2) n += 1; if (2 <= 2) n += 10; if (3 > 4) n += 100; if (1 == 1) n += 1000; if (1 != 1) n += 10000; if (2 >= 3) n += 7; return n", 1011},
    {"logical short circuit", "var n = 0; function f() { ::n2 <- 1 } var a = false && f(); return a ? 1 : (true || 0) ? 7 : 8", 7},
    {"var locals", "var a = 1, b = 2, c; c = a + b; return c", 3},
    {"new slot on table", "var t = {}; t.a := 4; t.a += 1; return t.a", 5},
    {"compound assignment local", "var x = 10; x -= 3; x *= 2; x /= 7; x %= 3; return x", 2},
    {"increments", "var x = 1; var y = x++; ++x; var t = {a = 1}; t.a++; --t.a; ++t.a; return x * 100 + y * 10 + t.a", 312},
    {"if else", "var x = 3; if (x > 2) x = 1; else x = 2; if (x == 2) { x = 5 } else { x = 9 } return x", 9},
    {"while with break and continue", "var i = 0, s = 0; while (true) { i++; if (i > 10) break; if (i % 2) continue; s += i } return s", 30},
    {"do while", "var i = 0; do { i += 3 } while (i < 10); return i", 12},
    {"for loop with step moved", "var s = 0; for (var i = 0; i < 5; i++) { if (i == 1) continue; s += i } return s", 9},
    {"for without parts", "var i = 0; for (;;) { if (++i == 4) break } return i", 4},
    {"foreach over array", "var s = 0; foreach (i, v in [10, 20, 30]) s += i * v; return s", 80},
    {"foreach value only", "var s = 0; foreach (v in [1, 2, 3]) { if (v == 2) continue; s += v } return s", 4},
    {"switch fall through and default", "var r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: r += 3; break; case 4: r += 4; default: r += 100 } return r", 5},
    {"switch default", "var r = 0; switch (9) { case 1: r = 1; break; default: r = 50 } return r", 50},
    {"functions and default parameters", "function f(a, b = 10) { return a + b } return f(1) + f(1, 2)", 14},
    {"nested closures with outer values", "var k = 5; var g = function(x) : (k) { return x + k }; return g(2)", 7},
    {"recursion through root", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } return fib(15)", 610},
    {"tail call", "function down(n) { if (n == 0) return 42; return down(n - 1) } return down(5000)", 42},
    {"varargs", "function f(...) { var s = 0; for (var i = 0; i < vargc; i++) s += vargv[i]; return s } return f(1, 2, 3)", 6},
    {"array literal and index", "var a = [1, 2, [3, 4]]; return a[2][1] + a[1]", 6},
    {"table literal forms", "var t = { a = 1, [\"b\"] = 2 c = 3, function f() { return 4 } }; return t.a + t.b + t.c + t.f()", 10},
    {"class with constructor and static", "class C { x = 0; static s = 5; constructor(v) { x = v } function get() { return x + s } } return C(3).get()", 8},
    {"class extends", "class A { function f() { return 1 } } class B extends A { function g() { return f() + 10 } } return B().g()", 11},
    {"instanceof and in", "class A {} var a = A(); var t = {k = 1}; return ((a instanceof A) ? 10 : 0) + ((\"k\" in t) ? 1 : 0) + ((\"z\" in t) ? 100 : 0)", 11},
    {"delete slot", "var t = {a = 1, b = 2}; var d = delete t.a; return d * 10 + ((\"a\" in t) ? 100 : 0) + t.b", 12},
    {"try catch throw", "var r = 0; try { throw 7 } catch (e) { r = e } return r", 7},
    {"break out of try inside loop", "var r = 0; while (true) { try { r = 3; break } catch (e) {} } try { throw 1 } catch (e) { r += e } return r", 4},
    {"return inside try", "function f() { try { return 5 } catch (e) {} return 0 } return f()", 5},
    {"generator", "function g() { yield 1; yield 2; return 3 } var s = 0; foreach (v in g()) s += v; return s", 3},
    {"enum and const", "enum E { a, b = 5, c } const K = 7; return E.a * 1000 + E.b * 100 + E.c * 10 + K", 517},
    {"negative constant literal", "const N = -3; return N", -3},
    {"function name paths", "::T := {}; function T::f() { return 9 } return T.f()", 9},
    {"class into slot", "var t = {}; class t.C { v = 6 } return t.C().v", 6},
    {"root access", "::g := 11; return ::g + g", 22},
    {"character constants", "return 'a' + '\\n'", 107},
    {"large integer literal", "return 0xFFFFFFFF", -1},
    {"typeof and clone", "var a = [1]; var b = clone a; b[0] = 2; return (typeof a == \"array\" ? 100 : 0) + a[0] * 10 + b[0]", 112},
    {"comma expression", "var a = 0, b; b = (a = 1, a + 1); return b", 2},
    {"delegate", "var d = { x = 4 }; var t = delegate d : {}; return t.x", 4},
    {"dot on next line continues", "var t = {a = {b = 3}}\nvar r = t\n.a\n.b\nreturn r", 3},
    {"parent of class", "class A {} class B extends A {} return B.parent == A ? 1 : 0", 1},
    {"local named like the old keyword", "var local = 3; return local", 3},
    {"many literals", "var t = [\"a\",\"b\",\"c\",\"a\"]; return t[0] == t[3] ? 4 : 0", 4},
};
