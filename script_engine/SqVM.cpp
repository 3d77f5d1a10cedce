/*
 * Runs script code for one VM: a value stack addressed from _stackbase and bounded by _top, a
 * stack of variable arguments, an array of call records with ci pointing at the current one, and a
 * stack of exception traps. Call sorts callees by type; StartCall and CallNative push a record and
 * move the base, while Return, the inline return path and the error unwinding pop it and restore
 * base and top from the offsets the record kept. Execute interprets bytecode through a
 * computed-goto table, with inline fast paths for common reads, writes, arithmetic and calls and
 * general routines for the rest. Errors are left in _lasterror and signalled by a false result;
 * Init must run before any call.
 */
#include "script_engine/SqVM.h"

#include "script_engine/SqArray.h"
#include "script_engine/SqCLocale.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqGenerator.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqUserData.h"

#include <bit>
#include <cstdarg>
#include <cstring>
#include <exception>

// ---- construction and lifetime ----

SQVM::SQVM(SQSharedState* ss)
    : SQCollectable(ss), _stack(ss->_alloc_ctx), _vargsstack(ss->_alloc_ctx), _callstackdata(ss->_alloc_ctx),
      _etraps(ss->_alloc_ctx)
{
}

// Finalize only nulls references and resets counts, so running it here after an earlier explicit
// Finalize does no harm, and a VM destroyed without one still drops everything it held.
SQVM::~SQVM()
{
    Finalize();
}

void SQVM::Free()
{
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

// Sizes the value stack to stacksize slots (at least one, so 0 or a negative size still gives a
// slot) and the call records to four, which GrowCallInfos doubles on demand. Without friendvm the
// VM gets a new empty root table; with one it shares that VM's root table, error handler and debug
// hook objects. Allocation failures leave as exceptions; otherwise the result is true.
bool SQVM::Init(SQVM* friendvm, SQInteger stacksize)
{
    _outofmemory = SQStr(_sharedstate, "out of memory");
    _stack.resize(SQUnsignedInteger(stacksize > 0 ? stacksize : 1));
    _alloccallsstacksize = 4;
    UpdateCallRoom();
    _callstackdata.resize(SQUnsignedInteger(_alloccallsstacksize));
    _callsstacksize = 0;
    // _callsstack aliases the record buffer; after any resize of _callstackdata it has to be
    // reread, as GrowCallInfos does.
    _callsstack = _callstackdata.data();
    _stackbase = 0;
    _top = 0;
    if (!friendvm) {
        _roottable = SQTable::Create(_sharedstate, 0);
    } else {
        _roottable = friendvm->_roottable;
        _errorhandler = friendvm->_errorhandler;
        _debughook = friendvm->_debughook;
    }
    return true;
}

// Releases every root, the closures of the live call records and every value and vararg slot; ci
// becomes null, so code that walks frames finds none. Buffer sizes stay as they were: only values
// are nulled.
void SQVM::Finalize()
{
    _roottable.Null();
    _lasterror.Null();
    _errorhandler.Null();
    _debughook.Null();
    temp_reg.Null();
    _outofmemory.Null();
    // Only records below _callsstacksize are live; the rest are not visited.
    for (SQInteger i = 0; i < _callsstacksize; ++i) _callsstack[i]._closure.Null();
    _callsstacksize = 0;
    ci = nullptr;
    for (SQUnsignedInteger i = 0; i < _stack.size(); ++i) _stack[i].Null();
    for (SQUnsignedInteger i = 0; i < _vargsstack.size(); ++i) _vargsstack[i].Null();
}

// Marks exactly what Finalize releases: the roots, the closures of live records, and every slot of
// both stacks up to their allocated size, so a value still lying above _top stays alive until
// ClearStack or an overwrite drops it.
void SQVM::Mark(SQMarkChain& chain)
{
    SQSharedState::MarkObject(_lasterror, chain);
    SQSharedState::MarkObject(_errorhandler, chain);
    SQSharedState::MarkObject(_debughook, chain);
    SQSharedState::MarkObject(_roottable, chain);
    SQSharedState::MarkObject(temp_reg, chain);
    for (SQUnsignedInteger i = 0; i < _stack.size(); ++i) SQSharedState::MarkObject(_stack[i], chain);
    for (SQUnsignedInteger i = 0; i < _vargsstack.size(); ++i) SQSharedState::MarkObject(_vargsstack[i], chain);
    for (SQInteger i = 0; i < _callsstacksize; ++i) SQSharedState::MarkObject(_callsstack[i]._closure, chain);
}

// ---- stack and call records ----

void SQVM::GrowStack(SQInteger by)
{
    // Grows by `by` slots; the resize may move the slots, so a pointer into _stack such as
    // Execute's R must be taken afresh afterwards, while indexing through _stack stays valid.
    _stack.resize(_stack.size() + SQUnsignedInteger(by));
}

void SQVM::EnsureStack(SQInteger size)
{
    // Only grows: a size at or below the current one changes nothing.
    if (SQUnsignedInteger(size) > _stack.size()) _stack.resize(SQUnsignedInteger(size));
}

// Nulls the slots from last_top - 1 down to _top, releasing what a finished frame left above the
// new top; nothing happens when last_top <= _top. Example: _top 5 and last_top 8 null slots 7, 6
// and 5.
void SQVM::ClearStack(SQInteger last_top)
{
    while (last_top > _top) _stack[SQUnsignedInteger(--last_top)].Null();
}

void SQVM::Remove(SQInteger n)
{
    // A positive n counts from 1 at _stackbase, a negative one from the top: n = 1 is _stackbase,
    // n = -1 is _top - 1. The later slots shift down one, the old last slot is nulled and _top
    // drops by one.
    n = n >= 0 ? _stackbase + n - 1 : _top + n;
    for (SQInteger i = n; i < _top - 1; ++i) _stack[SQUnsignedInteger(i)] = std::move(_stack[SQUnsignedInteger(i + 1)]);
    _stack[SQUnsignedInteger(_top - 1)].Null();
    --_top;
}

void SQVM::PopVarArgs(SQVarArgs& vargs)
{
    // Pops vargs.size values off the end of the vararg stack, which fits only when this frame's
    // values are the last pushed; the callers pop frames newest first.
    for (SQInteger n = 0; n < vargs.size; ++n) _vargsstack.pop_back();
    vargs.size = 0;
}

void SQVM::GrowCallInfos()
{
    // Doubles the record count (4, 8, 16, ...); the buffer may move, so _callsstack is reread from
    // data() and the call room recomputed for the new size.
    _callstackdata.resize(SQUnsignedInteger(_alloccallsstacksize) * 2);
    _alloccallsstacksize *= 2;
    _callsstack = _callstackdata.data();
    UpdateCallRoom();
}

template <class F> void SQVM::WithHandlerRoom(F&& f)
{
    // Restore puts the old _calllimit back and recomputes the room from its destructor, so the
    // limit comes back even when f leaves by an exception.
    struct Restore {
        SQVM* vm;
        SQInteger limit;
        ~Restore()
        {
            vm->_calllimit = limit;
            vm->UpdateCallRoom();
        }
    } restore{this, _calllimit};
    // Lets a handler or hook run even when the error was a depth overflow: the limit becomes at
    // least the current depth plus CALL_DEPTH_HANDLER_ROOM. Example: depth 200 with limit 200
    // raises the limit to 200 plus that room; a limit already higher is kept.
    if (_callsstacksize + CALL_DEPTH_HANDLER_ROOM > _calllimit) _calllimit = _callsstacksize + CALL_DEPTH_HANDLER_ROOM;
    UpdateCallRoom();
    f();
}

void SQVM::PushCallInfo(const CallInfo& nci)
{
    // Copies nci over the fresh record that NewCallInfo returns.
    NewCallInfo() = nci;
}


// ---- errors ----

void SQVM::Raise_Error(const SQChar* fmt, ...)
{
    // Formats into the shared scratch pad, sized strlen(fmt) + 100 characters, and that text
    // becomes _lasterror. A failing allocation turns the error into out of memory instead.
    va_list vl;
    va_start(vl, fmt);
    const SQInteger size = SQInteger(strlen(fmt)) + 100;
    try {
        SQChar* pad = _sharedstate->GetScratchPad(size);
        scvsprintf(pad, size_t(size), fmt, vl);
        _lasterror = SQStr(_sharedstate, pad);
    } catch (const std::bad_alloc&) {
        Raise_OutOfMemory();
    }
    va_end(vl);
}

void SQVM::Raise_Error(const SQObject& desc)
{
    // Any script value can be the error object, unchanged; the throw instruction passes its
    // operand here.
    _lasterror = desc;
}

SQObjectPtr SQVM::PrintObjVal(const SQObject& o)
{
    // Text for error messages: a string as it is, an integer with %d, a float with %.14g (1.5
    // gives "1.5"), and any other value only its type name.
    SQChar buf[64];
    switch (o._type) {
    case OT_STRING: return o;
    case OT_INTEGER: scsprintf(buf, sizeof(buf), "%d", o._unVal.nInteger); return SQStr(_sharedstate, buf);
    case OT_FLOAT: scsprintf(buf, sizeof(buf), "%.14g", double(o._unVal.fFloat)); return SQStr(_sharedstate, buf);
    default: return SQStr(_sharedstate, GetTypeName(o));
    }
}

void SQVM::Raise_IdxError(const SQObject& key)
{
    // Turning the key into text allocates; if that fails, the out-of-memory error is recorded
    // instead of the index error.
    try {
        SQObjectPtr text = PrintObjVal(key);
        Raise_Error("the index '%.50s' does not exist", _stringval(text));
    } catch (const std::bad_alloc&) {
        Raise_OutOfMemory();
    }
}

void SQVM::Raise_CompareError(const SQObject& a, const SQObject& b)
{
    // Both operands are turned to text before the message is formatted; a failing allocation in
    // either records out of memory instead.
    try {
        SQObjectPtr t1 = PrintObjVal(a), t2 = PrintObjVal(b);
        Raise_Error("comparsion between '%.50s' and '%.50s'", _stringval(t1), _stringval(t2));
    } catch (const std::bad_alloc&) {
        Raise_OutOfMemory();
    }
}

void SQVM::Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQObjectType type)
{
    // At most 16 names of at most 11 characters each and their separators.
    SQChar expected[16 * 12 + 1] = "";
    // Collects the names of the mask's bits 0 to 15 that IdType2Name knows, joined by '|'; a bit
    // with no name is skipped, so a mask of two named types gives "name|name".
    size_t len = 0;
    bool first = true;
    for (SQInteger i = 0; i < 16; ++i) {
        const SQObjectType bit = SQObjectType(1) << i;
        if ((SQUnsignedInteger(typemask) & bit) == 0) continue;
        const SQChar* name = IdType2Name(bit);
        if (!name) continue;
        len += size_t(scsprintf(expected + len, sizeof(expected) - len, first ? "%s" : "|%s", name));
        // If scsprintf reports more characters than fitted, len would pass the buffer's end;
        // clamping it to the last byte keeps the next write's offset and size inside the buffer.
        if (len >= sizeof(expected)) len = sizeof(expected) - 1;
        first = false;
    }
    Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", nparam, IdType2Name(type), expected);
}

// ---- calls ----

