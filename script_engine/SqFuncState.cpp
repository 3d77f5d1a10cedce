/*
 * Generates one function's code while the compiler walks its source: a register stack of locals
 * and temporaries (_vlocals) with a target stack over it, tables that dedupe literals and keep
 * created objects alive, outer-value resolution against the parent state, and instruction emission
 * that folds each new instruction into the previous one where a pattern fits. Closing scopes moves
 * named locals from _vlocals into _localvarinfos, and BuildProto copies every list into a new
 * SQFunctionProto. Nested functions get child states allocated from the shared allocator, owned by
 * _childstates and destroyed newest first.
 */
#include "script_engine/SqFuncState.h"

#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"

#include <cstdlib>

// Every list uses the shared state's allocator context; the two empty tables back literal
// deduplication (_literals) and object retention (_strings).
SQFuncState::SQFuncState(SQSharedState* ss, SQFuncState* parent, SQLexErrorFunc efunc, void* ed)
    : _vlocals(ss->_alloc_ctx), _targetstack(ss->_alloc_ctx), _unresolvedbreaks(ss->_alloc_ctx),
      _unresolvedcontinues(ss->_alloc_ctx), _functions(ss->_alloc_ctx), _parameters(ss->_alloc_ctx),
      _outervalues(ss->_alloc_ctx), _instructions(ss->_alloc_ctx), _localvarinfos(ss->_alloc_ctx),
      _lineinfos(ss->_alloc_ctx), _parent(parent), _breaktargets(ss->_alloc_ctx), _continuetargets(ss->_alloc_ctx),
      _defaultparams(ss->_alloc_ctx), _sharedstate(ss), _childstates(ss->_alloc_ctx), _errfunc(efunc), _errtarget(ed)
{
    _literals = SQTable::Create(ss, 0);
    _strings = SQTable::Create(ss, 0);
}

// Children still listed at teardown are destroyed and freed newest first.
SQFuncState::~SQFuncState()
{
    while (!_childstates.empty()) PopChildState();
}

// abort is reached only if the error function returns.
void SQFuncState::Error(const SQChar* err)
{
    _errfunc(_errtarget, err);
    std::abort(); // the error function leaves the compilation
}

// The literal table maps each value to its index: the first sight of a value stores the next free
// index, later lookups return the same one; e.g. constants "a", 5, "a" get 0, 1, 0 and _nliterals
// ends at 2.
SQInteger SQFuncState::GetConstant(const SQObject& cons)
{
    SQObjectPtr val;
    SQTable* lit = _table(_literals);
    if (!lit->Get(cons, val)) {
        val = _nliterals;
        lit->NewSlot(cons, val);
        ++_nliterals;
    }
    return val._unVal.nInteger;
}

SQInteger SQFuncState::GetNumericConstant(SQInteger cons) { return GetConstant(SQObjectPtr(cons)); }
SQInteger SQFuncState::GetNumericConstant(SQFloat cons) { return GetConstant(SQObjectPtr(cons)); }

// Arguments 0, 2 and 3 are truncated to 8 bits; argument 1 is stored in the 32-bit field.
void SQFuncState::SetIntructionParams(SQInteger pos, SQInteger arg0, SQInteger arg1, SQInteger arg2, SQInteger arg3)
{
    SQInstruction& i = GetInstr(pos);
    i._arg0 = uint8_t(arg0);
    i._arg1 = arg1;
    i._arg2 = uint8_t(arg2);
    i._arg3 = uint8_t(arg3);
}

// arg selects the field to set; any other selector leaves the instruction unchanged.
void SQFuncState::SetIntructionParam(SQInteger pos, SQInteger arg, SQInteger val)
{
    SQInstruction& i = GetInstr(pos);
    switch (arg) {
    case 0: i._arg0 = uint8_t(val); break;
    case 1: i._arg1 = val; break;
    case 2: i._arg2 = uint8_t(val); break;
    case 3: i._arg3 = uint8_t(val); break;
    default: break;
    }
}

// Pushes an unnamed slot and returns its index; _stacksize keeps the high-water mark of _vlocals,
// which becomes the prototype's stack size.
SQInteger SQFuncState::AllocStackPos()
{
    const SQInteger npos = SQInteger(_vlocals.size());
    _vlocals.push_back(SQLocalVarInfo());
    if (SQInteger(_vlocals.size()) > _stacksize) {
        if (_stacksize > MAX_FUNC_STACKSIZE) Error("internal compiler error: too many locals");
        _stacksize = SQInteger(_vlocals.size());
    }
    return npos;
}

