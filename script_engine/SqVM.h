#pragma once
// The virtual machine: a value stack with call records and exception traps, the interpreter loop over the
// 61 instructions, calls of script and native functions, generators, suspension, and the value operations
// (arithmetic, comparison, slot access with delegation and metamethods, iteration, text forms) that the
// instructions, the native API and the libraries share.
//
// Threading: one thread runs a machine at a time; machines of one shared state never run concurrently.
// Errors: an operation that fails leaves a script value (usually an interned string) in _lasterror and
// returns false; the interpreter turns such a failure into a script exception. Out of memory inside the
// interpreter becomes the script error "out of memory". Nothing here throws to its caller except the
// object constructors' SQOutOfMemory from Init.
//
// Register references: any operation that may call script code (a metamethod, a constructor) can grow
// the value stack and the call records; a caller never keeps a reference into either across such a call.

#include "script_engine/SqClosure.h"
#include "script_engine/SqFuncProto.h"
#include "script_engine/SqObject.h"
#include "script_engine/SqVector.h"

#include <initializer_list>

struct SQGenerator;
struct SQClass;

inline constexpr SQInteger MAX_NATIVE_CALLS = 100;
inline constexpr SQInteger MIN_STACK_OVERHEAD = 10;
inline constexpr SQInteger MAX_FUNC_STACKSIZE = 0xFF;
inline constexpr SQInteger SQ_SUSPEND_FLAG = -666;
// Script frames (calls and resumed generators) one machine may hold: a deeper call fails with the script
// error "stack overflow". Native frames are bounded by MAX_NATIVE_CALLS on top of these.
inline constexpr SQInteger MAX_CALL_DEPTH = 10000;
// Frames an error handler or debug hook may add beyond the limit, so that it still runs when the limit was
// what failed.
inline constexpr SQInteger CALL_DEPTH_HANDLER_ROOM = 200;

enum SQOpcode : uint8_t {
    _OP_LINE = 0x00, _OP_LOAD, _OP_LOADINT, _OP_LOADFLOAT, _OP_DLOAD, _OP_TAILCALL, _OP_CALL, _OP_PREPCALL,
    _OP_PREPCALLK, _OP_GETK, _OP_MOVE, _OP_NEWSLOT, _OP_DELETE, _OP_SET, _OP_GET, _OP_EQ,
    _OP_NE = 0x10, _OP_ARITH, _OP_BITW, _OP_RETURN, _OP_LOADNULLS, _OP_LOADROOTTABLE, _OP_LOADBOOL, _OP_DMOVE,
    _OP_JMP, _OP_JNZ, _OP_JZ, _OP_LOADFREEVAR, _OP_VARGC, _OP_GETVARGV, _OP_NEWTABLE, _OP_NEWARRAY,
    _OP_APPENDARRAY = 0x20, _OP_GETPARENT, _OP_COMPARITH, _OP_COMPARITHL, _OP_INC, _OP_INCL, _OP_PINC, _OP_PINCL,
    _OP_CMP, _OP_EXISTS, _OP_INSTANCEOF, _OP_AND, _OP_OR, _OP_NEG, _OP_NOT, _OP_BWNOT,
    _OP_CLOSURE = 0x30, _OP_YIELD, _OP_RESUME, _OP_FOREACH, _OP_POSTFOREACH, _OP_DELEGATE, _OP_CLONE, _OP_TYPEOF,
    _OP_PUSHTRAP, _OP_POPTRAP, _OP_THROW, _OP_CLASS, _OP_NEWSLOTA = 0x3C,
};
inline constexpr uint8_t kLastOpcode = _OP_NEWSLOTA;

// Operators of _OP_CMP and _OP_BITW.
enum CmpOP : uint8_t { CMP_G = 0, CMP_GE = 2, CMP_L = 3, CMP_LE = 4 };
enum BitWiseOP : uint8_t { BW_AND = 0, BW_OR = 2, BW_XOR = 3, BW_SHIFTL = 4, BW_SHIFTR = 5, BW_USHIFTR = 6 };
// Flags of _OP_NEWSLOTA.
inline constexpr uint8_t NEW_SLOT_ATTRIBUTES_FLAG = 0x01;
inline constexpr uint8_t NEW_SLOT_STATIC_FLAG = 0x02;