bool SQVM::Call(const SQObject& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror)
{
    // Dispatches on the callee's type: a script closure runs in a nested Execute, a native closure
    // through CallNative, a class creates an instance and runs its constructor on it. Any other
    // type returns false without setting an error. The arguments already sit from stackbase on,
    // with `this` in the first slot.
    switch (closure._type) {
    case OT_CLOSURE: return Execute(closure, nparams, stackbase, outres, raiseerror);
    case OT_NATIVECLOSURE: {
        bool suspend = false;
        // The copy keeps the native closure referenced even if the call overwrites the stack slot
        // that held it.
        SQObjectPtr hold(closure);
        return CallNative(_nativeclosure(hold), nparams, stackbase, outres, suspend);
    }
    case OT_CLASS: {
        SQObjectPtr constr, temp;
        SQObjectPtr cls(closure);
        if (!CreateClassInstance(_class(cls), outres, constr)) return false;
        if (constr._type != OT_NULL) {
            // The instance takes the `this` slot for the constructor; outres keeps the instance,
            // and the constructor's own result goes to temp and is dropped.
            _stack[SQUnsignedInteger(stackbase)] = outres;
            return Call(constr, nparams, stackbase, temp, raiseerror);
        }
        return true;
    }
    default: return false;
    }
}

bool SQVM::CreateClassInstance(SQClass* theclass, SQObjectPtr& inst, SQObjectPtr& constructor)
{
    // Always succeeds; constructor is left null when the class has no member under the shared
    // constructor name.
    inst = theclass->CreateInstance();
    if (!theclass->Get(_sharedstate->_constructoridx, constructor)) constructor.Null();
    return true;
}

// The nparams arguments must already be pushed; they are popped on every outcome, whether the
// metamethod is missing, fails or succeeds, and outres changes only on success.
bool SQVM::CallMetaMethod(SQDelegable* del, SQMetaMethod mm, SQInteger nparams, SQObjectPtr& outres)
{
    SQObjectPtr closure;
    bool ok = false;
    if (del->GetMetaMethod(this, mm, closure)) {
        SQObjectPtr res;
        ok = Call(closure, nparams, _top - nparams, res, false);
        if (ok) outres = res;
    }
    Pop(nparams);
    return ok;
}

void SQVM::CallErrorHandler(const SQObject& error)
{
    // With no handler set nothing runs. Otherwise the handler gets the root table as `this` and
    // the error as its argument; its result and any failure of its own are ignored.
    if (_errorhandler._type == OT_NULL) return;
    // The copies keep handler and error referenced even if the handler replaces _errorhandler or
    // _lasterror.
    SQObjectPtr handler(_errorhandler), e(error), out;
    Push(_roottable);
    Push(e);
    WithHandlerRoom([&] { Call(handler, 2, _top - 2, out, false); });
    Pop(2);
}

void SQVM::CallDebugHook(SQInteger type, SQInteger forcedline)
{
    // Only script frames carry lines and a source, so a native frame or an empty call stack calls
    // no hook.
    if (!ci || ci->_closure._type != OT_CLOSURE) return;
    SQObjectPtr hook(_debughook), out;
    SQFunctionProto* func = _closure(ci->_closure)->Proto();
    SQObjectPtr keep(func);
    SQInteger line = forcedline;
    // A nonzero forcedline, as the line instruction passes, wins; otherwise the line of the
    // frame's stored instruction pointer, or 0 when the prototype has no line info.
    if (!line && func->_nlineinfos > 0) line = func->GetLine(ci->_ip);
    // The hook gets five values: the root table as `this`, the event type ('c', 'r' or 'l' from
    // the callers in this file), source name, line and function name.
    Push(_roottable);
    Push(SQObjectPtr(type));
    Push(func->_sourcename);
    Push(SQObjectPtr(line));
    Push(func->_name);
    WithHandlerRoom([&] { Call(hook, 5, _top - 5, out, false); });
    Pop(5);
}

bool SQVM::StartCall(SQClosure* closure, SQInteger target, SQInteger args, SQInteger stackbase, bool tailcall)
{
    // A tail call reuses the current record, so only a new call checks the depth limit.
    if (!tailcall && !RoomForScriptCall()) return false;
    SQFunctionProto* func = closure->Proto();
    const SQInteger paramssize = func->_nparameters;
    const SQInteger stacksize = func->_stacksize;
    // The frame's slots exist before defaults are written into them.
    if (int64_t(stackbase) + 3 * int64_t(stacksize) > int64_t(_stack.size())) GrowStack(stacksize * 2 + MIN_STACK_OVERHEAD);
    SQInteger nargs = args;
    // The caller may hold the closure only in a register that the writes below overwrite.
    SQObjectPtr hold;
    if (paramssize != nargs || closure->_env._type == OT_WEAKREF) hold = SQObjectPtr(OT_CLOSURE, closure);
    if (paramssize != nargs) {
        const SQInteger ndef = func->_ndefaultparams;
        const SQInteger diff = paramssize - nargs;
        // Missing trailing arguments take the last defaults. Example: 4 parameters, 2 arguments
        // and 3 defaults give diff 2, so defaults 1 and 2 fill slots stackbase + 2 and + 3 and
        // nargs ends at 4. More missing arguments than defaults is a parameter-count error.
        if (ndef && nargs < paramssize && diff <= ndef) {
            for (SQInteger n = ndef - diff; n < ndef; ++n)
                _stack[SQUnsignedInteger(stackbase + nargs++)] = closure->_defaultparams[SQUnsignedInteger(n)];
        } else if (func->_varparams && nargs >= paramssize) {
            // A frame's vararg base and count are 16-bit fields, so the vararg stack is held to
            // 0xFFFF values in all.
            if (_vargsstack.size() + SQUnsignedInteger(nargs - paramssize) > 0xFFFF) {
                Raise_Error("too many variable arguments");
                return false;
            }
            for (SQInteger n = 0; n < nargs - paramssize; ++n) {
                _vargsstack.push_back(_stack[SQUnsignedInteger(stackbase + paramssize + n)]);
                _stack[SQUnsignedInteger(stackbase + paramssize + n)].Null();
            }
        } else {
            Raise_Error("wrong number of parameters");
            return false;
        }
    }
    // A closure bound to an environment through a weak reference runs with that reference's target
    // as `this`, replacing the one the caller passed.
    if (closure->_env._type == OT_WEAKREF) _stack[SQUnsignedInteger(stackbase)] = _realval(closure->_env);
    // A tail call folds into the current record and counts in _ncalls, so Return can report one
    // 'r' event per folded call; the count stops at INT32_MAX.
    if (!tailcall) {
        CallInfo& lc = NewCallInfo();
        lc._generator = nullptr;
        lc._etraps = 0;
        lc._prevstkbase = stackbase - _stackbase;
        lc._target = target;
        lc._prevtop = _top - _stackbase;
        lc._ncalls = 1;
        lc._root = SQFalse;
    } else if (ci->_ncalls < INT32_MAX) {
        ++ci->_ncalls;
    }
    // After defaults or an exact match nargs equals paramssize, giving 0; for a variadic call it
    // is the number of values just moved, whose base is the vararg stack's end minus that count.
    ci->_vargs.size = uint16_t(nargs - paramssize);
    ci->_vargs.base = uint16_t(_vargsstack.size() - ci->_vargs.size);
    ci->_closure = closure;
    ci->_literals = func->_literals;
    ci->_ip = func->_instructions;
    // The callee's frame spans stackbase to stackbase + stacksize, and execution starts at its
    // first instruction.
    _top = stackbase + stacksize;
    _stackbase = stackbase;
    // No 'c' event when the hook itself is being called, so the hook does not report its own
    // frames.
    if (_debughook._type != OT_NULL && !_debughook.RawEquals(ci->_closure)) CallDebugHook('c');
    return true;
}

bool SQVM::Return(SQInteger _arg0, SQInteger _arg1, SQObjectPtr& retval)
{
    // One 'r' event per call the record stands for: a record that took three tail calls reports
    // three.
    if (_debughook._type != OT_NULL && !_debughook.RawEquals(ci->_closure)) {
        for (SQInteger i = 0; i < ci->_ncalls; ++i) CallDebugHook('r');
    }
    const bool broot = ci->_root != 0;
    const SQInteger last_top = _top;
    const SQInteger target = ci->_target;
    const SQInteger oldstackbase = _stackbase;
    // _prevstkbase is the callee's base minus the caller's and _prevtop the caller's top minus the
    // caller's base, so these two lines restore the caller's view.
    _stackbase -= ci->_prevstkbase;
    _top = _stackbase + ci->_prevtop;
    PopVarArgs(ci->_vargs);
    PopCallInfo();
    // The result is read from the returning frame's slot _arg1 before ClearStack nulls that
    // frame's slots; _arg0 equal to MAX_FUNC_STACKSIZE means no value, giving null. A root frame
    // hands the result to retval and returns true so Execute ends; otherwise it goes to the
    // caller's target register, or nowhere when the target is -1.
    if (broot) {
        if (_arg0 == MAX_FUNC_STACKSIZE) retval.Null();
        else retval = _stack[SQUnsignedInteger(oldstackbase + _arg1)];
    } else if (target != -1) {
        if (_arg0 == MAX_FUNC_STACKSIZE) _stack[SQUnsignedInteger(_stackbase + target)].Null();
        else _stack[SQUnsignedInteger(_stackbase + target)] = _stack[SQUnsignedInteger(oldstackbase + _arg1)];
    }
    ClearStack(last_top);
    return broot;
}

