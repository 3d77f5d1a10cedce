/*
 * Implements the engine's public C API over SQVM and SQSharedState: each function reads or writes
 * values on the VM stack, addressed by positive indexes counted from the frame base or by negative
 * ones counted from the top. Every index goes through StackAt, which rejects slots outside the
 * current frame. Errors store a message in _lasterror, through sq_throwerror or the VM's Raise_
 * calls, and return SQ_ERROR or a null result. Guarded turns allocation failures in most bodies
 * into the VM's out-of-memory error. Values are fetched into local SQObjectPtr copies before the
 * stack is pushed or popped, and sq_open must build a machine before any other call.
 */
#include "script_engine/SqApi.h"
#include "script_engine/SqBaseLib.h"

#include "script_engine/SqArray.h"
#include "script_engine/SqCLocale.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqGenerator.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqUserData.h"
#include "script_engine/SqVM.h"

#include <new>

namespace {

// The slot of a stack index, or null when the index lies outside the current frame.
SQObjectPtr* StackAt(HSQUIRRELVM v, SQInteger idx)
{
    // Index 0 never names a slot, since positive indexes are 1-based.
    if (idx == 0) return nullptr;
    // Example: with _stackbase 10 and _top 13, idx 1 gives 10, idx 3 gives 12 and idx -1 gives 12;
    // idx 4 gives 13, which the next line rejects.
    const SQInteger pos = idx > 0 ? v->_stackbase + idx - 1 : v->_top + idx;
    if (pos < v->_stackbase || pos >= v->_top) return nullptr;
    return &v->_stack[SQUnsignedInteger(pos)];
}

SQRESULT BadIndex(HSQUIRRELVM v)
{
    return sq_throwerror(v, "invalid stack index");
}

// Runs an API body; out of memory becomes a script error and the given failure result.
template <typename R, typename F>
R Guarded(HSQUIRRELVM v, R onOom, F&& body)
{
    // Only std::bad_alloc is caught, and the body's own error handling stays in force; onOom is
    // what the caller sees after the VM records the out-of-memory error.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return onOom;
    }
}

// A copy of the value at idx, or false (with the index error) when idx is outside the frame.
bool Fetch(HSQUIRRELVM v, SQInteger idx, SQObjectPtr& out)
{
    // Copying into out keeps the value referenced even after the slot is popped or overwritten.
    SQObjectPtr* p = StackAt(v, idx);
    if (!p) {
        BadIndex(v);
        return false;
    }
    out = *p;
    return true;
}

bool NeedParams(HSQUIRRELVM v, SQInteger count)
{
    // count is compared with the whole frame, so at least count values must sit above the base.
    if (sq_gettop(v) >= count) return true;
    sq_throwerror(v, "not enough params in the stack");
    return false;
}

// The value's text for error messages, without running metamethods.
SQObjectPtr PlainText(HSQUIRRELVM v, const SQObject& o)
{
    SQObjectPtr res;
    // Delegable objects use ToStringDefault so that no metamethod runs while an error is being
    // built.
    if (o._type & SQOBJECT_DELEGABLE) v->ToStringDefault(o, res);
    else v->ToString(o, res);
    return res;
}

bool Typed(HSQUIRRELVM v, SQInteger idx, SQObjectType type, SQObjectPtr& out)
{
    if (!Fetch(v, idx, out)) return false;
    if (out._type == type) return true;
    SQObjectPtr text = PlainText(v, out);
    // The got-text is cut to 50 characters so a long value cannot flood the message.
    v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", IdType2Name(type), _stringval(text));
    return false;
}

SQRESULT InvalidType(HSQUIRRELVM v, SQObjectType type)
{
    // The scratch pad belongs to the shared state and is reused; sq_throwerror copies the text
    // into a string before it can be overwritten.
    SQChar* pad = v->_sharedstate->GetScratchPad(100);
    scsprintf(pad, 100, "unexpected type %s", IdType2Name(type));
    return sq_throwerror(v, pad);
}

} // namespace

// ---- machines and shared state ----