// An explicit register is only recorded; -1 allocates a fresh temporary at the top of _vlocals.
SQInteger SQFuncState::PushTarget(SQInteger n)
{
    if (n != -1) {
        _targetstack.push_back(n);
        return n;
    }
    n = AllocStackPos();
    _targetstack.push_back(n);
    return n;
}

// Only an unnamed slot (a temporary) is also removed from _vlocals, so named locals survive
// popping a target that refers to them.
SQInteger SQFuncState::PopTarget()
{
    const SQInteger npos = _targetstack.top();
    const SQLocalVarInfo& t = _vlocals[SQUnsignedInteger(npos)];
    if (t._name._type == OT_NULL) _vlocals.pop_back();
    _targetstack.pop_back();
    return npos;
}

// Pops down to n entries; each named local gets _end_op set to the current instruction and is
// appended to _localvarinfos, so that table is ordered by scope closing, not opening.
void SQFuncState::SetStackSize(SQInteger n)
{
    SQInteger size = SQInteger(_vlocals.size());
    while (size > n) {
        --size;
        SQLocalVarInfo lvi = _vlocals.top();
        if (lvi._name._type != OT_NULL) {
            lvi._end_op = SQUnsignedInteger(GetCurrentPos());
            _localvarinfos.push_back(lvi);
        }
        _vlocals.pop_back();
    }
}

// Consults only the shared state's constants table, and only when that object is a table.
bool SQFuncState::IsConstant(const SQObject& name, SQObject& e) const
{
    SQObjectPtr val;
    if (_sharedstate->_consts._type == OT_TABLE && _table(_sharedstate->_consts)->Get(name, val)) {
        e = val; // constants live in the constants table, which outlives the compilation
        return true;
    }
    return false;
}

// A register counts as local only if it lies inside _vlocals and is named; temporaries and
// positions above the stack do not.
bool SQFuncState::IsLocal(SQUnsignedInteger stkpos) const
{
    if (stkpos >= _vlocals.size()) return false;
    return _vlocals[stkpos]._name._type != OT_NULL;
}

// The variable's scope starts at the next instruction to be emitted, GetCurrentPos() + 1.
SQInteger SQFuncState::PushLocalVariable(const SQObject& name)
{
    const SQInteger pos = AllocStackPos();
    SQLocalVarInfo& lvi = _vlocals[SQUnsignedInteger(pos)];
    lvi._name = name;
    lvi._start_op = SQUnsignedInteger(GetCurrentPos() + 1);
    lvi._pos = SQUnsignedInteger(pos);
    return pos;
}

// Searches from the top so the innermost of same-named locals wins; -1 when absent.
SQInteger SQFuncState::GetLocalVariable(const SQObject& name) const
{
    for (SQInteger i = SQInteger(_vlocals.size()) - 1; i >= 0; --i) {
        if (_vlocals[SQUnsignedInteger(i)]._name.RawEquals(name)) return i;
    }
    return -1;
}

SQInteger SQFuncState::GetOuterVariable(const SQObject& name) const
{
    for (SQUnsignedInteger i = 0; i < _outervalues.size(); ++i) {
        if (_outervalues[i]._name.RawEquals(name)) return SQInteger(i);
    }
    return -1;
}

// A parent local becomes otLOCAL with its register, a parent outer becomes otOUTER with the
// parent's outer index, and anything else, including the case with no parent, becomes otSYMBOL
// carrying the name.
void SQFuncState::AddOuterValue(const SQObject& name)
{
    SQOuterVar v;
    v._name = name;
    const SQInteger pos = _parent ? _parent->GetLocalVariable(name) : -1;
    if (pos != -1) {
        v._type = otLOCAL;
        v._src = SQObjectPtr(pos);
    } else if (_parent && _parent->GetOuterVariable(name) != -1) {
        v._type = otOUTER;
        v._src = SQObjectPtr(_parent->GetOuterVariable(name));
    } else {
        v._type = otSYMBOL;
        v._src = name;
    }
    _outervalues.push_back(v);
}

// A parameter takes the next register as a named local and is also listed by name.
void SQFuncState::AddParameter(const SQObject& name)
{
    PushLocalVariable(name);
    _parameters.push_back(name);
}

// Records only when line differs from the last recorded one or force is set; with lineop an
// _OP_LINE is emitted and the info points at it, otherwise the info points at the next instruction
// to be emitted.
void SQFuncState::AddLineInfos(SQInteger line, bool lineop, bool force)
{
    if (_lastline != line || force) {
        SQLineInfo li;
        li._line = line;
        if (lineop) {
            AddInstruction(_OP_LINE, 0, line); // may replace a directly preceding _OP_LINE and its info
            li._op = GetCurrentPos();
        } else {
            li._op = GetCurrentPos() + 1;
        }
        _lineinfos.push_back(li);
        _lastline = line;
    }
}