struct SQExceptionTrap {
    SQInteger _stackbase = 0;
    SQInteger _stacksize = 0; // the top to restore
    const SQInstruction* _ip = nullptr;
    SQInteger _extarget = 0;
};

struct SQVarArgs {
    uint16_t size = 0;
    uint16_t base = 0;
};

struct CallInfo {
    const SQInstruction* _ip = nullptr;
    SQObjectPtr* _literals = nullptr;
    SQObjectPtr _closure;
    SQGenerator* _generator = nullptr;
    SQInteger _etraps = 0;
    SQInteger _prevstkbase = 0; // this frame's base minus the caller's
    SQInteger _prevtop = 0;     // the caller's top relative to the caller's base
    SQInteger _target = -1;     // caller register receiving the result
    SQInteger _ncalls = 1;      // tail calls folded into this frame (stops at INT32_MAX)
    SQBool _root = SQFalse;     // returning leaves the interpreter loop
    SQVarArgs _vargs;
};

struct SQVM final : SQCollectable {
    static constexpr SQObjectType kObjectType = OT_THREAD;

    enum ExecutionType { ET_CALL, ET_RESUME_VM, ET_RESUME_THROW_VM };

    // Stack of friend-or-none machine, stack size slots; 4 call records. Throws SQOutOfMemory.
    bool Init(SQVM* friendvm, SQInteger stacksize);

    // ---- calls ----
    // Calls closure, native closure or class with nparams values at stackbase (the first is `this`).
    bool Call(const SQObject& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror);
    bool Execute(const SQObject& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror,
        ExecutionType et = ET_CALL);
    bool CallNative(SQNativeClosure* nclosure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& retval, bool& suspend);
    // Calls the metamethod with the nparams values already pushed (always popped).
    bool CallMetaMethod(SQDelegable* del, SQMetaMethod mm, SQInteger nparams, SQObjectPtr& outres);
    void CallErrorHandler(const SQObject& e);
    void CallDebugHook(SQInteger type, SQInteger forcedline = 0);
    // A new instance of the class in inst; its constructor (null when none) in constructor.
    bool CreateClassInstance(SQClass* theclass, SQObjectPtr& inst, SQObjectPtr& constructor);

    // ---- errors ----
    void Raise_Error(const SQChar* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Raise_Error(const SQObject& desc);
    // The error "out of memory", made when the machine was initialised (nothing is allocated here).
    void Raise_OutOfMemory() { _lasterror = _outofmemory; }
    void Raise_IdxError(const SQObject& key);
    void Raise_CompareError(const SQObject& a, const SQObject& b);
    void Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQObjectType type);
    // A string as it is, numbers as text, other values as their type name (a new interned string).
    SQObjectPtr PrintObjVal(const SQObject& o);