HSQUIRRELVM sq_open(SQInteger initialstacksize, SQUnsignedInteger poolsize, SQInteger reserved)
{
    // Both start null so the cleanup below can run whatever step failed.
    SQAllocatorContext* ctx = nullptr;
    SQSharedState* ss = nullptr;
    try {
        // A pool size of zero creates no allocator context, and ctx stays null.
        ctx = poolsize ? SQAllocatorContext::Create(poolsize, reserved) : nullptr;
        ss = SQSharedState::Create(ctx);
        SQVM* v = sqmem::allocAndConstruct<SQVM>(ctx, sizeof(SQVM), ss);
        // The root VM is recorded before Init so that sq_close can later reach it from any thread
        // of this shared state.
        ss->_root_vm = v;
        // Init and base-library failures are raised as SQOutOfMemory, so only a fully set up
        // machine is returned.
        if (!v->Init(nullptr, initialstacksize)) throw SQOutOfMemory();
        sq_createdefaultdelegates(ss);
        if (sq_registerbaselib(v) != SQ_OK) throw SQOutOfMemory();
        return v;
    } catch (const std::bad_alloc&) {
        SQSharedState::Destroy(ss);
        SQAllocatorContext::Destroy(ctx);
        return nullptr;
    }
}

void sq_close(HSQUIRRELVM v)
{
    // Both pointers are read first because the shared state is gone after Destroy; any VM of the
    // state closes the whole state, root VM included.
    SQSharedState* ss = v->_sharedstate;
    SQAllocatorContext* ctx = ss->_alloc_ctx;
    _thread(ss->_root_vm)->Finalize();
    SQSharedState::Destroy(ss);
    SQAllocatorContext::Destroy(ctx);
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    return Guarded<HSQUIRRELVM>(friendvm, nullptr, [&]() -> HSQUIRRELVM {
        SQSharedState* ss = friendvm->_sharedstate;
        // The holder keeps the new VM referenced while it is initialised; once pushed on friendvm,
        // that stack slot keeps it alive, and the returned pointer is valid only as long as the
        // slot does.
        SQObjectPtr holder(sqmem::allocAndConstruct<SQVM>(ss->_alloc_ctx, sizeof(SQVM), ss));
        _thread(holder)->Init(friendvm, initialstacksize);
        friendvm->Push(holder);
        return _thread(holder);
    });
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    // Suspension is checked first because a suspended VM still has frames on its call stack.
    if (v->_suspended) return SQ_VMSTATE_SUSPENDED;
    return v->_callsstacksize != 0 ? SQ_VMSTATE_RUNNING : SQ_VMSTATE_IDLE;
}

SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
    if (v->_suspended) return sq_throwerror(v, "cannot suspend an already suspended vm");
    // One interpreter entry and the native function that asks: called straight from script code.
    if (v->_nnativecalls != 2) return sq_throwerror(v, "cannot suspend through native calls/metamethods");
    // The caller, a native function, returns this flag to the interpreter to suspend.
    return SQ_SUSPEND_FLAG;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
    if (!v->_suspended) return sq_throwerror(v, "cannot resume a vm that is not running any code");
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr ret;
        // A target of -1 means the suspended call has no register for the wake-up value.
        const SQInteger target = v->_suspended_target;
        if (wakeupret) {
            SQObjectPtr value;
            // With wakeupret but an empty stack, the target receives null.
            if (sq_gettop(v) >= 1) {
                value = v->Top();
                v->Pop();
            }
            if (target != -1) v->GetAt(v->_stackbase + target) = value;
        } else if (target != -1) {
            v->GetAt(v->_stackbase + target).Null();
        }
        // Resumes from the suspended frame; throwerror picks the resume mode that rethrows errors
        // into the VM.
        if (!v->Execute(_null_, -1, -1, ret, raiseerror != 0,
                throwerror ? SQVM::ET_RESUME_THROW_VM : SQVM::ET_RESUME_VM))
            return SQ_ERROR;
        // When the resumed code ran to its end, everything above slot 0 is cleared so the stack
        // does not keep stale values.
        if (sq_getvmstate(v) == SQ_VMSTATE_IDLE) {
            while (v->_top > 1) v->_stack[SQUnsignedInteger(--v->_top)].Null();
        }
        if (retval) v->Push(ret);
        return SQ_OK;
    });
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
    v->_foreignptr = p;
}

SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
    return v->_foreignptr;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc)
{
    v->_sharedstate->_printfunc = printfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
    return v->_sharedstate->_printfunc;
}

namespace {
void SetHandler(HSQUIRRELVM v, SQObjectPtr& slot)
{
    // An empty stack, or a value of another type, leaves both the handler and the stack unchanged
    // and reports nothing.
    if (sq_gettop(v) < 1) return;
    const SQObjectPtr& o = v->Top();
    if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) {
        slot = o;
        v->Pop();
    }
}
} // namespace

void sq_seterrorhandler(HSQUIRRELVM v)
{
    SetHandler(v, v->_errorhandler);
}

