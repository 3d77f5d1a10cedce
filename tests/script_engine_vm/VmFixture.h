#pragma once
// One machine per test, opened through the native API, and helpers to call assembled functions.

#include "script_engine/SqApi.h"
#include "tests/script_engine_vm/Assembler.h"
#include "script_engine/SqClosure.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class VmTest : public ::testing::Test {
protected:
    VmTest() : v(sq_open(1024, 1 << 16, 0)), ss(v->_sharedstate) {}
    ~VmTest() override { sq_close(v); }

    SQObjectPtr S(const char* s) { return SQStr(ss, s); }
    void SetRoot(const char* name, const SQObject& val) { _table(v->_roottable)->NewSlot(S(name), val); }
    SQObjectPtr Native(SQFUNCTION f)
    {
        return SQObjectPtr(SQNativeClosure::Create(ss, f));
    }

    // Calls fn with the root table as `this` and the arguments; the result, or the error as ok = false.
    SQObjectPtr Call(const SQObject& fn, std::initializer_list<SQObjectPtr> args, bool* ok = nullptr)
    {
        const SQInteger top = sq_gettop(v);
        v->Push(fn);
        v->Push(v->_roottable);
        for (const SQObjectPtr& a : args) v->Push(a);
        const SQRESULT r = sq_call(v, SQInteger(args.size()) + 1, SQTrue, SQFalse);
        SQObjectPtr res;
        if (r == SQ_OK) res = v->Top();
        else res = v->_lasterror;
        if (ok) *ok = r == SQ_OK;
        if (v->_suspended) return res;
        sq_settop(v, top);
        return res;
    }
    std::string Err(const SQObject& fn, std::initializer_list<SQObjectPtr> args)
    {
        bool ok = true;
        SQObjectPtr e = Call(fn, args, &ok);
        EXPECT_FALSE(ok);
        return e._type == OT_STRING ? _stringval(e) : "<not a string>";
    }

    HSQUIRRELVM v;
    SQSharedState* ss;
};

// f(n) { if (n == 0) return 0; return f(n - 1) } calling the root's "f", as a tail call or a plain call.
inline SQObjectPtr Countdown(SQSharedState* ss, bool tail)
{
    Asm a;
    a.nparams = 2;
    a.stacksize = 6;
    const int32_t f = a.K(SQStr(ss, "f"));
    a.I(_OP_LOADINT, 2, 0).I(_OP_EQ, 3, 2, 1, 0).I(_OP_JZ, 3, 1).I(_OP_RETURN, 1, 2);
    a.I(_OP_PREPCALLK, 2, f, 0, 3).I(_OP_LOADINT, 5, 1).I(_OP_ARITH, 4, 5, 1, '-');
    a.I(tail ? _OP_TAILCALL : _OP_CALL, 2, 2, 3, 2).I(_OP_RETURN, 1, 2);
    return a.Closure(ss);
}

inline SQObjectPtr I(SQInteger i) { return SQObjectPtr(i); }
inline SQObjectPtr F(SQFloat f) { return SQObjectPtr(f); }