bool SQVM::CallNative(SQNativeClosure* nclosure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& retval, bool& suspend)
{
    suspend = false;
    // Nested native calls and Execute runs share _nnativecalls, which bounds how deep the C stack
    // can go.
    if (_nnativecalls + 1 > MAX_NATIVE_CALLS) {
        Raise_Error("Native stack overflow");
        return false;
    }
    const SQInteger nparamscheck = nclosure->_nparamscheck;
    // A positive _nparamscheck demands exactly that many arguments, a negative one at least its
    // absolute value, and 0 any number. Example: -2 refuses one argument and accepts two or five.
    if ((nparamscheck > 0 && nargs != nparamscheck) || (nparamscheck < 0 && nargs < -nparamscheck)) {
        Raise_Error("wrong number of parameters");
        return false;
    }
    const SQInteger tcs = SQInteger(nclosure->_typecheck.size());
    // Masks are checked for the first min(nargs, typecheck size) arguments, `this` at index 0
    // included; a mask of -1 accepts any type. Only the raw type bits are tested, so the flag bits
    // of the tag cannot match by accident.
    for (SQInteger i = 0; i < nargs && i < tcs; ++i) {
        const SQInteger mask = nclosure->_typecheck[SQUnsignedInteger(i)];
        const SQObjectType t = _stack[SQUnsignedInteger(stackbase + i)]._type;
        if (mask != -1 && (sq_rawtype(t) & SQUnsignedInteger(mask)) == 0) {
            Raise_ParamTypeError(i, mask, t);
            return false;
        }
    }
    // The 64-bit sum cannot overflow; the room covers the outer values pushed below plus
    // MIN_STACK_OVERHEAD more slots.
    if (int64_t(_top) + MIN_STACK_OVERHEAD + SQInteger(nclosure->_outervalues.size()) > int64_t(_stack.size()))
        GrowStack(MIN_STACK_OVERHEAD * 2 + SQInteger(nclosure->_outervalues.size()));
    SQObjectPtr hold(nclosure);
    const SQInteger oldtop = _top;
    const SQInteger oldstackbase = _stackbase;
    // A record with no instruction pointer and target -1 marks a native frame: the error unwinding
    // stops at such frames, and the native's value is handed over here rather than by Return.
    CallInfo& lci = NewCallInfo();
    lci._ip = nullptr;
    lci._literals = nullptr;
    lci._closure = nclosure;
    lci._generator = nullptr;
    lci._etraps = 0;
    lci._prevstkbase = stackbase - _stackbase;
    lci._prevtop = _top - _stackbase;
    lci._target = -1;
    lci._ncalls = 1;
    lci._root = SQFalse;
    lci._vargs = SQVarArgs{};
    ++_nnativecalls;
    // The native's stack is its nargs arguments, `this` first, followed by the closure's outer
    // values.
    _top = stackbase + nargs;
    _stackbase = stackbase;
    for (SQUnsignedInteger i = 0; i < nclosure->_outervalues.size(); ++i) Push(nclosure->_outervalues[i]);
    if (nclosure->_env._type == OT_WEAKREF) _stack[SQUnsignedInteger(stackbase)] = _realval(nclosure->_env);

    SQInteger ret;
    // Native code reports failure through its result; an exception escaping it stops here.
    try {
        ret = nclosure->_function(this);
    } catch (const std::bad_alloc&) {
        // An allocation failure records out of memory; any other standard exception gives its
        // what() text cut to 200 characters; anything else a fixed message.
        Raise_OutOfMemory();
        ret = SQ_ERROR;
    } catch (const std::exception& e) {
        Raise_Error("native exception: %.200s", e.what());
        ret = SQ_ERROR;
    } catch (...) {
        Raise_Error("native exception");
        ret = SQ_ERROR;
    }
    --_nnativecalls;
    // A suspending native counts as returning one value; the suspend flag tells the calling
    // instruction to leave Execute.
    if (ret == SQ_SUSPEND_FLAG) {
        suspend = true;
        ret = 1;
    }
    bool ok = true;
    if (ret < 0) {
        ok = false;
    } else if (ret > 0 && _top > stackbase) {
        // A positive result takes the value on top of the native's stack, moved out before
        // ClearStack nulls those slots; a result of 0, or nothing pushed, gives null.
        retval = std::move(_stack[SQUnsignedInteger(_top - 1)]);
    } else {
        retval.Null();
    }
    const SQInteger nativetop = _top;
    // Base and top return to the caller's values, the slots the native used above that top are
    // nulled, and its record is popped.
    _stackbase = oldstackbase;
    _top = oldtop;
    ClearStack(nativetop);
    PopCallInfo();
    return ok;
}

// ---- the interpreter ----

namespace {

// Decrements the native-call counter on every exit of Execute, returns from inside the loop and
// exceptions included.
struct DepthGuard {
    SQInteger& n;
    ~DepthGuard() { --n; }
};

inline bool ArithInt(SQUnsignedInteger op, SQInteger a, SQInteger b, SQInteger& res)
{
    // +, - and * run on unsigned copies so overflow wraps instead of being undefined: INT32_MAX +
    // 1 gives INT32_MIN. Division and modulo by -1 are special because INT32_MIN / -1 overflows;
    // negating through unsigned gives INT32_MIN for it and -x for anything else, and the remainder
    // is 0. Callers must rule out b == 0; an unknown op returns false.
    const auto ua = SQUnsignedInteger(a), ub = SQUnsignedInteger(b);
    switch (op) {
    case '+': res = SQInteger(ua + ub); return true;
    case '-': res = SQInteger(ua - ub); return true;
    case '*': res = SQInteger(ua * ub); return true;
    case '/': res = b == -1 ? SQInteger(0u - ua) : a / b; return true;
    case '%': res = b == -1 ? 0 : a % b; return true;
    default: return false;
    }
}

// The comparison result (-1, 0, 1) of two numbers, as the general comparison orders them.
[[gnu::always_inline]] inline SQInteger NumCmp(const SQObject& a, const SQObject& b)
{
    // Equal tags and equal payload words compare equal at once; otherwise integers and floats
    // compare within their own type, and a mixed pair both as floats. Example: integer 2 against
    // float 2.5 compares 2.0 with 2.5 and gives -1.
    if (a._type == b._type) {
        if (a._unVal.raw == b._unVal.raw) return 0;
        if (a._type == OT_INTEGER) return a._unVal.nInteger < b._unVal.nInteger ? -1 : 1;
        return a._unVal.fFloat < b._unVal.fFloat ? -1 : 1;
    }
    const SQFloat x = tofloat(a), y = tofloat(b);
    return x == y ? 0 : (x < y ? -1 : 1);
}

// Arithmetic on two numbers where it cannot fail (no division of integers by zero); false leaves the
// operation to the general path. trg may be one of the operands.
[[gnu::always_inline]] inline bool FastArith(SQUnsignedInteger op, SQObjectPtr& trg, const SQObject& a, const SQObject& b)
{
    // Integer division or modulo by zero, a non-number, or '%' on floats returns false so the
    // general path handles it. The result is computed from a and b before trg is assigned, which
    // is why trg may alias an operand.
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
        SQInteger r;
        if ((b._unVal.nInteger == 0 && (op == '/' || op == '%')) || !ArithInt(op, a._unVal.nInteger, b._unVal.nInteger, r))
            return false;
        trg = r;
        return true;
    }
    if (!sq_isnumeric(a._type) || !sq_isnumeric(b._type)) return false;
    const SQFloat x = tofloat(a), y = tofloat(b);
    switch (op) {
    case '+': trg = SQFloat(x + y); return true;
    case '-': trg = SQFloat(x - y); return true;
    case '*': trg = SQFloat(x * y); return true;
    case '/': trg = SQFloat(x / y); return true;
    default: return false;
    }
}

// The own slot of a table or the field of an instance that a read of key finds first, or null (the
// general read then decides: delegates, metamethods, default delegates, errors).
[[gnu::always_inline]] inline const SQObjectPtr* OwnSlot(const SQObject& self, const SQObject& key, bool& isMethod)
{
    // A table's own slot as stored (weak references unresolved), or, for an instance, the member
    // the class's _members map gives: a field indexes the instance's values and is null past
    // _nvalues, a method points into the class's _methods and sets isMethod so writers can refuse
    // it.
    isMethod = false;
    if (self._type == OT_TABLE) return _table(self)->Find(key);
    if (self._type != OT_INSTANCE) return nullptr;
    const SQInstance* inst = _instance(self);
    const SQClass* cls = inst->_class;
    if (!cls || !cls->_members) return nullptr;
    const SQObjectPtr* idx = cls->_members->Find(key);
    if (!idx) return nullptr;
    const SQUnsignedInteger i = _member_idx(*idx);
    if (_isfield(*idx)) return i < SQUnsignedInteger(inst->_nvalues) ? &inst->Values()[i] : nullptr;
    isMethod = true;
    return &cls->_methods[i].val;
}

// The read self[key] when it is an own slot (of a table or one of its delegates), an instance's field or
// method, a class's member, an array element or a default delegate's method: the same value the general
// read gives; false (dest unchanged) for everything else.
[[gnu::always_inline]] inline bool FastGet(const SQSharedState* ss, const SQObject& self, const SQObject& key, SQObjectPtr& dest)
{
    // A table walks its own slots and then each delegate's; only a table with no delegate at all
    // goes on to the default delegate. Arrays take in-range integer keys, leave other numbers to
    // the general read and send the rest to the array default delegate; strings do the same for
    // numeric keys. Class fields come from the class's default values, methods as stored.
    const SQObjectPtr* dd = nullptr; // the default delegate the general read ends with
    switch (self._type) {
    case OT_TABLE:
        for (const SQTable* t = _table(self); t; t = t->_delegate) {
            if (const SQObjectPtr* v = t->Find(key)) {
                dest = _realval(*v);
                return true;
            }
        }
        if (_table(self)->_delegate) return false; // the delegate's "_get" decides first
        dd = &ss->_table_default_delegate;
        break;
    case OT_INSTANCE: {
        bool isMethod;
        const SQObjectPtr* v = OwnSlot(self, key, isMethod);
        if (!v) return false;
        // A method is returned as stored; a field's stored value may be a weak reference, resolved
        // through _realval.
        dest = isMethod ? *v : _realval(*v);
        return true;
    }
    case OT_ARRAY:
        if (key._type == OT_INTEGER) {
            const SQArray* a = _array(self);
            const SQInteger i = key._unVal.nInteger;
            if (i < 0 || i >= a->Size()) return false;
            dest = _realval(a->_values[SQUnsignedInteger(i)]);
            return true;
        }
        if (sq_isnumeric(key._type)) return false;
        dd = &ss->_array_default_delegate;
        break;
    case OT_CLASS: {
        const SQClass* c = _class(self);
        if (c->_members) {
            if (const SQObjectPtr* idx = c->_members->Find(key)) {
                if (_isfield(*idx)) dest = _realval(c->_defaultvalues[_member_idx(*idx)].val);
                else dest = c->_methods[_member_idx(*idx)].val;
                return true;
            }
        }
        dd = &ss->_class_default_delegate;
        break;
    }
    case OT_STRING:
        if (sq_isnumeric(key._type)) return false;
        dd = &ss->_string_default_delegate;
        break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: dd = &ss->_closure_default_delegate; break;
    default: return false;
    }
    // An unset default delegate leaves the read to the general path.
    if (dd->_type != OT_TABLE) return false;
    const SQObjectPtr* v = _table(*dd)->Find(key);
    if (!v) return false;
    dest = _realval(*v);
    return true;
}

// An instance's field or method under a constant key, through the reading instruction's cache: the same
// value the general read gives; false (dest unchanged) when the class has no such member.
[[gnu::always_inline]] inline bool CachedMemberGet(SQMemberCache& mc, const SQInstance* inst, const SQObject& key, SQObjectPtr& dest)
{
    // The cache is filled only for locked classes, whose member map never changes, so a matching
    // serial means the stored member is still right. The index is still checked against this
    // instance's _nvalues or the class's method count on each use.
    const SQClass* c = inst->_class;
    if (!c || !c->_members) return false;
    SQInteger member;
    if (mc.classSerial == c->_serial) {
        member = mc.member;
    } else {
        const SQObjectPtr* idx = c->_members->Find(key);
        if (!idx) return false;
        member = idx->_unVal.nInteger;
        if (c->_locked) { // a locked class never changes its members
            mc.classSerial = c->_serial;
            mc.member = member;
        }
    }
    const SQUnsignedInteger i = SQUnsignedInteger(member & MEMBER_INDEX_MASK);
    if (member & MEMBER_TYPE_FIELD) {
        if (i >= SQUnsignedInteger(inst->_nvalues)) return false;
        dest = _realval(inst->Values()[i]);
    } else {
        if (i >= c->_methods.size()) return false;
        dest = c->_methods[i].val;
    }
    return true;
}

// After FastGet missed: a name read through the frame's `this` (an instance without "_get", or a table
// without delegate) that the general read finds in the root table; false leaves it to the general read.
[[gnu::always_inline]] inline bool FastGetRoot(const SQVM* vm, const SQObject& self, const SQObject& key, SQObjectPtr& dest)
{
    // Only a read through slot 0 of the frame (its `this`), and only when a root table exists. An
    // instance qualifies when its class has no _get metamethod and the instance default delegate
    // lacks the key, since both would answer before the root table; a table only when it has no
    // delegate.
    if (!self.RawEquals(vm->_stack[SQUnsignedInteger(vm->_stackbase)]) || vm->_roottable._type != OT_TABLE) return false;
    if (self._type == OT_INSTANCE) {
        const SQClass* c = _instance(self)->_class;
        if (!c || (c->_metamethods.size() > SQUnsignedInteger(MT_GET) && !c->_metamethods[MT_GET].IsNull())) return false;
        const SQObjectPtr& dd = vm->_sharedstate->_instance_default_delegate;
        if (dd._type != OT_TABLE || _table(dd)->Find(key)) return false;
    } else if (self._type != OT_TABLE || _table(self)->_delegate) {
        return false;
    }
    const SQObjectPtr* v = _table(vm->_roottable)->Find(key);
    if (!v) return false;
    dest = _realval(*v);
    return true;
}