void sq_setdebughook(HSQUIRRELVM v)
{
    SetHandler(v, v->_debughook);
}

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    SQObjectPtr o;
    if (!Fetch(v, -1, o)) return SQ_ERROR;
    // Null is accepted and stored as the root table; the value is popped only when it is accepted.
    if (o._type != OT_TABLE && o._type != OT_NULL) return sq_throwerror(v, "ivalid type");
    v->_roottable = o;
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    SQObjectPtr o;
    if (!Fetch(v, -1, o)) return SQ_ERROR;
    // Unlike the root table, the constant table cannot be null.
    if (o._type != OT_TABLE) return sq_throwerror(v, "ivalid type, expected table");
    v->_sharedstate->_consts = o;
    v->Pop();
    return SQ_OK;
}

void sq_pushroottable(HSQUIRRELVM v)
{
    Guarded<int>(v, 0, [&] { v->Push(v->_roottable); return 0; });
}

void sq_pushregistrytable(HSQUIRRELVM v)
{
    Guarded<int>(v, 0, [&] { v->Push(v->_sharedstate->_registry); return 0; });
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    const SQUnsignedInteger cstksize = SQUnsignedInteger(v->_callsstacksize);
    // Level 0 is the innermost call; a level at or past the call-stack size has no frame.
    if (level >= cstksize) return nullptr;
    SQInteger stackbase = v->_stackbase;
    // Each frame stores its base as an offset from the one below it, so walking level frames down
    // subtracts their _prevstkbase values to find that frame's base.
    for (SQUnsignedInteger i = 0; i < level; ++i) stackbase -= v->_callsstack[cstksize - i - 1]._prevstkbase;
    const CallInfo& c = v->_callsstack[cstksize - level - 1];
    // Native frames have no named locals, so nothing is pushed.
    if (c._closure._type != OT_CLOSURE) return nullptr;
    SQClosure* closure = _closure(c._closure);
    SQFunctionProto* func = closure->Proto();
    return Guarded<const SQChar*>(v, nullptr, [&]() -> const SQChar* {
        // Indexes first cover the closure's outer values and then its locals: with 2 outer values,
        // idx 1 is the second outer value and idx 3 is local 1.
        if (idx < SQUnsignedInteger(func->_noutervalues)) {
            if (idx >= closure->_outervalues.size() || func->_outervalues[idx]._name._type != OT_STRING) return nullptr;
            v->Push(closure->_outervalues[idx]);
            return _stringval(func->_outervalues[idx]._name);
        }
        idx -= SQUnsignedInteger(func->_noutervalues);
        // _ip points past the instruction being run, so minus one gives the index of the current
        // instruction; GetLocal uses it to pick only the locals live there.
        const SQUnsignedInteger nop = SQUnsignedInteger(c._ip - func->_instructions - 1);
        const SQLocalVarInfo* lvi = func->GetLocal(idx, nop);
        if (!lvi || lvi->_name._type != OT_STRING) return nullptr;
        // The local's value is pushed only when a name is returned, so a null result leaves the
        // stack unchanged.
        v->Push(v->_stack[SQUnsignedInteger(stackbase) + lvi->_pos]);
        return _stringval(lvi->_name);
    });
}

SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
    return Guarded<SQChar*>(v, nullptr, [&] { return v->_sharedstate->GetScratchPad(minsize); });
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
    v->_sharedstate->_debuginfo = enable != 0;
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
    v->_sharedstate->_compilererrorhandler = f;
}

// ---- stack ----

SQInteger sq_gettop(HSQUIRRELVM v)
{
    return v->_top - v->_stackbase;
}

void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    // A negative top is ignored without an error.
    if (newtop < 0) return;
    const SQInteger top = sq_gettop(v);
    if (top > newtop) sq_pop(v, top - newtop);
    else Guarded<int>(v, 0, [&] {
            // Growing pads with nulls: from top 2 to newtop 5, three nulls are pushed.
            for (SQInteger i = top; i < newtop; ++i) v->Push(_null_);
            return 0;
        });
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop)
{
    // An out-of-range count sets the index error and pops nothing.
    if (nelemstopop < 0 || nelemstopop > sq_gettop(v)) {
        BadIndex(v);
        return;
    }
    v->Pop(nelemstopop);
}

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return;
    Guarded<int>(v, 0, [&] { v->Push(o); return 0; });
}

