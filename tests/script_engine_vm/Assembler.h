#pragma once
// Builds script function prototypes straight from instructions and literals (for tests and benchmarks
// of the machine without the compiler).

#include "script_engine/SqClosure.h"
#include "script_engine/SqFuncProto.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"

#include <vector>

struct Asm {
    SQInteger nparams = 1; // `this` included
    SQInteger stacksize = 8;
    bool varparams = false;
    bool generator = false;
    std::vector<SQInstruction> code;
    std::vector<SQObjectPtr> lits;
    std::vector<SQObjectPtr> funcs;   // nested prototypes (from Proto)
    std::vector<SQOuterVar> outers;   // what a closure of this prototype captures

    // Operands A0, A2 and A3 keep only their low 8 bits, so -2 arrives as 254. A1 is a full 32-bit
    // field and carries literal indices, jump offsets and raw float bits.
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
    // Each call appends, even when the value is already present, and returns the new literal's
    // index, counting from 0.
    int32_t K(const SQObjectPtr& o)
    {
        lits.push_back(o);
        return int32_t(lits.size() - 1);
    }
    // The counts passed to Create are the vectors' sizes, which are exactly the slots the copy
    // loops below fill. Closure passes the number of its defaults as ndefaults.
    SQObjectPtr Proto(SQSharedState* ss, SQInteger ndefaults = 0) const
    {
        SQObjectPtr proto(SQFunctionProto::Create(ss->_alloc_ctx, SQInteger(code.size()), SQInteger(lits.size()), nparams,
            SQInteger(funcs.size()), SQInteger(outers.size()), 0, 0, ndefaults));
        SQFunctionProto* f = _funcproto(proto);
        for (size_t i = 0; i < code.size(); ++i) f->_instructions[i] = code[i];
        for (size_t i = 0; i < lits.size(); ++i) f->_literals[i] = lits[i];
        for (size_t i = 0; i < funcs.size(); ++i) f->_functions[i] = funcs[i];
        for (size_t i = 0; i < outers.size(); ++i) f->_outervalues[i] = outers[i];
        f->_stacksize = stacksize;
        f->_varparams = varparams;
        f->_bgenerator = generator;
        f->_name = SQStr(ss, "test");
        f->_sourcename = SQStr(ss, "asm");
        return proto;
    }
    SQObjectPtr Closure(SQSharedState* ss, const std::vector<SQObjectPtr>& defaults = {}) const
    {
        SQObjectPtr proto = Proto(ss, SQInteger(defaults.size()));
        SQObjectPtr c(SQClosure::Create(ss, _funcproto(proto)));
        for (const SQObjectPtr& d : defaults) _closure(c)->_defaultparams.push_back(d);
        return c;
    }
};
