// The error reporters.

#include "script_engine/SqStdAux.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <cstdarg>
#include <cstdio>

namespace {


class Aux : public LibTest {
protected:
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
        a.nparams = 2;
        const int32_t k = a.K(lit);
        a.I(_OP_LOAD, 2, k).I(_OP_THROW, 2);
        v->Push(a.Closure(ss));
        v->Push(v->_roottable);
        v->Push(S("argument"));
        EXPECT_EQ(sq_call(v, 2, SQFalse, SQTrue), SQ_ERROR);
        sq_settop(v, 0);
    }
};

TEST_F(Aux, UncaughtStringErrorPrintsTheStackAndLocals)
{
    Throw(S("boom"));
    EXPECT_EQ(printed.rfind("\nAN ERROR HAS OCCURED [boom]\n\nCALLSTACK\n*FUNCTION [test()] asm line [", 0), 0u) << printed;
    EXPECT_NE(printed.find("\nLOCALS\n"), std::string::npos) << printed;
}

TEST_F(Aux, OtherErrorsAreUnknown)
{
    Throw(SQObjectPtr(SQTable::Create(ss, 0)));
    EXPECT_EQ(printed.rfind("\nAN ERROR HAS OCCURED [unknown]\n", 0), 0u) << printed;
}

TEST_F(Aux, NothingWithoutAPrintFunction)
{
    sq_setprintfunc(v, nullptr);
    Throw(S("quiet"));
    EXPECT_EQ(printed, "");
}

} // namespace

namespace {

TEST_F(Aux, CompileErrorsPrintSourceLineAndColumn)
{
    ASSERT_NE(ss->_compilererrorhandler, nullptr);
    ss->_compilererrorhandler(v, "expression expected", "main.nut", 3, 14);
    EXPECT_EQ(printed, "main.nut line = (3) column = (14) : error expression expected\n");
}

} // namespace