void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
    if (!StackAt(v, idx)) {
        BadIndex(v);
        return;
    }
    // Remove takes the caller's index form, which StackAt has just confirmed lies in the frame.
    v->Remove(idx);
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    SQObjectPtr o;
    // The value is read from src, and an index error is reported on src; the push and any
    // out-of-memory error go to dest.
    if (!Fetch(src, idx, o)) return;
    Guarded<int>(dest, 0, [&] { dest->Push(o); return 0; });
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr* p = StackAt(v, idx);
    // An index outside the frame reads as OT_NULL with no error set, the same as a real null.
    return p ? p->_type : OT_NULL;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    switch (o._type) {
    case OT_STRING: return _string(o)->_len;
    case OT_TABLE: return _table(o)->CountUsed();
    case OT_ARRAY: return _array(o)->Size();
    case OT_USERDATA: return _userdata(o)->_size;
    case OT_CLASS: return _class(o)->_udsize;
    // An instance without a class reports size 0.
    case OT_INSTANCE: return _instance(o)->_class ? _instance(o)->_class->_udsize : 0;
    default: return Guarded<SQRESULT>(v, SQ_ERROR, [&] { return InvalidType(v, o._type); });
    }
}

// ---- creating and pushing values ----

void sq_pushnull(HSQUIRRELVM v)
{
    Guarded<int>(v, 0, [&] { v->Push(_null_); return 0; });
}

void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
    Guarded<int>(v, 0, [&] { v->Push(b ? _true_ : _false_); return 0; });
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
    Guarded<int>(v, 0, [&] { v->Push(SQObjectPtr(n)); return 0; });
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
    Guarded<int>(v, 0, [&] { v->Push(SQObjectPtr(f)); return 0; });
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
    Guarded<int>(v, 0, [&] {
        // A null pointer pushes null instead of a string.
        if (s) v->Push(SQStr(v->_sharedstate, s, len));
        else v->Push(_null_);
        return 0;
    });
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
    Guarded<int>(v, 0, [&] { v->Push(SQObjectPtr(p)); return 0; });
}

void sq_newtable(HSQUIRRELVM v)
{
    Guarded<int>(v, 0, [&] { v->Push(SQObjectPtr(SQTable::Create(v->_sharedstate, 0))); return 0; });
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    if (size < 0) {
        sq_throwerror(v, "negative array size");
        return;
    }
    Guarded<int>(v, 0, [&] { v->Push(SQObjectPtr(SQArray::Create(v->_sharedstate, size))); return 0; });
}

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    // Sizes above INT32_MAX are refused before any allocation, nothing pushed.
    if (size > SQUnsignedInteger(INT32_MAX)) {
        sq_throwerror(v, "userdata too large");
        return nullptr;
    }
    return Guarded<SQUserPointer>(v, nullptr, [&] {
        SQObjectPtr ud(SQUserData::Create(v->_sharedstate, SQInteger(size)));
        v->Push(ud);
        // The payload pointer stays valid while the pushed userdata is referenced.
        return _userdata(ud)->Payload();
    });
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    // The count is checked before anything is allocated, so a failure leaves the stack unchanged.
    if (nfreevars > SQUnsignedInteger(sq_gettop(v))) {
        sq_throwerror(v, "not enough params in the stack");
        return;
    }
    Guarded<int>(v, 0, [&] {
        SQObjectPtr nc(SQNativeClosure::Create(v->_sharedstate, func));
        _nativeclosure(nc)->_outervalues.reserve(nfreevars);
        // Values are taken from the top down: with a, b, c on the stack and nfreevars 2, the outer
        // values become c then b, and a stays.
        for (SQUnsignedInteger i = 0; i < nfreevars; ++i) {
            _nativeclosure(nc)->_outervalues.push_back(v->Top());
            v->Pop();
        }
        v->Push(nc);
        return 0;
    });
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
    SQObjectPtr o;
    // The native closure must be at the top of the stack; it is not popped.
    if (!Fetch(v, -1, o)) return SQ_ERROR;
    if (o._type != OT_NATIVECLOSURE) return sq_throwerror(v, "native closure expected");
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQNativeClosure* nc = _nativeclosure(o);
        if (typemask) {
            sqvector<SQInteger> res(v->_sharedstate->_alloc_ctx);
            // An invalid mask returns before any change, so the previous typecheck and parameter
            // count stay.
            if (!CompileTypemask(res, typemask)) return sq_throwerror(v, "invalid typemask");
            nc->_typecheck.copy(res);
        } else {
            nc->_typecheck.resize(0);
        }
        // SQ_MATCHTYPEMASKSTRING sets the expected count to the number of compiled mask entries; a
        // null typemask clears the types, so that count is then 0.
        nc->_nparamscheck = nparamscheck == SQ_MATCHTYPEMASKSTRING ? SQInteger(nc->_typecheck.size()) : nparamscheck;
        return SQ_OK;
    });
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    if (o._type != OT_NATIVECLOSURE) return sq_throwerror(v, "the object is not a nativeclosure");
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        _nativeclosure(o)->_name = SQStr(v->_sharedstate, name);
        return SQ_OK;
    });
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o, env;
    // The closure is at idx and the environment at the top.
    if (!Fetch(v, idx, o) || !Fetch(v, -1, env)) return SQ_ERROR;
    if (o._type != OT_CLOSURE && o._type != OT_NATIVECLOSURE) return sq_throwerror(v, "the target is not a closure");
    if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE)
        return sq_throwerror(v, "invalid environment");
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        // The environment is held through a weak reference, so the closure does not keep it alive.
        SQObjectPtr weak(OT_WEAKREF, env._unVal.pRefCounted->GetWeakRef(env._type));
        SQObjectPtr copy;
        // A new closure is made instead of changing the one at idx: a script closure shares its
        // prototype and copies its outer values and default parameters, while a native one is
        // cloned.
        if (o._type == OT_CLOSURE) {
            SQClosure* src = _closure(o);
            copy = SQClosure::Create(v->_sharedstate, src->Proto());
            _closure(copy)->_outervalues.copy(src->_outervalues);
            _closure(copy)->_defaultparams.copy(src->_defaultparams);
            _closure(copy)->_env = weak;
        } else {
            copy = _nativeclosure(o)->Clone();
            _nativeclosure(copy)->_env = weak;
        }
        // The environment at the top is replaced by the bound copy; the original at idx is
        // untouched.
        v->Pop();
        v->Push(copy);
        return SQ_OK;
    });
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    SQObjectPtr base;
    if (hasbase) {
        if (!Fetch(v, -1, base)) return SQ_ERROR;
        if (base._type != OT_CLASS) return sq_throwerror(v, "invalid base type");
    }
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr cls(SQClass::Create(v->_sharedstate, hasbase ? _class(base) : nullptr));
        // The base class at the top is replaced by the new class; without a base the class is
        // simply pushed.
        if (hasbase) v->Pop();
        v->Push(cls);
        return SQ_OK;
    });
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        if (!Typed(v, idx, OT_CLASS, o)) return SQ_ERROR;
        // The class stays at idx and the new instance is pushed above everything.
        v->Push(SQObjectPtr(_class(o)->CreateInstance()));
        return SQ_OK;
    });
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return;
    Guarded<int>(v, 0, [&] {
        // Values that are not reference counted, such as numbers, bools and null, are pushed as
        // themselves.
        if (sq_isrefcounted(o._type)) v->Push(SQObjectPtr(OT_WEAKREF, o._unVal.pRefCounted->GetWeakRef(o._type)));
        else v->Push(o);
        return 0;
    });
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    if (o._type != OT_WEAKREF) return sq_throwerror(v, "the object must be a weakref");
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        v->Push(_realval(o));
        return SQ_OK;
    });
}

void sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return;
    Guarded<int>(v, 0, [&] {
        SQObjectPtr res;
        // Unlike PlainText, this uses ToString for every type, delegable ones included.
        v->ToString(o, res);
        v->Push(res);
        return 0;
    });
}

// ---- reading values ----

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
    SQObjectPtr* p = StackAt(v, idx);
    // Integers and floats are both accepted and converted; a wrong type or index returns SQ_ERROR
    // without setting a message.
    if (!p || !sq_isnumeric(p->_type)) return SQ_ERROR;
    *i = tointeger(*p);
    return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
    SQObjectPtr* p = StackAt(v, idx);
    if (!p || !sq_isnumeric(p->_type)) return SQ_ERROR;
    *f = tofloat(*p);
    return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    SQObjectPtr* p = StackAt(v, idx);
    // Only a real bool is accepted here; use sq_tobool for truthiness of any type.
    if (!p || p->_type != OT_BOOL) return SQ_ERROR;
    *b = p->_unVal.nInteger ? SQTrue : SQFalse;
    return SQ_OK;
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    SQObjectPtr* p = StackAt(v, idx);
    if (!p) {
        BadIndex(v);
        return;
    }
    *b = SQVM::IsFalse(*p) ? SQFalse : SQTrue;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr o;
        if (!Typed(v, idx, OT_STRING, o)) return SQ_ERROR;
        // The slot keeps the string alive after o goes.
        *c = _stringval(o);
        return SQ_OK;
    });
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr o;
        if (!Typed(v, idx, OT_USERPOINTER, o)) return SQ_ERROR;
        *p = o._unVal.pUserPointer;
        return SQ_OK;
    });
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr o;
        if (!Typed(v, idx, OT_USERDATA, o)) return SQ_ERROR;
        *p = _userdata(o)->Payload();
        // The type tag is optional; pass null to skip it.
        if (typetag) *typetag = _userdata(o)->_typetag;
        return SQ_OK;
    });
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    switch (o._type) {
    case OT_USERDATA: _userdata(o)->_typetag = typetag; return SQ_OK;
    case OT_CLASS: _class(o)->_typetag = typetag; return SQ_OK;
    default: return sq_throwerror(v, "invalid object type");
    }
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    // An empty stack or a value of another type leaves every hook unchanged and sets no error.
    if (sq_gettop(v) < 1) return;
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return;
    switch (o._type) {
    case OT_USERDATA: _userdata(o)->_hook = hook; break;
    case OT_INSTANCE: _instance(o)->_hook = hook; break;
    case OT_CLASS: _class(o)->_hook = hook; break;
    default: break;
    }
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    if (o._type != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
    _instance(o)->_userpointer = p;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    if (o._type != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
    *p = _instance(o)->_userpointer;
    if (typetag) {
        SQClass* cl = _instance(o)->_class;
        while (cl && cl->_typetag != typetag) cl = cl->_base;
        if (!cl) return sq_throwerror(v, "invalid type tag");
    }
    return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr o;
        if (!Typed(v, idx, OT_INSTANCE, o)) return SQ_ERROR;
        if (_instance(o)->_class) v->Push(SQObjectPtr(_instance(o)->_class));
        else v->Push(_null_);
        return SQ_OK;
    });
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr o, key;
        // The key at the top selects the attributes; a null key means those of the class itself.
        if (!Typed(v, idx, OT_CLASS, o) || !Fetch(v, -1, key)) return SQ_ERROR;
        SQObjectPtr attrs;
        if (key._type == OT_NULL) {
            attrs = _class(o)->_attributes;
        } else if (!_class(o)->GetAttributes(key, attrs)) {
            return sq_throwerror(v, "wrong index");
        }
        // The key is replaced by the attributes, so the stack size is unchanged.
        v->Top() = attrs;
        return SQ_OK;
    });
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr o, key, val;
        // Key at -2 and value at -1; the class is at idx.
        if (!Typed(v, idx, OT_CLASS, o) || !Fetch(v, -2, key) || !Fetch(v, -1, val)) return SQ_ERROR;
        SQObjectPtr old;
        if (key._type == OT_NULL) {
            old = _class(o)->_attributes;
            _class(o)->_attributes = val;
        } else if (_class(o)->GetAttributes(key, old)) {
            _class(o)->SetAttributes(key, val);
        } else {
            return sq_throwerror(v, "wrong index");
        }
        // Key and value are replaced by the previous attributes, so the stack shrinks by one.
        v->Pop(2);
        v->Push(old);
        return SQ_OK;
    });
}

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
    SQObjectPtr* p = StackAt(v, idx);
    if (!p) return BadIndex(v);
    *po = *p;
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
    Guarded<int>(v, 0, [&] { v->Push(obj); return 0; });
}

