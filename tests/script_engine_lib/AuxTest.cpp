// The error reporters.

#include "script_engine/SqStdAux.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <cstdarg>
#include <cstdio>

namespace {


// Fixture whose constructor installs the standard error handlers and a print function that
// collects everything printed into `printed`, so tests can compare the text the handlers emit.
class Aux : public LibTest {
protected:
    // `printed` is cleared before the handlers are installed, so each test sees only its own
    // output.
    Aux()
    {
        printed.clear();
        sqstd_seterrorhandlers(v);
        sq_setprintfunc(v, CollectPrint);
    }
    // Runs a function throwing lit with the error handler enabled.
    void Throw(const SQObjectPtr& lit)
    {
        Asm a;
        // The two parameters are `this` and the one argument. The literal goes into register 2,
        // and register 2 is then thrown.
        a.nparams = 2;
        const int32_t k = a.K(lit);
        a.I(_OP_LOAD, 2, k).I(_OP_THROW, 2);
        v->Push(a.Closure(ss));
        v->Push(v->_roottable);
        v->Push(S("argument"));
        // The fourth argument of sq_call asks for the error to be raised, which is what makes the
        // installed handler print the stack.
        EXPECT_EQ(sq_call(v, 2, SQFalse, SQTrue), SQ_ERROR);
        // Empties the stack so that closure, `this` and argument do not stay behind after the
        // failed call.
        sq_settop(v, 0);
    }
};

TEST_F(Aux, UncaughtStringErrorPrintsTheStackAndLocals)
{
    Throw(S("boom"));
    // rfind with position 0 only matches at the start, so a result of 0 checks that `printed`
    // begins with this text.
    EXPECT_EQ(printed.rfind("\nAN ERROR HAS OCCURED [boom]\n\nCALLSTACK\n*FUNCTION [test()] asm line [", 0), 0u) << printed;
    EXPECT_NE(printed.find("\nLOCALS\n"), std::string::npos) << printed;
}

TEST_F(Aux, DeepStackPrintsItsEndsOnly)
{
    // f(n) { if (n == 0) throw "deep"; return f(n - 1) } (not a tail call) from 500: 501 frames.
    Asm a;
    a.nparams = 2;
    a.stacksize = 6;
    const int32_t f = a.K(S("f")), deep = a.K(S("deep"));
    // r3 = (n == 0). If it is false, JZ skips the two instructions that load "deep" and throw it.
    a.I(_OP_LOADINT, 2, 0).I(_OP_EQ, 3, 2, 1, 0).I(_OP_JZ, 3, 2).I(_OP_LOAD, 2, deep).I(_OP_THROW, 2);
    // PREPCALLK looks up "f" in r0 (`this`, the root table), putting it in r2 and `this` in r3. r4
    // = r1 - r5, that is n - 1.
    a.I(_OP_PREPCALLK, 2, f, 0, 3).I(_OP_LOADINT, 5, 1).I(_OP_ARITH, 4, 5, 1, '-');
    // A plain CALL followed by RETURN, not a tail call, so every level keeps its own frame: 501
    // frames for n = 500 down to 0.
    a.I(_OP_CALL, 2, 2, 3, 2).I(_OP_RETURN, 1, 2);
    SQObjectPtr fn = a.Closure(ss);
    // The recursive PREPCALLK finds "f" through the root table, so the closure has to be stored
    // there before the call.
    _table(v->_roottable)->NewSlot(S("f"), fn);
    v->Push(fn);
    v->Push(v->_roottable);
    v->Push(SQObjectPtr(SQInteger(500)));
    EXPECT_EQ(sq_call(v, 2, SQFalse, SQTrue), SQ_ERROR);
    sq_settop(v, 0);
    // Frames are counted only in the call-stack part, before the locals listing.
    const std::string stack = printed.substr(0, printed.find("\nLOCALS\n"));
    size_t frames = 0;
    // Advancing `at` by one after each hit makes the next find start past the match just counted.
    for (size_t at = 0; (at = stack.find("*FUNCTION [", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 20u) << stack;
    // 20 printed frames plus 481 skipped make up the 501 frames. The last printed one is the
    // outermost call.
    EXPECT_NE(stack.find("\n*... 481 more frames ...\n*FUNCTION [test()]"), std::string::npos) << stack;
    EXPECT_EQ(stack.rfind("\nAN ERROR HAS OCCURED [deep]\n\nCALLSTACK\n*FUNCTION [test()] asm line [", 0), 0u) << stack;
}

TEST_F(Aux, OtherErrorsAreUnknown)
{
    // A table is thrown, and the handler reports any error it cannot print as "unknown".
    Throw(SQObjectPtr(SQTable::Create(ss, 0)));
    EXPECT_EQ(printed.rfind("\nAN ERROR HAS OCCURED [unknown]\n", 0), 0u) << printed;
}

TEST_F(Aux, NothingWithoutAPrintFunction)
{
    // With no print function, the handler has nowhere to write, so `printed` must stay empty.
    sq_setprintfunc(v, nullptr);
    Throw(S("quiet"));
    EXPECT_EQ(printed, "");
}

} // namespace

namespace {

TEST_F(Aux, CompileErrorsPrintSourceLineAndColumn)
{
    // The compile error handler was installed by sqstd_seterrorhandlers in the fixture and is
    // called here directly, without compiling anything.
    ASSERT_NE(ss->_compilererrorhandler, nullptr);
    ss->_compilererrorhandler(v, "expression expected", "main.nut", 3, 14);
    EXPECT_EQ(printed, "main.nut line = (3) column = (14) : error expression expected\n");
}

} // namespace
