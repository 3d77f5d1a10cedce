#include "tests/script_engine_compiler/CompilerFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct IntCase {
    const char* name;
    const char* text;
    SQInteger expected;
};

const IntCase kPrograms[] = {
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

class Programs : public CompilerTest, public ::testing::WithParamInterface<IntCase> {};

} // namespace

TEST_P(Programs, RunToTheirResult)
{
    EXPECT_EQ(RunInt(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Compiler, Programs, ::testing::ValuesIn(kPrograms),
    [](const ::testing::TestParamInfo<IntCase>& i) {
        std::string n;
        for (const char* c = i.param.name; *c; ++c) n += std::isalnum(uint8_t(*c)) ? *c : '_';
        return n;
    });

TEST_F(CompilerTest, EveryCompileErrorMessage)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"local x = 1", "end of statement expected (; or lf)"},
        {"var x = (1", "expected ')'"},
        {"var = 1", "expected 'IDENTIFIER'"},
        {"foreach (a) x", "expected 'in'"},
        {"enum E { a = x }", "scalar expected : integer,float or string"},
        {"enum E { a = -\"s\" }", "scalar expected : integer,float"},
        {"1 = 2", "can't assign expression"},
        {"var x = 1; x := 1", "can't 'create' a local slot"},
        {"const K = 1; K = 2", "free variables cannot be modified"},
        {"var k; var f = function() : (k) { k = 1 }", "free variables cannot be modified"},
        {"enum E { a } var x = E.b", "invalid constant [E.b]"},
        {"var x = )", "expression expected"},
        {"\xE9", "expression expected"},
        {"delete 1", "can't delete an expression"},
        {"var x; delete x", "cannot delete a local"},
        {"var t = {}; t.parent = 1", "parent cannot be set"},
        {"var a = 1, b = 2\na = b\n[1, 2]", "cannot brake deref/or comma needed after [exp]=exp slot declaration"},
        {"f(1, )", "expression expected, found ')'"},
        {"break", "'break' has to be in a loop block"},
        {"continue", "'continue' has to be in a loop block"},
        {"class 1 {}", "invalid class name"},
        {"var c; class c {}", "cannot create a class in a local with the syntax(class <local>)"},
        {"function f(a, b = 1, c) {}", "expected '='"},
        {"function f(a = 1, ...) {}", "function with default parameters cannot have variable number of parameters"},
        {"function f(..., a) {}", "expected ')'"},
        {"function f(a b) {}", "expected ')' or ','"},
        {"function f(1) {}", "expected 'IDENTIFIER'"},
        {"var t = {a = 1 b}", "expected '='"},
        {"var x = vargv 1", "expected '['"},
        {"try {} x", "expected 'catch'"},
    };
    for (const Case& c : cases) EXPECT_EQ(CompileError(c.text), c.message) << c.text;
}

TEST_F(CompilerTest, LongConstantNamesAreCutToTheMessageBuffer)
{
    const std::string name(400, 'n');
    const std::string msg = CompileError("enum " + name + " { a } var x = " + name + "." + name);
    EXPECT_LT(msg.size(), size_t(SQCompiler::kMessageSize));
    EXPECT_EQ(msg.rfind("invalid constant [", 0), 0u);
}

namespace {
struct Reported {
    std::string desc, source;
    SQInteger line = 0, column = 0;
};
Reported g_reported;
void RecordError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    g_reported = {desc, source, line, column};
}
} // namespace

TEST_F(CompilerTest, ErrorsReportSourceLineAndColumnAfterLineMarkers)
{
    sq_setcompilererrorhandler(v_, RecordError);
    g_reported = {};
    EXPECT_EQ(CompileError("var a = 1\n#line 40 \"widgets.nut\"\nvar b = 2\nvar c = )"), "expression expected");
    EXPECT_EQ(g_reported.desc, "expression expected");
    EXPECT_EQ(g_reported.source, "widgets.nut");
    EXPECT_EQ(g_reported.line, 41);
    EXPECT_EQ(g_reported.column, 10);
    // Without the raise flag the handler is not called, the message is still the last error.
    g_reported = {};
    EXPECT_FALSE(SQ_SUCCEEDED(sq_compilebuffer(v_, "+", 1, "t", SQFalse)));
    EXPECT_EQ(Error(), "expression expected");
    EXPECT_EQ(g_reported.desc, "");
}

TEST_F(CompilerTest, NestedFunctionsTakeTheSourceNameOfTheLastMarker)
{
    ASSERT_TRUE(CompileText("function a() {}\n#line 10 \"b.nut\"\nfunction b() {\nreturn 1 }\n", "main.nut"));
    SQFunctionProto* main = TopProto();
    EXPECT_STREQ(_stringval(main->_sourcename), "main.nut");
    EXPECT_STREQ(_stringval(main->_name), "main");
    ASSERT_EQ(main->_nfunctions, 2);
    EXPECT_STREQ(_stringval(_funcproto(main->_functions[0])->_sourcename), "main.nut");
    SQFunctionProto* b = _funcproto(main->_functions[1]);
    EXPECT_STREQ(_stringval(b->_sourcename), "b.nut");
    EXPECT_STREQ(_stringval(b->_name), "b");
    ASSERT_GT(b->_nlineinfos, 0);
    EXPECT_EQ(b->_lineinfos[0]._line, 10);
    sq_pop(v_, 1);
}

TEST_F(CompilerTest, RegisterLimit)
{
    std::string ok, tooMany;
    for (int i = 0; i < 254; ++i) ok += "var v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ok += "return v253";
    EXPECT_EQ(RunInt(ok), 253);
    for (int i = 0; i < 257; ++i) tooMany += "var v" + std::to_string(i) + "\n";
    EXPECT_EQ(CompileError(tooMany), "internal compiler error: too many locals");
}