void sq_resetobject(HSQOBJECT* po)
{
    *po = _null_;
}

void sq_addref(HSQUIRRELVM v, HSQOBJECT* po)
{
    if (!sq_isrefcounted(po->_type)) return;
    // Values that are not reference counted need no entry in the shared reference table.
    Guarded<int>(v, 0, [&] { v->_sharedstate->_refs_table.AddRef(*po); return 0; });
}

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po)
{
    // Values that are not reference counted report true without touching the table.
    if (!sq_isrefcounted(po->_type)) return SQTrue;
    return v->_sharedstate->_refs_table.Release(*po) ? SQTrue : SQFalse;
}

// ---- slots, tables, arrays, classes ----

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    // Three values are needed: the container, key and value.
    if (!NeedParams(v, 3)) return SQ_ERROR;
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr self, key, val;
        if (!Fetch(v, idx, self) || !Fetch(v, -2, key) || !Fetch(v, -1, val)) return SQ_ERROR;
        if (self._type != OT_TABLE && self._type != OT_CLASS) return SQ_OK;
        // Null keys are refused; key and value stay on the stack.
        if (key._type == OT_NULL) return sq_throwerror(v, "null is not a valid key");
        if (!v->NewSlot(self, key, val, bstatic != 0)) return SQ_ERROR;
        // Only key and value are popped; the container stays at idx.
        v->Pop(2);
        return SQ_OK;
    });
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr self, key, val;
        if (!Fetch(v, idx, self) || !Fetch(v, -2, key) || !Fetch(v, -1, val)) return SQ_ERROR;
        // On failure an index error naming the key is raised, and key and value stay on the stack.
        if (!v->Set(self, key, val, false)) {
            v->Raise_IdxError(key);
            return SQ_ERROR;
        }
        v->Pop(2);
        return SQ_OK;
    });
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr self, key, val;
        if (!Fetch(v, idx, self) || !Fetch(v, -1, key)) return SQ_ERROR;
        if (v->Get(self, key, val, false, false)) {
            // On success the key at the top is replaced by the value; on failure the key is
            // popped.
            v->Top() = val;
            return SQ_OK;
        }
        v->Pop();
        return sq_throwerror(v, "the index doesn't exist");
    });
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr self, key, val;
        if (!Fetch(v, idx, self) || !Fetch(v, -1, key)) return SQ_ERROR;
        bool found = false;
        switch (self._type) {
        case OT_TABLE: found = _table(self)->Get(key, val); break;
        case OT_CLASS: found = _class(self)->Get(key, val); break;
        case OT_INSTANCE: found = _instance(self)->Get(key, val); break;
        // Arrays accept only numeric keys; any other key counts as not found.
        case OT_ARRAY: found = sq_isnumeric(key._type) && _array(self)->Get(tointeger(key), val); break;
        default: v->Pop(); return sq_throwerror(v, "rawget works only on array/table/instance and class");
        }
        if (found) {
            v->Top() = val;
            return SQ_OK;
        }
        v->Pop();
        return sq_throwerror(v, "the index doesn't exist");
    });
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr self, key, val;
        if (!Fetch(v, idx, self) || !Fetch(v, -2, key) || !Fetch(v, -1, val)) return SQ_ERROR;
        if (key._type == OT_NULL) {
            // A null key pops key and value before the error.
            v->Pop(2);
            return sq_throwerror(v, "null key");
        }
        switch (self._type) {
        case OT_TABLE: _table(self)->NewSlot(key, val); v->Pop(2); return SQ_OK;
        case OT_CLASS:
            // A class that refuses the new slot reports the SQClass::kModifyInstantiatedError
            // message, with key and value left on the stack.
            if (!_class(self)->NewSlot(v->_sharedstate, key, val, false)) return sq_throwerror(v, SQClass::kModifyInstantiatedError);
            v->Pop(2);
            return SQ_OK;
        case OT_INSTANCE:
            if (_instance(self)->Set(key, val)) {
                v->Pop(2);
                return SQ_OK;
            }
            break;
        case OT_ARRAY:
            if (sq_isnumeric(key._type) && _array(self)->Set(tointeger(key), val)) {
                v->Pop(2);
                return SQ_OK;
            }
            break;
        default: v->Pop(2); return sq_throwerror(v, "rawset works only on array/table/class and instance");
        }
        // Instances and arrays that reject the key reach here, with key and value still on the
        // stack.
        v->Raise_IdxError(key);
        return SQ_ERROR;
    });
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr self, key, old;
        if (!Typed(v, idx, OT_TABLE, self) || !Fetch(v, -1, key)) return SQ_ERROR;
        // A missing key is not an error; old then stays null.
        if (_table(self)->Get(key, old)) _table(self)->Remove(key);
        // With pushval the key is replaced by the removed value, or by null when the key was
        // absent.
        if (pushval) v->Top() = old;
        else v->Pop();
        return SQ_OK;
    });
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr o, iter;
        if (!Fetch(v, idx, o) || !Fetch(v, -1, iter)) return SQ_ERROR;
        if (o._type == OT_GENERATOR) return sq_throwerror(v, "cannot iterate a generator");
        // Container, key, value and iterator in four registers above the top, as the loop uses them.
        const SQInteger base = v->_top - v->_stackbase;
        v->Push(o);
        v->Push(_null_);
        v->Push(_null_);
        v->Push(iter);
        constexpr SQInteger kEnd = 666;
        SQInteger jump = 0;
        // base names the pushed container and base + 1 the key register, both relative to the
        // frame base; a jump equal to kEnd is handled like a failure.
        const bool ok = v->FOREACH_OP(base, base + 1, kEnd, jump);
        if (!ok || jump == kEnd) {
            v->Pop(4);
            return SQ_ERROR;
        }
        // Counting down from the top: _top-1 is the new iterator, _top-2 the value, _top-3 the
        // key, _top-4 the copied container, _top-5 the caller's iterator, which is overwritten.
        v->GetAt(v->_top - 5) = v->Top(); // the caller's iterator
        v->Pop();
        // Removing the copied container leaves the updated iterator, then key, then value at the
        // top.
        v->Remove(-3);
        return SQ_OK;
    });
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o;
    if (!Fetch(v, idx, o)) return SQ_ERROR;
    switch (o._type) {
    case OT_TABLE: _table(o)->Clear(); return SQ_OK;
    case OT_ARRAY: _array(o)->Resize(0); return SQ_OK;
    default: return sq_throwerror(v, "clear only works on table and array");
    }
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr a, val;
        if (!Typed(v, idx, OT_ARRAY, a) || !Fetch(v, -1, val)) return SQ_ERROR;
        // The value at the top is appended and popped; the array at idx stays.
        _array(a)->Append(val);
        v->Pop();
        return SQ_OK;
    });
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr a;
        if (!Typed(v, idx, OT_ARRAY, a)) return SQ_ERROR;
        // An empty array is an error and nothing is pushed.
        if (_array(a)->Size() == 0) return sq_throwerror(v, "empty array");
        SQObjectPtr last(_array(a)->Top());
        _array(a)->Pop();
        // Without pushval the removed element is dropped.
        if (pushval) v->Push(last);
        return SQ_OK;
    });
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded<SQRESULT>(v, SQ_ERROR, [&] {
        SQObjectPtr a;
        if (!Typed(v, idx, OT_ARRAY, a)) return SQ_ERROR;
        sqvector<SQObjectPtr>& vals = _array(a)->_values;
        const SQUnsignedInteger n = vals.size();
        // Swaps from both ends: with 5 elements it swaps 0 with 4 and 1 with 3, and element 2
        // stays.
        for (SQUnsignedInteger i = 0; i < n / 2; ++i) {
            SQObjectPtr t = std::move(vals[i]);
            vals[i] = std::move(vals[n - 1 - i]);
            vals[n - 1 - i] = std::move(t);
        }
        return SQ_OK;
    });
}