// The slot a write self[key] = value overwrites when it is a table's own slot, an instance's field or an
// array element;
// null for everything else.
[[gnu::always_inline]] inline SQObjectPtr* FastSlot(const SQObject& self, const SQObject& key)
{
    // An array element needs an integer key from 0 to size - 1. Methods are refused, so a write to
    // a method's name takes the general path; the const_cast is on a slot of the table or instance
    // being written.
    if (self._type == OT_ARRAY) {
        SQArray* a = _array(self);
        if (key._type != OT_INTEGER || key._unVal.nInteger < 0 || key._unVal.nInteger >= a->Size()) return nullptr;
        return &a->_values[SQUnsignedInteger(key._unVal.nInteger)];
    }
    bool isMethod;
    const SQObjectPtr* v = OwnSlot(self, key, isMethod);
    return v && !isMethod ? const_cast<SQObjectPtr*>(v) : nullptr;
}

// A member cache holds, instead of a class serial, the address of a table's node with this bit set (class
// serials never reach it).
constexpr uint64_t kTableNodeTag = uint64_t(1) << 63;

// A table's own slot under a constant key through the reading instruction's cache (the node that held the
// key last time, when the table still holds the key there), else through a lookup that fills the cache;
// null when the table has no own slot of that key.
[[gnu::always_inline]] inline const SQObjectPtr* CachedTableSlot(SQMemberCache& mc, const SQTable* t, const SQObject& key)
{
    // The cached node is used only when its address is a node of this table's current array and it
    // holds this key: a rehash or a different table fails OwnsNode, and a removed or reused slot
    // fails the key test. On a miss the lookup refills the cache, so one instruction run on two
    // tables in turn keeps refilling it.
    if (mc.classSerial & kTableNodeTag) {
        const auto* n = reinterpret_cast<const SQTable::_HashNode*>(uintptr_t(mc.classSerial & ~kTableNodeTag));
        if (t->OwnsNode(n) && n->key.RawEquals(key)) return &n->val;
    }
    const SQTable::_HashNode* n = t->FindNode(key);
    if (!n) return nullptr;
    mc.classSerial = uint64_t(reinterpret_cast<uintptr_t>(n)) | kTableNodeTag;
    return &n->val;
}

// The member cache of the running frame's instruction at.
[[gnu::always_inline]] inline SQMemberCache& InstructionCache(const CallInfo* ci, const SQInstruction* at)
{
    // Each instruction has its own cache entry, at its offset in the prototype's instruction
    // array; valid only for a script frame.
    const SQFunctionProto* f = _closure(ci->_closure)->Proto();
    return f->_membercache[at - f->_instructions];
}

} // namespace

// Indexes through _stack each time, so it stays right after the stack moves, unlike the cached R.
#define STK(a) _stack[SQUnsignedInteger(_stackbase + (a))]
#define TARGET STK(arg0)
// Leaves the try block for the error path; every use stores ci->_ip first, so unwinding and the
// error handler see the failing instruction.
#define THROW() goto exception_trap
// Fillers: the table's 61 opcode labels, three blocks of 64 and three more L_BAD entries make 256,
// one per possible opcode byte.
#define OPS_BAD_8 &&L_BAD, &&L_BAD, &&L_BAD, &&L_BAD, &&L_BAD, &&L_BAD, &&L_BAD, &&L_BAD
#define OPS_BAD_64 OPS_BAD_8, OPS_BAD_8, OPS_BAD_8, OPS_BAD_8, OPS_BAD_8, OPS_BAD_8, OPS_BAD_8, OPS_BAD_8

