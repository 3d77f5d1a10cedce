/*
 * Checks the compiler through the fixture's compile and run helpers. Programs from kPrograms must
 * run to their expected integer. Other tests pin exact compile error messages, message truncation,
 * source names and lines from #line markers, the local register limit, memory left after a failed
 * nested compile, the opcodes the peephole step produces, line info with and without debug
 * operations, and embed literals read from files. Opcode checks read the prototype of the closure
 * CompileText leaves on the stack, so each such test pops it afterwards.
 */
#include "tests/script_engine_compiler/CompilerFixture.h"
#include "tests/script_engine_compiler/Programs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Each instance takes one IntCase holding a text, its expected result and a name.
class Programs : public CompilerTest, public ::testing::WithParamInterface<IntCase> {};

} // namespace

TEST_P(Programs, RunToTheirResult)
{
    EXPECT_EQ(RunInt(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Compiler, Programs, ::testing::ValuesIn(kPrograms),
    [](const ::testing::TestParamInfo<IntCase>& i) {
        std::string n;
        // gtest test names allow only letters, digits and underscores, so every other character of
        // the case name becomes '_'.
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
    // Each text must fail with exactly this message; a text that compiles reads "<compiled>" and
    // fails the check.
    for (const Case& c : cases) EXPECT_EQ(CompileError(c.text), c.message) << c.text;
}

TEST_F(CompilerTest, LongConstantNamesAreCutToTheMessageBuffer)
{
    const std::string name(400, 'n');
    const std::string msg = CompileError("enum " + name + " { a } var x = " + name + "." + name);
    // The 400-character name cannot fit in "invalid constant [...]", so the message is cut to stay
    // under kMessageSize while keeping its start.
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
    // SQFalse as the last argument compiles without raising through the handler.
    EXPECT_FALSE(SQ_SUCCEEDED(sq_compilebuffer(v_, "+", 1, "t", SQFalse)));
    EXPECT_EQ(Error(), "expression expected");
    EXPECT_EQ(g_reported.desc, "");
}

TEST_F(CompilerTest, NestedFunctionsTakeTheSourceNameOfTheLastMarker)
{
    // Function a comes before the marker and keeps main.nut; b comes after it and takes b.nut.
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
    // b's first line entry is 10, the line right after the marker.
    EXPECT_EQ(b->_lineinfos[0]._line, 10);
    sq_pop(v_, 1);
}

TEST_F(CompilerTest, RegisterLimit)
{
    std::string ok, tooMany;
    // 254 initialised locals still compile and run, and v253 returns 253.
    for (int i = 0; i < 254; ++i) ok += "var v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ok += "return v253";
    EXPECT_EQ(RunInt(ok), 253);
    for (int i = 0; i < 257; ++i) tooMany += "var v" + std::to_string(i) + "\n";
    // 257 locals exceed what the compiler accepts.
    EXPECT_EQ(CompileError(tooMany), "internal compiler error: too many locals");
}

TEST_F(CompilerTest, ErrorInsideNestedFunctionsLeavesNothingBehind)
{
    SQAllocatorContext* ctx = v_->_sharedstate->_alloc_ctx;
    const char* text = "function a() { function b() { function c() { var x = ) } } }";
    // The first run interns the message string, so the block count taken next is not affected by
    // it.
    EXPECT_EQ(CompileError(text), "expression expected"); // interns the message once
    const int64_t before = ctx->liveBlocks;
    EXPECT_EQ(CompileError(text), "expression expected");
    // After the second failure, the function states of a, b and c are all gone and no block is
    // left behind.
    EXPECT_EQ(ctx->liveBlocks, before);
}

namespace {
std::vector<int> Ops(const SQFunctionProto* f)
{
    std::vector<int> ops;
    // Collects just the opcode of each instruction, in order.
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
    // Two string constants into adjacent locals become one DLOAD, lookups and calls with constant
    // keys take the K forms, and consecutive null locals become one LOADNULLS. The final RETURN of
    // each list is the function's closing one.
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
    // At top level, return f(1) stays a plain CALL followed by the explicit RETURN and the closing
    // one.
    for (const Case& c : cases) {
        ASSERT_TRUE(CompileText(c.text)) << c.text << ": " << Error();
        SQFunctionProto* f = TopProto();
        std::vector<int> ops = Ops(f);
        // statements end with SnoozeOpt, so two moves in separate statements stay apart
        EXPECT_EQ(ops, c.ops) << c.text;
        sq_pop(v_, 1);
    }
    ASSERT_TRUE(CompileText("function f(x) { return f(x) }"));
    // Inside f, the same return becomes a TAILCALL.
    EXPECT_EQ(Ops(_funcproto(TopProto()->_functions[0])),
        (std::vector<int>{_OP_PREPCALLK, _OP_MOVE, _OP_TAILCALL, _OP_RETURN, _OP_RETURN}));
    sq_pop(v_, 1);
    // The local initialised with a move into its register merges the move into the arithmetic.
    ASSERT_TRUE(CompileText("var a = 1; var b = a + a; var c = b"));
    // b = a + a writes the arithmetic straight into b's register, leaving one MOVE for c = b.
    EXPECT_EQ(Ops(TopProto()), (std::vector<int>{_OP_LOADINT, _OP_ARITH, _OP_MOVE, _OP_RETURN}));
    sq_pop(v_, 1);
}

TEST_F(CompilerTest, LineOperationsAreOptionalLineInfosAreNot)
{
    sq_enabledebuginfo(v_, SQTrue);
    ASSERT_TRUE(CompileText("var a = 1\n\nvar b = 2\n"));
    SQFunctionProto* f = TopProto();
    std::vector<int> ops = Ops(f);
    // With debug info on, LINE operations are emitted; this text yields three.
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
    // The temporary stream is flushed and closed at the end of this statement, before the compiler
    // reads the file.
    std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return name;
}
std::string Payload(const SQObject& o)
{
    SQUserData* u = _userdata(o);
    // The payload is read with its stored size, so zero bytes inside it are kept.
    return std::string(static_cast<const char*>(u->Payload()), size_t(u->_size));
}
} // namespace

TEST_F(CompilerTest, EmbedLiterals)
{
    const std::string bytes("a\0b\xFF", 4);
    WriteFile("embed_bytes.bin", bytes);
    // An empty file is a valid embed and gives an empty payload.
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
    // Embedding the same file twice gives two separate literals, not one shared one.
    EXPECT_FALSE(f->_literals[0].RawEquals(f->_literals[1])); // one literal per embed
    sq_pop(v_, 1);
    EXPECT_EQ(CompileError("var a = embed \"embed_missing.bin\""), "embed: file not found");
    // The files are written to the working directory and removed here.
    std::remove("embed_bytes.bin");
    std::remove("embed_empty.bin");
}