// ---- calls, errors, collection ----

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    // The stack must hold the callee plus params values above it, params being at least 1: for f,
    // this, a, params is 2.
    if (params < 1 || params + 1 > sq_gettop(v)) return sq_throwerror(v, "not enough params in the stack");
    return Guarded<SQRESULT>(v, SQ_ERROR, [&]() -> SQRESULT {
        SQObjectPtr callee(v->GetUp(-(params + 1)));
        SQObjectPtr res;
        // The callee's frame starts at the first parameter, params slots below the top.
        if (v->Call(callee, params, v->_top - params, res, raiseerror != 0)) {
            // After a suspension the parameters are left in place; otherwise they are popped and
            // the callee stays.
            if (!v->_suspended) v->Pop(params);
            if (retval) v->Push(res);
            return SQ_OK;
        }
        // Values of other types get a clearer message naming their type.
        if (callee._type != OT_CLOSURE && callee._type != OT_NATIVECLOSURE && callee._type != OT_CLASS)
            v->Raise_Error("attempt to call '%s'", GetTypeName(callee));
        // On failure the parameters are popped and the callee stays.
        v->Pop(params);
        return SQ_ERROR;
    });
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
    try {
        v->_lasterror = SQStr(v->_sharedstate, err);
    } catch (const std::bad_alloc&) {
        // If the message cannot be allocated, the last error becomes null; SQ_ERROR is returned
        // either way, so callers can write return sq_throwerror(...).
        v->_lasterror.Null();
    }
    return SQ_ERROR;
}