void SQFuncState::AddInstruction(SQOpcode op, SQInteger arg0, SQInteger arg1, SQInteger arg2, SQInteger arg3)
{
    SQInstruction i;
    i.op = op;
    i._arg0 = uint8_t(arg0);
    i._arg1 = arg1;
    i._arg2 = uint8_t(arg2);
    i._arg3 = uint8_t(arg3);
    AddInstruction(i);
}

// Merging with the previous instruction runs only when one exists and _optimization is set; each
// merge returns without pushing, and every push re-enables merging for the next call.
void SQFuncState::AddInstruction(SQInstruction& i)
{
    const SQInteger size = SQInteger(_instructions.size());
    if (size > 0 && _optimization) {
        SQInstruction& pi = _instructions[SQUnsignedInteger(size - 1)];
        switch (i.op) {
        // Consecutive line markers collapse into the newer one, and the line info pointing at the
        // removed marker is dropped too.
        case _OP_LINE:
            if (pi.op == _OP_LINE) {
                _instructions.pop_back();
                if (!_lineinfos.empty() && _lineinfos.top()._op == size - 1) _lineinfos.pop_back();
            }
            break;
        // Inside a nested function, a value-returning return (arg0 not MAX_FUNC_STACKSIZE) right
        // after a call at or past _returnexp turns that call into a tail call; the return itself
        // is still emitted.
        case _OP_RETURN:
            if (_parent && i._arg0 != MAX_FUNC_STACKSIZE && pi.op == _OP_CALL && _returnexp <= size - 1) {
                pi.op = _OP_TAILCALL;
            }
            break;
        // A literal load into a temporary that the get uses as its operand folds into a single
        // _OP_GETK taking the get's target and its arg1.
        case _OP_GET:
            if (pi.op == _OP_LOAD && pi._arg0 == i._arg2 && !IsLocal(pi._arg0)) {
                pi._arg1 = pi._arg1;
                pi._arg2 = i._arg1;
                pi.op = _OP_GETK;
                pi._arg0 = i._arg0;
                return;
            }
            break;
        // Same folding when a call preparation reads a just-loaded temporary.
        case _OP_PREPCALL:
            if (pi.op == _OP_LOAD && pi._arg0 == i._arg1 && !IsLocal(pi._arg0)) {
                pi.op = _OP_PREPCALLK;
                pi._arg0 = i._arg0;
                pi._arg2 = i._arg2;
                pi._arg3 = i._arg3;
                return;
            }
            break;
        case _OP_APPENDARRAY:
            if (pi.op == _OP_LOAD && pi._arg0 == i._arg1 && !IsLocal(pi._arg0)) {
                pi.op = _OP_APPENDARRAY;
                pi._arg0 = i._arg0;
                pi._arg2 = MAX_FUNC_STACKSIZE;
                pi._arg3 = MAX_FUNC_STACKSIZE;
                return;
            }
            break;
        // A move out of the register just written by a get, arithmetic or bitwise op retargets
        // that op instead, and merging pauses for one instruction; two consecutive moves pack into
        // one _OP_DMOVE with the second pair in args 2 and 3.
        case _OP_MOVE:
            if ((pi.op == _OP_GET || pi.op == _OP_ARITH || pi.op == _OP_BITW) && pi._arg0 == i._arg1) {
                pi._arg0 = i._arg0;
                _optimization = false;
                return;
            }
            if (pi.op == _OP_MOVE) {
                pi.op = _OP_DMOVE;
                pi._arg2 = i._arg0;
                pi._arg3 = uint8_t(i._arg1);
                return;
            }
            break;
        // Consecutive loads pack into _OP_DLOAD when the second literal index fits in 8 bits; e.g.
        // loading literal 300 then literal 7 merges, 7 going to arg3.
        case _OP_LOAD:
            if (pi.op == _OP_LOAD && i._arg1 < 256) {
                pi.op = _OP_DLOAD;
                pi._arg2 = i._arg0;
                pi._arg3 = uint8_t(i._arg1);
                return;
            }
            break;
        // A comparison against a just-loaded temporary takes the load's literal index directly,
        // with arg3 set to MAX_FUNC_STACKSIZE in the merged form.
        case _OP_EQ:
        case _OP_NE:
            if (pi.op == _OP_LOAD && pi._arg0 == i._arg1 && !IsLocal(pi._arg0)) {
                pi.op = i.op;
                pi._arg0 = i._arg0;
                pi._arg2 = i._arg2;
                pi._arg3 = MAX_FUNC_STACKSIZE;
                return;
            }
            break;
        // A nulls run starting where the previous one ends extends it by one; e.g. nulls at 4
        // count 2, then at 6, becomes nulls at 4 count 3.
        case _OP_LOADNULLS:
            if (pi.op == _OP_LOADNULLS && pi._arg0 + pi._arg1 == i._arg0) {
                pi._arg1 = pi._arg1 + 1;
                pi.op = _OP_LOADNULLS;
                return;
            }
            break;
        default: break;
        }
    }
    _optimization = true;
    _instructions.push_back(i);
}