    // ---- value operations ----
    static bool IsFalse(const SQObject& o)
    {
        switch (o._type) {
        case OT_NULL: return true;
        case OT_BOOL:
        case OT_INTEGER: return o._unVal.nInteger == 0;
        case OT_FLOAT: return o._unVal.fFloat == 0.0f;
        case OT_USERPOINTER: return o._unVal.pUserPointer == nullptr;
        default: return false;
        }
    }
    bool IsEqual(const SQObject& a, const SQObject& b, bool& res);
    bool ObjCmp(const SQObject& a, const SQObject& b, SQInteger& res);
    bool CMP_OP(CmpOP op, const SQObject& a, const SQObject& b, SQObjectPtr& res);
    bool ARITH_OP(SQUnsignedInteger op, SQObjectPtr& trg, const SQObject& a, const SQObject& b);
    bool BW_OP(SQUnsignedInteger op, SQObjectPtr& trg, const SQObject& a, const SQObject& b);
    bool NEG_OP(SQObjectPtr& trg, const SQObject& o);
    bool Get(const SQObject& self, const SQObject& key, SQObjectPtr& dest, bool raw, bool fetchroot);
    bool FallBackGet(const SQObject& self, const SQObject& key, SQObjectPtr& dest, bool raw);
    bool Set(const SQObject& self, const SQObject& key, const SQObject& val, bool fetchroot);
    bool NewSlot(const SQObject& self, const SQObject& key, const SQObject& val, bool bstatic);
    bool DeleteSlot(const SQObject& self, const SQObject& key, SQObjectPtr& res);
    bool DerefInc(SQUnsignedInteger op, SQObjectPtr& target, const SQObject& self, const SQObject& key,
        const SQObject& incr, bool postfix);
    // One iteration step over the container in register container, with key, value and iterator in
    // registers keyreg .. keyreg + 2; jump receives the distance to add to the instruction pointer (for a
    // generator the machine then runs the resumed generator frame).
    bool FOREACH_OP(SQInteger container, SQInteger keyreg, SQInteger exitpos, SQInteger& jump);
    bool Clone(const SQObject& self, SQObjectPtr& target);
    bool TypeOf(const SQObject& obj1, SQObjectPtr& dest);
    bool ToString(const SQObject& o, SQObjectPtr& res);
    bool ToStringDefault(const SQObject& o, SQObjectPtr& res);
    bool StringCat(const SQObject& str, const SQObject& obj, SQObjectPtr& dest);
    bool GETVARGV_OP(SQObjectPtr& target, const SQObject& idx, const CallInfo* ci);
    bool GETPARENT_OP(const SQObject& o, SQObjectPtr& target);
    bool DELEGATE_OP(SQObjectPtr& trg, const SQObject& o1, const SQObject& o2);
    bool CLASS_OP(SQObjectPtr& target, SQInteger baseclass, SQInteger attributes);
    bool CLOSURE_OP(SQObjectPtr& target, SQFunctionProto* func);

    // ---- stack ----
    // Push grows the stack when it is full (a raw copy of the value is taken first, so pushing a stack
    // slot is safe).
    void Push(const SQObject& o)
    {
        if (SQUnsignedInteger(_top) >= _stack.size()) GrowStack(MIN_STACK_OVERHEAD * 2);
        _stack[SQUnsignedInteger(_top++)] = o;
    }
    void Pop() { _stack[SQUnsignedInteger(--_top)].Null(); }
    void Pop(SQInteger n)
    {
        for (SQInteger i = 0; i < n; ++i) Pop();
    }
    // n >= 0: frame slot n (1-based); n < 0: from the top.
    void Remove(SQInteger n);
    SQObjectPtr& Top() { return _stack[SQUnsignedInteger(_top - 1)]; }
    SQObjectPtr& PopGet() { return _stack[SQUnsignedInteger(--_top)]; }
    SQObjectPtr& GetUp(SQInteger n) { return _stack[SQUnsignedInteger(_top + n)]; }
    SQObjectPtr& GetAt(SQInteger n) { return _stack[SQUnsignedInteger(n)]; }
    void GrowStack(SQInteger by);
    void EnsureStack(SQInteger size);
    void ClearStack(SQInteger last_top);
    void PopVarArgs(SQVarArgs& vargs);

    // ---- call records ----
    // True when one more script frame fits under the depth limit; otherwise raises "stack overflow".
    bool RoomForScriptCall()
    {
        if (_callsstacksize < _calllimit) return true;
        Raise_Error("stack overflow");
        return false;
    }
    void PushCallInfo(const CallInfo& nci);
    // The next call record made current; its closure is null, every other field stale.
    CallInfo& NewCallInfo()
    {
        if (_callsstacksize == _alloccallsstacksize) GrowCallInfos();
        ci = &_callsstack[_callsstacksize++];
        return *ci;
    }
    void PopCallInfo()
    {
        --_callsstacksize;
        _callsstack[_callsstacksize]._closure.Null();
        ci = _callsstacksize ? &_callsstack[_callsstacksize - 1] : nullptr;
    }

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    void Free() override;