void sq_getlasterror(HSQUIRRELVM v)
{
    Guarded<int>(v, 0, [&] { v->Push(SQObjectPtr(v->_lasterror)); return 0; });
}

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
    return v->_sharedstate->CollectGarbage(v);
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
    const SQInteger cssize = v->_callsstacksize;
    // Level 0 is the innermost call.
    if (level < 0 || level >= cssize) return SQ_ERROR;
    const CallInfo& c = v->_callsstack[cssize - level - 1];
    *si = SQStackInfos{};
    switch (c._closure._type) {
    case OT_CLOSURE: {
        SQFunctionProto* func = _closure(c._closure)->Proto();
        if (func->_name._type == OT_STRING) si->funcname = _stringval(func->_name);
        if (func->_sourcename._type == OT_STRING) si->source = _stringval(func->_sourcename);
        si->line = func->_nlineinfos > 0 ? func->GetLine(c._ip) : 0;
        break;
    }
    case OT_NATIVECLOSURE: {
        const SQNativeClosure* nc = _nativeclosure(c._closure);
        si->source = "NATIVE";
        si->funcname = nc->_name._type == OT_STRING ? _stringval(nc->_name) : "unknown";
        // Native frames report line -1 and the source "NATIVE", and "unknown" when they have no
        // name.
        si->line = -1;
        break;
    }
    // Frames of other types return SQ_OK with every field left zeroed.
    default: break;
    }
    return SQ_OK;
}