TEST_F(CompilerTest, ErrorInsideNestedFunctionsLeavesNothingBehind)
{
    SQAllocatorContext* ctx = v_->_sharedstate->_alloc_ctx;
    const char* text = "function a() { function b() { function c() { var x = ) } } }";
    EXPECT_EQ(CompileError(text), "expression expected"); // interns the message once
    const int64_t before = ctx->liveBlocks;
    EXPECT_EQ(CompileError(text), "expression expected");
    EXPECT_EQ(ctx->liveBlocks, before);
}

namespace {
std::vector<int> Ops(const SQFunctionProto* f)
{
    std::vector<int> ops;
    for (SQInteger i = 0; i < f->_ninstructions; ++i) ops.push_back(f->_instructions[i].op);
    return ops;
}
} // namespace

TEST_F(CompilerTest, PeepholeMergesAndTailCalls)
{
    struct Case {
        const char* text;
        std::vector<int> ops;
    };
    const Case cases[] = {
        {"var a = \"x\", b = \"y\"", {_OP_DLOAD, _OP_RETURN}},
        {"var t = {}; t.k", {_OP_NEWTABLE, _OP_GETK, _OP_RETURN}},
        {"var t = {}; t.f()", {_OP_NEWTABLE, _OP_PREPCALLK, _OP_CALL, _OP_RETURN}},
        {"var a = 1; a == \"s\"", {_OP_LOADINT, _OP_EQ, _OP_RETURN}},
        {"var a = [\"s\"]", {_OP_NEWARRAY, _OP_APPENDARRAY, _OP_RETURN}},
        {"var a, b, c", {_OP_LOADNULLS, _OP_RETURN}},
        {"var a = 1, b = 2; a = b + a", {_OP_LOADINT, _OP_LOADINT, _OP_ARITH, _OP_RETURN}},
        {"var a = 1, b = 2, c, d; c = a; d = b", {_OP_LOADINT, _OP_LOADINT, _OP_LOADNULLS, _OP_MOVE, _OP_MOVE, _OP_RETURN}},
        {"function f(x) { return f(x) }", {_OP_LOAD, _OP_CLOSURE, _OP_NEWSLOT, _OP_RETURN}},
        {"return f(1)", {_OP_PREPCALLK, _OP_LOADINT, _OP_CALL, _OP_RETURN, _OP_RETURN}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CompileText(c.text)) << c.text << ": " << Error();
        SQFunctionProto* f = TopProto();
        std::vector<int> ops = Ops(f);
        // statements end with SnoozeOpt, so two moves in separate statements stay apart
        EXPECT_EQ(ops, c.ops) << c.text;
        sq_pop(v_, 1);
    }
    ASSERT_TRUE(CompileText("function f(x) { return f(x) }"));
    EXPECT_EQ(Ops(_funcproto(TopProto()->_functions[0])),
        (std::vector<int>{_OP_PREPCALLK, _OP_MOVE, _OP_TAILCALL, _OP_RETURN, _OP_RETURN}));
    sq_pop(v_, 1);
    // The local initialised with a move into its register merges the move into the arithmetic.
    ASSERT_TRUE(CompileText("var a = 1; var b = a + a; var c = b"));
    EXPECT_EQ(Ops(TopProto()), (std::vector<int>{_OP_LOADINT, _OP_ARITH, _OP_MOVE, _OP_RETURN}));
    sq_pop(v_, 1);
}

TEST_F(CompilerTest, LineOperationsAreOptionalLineInfosAreNot)
{
    sq_enabledebuginfo(v_, SQTrue);
    ASSERT_TRUE(CompileText("var a = 1\n\nvar b = 2\n"));
    SQFunctionProto* f = TopProto();
    std::vector<int> ops = Ops(f);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), _OP_LINE), 3);
    sq_pop(v_, 1);
    sq_enabledebuginfo(v_, SQFalse);
    ASSERT_TRUE(CompileText("var a = 1\n\nvar b = 2\n"));
    f = TopProto();
    ops = Ops(f);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), _OP_LINE), 0);
    ASSERT_GE(f->_nlineinfos, 2);
    EXPECT_EQ(f->_lineinfos[0]._line, 1);
    EXPECT_EQ(f->_lineinfos[1]._line, 3);
    sq_pop(v_, 1);
}

namespace {
std::string WriteFile(const char* name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return name;
}
std::string Payload(const SQObject& o)
{
    SQUserData* u = _userdata(o);
    return std::string(static_cast<const char*>(u->Payload()), size_t(u->_size));
}
} // namespace

TEST_F(CompilerTest, EmbedLiterals)
{
    const std::string bytes("a\0b\xFF", 4);
    WriteFile("embed_bytes.bin", bytes);
    WriteFile("embed_empty.bin", "");
    ASSERT_TRUE(CompileText("var a = embed \"embed_bytes.bin\"\nvar b = embed \"embed_bytes.bin\"\nvar c = embed \"embed_empty.bin\""))
        << Error();
    SQFunctionProto* f = TopProto();
    std::vector<std::string> payloads;
    for (SQInteger i = 0; i < f->_nliterals; ++i) {
        ASSERT_EQ(f->_literals[i]._type, OT_USERDATA);
        payloads.push_back(Payload(f->_literals[i]));
    }
    EXPECT_EQ(payloads, (std::vector<std::string>{bytes, bytes, ""}));
    EXPECT_FALSE(f->_literals[0].RawEquals(f->_literals[1])); // one literal per embed
    sq_pop(v_, 1);
    EXPECT_EQ(CompileError("var a = embed \"embed_missing.bin\""), "embed: file not found");
    std::remove("embed_bytes.bin");
    std::remove("embed_empty.bin");
}