// The string is kept as a key in _strings so it stays referenced for the state's lifetime.
SQObject SQFuncState::CreateString(const SQChar* s, SQInteger len)
{
    SQObjectPtr ns(SQStr(_sharedstate, s, len));
    _table(_strings)->NewSlot(ns, SQObjectPtr(SQInteger(1)));
    return ns;
}

void SQFuncState::Hold(const SQObject& o) { _table(_strings)->NewSlot(o, SQObjectPtr(SQInteger(1))); }

SQObject SQFuncState::CreateTable()
{
    SQObjectPtr nt(SQTable::Create(_sharedstate, 0));
    Hold(nt);
    return nt;
}

// The prototype is sized from the lists and then filled; holder keeps a reference during the
// copies, and sq_addref gives the caller its own before holder's is dropped at return.
SQFunctionProto* SQFuncState::BuildProto()
{
    SQFunctionProto* f = SQFunctionProto::Create(_sharedstate->_alloc_ctx, SQInteger(_instructions.size()), _nliterals,
        SQInteger(_parameters.size()), SQInteger(_functions.size()), SQInteger(_outervalues.size()),
        SQInteger(_lineinfos.size()), SQInteger(_localvarinfos.size()), SQInteger(_defaultparams.size()));
    SQObjectPtr holder(f);
    SQObjectPtr refidx, key, val;
    SQInteger idx;
    f->_stacksize = _stacksize;
    f->_sourcename = _sourcename;
    f->_bgenerator = _bgenerator;
    f->_name = _name;
    const SQTable* lit = _table(_literals);
    // Each entry maps value to index, so every key lands at its own index whatever the iteration
    // order.
    while ((idx = lit->Next(false, refidx, key, val)) != -1) {
        f->_literals[val._unVal.nInteger] = key;
        refidx = idx;
    }
    for (SQUnsignedInteger i = 0; i < _functions.size(); ++i) f->_functions[i] = _functions[i];
    for (SQUnsignedInteger i = 0; i < _parameters.size(); ++i) f->_parameters[i] = _parameters[i];
    for (SQUnsignedInteger i = 0; i < _outervalues.size(); ++i) f->_outervalues[i] = _outervalues[i];
    for (SQUnsignedInteger i = 0; i < _localvarinfos.size(); ++i) f->_localvarinfos[i] = _localvarinfos[i];
    for (SQUnsignedInteger i = 0; i < _lineinfos.size(); ++i) f->_lineinfos[i] = _lineinfos[i];
    for (SQUnsignedInteger i = 0; i < _defaultparams.size(); ++i) f->_defaultparams[i] = _defaultparams[i];
    for (SQUnsignedInteger i = 0; i < _instructions.size(); ++i) f->_instructions[i] = _instructions[i];
    f->_varparams = _varparams;
    sq_addref(f); // the caller's reference; the holder's goes below
    return f;
}

// The block is freed if construction throws, and the child is destroyed and freed if it cannot be
// recorded, so neither failure leaks.
SQFuncState* SQFuncState::PushChildState(SQSharedState* ss)
{
    void* block = sqmem::alloc(ss->_alloc_ctx, sizeof(SQFuncState));
    SQFuncState* child;
    try {
        child = new (block) SQFuncState(ss, this, _errfunc, _errtarget);
    } catch (...) {
        sq_vm_free(ss->_alloc_ctx, block);
        throw;
    }
    try {
        _childstates.push_back(child);
    } catch (...) {
        child->~SQFuncState();
        sq_vm_free(ss->_alloc_ctx, block);
        throw;
    }
    return child;
}

// The child leaves the list before it is destroyed with the shared allocator context.
void SQFuncState::PopChildState()
{
    SQFuncState* child = _childstates.top();
    _childstates.pop_back();
    child->~SQFuncState();
    sq_vm_free(_sharedstate->_alloc_ctx, child);
}