    sqvector<SQObjectPtr> _stack;
    sqvector<SQObjectPtr> _vargsstack;
    SQInteger _top = 0;
    SQInteger _stackbase = 0;
    SQObjectPtr _roottable;
    SQObjectPtr _lasterror;
    SQObjectPtr _errorhandler;
    SQObjectPtr _debughook;
    SQObjectPtr temp_reg;
    SQObjectPtr _outofmemory; // the string "out of memory"
    CallInfo* _callsstack = nullptr;
    SQInteger _callsstacksize = 0;
    SQInteger _alloccallsstacksize = 0;
    SQInteger _calllimit = MAX_CALL_DEPTH; // raised while an error handler or debug hook runs
    // min(_alloccallsstacksize, _calllimit): below it a script call needs neither a check nor a new record.
    SQInteger _callroom = 0;
    sqvector<CallInfo> _callstackdata;
    sqvector<SQExceptionTrap> _etraps;
    CallInfo* ci = nullptr;
    SQUserPointer _foreignptr = nullptr;
    SQInteger _nnativecalls = 0;
    bool _suspended = false;
    bool _suspended_root = false;
    SQInteger _suspended_target = -1;
    SQInteger _suspended_traps = -1;
    SQVarArgs _suspend_varargs;

private:
    friend struct sqmem::ObjectAccess;
    explicit SQVM(SQSharedState* ss);
    // Twice the call records (throws SQOutOfMemory; the records stay as they were).
    void GrowCallInfos();
    void UpdateCallRoom() { _callroom = _alloccallsstacksize < _calllimit ? _alloccallsstacksize : _calllimit; }
    // Runs a handler (error handler, debug hook) with room beyond the depth limit.
    template <class F> void WithHandlerRoom(F&& f);
    ~SQVM() override;

    bool StartCall(SQClosure* closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall);
    bool Return(SQInteger _arg0, SQInteger _arg1, SQObjectPtr& retval);
    bool CallMetaMethodSafe(const SQObject& self, SQMetaMethod mm, SQInteger nparams, SQObjectPtr& outres);
    bool EnterFrame(SQInteger newbase, SQInteger newtop);
    // The metamethod of a delegable value (instances: their class), or false.
    bool HasMetaMethod(const SQObject& o, SQMetaMethod mm, SQObjectPtr& closure);
    // Calls metamethod mm of o with o and the extra values (copied before pushing).
    bool CallMM(const SQObject& o, SQMetaMethod mm, SQObjectPtr& outres, std::initializer_list<SQObject> extra);
    const SQObjectPtr* DefaultDelegate(const SQObject& o) const;
    bool GetFromDelegate(const SQObjectPtr& delegate, const SQObject& key, SQObjectPtr& dest);
};

inline SQVM* _thread(const SQObject& o) { return sq_objectof<SQVM>(o); }

// Float to integer as the engine converts everywhere: truncation toward zero; NaN, infinities and values
// outside the 32-bit range give the most negative integer.
inline SQInteger sq_ftoi(SQFloat f)
{
    if (f > -2147483648.0f && f < 2147483648.0f) return SQInteger(f);
    return INT32_MIN;
}
inline SQInteger tointeger(const SQObject& o) { return o._type == OT_FLOAT ? sq_ftoi(o._unVal.fFloat) : o._unVal.nInteger; }
inline SQFloat tofloat(const SQObject& o) { return o._type == OT_INTEGER ? SQFloat(o._unVal.nInteger) : o._unVal.fFloat; }

// The registration record of native functions for default delegates and libraries.
struct SQRegFunction {
    const SQChar* name;
    SQFUNCTION f;
    SQInteger nparamscheck;
    const SQChar* typemask;
};
// Raw-type masks of a type-mask text ('i', 'n|s', '.', ...); false for a text that does not compile.
bool CompileTypemask(sqvector<SQInteger>& res, const SQChar* typemask);
// A table of named native closures; null when a type mask does not compile. Throws SQOutOfMemory.
SQObjectPtr CreateDefaultDelegate(SQSharedState* ss, const SQRegFunction* funcz);
// Builds the ten default-delegate tables of a new shared state. Throws SQOutOfMemory.
void sq_createdefaultdelegates(SQSharedState* ss);