// Runs script code until the root frame of this run returns (true, result in outres), a native
// call suspends (true, the native's value in outres), or an error is not caught by a trap of this
// run (false, error in _lasterror). ET_CALL starts a new root frame for closure; ET_RESUME_VM and
// ET_RESUME_THROW_VM continue a suspended run, the latter starting on the error path. traps counts
// the traps pushed during this run, so unwinding only looks for traps that belong to it.
bool SQVM::Execute(const SQObject& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror,
    ExecutionType et)
{
    // Every nested Execute counts as a native call, bounding C recursion.
    if (_nnativecalls + 1 > MAX_NATIVE_CALLS) {
        Raise_Error("Native stack overflow");
        return false;
    }
    ++_nnativecalls;
    DepthGuard depth{_nnativecalls};
    SQInteger traps = 0;
    bool throwing = false;
    SQObjectPtr tmp;

    // The record count on entry shows whether a frame was pushed before an allocation failure.
    const SQInteger entryRecords = _callsstacksize;
    try {
        switch (et) {
        case ET_CALL: {
            // temp_reg holds the closure and is marked, keeping it alive while the call starts.
            temp_reg = closure;
            const SQInteger last_top = _top;
            if (!StartCall(_closure(temp_reg), _top - nargs, nargs, stackbase, false)) {
                // With no current frame left, the error handler is called here directly.
                if (!ci) CallErrorHandler(_lasterror);
                return false;
            }
            // Root at once: unwinding after a failure below stops at this frame.
            ci->_root = SQTrue;
            // A generator function's call only builds the generator: Yield takes the new frame,
            // the frame then returns with no value to no target, and the generator becomes the
            // result.
            if (_closure(ci->_closure)->Proto()->_bgenerator) {
                SQObjectPtr gen(SQGenerator::Create(_sharedstate, _closure(ci->_closure)));
                if (!_generator(gen)->Yield(this)) {
                    throwing = true;
                    break;
                }
                ci->_target = -1;
                Return(MAX_FUNC_STACKSIZE, 0, tmp);
                outres = gen;
                ClearStack(last_top);
                return true;
            }
            break;
        }
        case ET_RESUME_VM:
        case ET_RESUME_THROW_VM:
            // Restores what the suspending call instruction saved: this run's trap count, the
            // frame's root flag and its varargs.
            traps = _suspended_traps;
            ci->_root = _suspended_root;
            ci->_vargs = _suspend_varargs;
            _suspended = false;
            throwing = et == ET_RESUME_THROW_VM;
            break;
        }
    } catch (const std::bad_alloc&) {
        Raise_OutOfMemory();
        if (et == ET_CALL && _callsstacksize == entryRecords) return false; // no frame of this entry exists
        throwing = true;
    }

    // Each pass either dispatches instructions or handles one error; a caught error re-enters
    // dispatch at the trap's instruction.
    for (;;) {
        if (!throwing) {
            try {
                // Dispatch: every handler jumps straight to the next one through the opcode table. The
                // instruction pointer lives in ip; a handler that can run code, raise an error or change
                // frames stores it into its call record first (OP_SLOW) and ends with `continue`, which
                // takes the pointer back from the (possibly new) current record.
                static const void* const kOps[256] = {
                    &&L_OP_LINE, &&L_OP_LOAD, &&L_OP_LOADINT, &&L_OP_LOADFLOAT, &&L_OP_DLOAD, &&L_OP_TAILCALL,
                    &&L_OP_CALL, &&L_OP_PREPCALL, &&L_OP_PREPCALLK, &&L_OP_GETK, &&L_OP_MOVE, &&L_OP_NEWSLOT,
                    &&L_OP_DELETE, &&L_OP_SET, &&L_OP_GET, &&L_OP_EQ, &&L_OP_NE, &&L_OP_ARITH, &&L_OP_BITW,
                    &&L_OP_RETURN, &&L_OP_LOADNULLS, &&L_OP_LOADROOTTABLE, &&L_OP_LOADBOOL, &&L_OP_DMOVE,
                    &&L_OP_JMP, &&L_OP_JNZ, &&L_OP_JZ, &&L_OP_LOADFREEVAR, &&L_OP_VARGC, &&L_OP_GETVARGV,
                    &&L_OP_NEWTABLE, &&L_OP_NEWARRAY, &&L_OP_APPENDARRAY, &&L_OP_GETPARENT, &&L_OP_COMPARITH,
                    &&L_OP_COMPARITHL, &&L_OP_INC, &&L_OP_INCL, &&L_OP_PINC, &&L_OP_PINCL, &&L_OP_CMP,
                    &&L_OP_EXISTS, &&L_OP_INSTANCEOF, &&L_OP_AND, &&L_OP_OR, &&L_OP_NEG, &&L_OP_NOT, &&L_OP_BWNOT,
                    &&L_OP_CLOSURE, &&L_OP_YIELD, &&L_OP_RESUME, &&L_OP_FOREACH, &&L_OP_POSTFOREACH,
                    &&L_OP_DELEGATE, &&L_OP_CLONE, &&L_OP_TYPEOF, &&L_OP_PUSHTRAP, &&L_OP_POPTRAP, &&L_OP_THROW,
                    &&L_OP_CLASS, &&L_OP_NEWSLOTA,
                    OPS_BAD_64, OPS_BAD_64, OPS_BAD_64, &&L_BAD, &&L_BAD, &&L_BAD
                };
                // The labels must follow opcode numbers 0 to 60 in order, since the opcode byte
                // indexes the table directly.
                static_assert(kLastOpcode == 60, "the dispatch table lists every opcode in order");
                const SQInstruction* ip; // the instruction after the one being run
                // The frame's registers, taken afresh at every dispatch; valid until the handler calls
                // anything that can run code or grow the stack (those handlers use STK).
                SQObjectPtr* R;
// Operands are read from the instruction where they are used (keeping them in locals spills them).
#define _i_ (ip[-1])
// Operands come from ip[-1]: NEXT has already advanced ip past the running instruction.
#define arg0 SQInteger(ip[-1]._arg0)
#define arg1 SQInteger(ip[-1]._arg1)
#define arg2 SQInteger(ip[-1]._arg2)
#define arg3 SQInteger(ip[-1]._arg3)
// Rereads R from the stack before each dispatch, then jumps through the opcode byte while moving
// ip one past it.
#define NEXT()                                                                                                 \
    do {                                                                                                       \
        R = _stack.data() + _stackbase;                                                                        \
        goto* kOps[(ip++)->op];                                                                                \
    } while (0)
// No store of ip: a fast handler that leaves its fast path stores ci->_ip itself before anything
// that can fail or run code.
#define OP_FAST(op) L##op:
// Stores ip so an error sees the failing instruction and a continue resumes after it, or wherever
// the handler moved ci->_ip.
#define OP_SLOW(op)                                                                                            \
    L##op:                                                                                                     \
    ci->_ip = ip;
// Runs the next instruction, known to be of the handler at label: without the table (the store before
// may have released an object whose release ran code that moved the stack, so R is taken afresh).
#define GOTO_NEXT_AS(label)                                                                                    \
    do {                                                                                                       \
        ++ip;                                                                                                  \
        R = _stack.data() + _stackbase;                                                                        \
        goto label;                                                                                            \
    } while (0)
// The member cache of the instruction being run.
// (a function of copies, not a lambda over the locals: a captured ip would live in memory)
#define MEMBER_CACHE() InstructionCache(ci, ip - 1)
// A constant is most often an operand of the next instruction (arithmetic, a comparison, a compound
// assignment): that instruction runs at once.
#define CONSTANT_OPERAND_NEXT()                                                                                \
    do {                                                                                                       \
        const uint8_t next_ = ip->op;                                                                          \
        if (next_ == _OP_ARITH) GOTO_NEXT_AS(L_OP_ARITH);                                                      \
        if (next_ == _OP_CMP) GOTO_NEXT_AS(L_OP_CMP);                                                          \
        if (next_ == _OP_COMPARITHL) GOTO_NEXT_AS(L_OP_COMPARITHL);                                            \
        if (next_ == _OP_EQ || next_ == _OP_NE) GOTO_NEXT_AS(L_OP_EQ);                                         \
        if (next_ == _OP_BITW) GOTO_NEXT_AS(L_OP_BITW);                                                        \
        NEXT();                                                                                                \
    } while (0)
// After a loop's jump back: its test (a comparison, often with a constant loaded first) runs at once.
#define LOOP_TEST_NEXT()                                                                                       \
    do {                                                                                                       \
        if (ip->op == _OP_LOADINT) GOTO_NEXT_AS(L_OP_LOADINT);                                                 \
        if (ip->op == _OP_CMP) GOTO_NEXT_AS(L_OP_CMP);                                                         \
        NEXT();                                                                                                \
    } while (0)
// A comparison whose register the next instruction tests with _OP_JZ takes that jump at once.
#define FUSED_JZ(result)                                                                                       \
    if (ip->op == _OP_JZ && ip->_arg0 == ip[-1]._arg0) ip += (result) ? 1 : 1 + ip->_arg1
                // Every continue lands here: ip comes from the current record, so a handler that
                // changed frames or adjusted ci->_ip (the logical operators, foreach) takes
                // effect.
                for (;;) {
                    ip = ci->_ip;
                    NEXT();
                    {
                    // Reports line arg1 to the debug hook unless the hook itself is running.
                    OP_SLOW(_OP_LINE)
                        if (_debughook._type != OT_NULL && !_debughook.RawEquals(ci->_closure)) CallDebugHook('l', arg1);
                        continue;
                    OP_FAST(_OP_LOAD)
                        R[arg0] = ci->_literals[arg1];
                        NEXT();
                    OP_FAST(_OP_LOADINT)
                        R[arg0] = SQInteger(arg1);
                        CONSTANT_OPERAND_NEXT();
                    // The float's bits travel in arg1 and are reinterpreted, not converted.
                    OP_FAST(_OP_LOADFLOAT)
                        R[arg0] = std::bit_cast<SQFloat>(arg1);
                        CONSTANT_OPERAND_NEXT();
                    // Two literal loads in one instruction: literal arg1 into register arg0 and
                    // literal arg3 into register arg2.
                    OP_FAST(_OP_DLOAD)
                        R[arg0] = ci->_literals[arg1];
                        STK(arg2) = ci->_literals[arg3]; // (a release above may have moved the stack)
                        NEXT();
                    // A plain script function reuses this frame: the frame's varargs are popped,
                    // the arg3 arguments copied down to slot 0 on, and StartCall keeps the current
                    // record and its target. Anything else (native, class, generator, callable
                    // object) falls through to the ordinary call.
                    OP_SLOW(_OP_TAILCALL)
                        if (STK(arg1)._type == OT_CLOSURE && !_closure(STK(arg1))->Proto()->_bgenerator) {
                            // The callee is copied first because the argument copy may overwrite
                            // the register holding the closure.
                            SQObjectPtr callee(STK(arg1));
                            PopVarArgs(ci->_vargs);
                            // Example: arg2 5 and arg3 3 copy slots 5, 6, 7 to 0, 1, 2, so the new
                            // `this` takes slot 0.
                            for (SQInteger i = 0; i < arg3; ++i) STK(i) = STK(arg2 + i);
                            const SQInteger last_top = _top;
                            if (!StartCall(_closure(callee), ci->_target, arg3, _stackbase, true)) THROW();
                            // Slots the old frame used above the new frame's top are nulled.
                            ClearStack(last_top);
                            continue;
                        }
                        // not a plain script function: an ordinary call
                    OP_SLOW(_OP_CALL)
                        {
                        // Calls register arg1 with arg3 arguments starting at register arg2
                        // (`this` first); the result goes to register arg0.
                        if (STK(arg1)._type == OT_CLOSURE) {
                            SQClosure* callee = _closure(STK(arg1));
                            const SQFunctionProto* f = callee->Proto();
                            const SQInteger newbase = _stackbase + arg2;
                            // The inline call skips StartCall when none of its cases applies: not
                            // a generator, exactly _nparameters arguments (no defaults or
                            // varargs), no weak environment, no debug hook ('c' event), a free
                            // record below _callroom and the same three-frame stack room StartCall
                            // asks for.
                            if (!f->_bgenerator && f->_nparameters == arg3 && callee->_env._type != OT_WEAKREF &&
                                _debughook._type == OT_NULL && _callsstacksize < _callroom &&
                                int64_t(newbase) + 3 * int64_t(f->_stacksize) <= int64_t(_stack.size())) {
                                // The common call: exact arguments, room on both stacks and under the
                                // depth limit, no hook.
                                CallInfo& lc = _callsstack[_callsstacksize++];
                                lc._generator = nullptr;
                                lc._etraps = 0;
                                lc._prevstkbase = newbase - _stackbase;
                                lc._target = arg0;
                                lc._prevtop = _top - _stackbase;
                                lc._ncalls = 1;
                                lc._root = SQFalse;
                                lc._vargs.size = 0;
                                // No varargs, but the base still marks the vararg stack's current
                                // end.
                                lc._vargs.base = uint16_t(_vargsstack.size());
                                lc._closure = callee;
                                lc._literals = f->_literals;
                                lc._ip = f->_instructions;
                                // The new record becomes current and its first instruction runs at
                                // once, with no round trip through continue.
                                ci = &lc;
                                _top = newbase + f->_stacksize;
                                _stackbase = newbase;
                                ip = f->_instructions;
                                // NEXT rereads R for the new base.
                                NEXT();
                            }
                        }
                        // Any other script function, generator ones excepted, goes through
                        // StartCall for defaults, varargs, environment, hook and growth.
                        if (STK(arg1)._type == OT_CLOSURE && !_closure(STK(arg1))->Proto()->_bgenerator) {
                            // The register keeps the closure alive until the new frame holds it.
                            if (!StartCall(_closure(STK(arg1)), arg0, arg3, _stackbase + arg2, false)) THROW();
                            continue;
                        }
                        if (STK(arg1)._type == OT_NATIVECLOSURE) {
                            // (the register holds the native closure until the call holds it)
                            bool suspend = false;
                            if (!CallNative(_nativeclosure(STK(arg1)), arg3, _stackbase + arg2, tmp, suspend)) THROW();
                            // Suspension saves what resuming needs (target register, root flag,
                            // this run's trap count, the frame's varargs) and leaves Execute with
                            // the native's value; ET_RESUME_VM restores them.
                            if (suspend) {
                                _suspended = true;
                                _suspended_target = arg0;
                                _suspended_root = ci->_root != 0;
                                _suspended_traps = traps;
                                _suspend_varargs = ci->_vargs;
                                outres = tmp;
                                return true;
                            }
                            STK(arg0) = std::move(tmp);
                            continue;
                        }
                        // The remaining cases: clo is a held copy, and the loop repeats only when
                        // a class's constructor has to run after the instance exists.
                        SQObjectPtr clo(STK(arg1));
                        SQInteger target = arg0;
                        const SQInteger newbase = _stackbase + arg2;
                        for (;;) {
                            switch (clo._type) {
                            case OT_CLOSURE: {
                                const SQInteger last_top = _top;
                                if (!StartCall(_closure(clo), target, arg3, newbase, false)) THROW();
                                // A generator function: as on entry, Yield takes the new frame, it
                                // returns without a value, and the generator is the call's result.
                                if (_closure(clo)->Proto()->_bgenerator) {
                                    SQObjectPtr gen(SQGenerator::Create(_sharedstate, _closure(clo)));
                                    if (!_generator(gen)->Yield(this)) THROW();
                                    ci->_target = -1;
                                    Return(MAX_FUNC_STACKSIZE, 0, tmp);
                                    if (target != -1) STK(target) = gen;
                                    ClearStack(last_top);
                                }
                                break;
                            }
                            case OT_NATIVECLOSURE: {
                                bool suspend = false;
                                if (!CallNative(_nativeclosure(clo), arg3, newbase, tmp, suspend)) THROW();
                                if (suspend) {
                                    _suspended = true;
                                    _suspended_target = target;
                                    _suspended_root = ci->_root != 0;
                                    _suspended_traps = traps;
                                    _suspend_varargs = ci->_vargs;
                                    outres = tmp;
                                    return true;
                                }
                                // The native's value lands in the target register unless the loop
                                // set the target to -1 for a constructor.
                                if (target != -1) STK(target) = tmp;
                                break;
                            }
                            case OT_CLASS: {
                                SQObjectPtr inst, ctor;
                                if (!CreateClassInstance(_class(clo), inst, ctor)) THROW();
                                // The instance is the call's result; the constructor then runs
                                // with it as `this`, its own result discarded through target -1.
                                if (target != -1) STK(target) = inst;
                                if (ctor._type != OT_NULL) {
                                    _stack[SQUnsignedInteger(newbase)] = inst;
                                    target = -1;
                                    clo = ctor;
                                    continue;
                                }
                                break;
                            }
                            case OT_TABLE:
                            case OT_USERDATA:
                            case OT_INSTANCE: {
                                // The object goes first, then the call's arg3 arguments from
                                // `this` on, so _call receives arg3 + 1 values. Example: arg3 2
                                // pushes the object, `this` and one argument.
                                Push(clo);
                                for (SQInteger i = 0; i < arg3; ++i) Push(_stack[SQUnsignedInteger(newbase + i)]);
                                if (!CallMetaMethod(sq_objectof<SQDelegable>(clo), MT_CALL, arg3 + 1, tmp)) {
                                    // A missing and a failing _call both end in this message.
                                    Raise_Error("attempt to call '%s'", GetTypeName(clo));
                                    THROW();
                                }
                                if (target != -1) STK(target) = tmp;
                                break;
                            }
                            default: Raise_Error("attempt to call '%s'", GetTypeName(clo)); THROW();
                            }
                            break;
                        }
                        // Every case that gets here has stored its result; dispatch resumes from
                        // the current record, which for a script closure is the new frame.
                        continue;
                    }
                    // A method call by constant name on register arg2: the callee goes to arg0 and
                    // the object to arg3 as its `this`. A table's own slot is tried through the
                    // instruction's node cache first.
                    OP_FAST(_OP_PREPCALLK)
                        // A table's own slot (a global function called through the root table).
                        if (R[arg2]._type == OT_TABLE) {
                            if (const SQObjectPtr* v = CachedTableSlot(MEMBER_CACHE(), _table(R[arg2]), ci->_literals[arg1])) {
                                // The value is copied to tmp before any store: overwriting R[arg3]
                                // may release the table whose node holds it, and STK is used
                                // afterwards because that release may move the stack.
                                tmp = _realval(*v);
                                R[arg3] = R[arg2];
                                STK(arg0) = std::move(tmp);
                                NEXT();
                            }
                        }
                        // (a class's own member is called with the caller's `this`: the general path)
                        if (R[arg2]._type == OT_INSTANCE
                                ? CachedMemberGet(MEMBER_CACHE(), _instance(R[arg2]), ci->_literals[arg1], tmp) ||
                                    FastGetRoot(this, R[arg2], ci->_literals[arg1], tmp)
                                : R[arg2]._type != OT_CLASS && (FastGet(_sharedstate, R[arg2], ci->_literals[arg1], tmp) ||
                                                                   FastGetRoot(this, R[arg2], ci->_literals[arg1], tmp))) {
                            // Reached when an instance member (through the cache) or, for types
                            // other than classes, FastGet found the callee, or either missed and
                            // FastGetRoot found it in the root table.
                            R[arg3] = R[arg2];
                            STK(arg0) = std::move(tmp);
                            NEXT();
                        }
                        // ip is stored before the general path, which this shared label enters
                        // without OP_SLOW's store.
                        ci->_ip = ip;
                        goto prepcall_slow;
                    OP_SLOW(_OP_PREPCALL)
                    prepcall_slow:
                        {
                        // The key is the literal for the constant form and a register for
                        // PREPCALL.
                        SQObjectPtr key(_i_.op == _OP_PREPCALLK ? ci->_literals[arg1] : STK(arg1));
                        SQObjectPtr o(STK(arg2));
                        // A class's own member is called with the caller's `this` (a base-class call);
                        // a method of the class default delegate with the class itself.
                        if (o._type == OT_CLASS) {
                            if (_class(o)->Get(key, tmp)) {
                                STK(arg3) = STK(0);
                            } else if (GetFromDelegate(_sharedstate->_class_default_delegate, key, tmp)) {
                                STK(arg3) = o;
                            } else {
                                Raise_IdxError(key);
                                THROW();
                            }
                        } else if (Get(o, key, tmp, false, true)) {
                            STK(arg3) = o;
                        } else {
                            Raise_IdxError(key);
                            THROW();
                        }
                        // The callee is stored after `this`, both through STK because Get may have
                        // run code and moved the stack.
                        TARGET = tmp;
                        continue;
                    }
                    // Reads a constant key from register arg2: table node cache, then an
                    // instance's member cache or FastGet, then the root table through `this`, then
                    // the general Get. Each fast path leaves R[arg0] unchanged when it misses.
                    OP_FAST(_OP_GETK)
                        if (R[arg2]._type == OT_TABLE) {
                            if (const SQObjectPtr* v = CachedTableSlot(MEMBER_CACHE(), _table(R[arg2]), ci->_literals[arg1])) {
                                R[arg0] = _realval(*v);
                                NEXT();
                            }
                        }
                        if (R[arg2]._type == OT_INSTANCE
                                ? CachedMemberGet(MEMBER_CACHE(), _instance(R[arg2]), ci->_literals[arg1], R[arg0])
                                : FastGet(_sharedstate, R[arg2], ci->_literals[arg1], R[arg0]))
                            NEXT();
                        if (FastGetRoot(this, R[arg2], ci->_literals[arg1], R[arg0])) NEXT();
                        ci->_ip = ip;
                        // A miss in the general read is an index error naming the key.
                        if (!Get(STK(arg2), ci->_literals[arg1], tmp, false, true)) {
                            Raise_IdxError(ci->_literals[arg1]);
                            THROW();
                        }
                        TARGET = std::move(tmp);
                        continue;
                    OP_FAST(_OP_MOVE)
                        R[arg0] = R[arg1];
                        NEXT();
                    // Only a table with no delegate and a non-null key goes straight to its own
                    // NewSlot; everything else, null keys included, takes the general NewSlot.
                    OP_SLOW(_OP_NEWSLOT)
                        if (R[arg1]._type == OT_TABLE && !_table(R[arg1])->_delegate && R[arg2]._type != OT_NULL) {
                            _table(R[arg1])->NewSlot(R[arg2], R[arg3]);
                            // The instruction's result register receives the stored value when it
                            // differs from the value's register.
                            if (arg0 != arg3) STK(arg0) = STK(arg3);
                            NEXT();
                        }
                        if (!NewSlot(STK(arg1), STK(arg2), STK(arg3), false)) THROW();
                        if (arg0 != arg3) TARGET = STK(arg3);
                        continue;
                    // Deletes key arg2 from register arg1; the value DeleteSlot reports is the
                    // result.
                    OP_SLOW(_OP_DELETE)
                        if (!DeleteSlot(STK(arg1), STK(arg2), tmp)) THROW();
                        TARGET = tmp;
                        continue;
                    // FastSlot finds an array element, a table's own slot or an instance field to
                    // overwrite in place; a method name, a missing key or other types take the
                    // general Set, whose failure is an index error.
                    OP_FAST(_OP_SET)
                        if (SQObjectPtr* slot = FastSlot(R[arg1], R[arg2])) {
                            *slot = R[arg3];
                            // STK after the store: the overwritten value's release may move the
                            // stack.
                            if (arg0 != arg3) STK(arg0) = STK(arg3);
                            NEXT();
                        }
                        ci->_ip = ip;
                        if (!Set(STK(arg1), STK(arg2), STK(arg3), true)) {
                            Raise_IdxError(STK(arg2));
                            THROW();
                        }
                        if (arg0 != arg3) TARGET = STK(arg3);
                        continue;
                    // A general read by a key in register arg2; the result passes through tmp and
                    // reaches R[arg0] only on a hit.
                    OP_FAST(_OP_GET)
                        if (FastGet(_sharedstate, R[arg1], R[arg2], tmp)) {
                            R[arg0] = std::move(tmp);
                            NEXT();
                        }
                        ci->_ip = ip;
                        if (!Get(STK(arg1), STK(arg2), tmp, false, true)) {
                            Raise_IdxError(STK(arg2));
                            THROW();
                        }
                        TARGET = std::move(tmp);
                        continue;
                    // Compares register arg2 with register arg1, or with literal arg1 when arg3 is
                    // nonzero. Equal tags compare payload words, as IsEqual would, so interned
                    // strings match by pointer; other pairs go to IsEqual, which may raise an
                    // error.
                    OP_FAST(_OP_EQ)
                    OP_FAST(_OP_NE)
                        {
                            bool res = false;
                            const SQObject& a = R[arg2];
                            const SQObject& b = arg3 ? ci->_literals[arg1] : R[arg1];
                            if (a._type == b._type) { // (as IsEqual decides it)
                                res = a._unVal.raw == b._unVal.raw;
                            } else if (!IsEqual(a, b, res)) {
                                ci->_ip = ip;
                                THROW();
                            }
                            if (_i_.op == _OP_NE) res = !res;
                            R[arg0] = res;
                            // When the next instruction is a JZ on this result register it runs
                            // here: a true result steps over it, a false one takes its jump.
                            // Example: a JZ with offset 5 after a false result moves ip 6
                            // instructions on from the JZ.
                            FUSED_JZ(res);
                            NEXT();
                        }
                    OP_FAST(_OP_ARITH)
                        {
                            // The left operand is register arg2 and the right register arg1; arg3
                            // is the operator character.
                            const SQObject& a = R[arg2];
                            const SQObject& b = R[arg1];
                            // Integer results wrap, since +, - and * run on unsigned values;
                            // division or modulo by zero breaks out to the general ARITH_OP.
                            if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
                                const SQInteger x = a._unVal.nInteger, y = b._unVal.nInteger;
                                const auto ux = SQUnsignedInteger(x), uy = SQUnsignedInteger(y);
                                switch (arg3) {
                                case '+': R[arg0] = SQInteger(ux + uy); NEXT();
                                case '-': R[arg0] = SQInteger(ux - uy); NEXT();
                                case '*': R[arg0] = SQInteger(ux * uy); NEXT();
                                case '/':
                                    if (y == 0) break;
                                    // Example: INT32_MIN / -1 gives 0u - 0x80000000, which is
                                    // INT32_MIN again, where a plain division would overflow.
                                    R[arg0] = y == -1 ? SQInteger(0u - ux) : x / y;
                                    NEXT();
                                case '%':
                                    if (y == 0) break;
                                    R[arg0] = y == -1 ? 0 : x % y;
                                    NEXT();
                                default: break;
                                }
                            } else if (sq_isnumeric(a._type) && sq_isnumeric(b._type)) {
                                // Two floats skip the conversion; a mixed pair converts the
                                // integer. Float '%' is left to the general path.
                                const bool both = a._type == OT_FLOAT && b._type == OT_FLOAT;
                                const SQFloat x = both ? a._unVal.fFloat : tofloat(a);
                                const SQFloat y = both ? b._unVal.fFloat : tofloat(b);
                                switch (arg3) {
                                case '+': R[arg0] = SQFloat(x + y); NEXT();
                                case '-': R[arg0] = SQFloat(x - y); NEXT();
                                case '*': R[arg0] = SQFloat(x * y); NEXT();
                                case '/': R[arg0] = SQFloat(x / y); NEXT();
                                default: break;
                                }
                            }
                            ci->_ip = ip;
                            // Everything else, non-numbers included, goes to ARITH_OP.
                            if (!ARITH_OP(SQUnsignedInteger(arg3), tmp, a, b)) THROW();
                            TARGET = std::move(tmp);
                            continue;
                        }
                    // Integer bit operations on register arg2 (left) and arg1 (right). Shift
                    // counts use only their low five bits: a shift by 33 shifts by 1.
                    OP_FAST(_OP_BITW)
                        if (R[arg2]._type == OT_INTEGER && R[arg1]._type == OT_INTEGER) {
                            const SQInteger x = R[arg2]._unVal.nInteger, y = R[arg1]._unVal.nInteger;
                            const SQUnsignedInteger sh = SQUnsignedInteger(y) & 31u;
                            switch (arg3) {
                            case BW_AND: R[arg0] = SQInteger(x & y); NEXT();
                            case BW_OR: R[arg0] = SQInteger(x | y); NEXT();
                            case BW_XOR: R[arg0] = SQInteger(x ^ y); NEXT();
                            case BW_SHIFTL: R[arg0] = SQInteger(SQUnsignedInteger(x) << sh); NEXT();
                            // BW_SHIFTR keeps the sign, BW_USHIFTR shifts in zeros: for -8 shifted
                            // by 1 they give -4 and 0x7FFFFFFC.
                            case BW_SHIFTR: R[arg0] = SQInteger(x >> sh); NEXT();
                            case BW_USHIFTR: R[arg0] = SQInteger(SQUnsignedInteger(x) >> sh); NEXT();
                            default: break;
                            }
                        }
                        ci->_ip = ip;
                        // Non-integers, or an unknown operator, go to BW_OP.
                        if (!BW_OP(SQUnsignedInteger(arg3), tmp, STK(arg2), STK(arg1))) THROW();
                        TARGET = tmp;
                        continue;
                    // A return to a plain script caller is done inline: not a root frame (whose
                    // value leaves Execute), not a generator's frame, no varargs to pop, no hook
                    // to report.
                    OP_FAST(_OP_RETURN)
                        if (!ci->_root && !ci->_generator && ci->_vargs.size == 0 && _debughook._type == OT_NULL) {
                            // Back to a script caller: its record is the one below.
                            const SQInteger target = ci->_target;
                            const SQInteger oldbase = _stackbase;
                            const SQInteger last_top = _top;
                            _stackbase -= ci->_prevstkbase;
                            _top = _stackbase + ci->_prevtop;
                            if (target != -1) {
                                // arg0 equal to MAX_FUNC_STACKSIZE is a return with no value;
                                // otherwise slot arg1 of the returning frame is read before its
                                // slots are nulled below.
                                if (arg0 == MAX_FUNC_STACKSIZE) STK(target).Null();
                                else STK(target) = _stack[SQUnsignedInteger(oldbase + arg1)];
                            }
                            // The callee's slots above the caller's top are nulled, as ClearStack
                            // would.
                            for (SQInteger i = last_top; i > _top;) _stack[SQUnsignedInteger(--i)].Null();
                            --_callsstacksize;
                            CallInfo* done = ci;
                            ci = &_callsstack[_callsstacksize - 1];
                            // The finished closure is released last, after the caller's record and
                            // ip are current.
                            done->_closure.Null();
                            ip = ci->_ip;
                            NEXT();
                        }
                        ci->_ip = ip;
                        // A returning generator frame kills its generator before the general
                        // Return; a root frame's value then leaves Execute.
                        if (ci->_generator) ci->_generator->Kill();
                        if (Return(arg0, arg1, tmp)) {
                            outres = std::move(tmp);
                            return true;
                        }
                        continue;
                    // STK for each slot: every Null may release an object and move the stack.
                    OP_FAST(_OP_LOADNULLS)
                        for (SQInteger n = 0; n < arg1; ++n) STK(arg0 + n).Null();
                        NEXT();
                    OP_FAST(_OP_LOADROOTTABLE)
                        R[arg0] = _roottable;
                        NEXT();
                    OP_FAST(_OP_LOADBOOL)
                        R[arg0] = arg1 != 0;
                        NEXT();
                    // Two register moves; the second goes through STK because the first store may
                    // release an object and move the stack.
                    OP_FAST(_OP_DMOVE)
                        R[arg0] = R[arg1];
                        STK(arg2) = STK(arg3);
                        NEXT();
                    // Offsets count from the instruction after the jump: arg1 -4 lands four
                    // instructions before it.
                    OP_FAST(_OP_JMP)
                        ip += arg1;
                        NEXT();
                    OP_FAST(_OP_JNZ)
                        if (!IsFalse(R[arg0])) ip += arg1;
                        NEXT();
                    OP_FAST(_OP_JZ)
                        if (IsFalse(R[arg0])) ip += arg1;
                        NEXT();
                    // An index past the closure's outer values reads null.
                    OP_FAST(_OP_LOADFREEVAR)
                        {
                            SQClosure* c = _closure(ci->_closure);
                            if (SQUnsignedInteger(arg1) >= c->_outervalues.size()) R[arg0].Null();
                            else R[arg0] = c->_outervalues[SQUnsignedInteger(arg1)];
                            NEXT();
                        }
                    // The number of varargs the frame holds, 0 for a function without them.
                    OP_FAST(_OP_VARGC)
                        R[arg0] = SQInteger(ci->_vargs.size);
                        NEXT();
                    OP_SLOW(_OP_GETVARGV)
                        if (!GETVARGV_OP(tmp, STK(arg1), ci)) THROW();
                        TARGET = tmp;
                        continue;
                    // arg1 is the initial size, which Create rounds up to a power of two of at
                    // least 4.
                    OP_SLOW(_OP_NEWTABLE)
                        TARGET = SQTable::Create(_sharedstate, arg1); continue;
                    OP_SLOW(_OP_NEWARRAY)
                        {
                        // Capacity for arg1 elements with size 0; the following APPENDARRAY
                        // instructions add them.
                        SQObjectPtr a(SQArray::Create(_sharedstate, 0));
                        _array(a)->Reserve(arg1);
                        TARGET = std::move(a);
                        continue;
                    }
                    // The register must hold an array; the element is literal arg1 when arg3 is
                    // set, else register arg1.
                    OP_SLOW(_OP_APPENDARRAY)
                        if (STK(arg0)._type != OT_ARRAY) {
                            Raise_Error("appending to a %s", GetTypeName(STK(arg0)));
                            THROW();
                        }
                        _array(STK(arg0))->Append(arg3 ? ci->_literals[arg1] : STK(arg1));
                        continue;
                    OP_SLOW(_OP_GETPARENT)
                        if (!GETPARENT_OP(STK(arg1), tmp)) THROW();
                        TARGET = tmp;
                        continue;
                    // A compound assignment to a member: arg1 packs the object's register in its
                    // high 16 bits and the value's in its low 16, so 0x00030007 means object in
                    // register 3 and value in 7; the key is in arg2.
                    OP_FAST(_OP_COMPARITH)
                        {
                        const SQUnsignedInteger packed = SQUnsignedInteger(arg1);
                        if (SQObjectPtr* slot = FastSlot(R[SQInteger(packed >> 16)], R[arg2])) {
                            // The arithmetic writes straight into the member's slot, which
                            // FastArith allows as an operand.
                            if (FastArith(SQUnsignedInteger(arg3), *slot, *slot, R[SQInteger(packed & 0xFFFF)])) {
                                R[arg0] = *slot;
                                NEXT();
                            }
                        }
                        ci->_ip = ip;
                        // Everything else goes through DerefInc with the post-increment flag off.
                        if (!DerefInc(SQUnsignedInteger(arg3), tmp, STK(SQInteger(packed >> 16)), STK(arg2),
                                STK(SQInteger(packed & 0xFFFF)), false))
                            THROW();
                        TARGET = tmp;
                        continue;
                    }
                    // A compound assignment to a local: register arg1 op= register arg2, with the
                    // new value also in arg0.
                    OP_FAST(_OP_COMPARITHL)
                        if (FastArith(SQUnsignedInteger(arg3), R[arg1], R[arg1], R[arg2])) {
                            R[arg0] = R[arg1];
                            // The last statement of a loop body: take the jump back at once.
                            if (ip->op == _OP_JMP) {
                                // The jump lands where the JMP itself would: its offset counted
                                // from the instruction after it.
                                ip += 1 + ip->_arg1;
                                LOOP_TEST_NEXT();
                            }
                            NEXT();
                        }
                        ci->_ip = ip;
                        if (!ARITH_OP(SQUnsignedInteger(arg3), tmp, STK(arg1), STK(arg2))) THROW();
                        STK(arg1) = tmp;
                        TARGET = tmp;
                        continue;
                    // Adds the signed 8-bit step in arg3 to a member, so 0xFF is -1. INC yields
                    // the new value, PINC the old one.
                    OP_FAST(_OP_INC)
                    OP_FAST(_OP_PINC)
                        if (SQObjectPtr* slot = FastSlot(R[arg1], R[arg2])) {
                            // A bare SQObject copy holding no reference, which is enough because
                            // FastArith only succeeds on numbers.
                            const SQObject old = *slot;
                            if (FastArith('+', *slot, old, SQObjectPtr(SQInteger(int8_t(arg3))))) {
                                R[arg0] = _i_.op == _OP_PINC ? old : static_cast<const SQObject&>(*slot);
                                NEXT();
                            }
                        }
                        ci->_ip = ip;
                        if (!DerefInc('+', tmp, STK(arg1), STK(arg2), SQObjectPtr(SQInteger(int8_t(arg3))), _i_.op == _OP_PINC))
                            THROW();
                        TARGET = tmp;
                        continue;
                    // The same for a local in register arg1; an integer wraps, other values go
                    // through ARITH_OP.
                    OP_FAST(_OP_INCL)
                    OP_FAST(_OP_PINCL)
                        {
                            SQObjectPtr& local = R[arg1];
                            if (local._type == OT_INTEGER) {
                                const SQInteger old = local._unVal.nInteger;
                                const SQInteger now = SQInteger(SQUnsignedInteger(old) + SQUnsignedInteger(SQInteger(int8_t(arg3))));
                                local = now;
                                R[arg0] = _i_.op == _OP_PINCL ? old : now;
                                // The step of a loop: take its jump back at once.
                                if (ip->op == _OP_JMP) {
                                    ip += 1 + ip->_arg1;
                                    LOOP_TEST_NEXT();
                                }
                                NEXT();
                            }
                            ci->_ip = ip;
                            // The old value is held as a reference here since it may be an object.
                            SQObjectPtr old(local);
                            if (!ARITH_OP('+', tmp, old, SQObjectPtr(SQInteger(int8_t(arg3))))) THROW();
                            STK(arg1) = tmp;
                            TARGET = _i_.op == _OP_PINCL ? old : tmp;
                            continue;
                        }
                    // Orders register arg2 against register arg1: CMP_G is arg2 > arg1. Integers
                    // compare directly, other number pairs through NumCmp; operators besides the
                    // four orderings and non-numbers take CMP_OP.
                    OP_FAST(_OP_CMP)
                        {
                            const SQObject& a = R[arg2];
                            const SQObject& b = R[arg1];
                            if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
                                const SQInteger x = a._unVal.nInteger, y = b._unVal.nInteger;
                                bool r;
                                switch (arg3) {
                                case CMP_G: r = x > y; break;
                                case CMP_GE: r = x >= y; break;
                                case CMP_L: r = x < y; break;
                                case CMP_LE: r = x <= y; break;
                                default: goto cmp_slow;
                                }
                                R[arg0] = r;
                                FUSED_JZ(r);
                                NEXT();
                            }
                            if (sq_isnumeric(a._type) && sq_isnumeric(b._type)) {
                                const SQInteger c = NumCmp(a, b);
                                bool r;
                                switch (arg3) {
                                case CMP_G: r = c > 0; break;
                                case CMP_GE: r = c >= 0; break;
                                case CMP_L: r = c < 0; break;
                                case CMP_LE: r = c <= 0; break;
                                default: goto cmp_slow;
                                }
                                R[arg0] = r;
                                FUSED_JZ(r);
                                NEXT();
                            }
                        cmp_slow:
                            ci->_ip = ip;
                            if (!CMP_OP(CmpOP(arg3), a, b, tmp)) THROW();
                            TARGET = std::move(tmp);
                            continue;
                        }
                    // A lookup that only reports whether the key is found: the result register
                    // gets true or false, and a missing key raises nothing.
                    OP_SLOW(_OP_EXISTS)
                        {
                        const bool found = Get(STK(arg1), STK(arg2), tmp, true, false);
                        TARGET = found;
                        continue;
                    }
                    // Needs a class in arg1 and an instance in arg2; anything else is an error.
                    OP_SLOW(_OP_INSTANCEOF)
                        if (STK(arg1)._type != OT_CLASS || STK(arg2)._type != OT_INSTANCE) {
                            Raise_Error("cannot apply instanceof between a %s and a %s", GetTypeName(STK(arg1)), GetTypeName(STK(arg2)));
                            THROW();
                        }
                        TARGET = _instance(STK(arg2))->InstanceOf(_class(STK(arg1)));
                        continue;
                    // Short circuit: a false operand is the result and ci->_ip skips arg1
                    // instructions; a true one falls through to the next instruction.
                    OP_SLOW(_OP_AND)
                        if (IsFalse(STK(arg2))) {
                            TARGET = STK(arg2);
                            ci->_ip += arg1;
                        }
                        continue;
                    // The mirror of AND for a true operand.
                    OP_SLOW(_OP_OR)
                        if (!IsFalse(STK(arg2))) {
                            TARGET = STK(arg2);
                            ci->_ip += arg1;
                        }
                        continue;
                    OP_SLOW(_OP_NEG)
                        if (!NEG_OP(tmp, STK(arg1))) THROW();
                        TARGET = tmp;
                        continue;
                    OP_FAST(_OP_NOT)
                        R[arg0] = IsFalse(R[arg1]);
                        NEXT();
                    OP_SLOW(_OP_BWNOT)
                        if (STK(arg1)._type != OT_INTEGER) {
                            Raise_Error("attempt to perform a bitwise op on a %s", GetTypeName(STK(arg1)));
                            THROW();
                        }
                        TARGET = SQInteger(~STK(arg1)._unVal.nInteger);
                        continue;
                    OP_SLOW(_OP_CLOSURE)
                        {
                        SQFunctionProto* func = _closure(ci->_closure)->Proto();
                        // arg1 must index the prototype's nested functions.
                        if (arg1 < 0 || arg1 >= func->_nfunctions) {
                            Raise_Error("internal vm error, bad function index %d", arg1);
                            THROW();
                        }
                        if (!CLOSURE_OP(tmp, _funcproto(func->_functions[arg1]))) THROW();
                        TARGET = tmp;
                        continue;
                    }
                    // Only a generator's frame can yield. The yielded value is copied out of
                    // register arg1 before Yield and written back after it, then the frame returns
                    // that register to its resumer.
                    OP_SLOW(_OP_YIELD)
                        if (ci->_generator) {
                            SQObjectPtr value;
                            if (arg1 != MAX_FUNC_STACKSIZE) value = STK(arg1);
                            if (!ci->_generator->Yield(this)) THROW();
                            // The frame's traps now belong to the generator and stop counting for
                            // this run.
                            traps -= ci->_etraps;
                            if (arg1 != MAX_FUNC_STACKSIZE) STK(arg1) = value;
                            if (Return(arg0, arg1, tmp)) {
                                outres = std::move(tmp);
                                return true;
                            }
                        } else {
                            Raise_Error("trying to yield a '%s',only genenerator can be yielded", "generator");
                            THROW();
                        }
                        continue;
                    OP_SLOW(_OP_RESUME)
                        {
                        if (STK(arg1)._type != OT_GENERATOR) {
                            Raise_Error("trying to resume a '%s',only genenerator can be resumed", GetTypeName(STK(arg1)));
                            THROW();
                        }
                        SQObjectPtr gen(STK(arg1));
                        // Resume brings the generator's frame back with its result going to arg0;
                        // the traps it carries count for this run again.
                        if (!_generator(gen)->Resume(this, arg0)) THROW();
                        traps += ci->_etraps;
                        continue;
                    }
                    // Arrays iterate inline: register arg2 + 2 holds the next index (anything but
                    // an integer, such as null at the start, counts as 0), arg2 receives the index
                    // and arg2 + 1 the value. Past the end the loop ends by jumping arg1;
                    // otherwise the next instruction is skipped. Example: over three elements the
                    // index goes 0, 1, 2, and 3 ends it.
                    OP_FAST(_OP_FOREACH)
                        if (R[arg0]._type == OT_ARRAY) {
                            const SQArray* a = _array(R[arg0]);
                            const SQObjectPtr& it = R[arg2 + 2];
                            const SQInteger idx = it._type == OT_INTEGER ? it._unVal.nInteger : 0;
                            if (idx < 0 || idx >= a->Size()) {
                                ip += arg1;
                                NEXT();
                            }
                            R[arg2] = idx;
                            STK(arg2 + 1) = _realval(a->_values[SQUnsignedInteger(idx)]);
                            STK(arg2 + 2) = SQInteger(idx + 1);
                            ++ip;
                            NEXT();
                        }
                        ci->_ip = ip;
                        {
                        SQInteger jump = 0;
                        // FOREACH_OP may resume a generator, pushing its frame; the jump then
                        // belongs to the looping frame, now second from the top, and the
                        // generator's traps count again.
                        const SQInteger records = _callsstacksize;
                        if (!FOREACH_OP(arg0, arg2, arg1, jump)) THROW();
                        if (_callsstacksize != records) {
                            traps += ci->_etraps; // a generator's frame came back with its traps
                            _callsstack[_callsstacksize - 2]._ip += jump;
                        } else {
                            ci->_ip += jump;
                        }
                        continue;
                    }
                    // After a generator step, a dead generator leaves the loop by moving ci->_ip
                    // arg1 - 1 on.
                    OP_SLOW(_OP_POSTFOREACH)
                        if (STK(arg0)._type == OT_GENERATOR && _generator(STK(arg0))->_state == SQGenerator::eDead)
                            ci->_ip += arg1 - 1;
                        continue;
                    OP_SLOW(_OP_DELEGATE)
                        if (!DELEGATE_OP(tmp, STK(arg1), STK(arg2))) THROW();
                        TARGET = tmp;
                        continue;
                    OP_SLOW(_OP_CLONE)
                        if (!Clone(STK(arg1), tmp)) {
                            Raise_Error("cloning a %s", GetTypeName(STK(arg1)));
                            THROW();
                        }
                        TARGET = tmp;
                        continue;
                    OP_SLOW(_OP_TYPEOF)
                        if (!TypeOf(STK(arg1), tmp)) THROW();
                        TARGET = tmp;
                        continue;
                    // The trap keeps the frame's base and top, the handler's instruction (arg1 on
                    // from the next one) and the register that receives the error; it counts in
                    // this run's traps and in the frame's.
                    OP_SLOW(_OP_PUSHTRAP)
                        _etraps.push_back(SQExceptionTrap{_stackbase, _top, ci->_ip + arg1, arg0});
                        ++traps;
                        ++ci->_etraps;
                        continue;
                    OP_SLOW(_OP_POPTRAP)
                        if (arg0 > ci->_etraps) {
                            Raise_Error("internal vm error, popping %d traps of %d", arg0, ci->_etraps);
                            THROW();
                        }
                        for (SQInteger i = 0; i < arg0; ++i) {
                            _etraps.pop_back();
                            --traps;
                            --ci->_etraps;
                        }
                        continue;
                    OP_SLOW(_OP_THROW)
                        Raise_Error(STK(arg0)); THROW();
                    OP_SLOW(_OP_CLASS)
                        if (!CLASS_OP(tmp, arg1, arg2)) THROW();
                        TARGET = tmp;
                        continue;
                    // Adds a class member: arg0 carries the static and attributes flags, and the
                    // attributes sit in the register just below the key. A _newmember metamethod,
                    // when set, receives class, key, value, attributes and the static flag; its
                    // success replaces the ordinary NewSlot, which runs otherwise.
                    OP_SLOW(_OP_NEWSLOTA)
                        {
                        const bool bstatic = (arg0 & NEW_SLOT_STATIC_FLAG) != 0;
                        SQObjectPtr cls(STK(arg1)), key(STK(arg2)), val(STK(arg3)), attrs;
                        if (arg0 & NEW_SLOT_ATTRIBUTES_FLAG) attrs = STK(arg2 - 1);
                        if (cls._type == OT_CLASS && _class(cls)->_metamethods.size() > SQUnsignedInteger(MT_NEWMEMBER) &&
                            _class(cls)->_metamethods[MT_NEWMEMBER]._type != OT_NULL) {
                            SQObjectPtr mm(_class(cls)->_metamethods[MT_NEWMEMBER]);
                            Push(cls);
                            Push(key);
                            Push(val);
                            Push(attrs);
                            Push(SQObjectPtr(bstatic));
                            // The five values are popped whether or not the call succeeded.
                            const bool done = Call(mm, 5, _top - 5, tmp, false);
                            Pop(5);
                            if (done) continue;
                        }
                        if (!NewSlot(cls, key, val, bstatic)) THROW();
                        // Attributes are attached after the member exists.
                        if (arg0 & NEW_SLOT_ATTRIBUTES_FLAG) _class(cls)->SetAttributes(key, attrs);
                        continue;
                    }

                    L_BAD:
                        // Every byte without an opcode lands here.
                        ci->_ip = ip;
                        Raise_Error("internal vm error, unknown opcode 0x%02X", unsigned(_i_.op));
                        THROW();
                    }
                }
            } catch (const std::bad_alloc&) {
                // An allocation failure in any handler becomes the out-of-memory error and falls
                // to the error path below.
                Raise_OutOfMemory();
            }
        }

    exception_trap:
        throwing = false;
        {
            // The error is copied because handlers and unwinding may overwrite _lasterror; it is
            // put back before returning.
            SQObjectPtr currerror = _lasterror;
            const SQInteger last_top = _top;
            const bool notifyall = _sharedstate->_notifyallexceptions;
            // With notify-all every error reaches the handler first, caught or not; otherwise only
            // errors that leave this run, and only with raiseerror.
            if (ci && notifyall) CallErrorHandler(currerror);
            bool rootPopped = false;
            // Only this run's traps are searched. The newest trap belongs to the first frame met
            // that holds any, since the frames above it hold none.
            if (traps > 0) {
                SQInteger n = 0;
                bool caught = false;
                while (ci) {
                    if (ci->_etraps > 0) {
                        // Catch: ip, top and base come back from the trap, the error goes into its
                        // register, and the slots above the restored top are nulled.
                        const SQExceptionTrap et = _etraps.top();
                        ci->_ip = et._ip;
                        _top = et._stacksize;
                        _stackbase = et._stackbase;
                        _stack[SQUnsignedInteger(_stackbase + et._extarget)] = currerror;
                        _etraps.pop_back();
                        --traps;
                        --ci->_etraps;
                        ClearStack(last_top);
                        caught = true;
                        break;
                    }
                    // A native frame met after at least one pop ends the search.
                    if (ci->_closure._type != OT_CLOSURE && n > 0) break;
                    if (ci->_generator) ci->_generator->Kill();
                    const bool wasroot = ci->_root != 0;
                    _stackbase -= ci->_prevstkbase;
                    _top = _stackbase + ci->_prevtop;
                    PopVarArgs(ci->_vargs);
                    PopCallInfo();
                    ++n;
                    // Popping the root frame ends the search: older frames belong to an outer run.
                    if (wasroot) {
                        rootPopped = true;
                        break;
                    }
                }
                // A caught error resumes dispatch at the trap's instruction.
                if (caught) continue;
            }
            if (raiseerror && !notifyall) CallErrorHandler(currerror);
            // Frames of this run are popped up to and including the root, stopping early when a
            // native frame becomes current.
            if (!rootPopped) {
                while (ci) {
                    if (ci->_generator) ci->_generator->Kill();
                    const bool wasroot = ci->_root != 0;
                    _stackbase -= ci->_prevstkbase;
                    _top = _stackbase + ci->_prevtop;
                    PopVarArgs(ci->_vargs);
                    PopCallInfo();
                    if (wasroot || (ci && ci->_closure._type == OT_NATIVECLOSURE)) break;
                }
            }
            // Slots above the final top are nulled, the saved error is restored, and the run
            // reports failure.
            ClearStack(last_top);
            _lasterror = currerror;
            return false;
        }
    }
}

#undef STK
#undef TARGET
#undef THROW
#undef arg0
#undef arg1
#undef arg2
#undef arg3
#undef _i_
#undef NEXT
#undef OP_FAST
#undef OP_SLOW
#undef FUSED_JZ
#undef CONSTANT_OPERAND_NEXT
#undef LOOP_TEST_NEXT
#undef MEMBER_CACHE
#undef GOTO_NEXT_AS
#undef OPS_BAD_8
#undef OPS_BAD_64
