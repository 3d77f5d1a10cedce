#pragma once
// One machine per test and a small assembler that builds function prototypes directly.

#include "script_engine/SqApi.h"
#include "script_engine/SqClosure.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Asm {
    SQInteger nparams = 1; // `this` included
    SQInteger stacksize = 8;
    bool varparams = false;
    bool generator = false;
    std::vector<SQInstruction> code;
    std::vector<SQObjectPtr> lits;

    static SQInstruction Make(uint8_t op, int a0 = 0, int32_t a1 = 0, int a2 = 0, int a3 = 0)
    {
        SQInstruction i;
        i.op = op;
        i._arg0 = uint8_t(a0);
        i._arg1 = a1;
        i._arg2 = uint8_t(a2);
        i._arg3 = uint8_t(a3);
        return i;
    }
    Asm& I(uint8_t op, int a0 = 0, int32_t a1 = 0, int a2 = 0, int a3 = 0)
    {
        code.push_back(Make(op, a0, a1, a2, a3));
        return *this;
    }
    int32_t K(const SQObjectPtr& o)
    {
        lits.push_back(o);
        return int32_t(lits.size() - 1);
    }
    SQObjectPtr Closure(SQSharedState* ss, const std::vector<SQObjectPtr>& defaults = {}) const
    {
        SQObjectPtr proto(SQFunctionProto::Create(ss->_alloc_ctx, SQInteger(code.size()), SQInteger(lits.size()), nparams,
            0, 0, 0, 0, SQInteger(defaults.size())));
        SQFunctionProto* f = _funcproto(proto);
        for (size_t i = 0; i < code.size(); ++i) f->_instructions[i] = code[i];
        for (size_t i = 0; i < lits.size(); ++i) f->_literals[i] = lits[i];
        f->_stacksize = stacksize;
        f->_varparams = varparams;
        f->_bgenerator = generator;
        f->_name = SQStr(ss, "test");
        f->_sourcename = SQStr(ss, "asm");
        SQObjectPtr c(SQClosure::Create(ss, f));
        for (const SQObjectPtr& d : defaults) _closure(c)->_defaultparams.push_back(d);
        return c;
    }
};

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

inline SQObjectPtr I(SQInteger i) { return SQObjectPtr(i); }
inline SQObjectPtr F(SQFloat f) { return SQObjectPtr(f); }
