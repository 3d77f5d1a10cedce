#pragma once
// The code generator of one function under compilation: registers (a stack of locals and temporaries),
// literals, outer values, parameters, instructions with the peephole merges, line infos, loop jump
// bookkeeping and the states of nested functions. BuildProto turns it into a function prototype.
//
// Every list takes the shared state's allocator context. Errors go through the error function, which
// never returns. Child states are owned by their parent's list and freed when popped, or with the parent.

#include "script_engine/SqFuncProto.h"
#include "script_engine/SqLexer.h"
#include "script_engine/SqVM.h"
#include "script_engine/SqVector.h"

class SQFuncState {
public:
    SQFuncState(SQSharedState* ss, SQFuncState* parent, SQLexErrorFunc efunc, void* ed);
    ~SQFuncState();
    SQFuncState(const SQFuncState&) = delete;
    SQFuncState& operator=(const SQFuncState&) = delete;

    [[noreturn]] void Error(const SQChar* err);

    void AddInstruction(SQOpcode op, SQInteger arg0 = 0, SQInteger arg1 = 0, SQInteger arg2 = 0, SQInteger arg3 = 0);
    void AddInstruction(SQInstruction& i);
    void SetIntructionParams(SQInteger pos, SQInteger arg0, SQInteger arg1, SQInteger arg2 = 0, SQInteger arg3 = 0);
    void SetIntructionParam(SQInteger pos, SQInteger arg, SQInteger val);
    SQInstruction& GetInstr(SQInteger pos) { return _instructions[SQUnsignedInteger(pos)]; }
    void PopInstructions(SQInteger size)
    {
        for (SQInteger i = 0; i < size; ++i) _instructions.pop_back();
    }
    // Closes the scopes of every local above n (named ones go to the local-variable infos).
    void SetStackSize(SQInteger n);
    void SnoozeOpt() { _optimization = false; }
    void AddDefaultParam(SQInteger trg) { _defaultparams.push_back(trg); }
    SQInteger GetDefaultParamCount() const { return SQInteger(_defaultparams.size()); }
    SQInteger GetCurrentPos() const { return SQInteger(_instructions.size()) - 1; }
    SQInteger GetNumericConstant(SQInteger cons);
    SQInteger GetNumericConstant(SQFloat cons);
    SQInteger PushLocalVariable(const SQObject& name);
    void AddParameter(const SQObject& name);
    void AddOuterValue(const SQObject& name);
    SQInteger GetLocalVariable(const SQObject& name) const;
    SQInteger GetOuterVariable(const SQObject& name) const;
    SQInteger GetStackSize() const { return SQInteger(_vlocals.size()); }
    void AddLineInfos(SQInteger line, bool lineop, bool force = false);
    SQFunctionProto* BuildProto();
    SQFuncState* PushChildState(SQSharedState* ss);
    void PopChildState();
    // n == -1 allocates a new temporary; returns the register.
    SQInteger PushTarget(SQInteger n = -1);
    SQInteger PopTarget();
    SQInteger TopTarget() const { return _targetstack.top(); }
    SQInteger GetUpTarget(SQInteger n) const { return _targetstack[_targetstack.size() - 1 - SQUnsignedInteger(n)]; }
    bool IsLocal(SQUnsignedInteger stkpos) const;
    SQObject CreateString(const SQChar* s, SQInteger len = -1);
    SQObject CreateTable();
    bool IsConstant(const SQObject& name, SQObject& e) const;
    SQInteger GetConstant(const SQObject& cons);
    // Keeps an object alive for the compilation (embed literals).
    void Hold(const SQObject& o);

    SQInteger _returnexp = 0;
    sqvector<SQLocalVarInfo> _vlocals;
    sqvector<SQInteger> _targetstack;
    SQInteger _stacksize = 0;
    bool _varparams = false;
    bool _bgenerator = false;
    sqvector<SQInteger> _unresolvedbreaks;
    sqvector<SQInteger> _unresolvedcontinues;
    sqvector<SQObjectPtr> _functions;
    sqvector<SQObjectPtr> _parameters;
    sqvector<SQOuterVar> _outervalues;
    sqvector<SQInstruction> _instructions;
    sqvector<SQLocalVarInfo> _localvarinfos;
    SQObjectPtr _literals;
    SQObjectPtr _strings;
    SQObjectPtr _name;
    SQObjectPtr _sourcename;
    SQInteger _nliterals = 0;
    sqvector<SQLineInfo> _lineinfos;
    SQFuncState* _parent;
    sqvector<SQInteger> _breaktargets;
    sqvector<SQInteger> _continuetargets;
    sqvector<SQInteger> _defaultparams;
    SQInteger _lastline = 0;
    SQInteger _traps = 0;
    bool _optimization = true;
    SQSharedState* _sharedstate;
    sqvector<SQFuncState*> _childstates;

private:
    SQInteger AllocStackPos();
    SQLexErrorFunc _errfunc;
    void* _errtarget;
};
