// The base library and the functions of the default delegates.

#include "script_engine/SqBaseLib.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqArray.h"
#include "script_engine/SqCLocale.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqClosure.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqFuncProto.h"
#include "script_engine/SqGenerator.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// Text containing a dot is parsed as a float; anything else is parsed as a base-10 integer clamped
// to the 32-bit range, so "3000000000" gives 2147483647. Parsing stops at the first unusable
// character, so "12abc" gives 12. The call fails only when no number starts the text.
bool sq_str2num(const SQChar* s, SQObjectPtr& res)
{
    char* end = nullptr;
    if (std::strchr(s, '.')) {
        const double d = scstrtod(s, &end);
        if (end == s) return false;
        res = SQFloat(d);
        return true;
    }
    errno = 0;
    const long l = std::strtol(s, &end, 10);
    if (end == s) return false;
    res = SQInteger(l > INT32_MAX ? INT32_MAX : (l < INT32_MIN ? INT32_MIN : l));
    return true;
}

namespace {

// Argument i of the running native function (1 is `this`).
SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i) { return v->GetAt(v->_stackbase + i - 1); }

// Pushes o and returns 1, the count a native function returns to say its single result is on the
// stack top.
SQInteger Push(HSQUIRRELVM v, const SQObject& o)
{
    v->Push(o);
    return 1;
}

// Records msg as the machine's error and returns SQ_ERROR. Helpers that return bool use it as
// "Fail(...), false", which keeps the error text while returning false.
SQInteger Fail(HSQUIRRELVM v, const SQChar* msg)
{
    v->Raise_Error("%s", msg);
    return SQ_ERROR;
}

SQObjectPtr Str(HSQUIRRELVM v, const SQChar* s, SQInteger len = -1) { return SQStr(v->_sharedstate, s, len); }

// Sets a slot of the table at the top of the stack.
void SetField(HSQUIRRELVM v, const SQChar* key, const SQObject& val)
{
    _table(v->Top())->NewSlot(Str(v, key), val);
}

// ---- base functions ----

SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
    sq_seterrorhandler(v);
    return 0;
}

SQInteger base_setdebughook(HSQUIRRELVM v)
{
    sq_setdebughook(v);
    return 0;
}

SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
    // Any argument that is not null turns debug info on, so false or 0 also enable it.
    sq_enabledebuginfo(v, Arg(v, 2)._type != OT_NULL);
    return 0;
}

SQInteger base_getstackinfos(HSQUIRRELVM v)
{
    // A negative level, or one sq_stackinfos rejects, returns no result rather than raising an
    // error.
    const SQInteger level = tointeger(Arg(v, 2));
    if (level < 0) return 0;
    SQStackInfos si;
    if (sq_stackinfos(v, level, &si) != SQ_OK) return 0;
    // The result table is pushed first. A second table for the locals then sits above it until the
    // loop ends.
    sq_newtable(v);
    SetField(v, "func", Str(v, si.funcname ? si.funcname : "unknown"));
    SetField(v, "src", Str(v, si.source ? si.source : "unknown"));
    SetField(v, "line", SQObjectPtr(si.line));
    sq_newtable(v);
    // sq_getlocal pushes each local's value and returns its name, or null past the last one. The
    // value is popped and stored in the locals table, which is then back on top.
    for (SQUnsignedInteger seq = 0;; ++seq) {
        const SQChar* name = sq_getlocal(v, SQUnsignedInteger(level), seq);
        if (!name) break;
        SQObjectPtr val = v->Top();
        v->Pop();
        _table(v->Top())->NewSlot(Str(v, name), val);
    }
    // Popping the locals table brings the result table back to the top, where SetField expects it.
    SQObjectPtr locals = v->Top();
    v->Pop();
    SetField(v, "locals", locals);
    return 1;
}

SQInteger base_getroottable(HSQUIRRELVM v) { return Push(v, v->_roottable); }

SQInteger base_setroottable(HSQUIRRELVM v)
{
    // The old root is copied out before sq_setroottable replaces it, so the script gets the
    // previous table back.
    SQObjectPtr old = v->_roottable;
    if (sq_setroottable(v) != SQ_OK) return SQ_ERROR;
    return Push(v, old);
}

SQInteger base_getconsttable(HSQUIRRELVM v) { return Push(v, v->_sharedstate->_consts); }

SQInteger base_setconsttable(HSQUIRRELVM v)
{
    SQObjectPtr old = v->_sharedstate->_consts;
    if (sq_setconsttable(v) != SQ_OK) return SQ_ERROR;
    return Push(v, old);
}

SQInteger base_assert(HSQUIRRELVM v)
{
    if (SQVM::IsFalse(Arg(v, 2))) return Fail(v, "assertion failed");
    return 0;
}

SQInteger base_print(HSQUIRRELVM v)
{
    SQObjectPtr text;
    // A conversion failure fails the call. With no print function set, the text is dropped without
    // an error.
    if (!v->ToString(Arg(v, 2), text)) return SQ_ERROR;
    if (SQPRINTFUNCTION pf = sq_getprintfunc(v)) pf(v, "%s", _stringval(text));
    return 0;
}

SQInteger base_newthread(HSQUIRRELVM v)
{
    const SQObjectPtr& func = Arg(v, 2);
    SQInteger stksize = 0;
    // The new stack is twice the closure's stack size plus 2, with a minimum of 12. A stack size
    // of 3 gives 8, raised to 12; a stack size of 10 gives 22. Non-closures start from 0 and get
    // 12.
    if (func._type == OT_CLOSURE) stksize = _closure(func)->Proto()->_stacksize;
    stksize = stksize * 2 + 2;
    if (stksize < 12) stksize = 12;
    HSQUIRRELVM newv = sq_newthread(v, stksize);
    if (!newv) return SQ_ERROR;
    // Copies the value one below v's top onto the new machine. Returning 1 hands back whatever is
    // now on v's top.
    sq_move(newv, v, -2);
    return 1;
}

SQInteger base_suspend(HSQUIRRELVM v) { return sq_suspendvm(v); }

SQInteger base_array(HSQUIRRELVM v)
{
    const SQInteger size = tointeger(Arg(v, 2));
    if (size < 0) return Fail(v, "negative array size");
    // The array is made empty and then resized so the optional fill value is used: array(3, 0)
    // gives [0, 0, 0].
    SQObjectPtr a(SQArray::Create(v->_sharedstate, 0));
    // The cast gives both branches of the conditional the same type, SQObject.
    _array(a)->Resize(size, sq_gettop(v) > 2 ? static_cast<const SQObject&>(Arg(v, 3)) : _null_);
    return Push(v, a);
}

SQInteger base_type(HSQUIRRELVM v) { return Push(v, Str(v, GetTypeName(Arg(v, 2)))); }

SQInteger base_dummy(HSQUIRRELVM) { return 0; }

// The text is compiled, never run; a compile error goes to the compile-error handler and fails the call.
SQInteger base_compilestring(HSQUIRRELVM v)
{
    const SQObjectPtr& src = Arg(v, 2);
    const SQChar* name = sq_gettop(v) > 2 ? _stringval(Arg(v, 3)) : "unnamedbuffer";
    // On success the compiled function is on the stack top and is returned; the error text is
    // already set on failure.
    if (sq_compilebuffer(v, _stringval(src), _string(src)->_len, name, SQTrue) != SQ_OK) return SQ_ERROR;
    return 1;
}

SQInteger base_collectgarbage(HSQUIRRELVM v) { return Push(v, SQObjectPtr(sq_collectgarbage(v))); }

// ---- shared delegate functions ----

SQInteger default_delegate_len(HSQUIRRELVM v) { return Push(v, SQObjectPtr(sq_getsize(v, 1))); }

SQInteger default_delegate_tostring(HSQUIRRELVM v)
{
    SQObjectPtr text;
    if (!v->ToString(Arg(v, 1), text)) return SQ_ERROR;
    return Push(v, text);
}

SQInteger obj_delegate_weakref(HSQUIRRELVM v)
{
    sq_weakref(v, 1);
    return 1;
}

SQInteger obj_clear(HSQUIRRELVM v) { return sq_clear(v, 1) == SQ_OK ? 0 : SQ_ERROR; }

// Looks the key up directly in a table, class or instance and pushes whether it was found. Any
// other type of self answers false.
SQInteger container_rawin(HSQUIRRELVM v)
{
    const SQObjectPtr& self = Arg(v, 1);
    const SQObjectPtr& key = Arg(v, 2);
    SQObjectPtr val;
    bool found = false;
    switch (self._type) {
    case OT_TABLE: found = _table(self)->Get(key, val); break;
    case OT_CLASS: found = _class(self)->Get(key, val); break;
    case OT_INSTANCE: found = _instance(self)->Get(key, val); break;
    default: break;
    }
    sq_pushbool(v, found);
    return 1;
}

// ---- numbers ----

SQInteger number_delegate_tointeger(HSQUIRRELVM v)
{
    const SQObjectPtr& o = Arg(v, 1);
    // A bool becomes 1 or 0 before conversion.
    if (o._type == OT_BOOL) return Push(v, SQObjectPtr(SQInteger(o._unVal.nInteger ? 1 : 0)));
    return Push(v, SQObjectPtr(tointeger(o)));
}

SQInteger number_delegate_tofloat(HSQUIRRELVM v)
{
    const SQObjectPtr& o = Arg(v, 1);
    if (o._type == OT_BOOL) return Push(v, SQObjectPtr(SQFloat(o._unVal.nInteger ? 1 : 0)));
    return Push(v, SQObjectPtr(tofloat(o)));
}

SQInteger number_delegate_tochar(HSQUIRRELVM v)
{
    const SQObjectPtr& o = Arg(v, 1);
    const SQInteger n = o._type == OT_BOOL ? SQInteger(o._unVal.nInteger ? 1 : 0) : tointeger(o);
    // Only the low byte is kept: 321 gives the character with code 65, and -1 gives code 255.
    const SQChar c = SQChar(static_cast<unsigned char>(n & 0xFF));
    return Push(v, Str(v, &c, 1));
}

// ---- tables ----

SQInteger table_rawget(HSQUIRRELVM v) { return sq_rawget(v, -2) == SQ_OK ? 1 : SQ_ERROR; }
SQInteger table_rawset(HSQUIRRELVM v) { return sq_rawset(v, -3) == SQ_OK ? 0 : SQ_ERROR; }

SQInteger table_rawdelete(HSQUIRRELVM v)
{
    const SQObjectPtr& self = Arg(v, 1);
    const SQObjectPtr key = Arg(v, 2);
    SQObjectPtr old;
    // A missing key raises an index error instead of returning null. On success the removed value
    // is returned.
    if (!_table(self)->Get(key, old)) {
        v->Raise_IdxError(key);
        return SQ_ERROR;
    }
    _table(self)->Remove(key);
    return Push(v, old);
}

// ---- arrays ----

SQInteger array_append(HSQUIRRELVM v)
{
    _array(Arg(v, 1))->Append(Arg(v, 2));
    return 0;
}

SQInteger array_extend(HSQUIRRELVM v)
{
    _array(Arg(v, 1))->Extend(_array(Arg(v, 2)));
    return 0;
}

SQInteger array_pop(HSQUIRRELVM v) { return sq_arraypop(v, 1, SQTrue) == SQ_OK ? 1 : SQ_ERROR; }

SQInteger array_top(HSQUIRRELVM v)
{
    SQArray* a = _array(Arg(v, 1));
    if (a->Size() == 0) return Fail(v, "top() on a empty array");
    return Push(v, a->Top());
}

SQInteger array_insert(HSQUIRRELVM v)
{
    // Insert also accepts an index equal to the size, which appends. Anything outside 0..size
    // fails.
    if (!_array(Arg(v, 1))->Insert(tointeger(Arg(v, 2)), Arg(v, 3))) return Fail(v, "index out of range");
    return 0;
}

SQInteger array_remove(HSQUIRRELVM v)
{
    const SQObjectPtr& idx = Arg(v, 2);
    if (!sq_isnumeric(idx._type)) return Fail(v, "wrong type");
    SQArray* a = _array(Arg(v, 1));
    SQObjectPtr val;
    // The element is read before it is removed, so the removed value can be returned.
    if (!a->Get(tointeger(idx), val)) return Fail(v, "idx out of range");
    a->Remove(tointeger(idx));
    return Push(v, val);
}

SQInteger array_resize(HSQUIRRELVM v)
{
    const SQObjectPtr& size = Arg(v, 2);
    if (!sq_isnumeric(size._type)) return Fail(v, "size must be a number");
    const SQInteger n = tointeger(size);
    if (n < 0) return Fail(v, "negative size");
    _array(Arg(v, 1))->Resize(n, sq_gettop(v) > 2 ? static_cast<const SQObject&>(Arg(v, 3)) : _null_);
    return 0;
}

SQInteger array_reverse(HSQUIRRELVM v) { return sq_arrayreverse(v, 1) == SQ_OK ? 0 : SQ_ERROR; }

// a before b: ret < 0. The comparison function (func not null) gets the root table as `this`.
bool SortCompare(HSQUIRRELVM v, const SQObjectPtr& func, const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& ret)
{
    // Without a comparison function the machine's own ordering is used.
    if (func._type == OT_NULL) return v->ObjCmp(a, b, ret);
    const SQInteger top = sq_gettop(v);
    v->Push(func);
    v->Push(v->_roottable);
    v->Push(a);
    v->Push(b);
    // Errors are not sent to the error handler. A non-string error is replaced by a fixed message,
    // and the stack is restored to its old top on every path.
    if (sq_call(v, 3, SQTrue, SQFalse) != SQ_OK) {
        if (v->_lasterror._type != OT_STRING) v->Raise_Error("compare func failed");
        sq_settop(v, top);
        return false;
    }
    const SQObjectPtr res = v->Top();
    sq_settop(v, top);
    if (!sq_isnumeric(res._type)) {
        v->Raise_Error("numeric value expected as return value of the compare function");
        return false;
    }
    ret = tointeger(res);
    // A float result is truncated, so 0.5 would read as "equal". Its sign is taken instead: 0.5
    // gives 1 and -0.2 gives -1.
    if (res._type == OT_FLOAT && ret == 0) ret = res._unVal.fFloat < 0 ? -1 : (res._unVal.fFloat > 0 ? 1 : 0);
    return true;
}

// Sifts element root of the heap [0, bottom] down. The comparison function may change the array, so
// every access is checked.
bool SiftDown(HSQUIRRELVM v, const SQObjectPtr& arr, SQInteger root, SQInteger bottom, const SQObjectPtr& func)
{
    SQArray* a = _array(arr);
    while (root * 2 + 1 <= bottom) {
        SQInteger child = root * 2 + 1;
        SQObjectPtr x, y;
        if (child < bottom) {
            if (!a->Get(child, x) || !a->Get(child + 1, y)) return Fail(v, "array resized while sorting"), false;
            SQInteger r;
            if (!SortCompare(v, func, x, y, r)) return false;
            if (r < 0) ++child;
        }
        if (!a->Get(root, x) || !a->Get(child, y)) return Fail(v, "array resized while sorting"), false;
        SQInteger r;
        if (!SortCompare(v, func, x, y, r)) return false;
        if (r >= 0) return true;
        if (!a->Get(root, x) || !a->Get(child, y)) return Fail(v, "array resized while sorting"), false;
        a->Set(root, y);
        a->Set(child, x);
        root = child;
    }
    return true;
}

SQInteger array_sort(HSQUIRRELVM v)
{
    // The local copies keep the array and the function referenced for the whole sort, even if the
    // call's stack slots change.
    const SQObjectPtr arr = Arg(v, 1);
    const SQObjectPtr func = sq_gettop(v) > 1 ? Arg(v, 2) : SQObjectPtr();
    const SQInteger n = _array(arr)->Size();
    if (n < 2) return 0;
    // Builds the heap from the middle index down to 0. For n = 5 the loop runs i = 2, 1, 0.
    for (SQInteger i = n / 2; i >= 0; --i)
        if (!SiftDown(v, arr, i, n - 1, func)) return SQ_ERROR;
    // Each pass swaps the heap root, the element that sorts last, into position i and shrinks the
    // heap by one. The result is ascending order under the comparison.
    for (SQInteger i = n - 1; i >= 1; --i) {
        SQArray* a = _array(arr);
        SQObjectPtr first, last;
        if (!a->Get(0, first) || !a->Get(i, last)) return Fail(v, "array resized while sorting");
        a->Set(0, last);
        a->Set(i, first);
        if (!SiftDown(v, arr, 0, i - 1, func)) return SQ_ERROR;
    }
    return 0;
}

// Start and end of a slice of a container of length len; false with the error set.
bool SliceRange(HSQUIRRELVM v, SQInteger len, SQInteger& sidx, SQInteger& eidx)
{
    const SQInteger top = sq_gettop(v);
    sidx = 0;
    eidx = len;
    if (top > 1 && Arg(v, 2)._type != OT_NULL) sidx = tointeger(Arg(v, 2));
    if (top > 2 && Arg(v, 3)._type != OT_NULL) eidx = tointeger(Arg(v, 3));
    if (sidx < 0) sidx += len;
    if (eidx < 0) eidx += len;
    // The checks run in this order, so start 4 with end 2 reports "wrong indexes" before any range
    // error.
    if (eidx < sidx) return Fail(v, "wrong indexes"), false;
    if (eidx > len) return Fail(v, "slice out of range"), false;
    if (sidx < 0) return Fail(v, "slice out of range"), false;
    return true;
}

SQInteger array_slice(HSQUIRRELVM v)
{
    SQArray* a = _array(Arg(v, 1));
    SQInteger s, e;
    if (!SliceRange(v, a->Size(), s, e)) return SQ_ERROR;
    SQObjectPtr res(SQArray::Create(v->_sharedstate, 0));
    _array(res)->Reserve(e - s);
    // Every index is already inside the range SliceRange checked, and no script code runs in this
    // loop, so Get cannot fail.
    for (SQInteger i = s; i < e; ++i) {
        SQObjectPtr x;
        a->Get(i, x);
        _array(res)->Append(x);
    }
    return Push(v, res);
}

// ---- strings ----

SQInteger string_tonumber(HSQUIRRELVM v, bool wantFloat)
{
    SQObjectPtr num;
    // The parsed number is then converted to the requested kind: "3.7".tointeger() gives 3, and
    // "5".tofloat() gives 5.0.
    if (!sq_str2num(_stringval(Arg(v, 1)), num)) return Fail(v, "cannot convert the string");
    if (wantFloat) return Push(v, SQObjectPtr(tofloat(num)));
    return Push(v, SQObjectPtr(tointeger(num)));
}
SQInteger string_tointeger(HSQUIRRELVM v) { return string_tonumber(v, false); }
SQInteger string_tofloat(HSQUIRRELVM v) { return string_tonumber(v, true); }

SQInteger string_slice(HSQUIRRELVM v)
{
    const SQObjectPtr& s = Arg(v, 1);
    SQInteger b, e;
    if (!SliceRange(v, _string(s)->_len, b, e)) return SQ_ERROR;
    return Push(v, Str(v, _stringval(s) + b, e - b));
}

SQInteger string_find(HSQUIRRELVM v)
{
    const SQObjectPtr& s = Arg(v, 1);
    const SQObjectPtr& sub = Arg(v, 2);
    if (s._type != OT_STRING || sub._type != OT_STRING) return Fail(v, "invalid param");
    const SQInteger len = _string(s)->_len;
    // A start outside the string returns no result, and so does any search in an empty string.
    // "hello".find("l") gives 2; an empty needle matches at start.
    const SQInteger start = sq_gettop(v) > 2 ? tointeger(Arg(v, 3)) : 0;
    if (start < 0 || start >= len) return 0;
    const SQInteger sublen = _string(sub)->_len;
    const SQChar* hay = _stringval(s);
    const SQChar* needle = _stringval(sub);
    for (SQInteger i = start; i + sublen <= len; ++i)
        if (std::memcmp(hay + i, needle, size_t(sublen)) == 0) return Push(v, SQObjectPtr(i));
    return 0;
}

SQInteger string_case(HSQUIRRELVM v, bool upper)
{
    const SQObjectPtr& s = Arg(v, 1);
    const SQInteger len = _string(s)->_len;
    // The result is built in the machine's scratch pad and then copied into a new string.
    SQChar* pad = sq_getscratchpad(v, len + 1);
    for (SQInteger i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(_stringval(s)[i]);
        // byte-wise ASCII, independent of the process locale
        if (upper && c >= 'a' && c <= 'z') pad[i] = SQChar(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z') pad[i] = SQChar(c - 'A' + 'a');
        else pad[i] = SQChar(c);
    }
    return Push(v, Str(v, pad, len));
}
SQInteger string_tolower(HSQUIRRELVM v) { return string_case(v, false); }
SQInteger string_toupper(HSQUIRRELVM v) { return string_case(v, true); }

// ---- generators ----

SQInteger generator_getstatus(HSQUIRRELVM v)
{
    // Any state other than suspended or running is reported as "dead".
    switch (_generator(Arg(v, 1))->_state) {
    case SQGenerator::eSuspended: return Push(v, Str(v, "suspended"));
    case SQGenerator::eRunning: return Push(v, Str(v, "running"));
    default: return Push(v, Str(v, "dead"));
    }
}

// ---- functions ----

SQInteger closure_call(HSQUIRRELVM v) { return sq_call(v, sq_gettop(v) - 1, SQTrue, SQTrue) == SQ_OK ? 1 : SQ_ERROR; }
SQInteger closure_pcall(HSQUIRRELVM v) { return sq_call(v, sq_gettop(v) - 1, SQTrue, SQFalse) == SQ_OK ? 1 : SQ_ERROR; }

SQInteger closure_acall_impl(HSQUIRRELVM v, bool raiseerror)
{
    // The array supplies this and then the arguments: f.acall([obj, 1, 2]) calls f with this obj
    // and two arguments.
    const SQObjectPtr args = Arg(v, 2);
    const SQInteger n = _array(args)->Size();
    if (n == 0) return Fail(v, "at least one argument (this) expected");
    v->Push(Arg(v, 1));
    for (SQInteger i = 0; i < n; ++i) {
        SQObjectPtr x;
        _array(args)->Get(i, x);
        v->Push(x);
    }
    return sq_call(v, n, SQTrue, raiseerror ? SQTrue : SQFalse) == SQ_OK ? 1 : SQ_ERROR;
}
SQInteger closure_acall(HSQUIRRELVM v) { return closure_acall_impl(v, true); }
SQInteger closure_pacall(HSQUIRRELVM v) { return closure_acall_impl(v, false); }

SQInteger closure_bindenv(HSQUIRRELVM v) { return sq_bindenv(v, 1) == SQ_OK ? 1 : SQ_ERROR; }

// Script closures report their parameter names, with "..." appended when they take varargs. Native
// closures report their parameter count and a type-check array, which stays null when no typemask
// was set.
SQInteger closure_getinfos(HSQUIRRELVM v)
{
    const SQObjectPtr& o = Arg(v, 1);
    sq_newtable(v);
    if (o._type == OT_CLOSURE) {
        SQFunctionProto* f = _closure(o)->Proto();
        SQObjectPtr params(SQArray::Create(v->_sharedstate, 0));
        for (SQInteger i = 0; i < f->_nparameters; ++i) _array(params)->Append(f->_parameters[i]);
        if (f->_varparams) _array(params)->Append(Str(v, "..."));
        SetField(v, "native", SQObjectPtr(false));
        SetField(v, "name", f->_name);
        SetField(v, "src", f->_sourcename);
        SetField(v, "parameters", params);
        SetField(v, "varargs", SQObjectPtr(f->_varparams));
    } else {
        SQNativeClosure* nc = _nativeclosure(o);
        SQObjectPtr typecheck;
        if (!nc->_typecheck.empty()) {
            typecheck = SQArray::Create(v->_sharedstate, 0);
            for (SQUnsignedInteger i = 0; i < nc->_typecheck.size(); ++i) _array(typecheck)->Append(SQObjectPtr(nc->_typecheck[i]));
        }
        SetField(v, "native", SQObjectPtr(true));
        SetField(v, "name", nc->_name);
        SetField(v, "paramscheck", SQObjectPtr(nc->_nparamscheck));
        SetField(v, "typecheck", typecheck);
    }
    return 1;
}

// ---- threads ----

SQInteger thread_call(HSQUIRRELVM v)
{
    const SQObjectPtr o = Arg(v, 1);
    if (o._type != OT_THREAD) return Fail(v, "wrong parameter");
    HSQUIRRELVM t = _thread(o);
    // The root table becomes this, and the call's arguments 2..top follow it. The top count
    // therefore equals the number of parameters passed.
    const SQInteger nparams = sq_gettop(v);
    t->Push(t->_roottable);
    for (SQInteger i = 2; i <= nparams; ++i) sq_move(t, v, i);
    if (sq_call(t, nparams, SQTrue, SQFalse) == SQ_OK) {
        sq_move(v, t, -1);
        sq_pop(t, 1);
        return 1;
    }
    // The thread's error is copied so the caller sees its text.
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
}

SQInteger thread_wakeup(HSQUIRRELVM v)
{
    const SQObjectPtr o = Arg(v, 1);
    if (o._type != OT_THREAD) return Fail(v, "wrong parameter");
    HSQUIRRELVM t = _thread(o);
    // Only a suspended thread can be woken.
    switch (sq_getvmstate(t)) {
    case SQ_VMSTATE_IDLE: return Fail(v, "cannot wakeup a idle thread");
    case SQ_VMSTATE_RUNNING: return Fail(v, "cannot wakeup a running thread");
    default: break;
    }
    const bool wakeupret = sq_gettop(v) > 1;
    // The optional second argument is moved to the thread and handed to sq_wakeupvm as the wake-up
    // value.
    if (wakeupret) sq_move(t, v, 2);
    if (sq_wakeupvm(t, wakeupret, SQTrue, SQTrue, SQFalse) == SQ_OK) {
        sq_move(v, t, -1);
        sq_pop(t, 1);
        // A thread that has finished is trimmed to a single stack slot. The failure path below
        // does the same.
        if (sq_getvmstate(t) == SQ_VMSTATE_IDLE) sq_settop(t, 1);
        return 1;
    }
    sq_settop(t, 1);
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
}

SQInteger thread_getstatus(HSQUIRRELVM v)
{
    switch (sq_getvmstate(_thread(Arg(v, 1)))) {
    case SQ_VMSTATE_IDLE: return Push(v, Str(v, "idle"));
    case SQ_VMSTATE_RUNNING: return Push(v, Str(v, "running"));
    case SQ_VMSTATE_SUSPENDED: return Push(v, Str(v, "suspended"));
    default: return Fail(v, "internal VM error");
    }
}

// ---- classes and instances ----

// A null member name stands for the class itself.
SQInteger class_getattributes(HSQUIRRELVM v)
{
    SQClass* c = _class(Arg(v, 1));
    // For a member key, the old attributes are read first so they can be returned; a failed read
    // or write reports "wrong index".
    if (Arg(v, 2)._type == OT_NULL) return Push(v, c->_attributes);
    SQObjectPtr attrs;
    if (!c->GetAttributes(Arg(v, 2), attrs)) return Fail(v, "wrong index");
    return Push(v, attrs);
}

SQInteger class_setattributes(HSQUIRRELVM v)
{
    SQClass* c = _class(Arg(v, 1));
    SQObjectPtr old;
    if (Arg(v, 2)._type == OT_NULL) {
        old = c->_attributes;
        c->_attributes = Arg(v, 3);
        return Push(v, old);
    }
    if (!c->GetAttributes(Arg(v, 2), old) || !c->SetAttributes(Arg(v, 2), Arg(v, 3))) return Fail(v, "wrong index");
    return Push(v, old);
}

SQInteger class_instance(HSQUIRRELVM v) { return sq_createinstance(v, 1) == SQ_OK ? 1 : SQ_ERROR; }
SQInteger instance_getclass(HSQUIRRELVM v) { return sq_getclass(v, 1) == SQ_OK ? 1 : SQ_ERROR; }
SQInteger weakref_ref(HSQUIRRELVM v) { return sq_getweakrefval(v, 1) == SQ_OK ? 1 : SQ_ERROR; }

// Each table ends with a null-name entry, which is where sq_registerfuncs stops.
const SQRegFunction base_funcs[] = {
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    {"setdebughook", base_setdebughook, 2, nullptr},
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    {"getroottable", base_getroottable, 1, nullptr},
    {"setroottable", base_setroottable, 2, nullptr},
    {"getconsttable", base_getconsttable, 1, nullptr},
    {"setconsttable", base_setconsttable, 2, nullptr},
    {"assert", base_assert, 2, nullptr},
    {"print", base_print, 2, nullptr},
    {"newthread", base_newthread, 2, ".c"},
    {"suspend", base_suspend, -1, nullptr},
    {"array", base_array, -2, ".n"},
    {"type", base_type, 2, nullptr},
    {"dummy", base_dummy, 0, nullptr},
    {"compilestring", base_compilestring, -2, ".ss"},
    {"collectgarbage", base_collectgarbage, 1, "t"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

const SQRegFunction sq_number_delegate_funcz[] = {
    {"tointeger", number_delegate_tointeger, 1, "n|b"},
    {"tofloat", number_delegate_tofloat, 1, "n|b"},
    {"tostring", default_delegate_tostring, 1, "."},
    {"tochar", number_delegate_tochar, 1, "n|b"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_table_delegate_funcz[] = {
    {"len", default_delegate_len, 1, "t"},
    {"rawget", table_rawget, 2, "t"},
    {"rawset", table_rawset, 3, "t"},
    {"rawdelete", table_rawdelete, 2, "t"},
    {"rawin", container_rawin, 2, "t"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_array_delegate_funcz[] = {
    {"len", default_delegate_len, 1, "a"},
    {"append", array_append, 2, "a"},
    {"extend", array_extend, 2, "aa"},
    {"push", array_append, 2, "a"},
    {"pop", array_pop, 1, "a"},
    {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},
    {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},
    {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},
    {"slice", array_slice, -1, "ann"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_string_delegate_funcz[] = {
    {"len", default_delegate_len, 1, "s"},
    {"tointeger", string_tointeger, 1, "s"},
    {"tofloat", string_tofloat, 1, "s"},
    {"tostring", default_delegate_tostring, 1, "."},
    {"slice", string_slice, -1, " s n  n"},
    {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, 1, "s"},
    {"toupper", string_toupper, 1, "s"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_generator_delegate_funcz[] = {
    {"getstatus", generator_getstatus, 1, "g"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_closure_delegate_funcz[] = {
    {"call", closure_call, -1, "c"},
    {"pcall", closure_pcall, -1, "c"},
    {"acall", closure_acall, 2, "ca"},
    {"pacall", closure_pacall, 2, "ca"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"bindenv", closure_bindenv, 2, "c x|y|t"},
    {"getinfos", closure_getinfos, 1, "c"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_thread_delegate_funcz[] = {
    {"call", thread_call, -1, "v"},
    {"wakeup", thread_wakeup, -1, "v"},
    {"getstatus", thread_getstatus, 1, "v"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_class_delegate_funcz[] = {
    {"getattributes", class_getattributes, 2, "y."},
    {"setattributes", class_setattributes, 3, "y.."},
    {"rawin", container_rawin, 2, "y"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"instance", class_instance, 1, "y"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_instance_delegate_funcz[] = {
    {"getclass", instance_getclass, 1, "x"},
    {"rawin", container_rawin, 2, "x"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction sq_weakref_delegate_funcz[] = {
    {"ref", weakref_ref, 1, "r"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// Wraps each entry in a native closure with its name, parameter count and compiled typemask. The
// closure goes into a class through the class's slot creation, which can refuse; into a table it
// is added directly. Allocation failure becomes the machine's out-of-memory error.
SQRESULT sq_registerfuncs(HSQUIRRELVM v, const SQObject& target, const SQRegFunction* funcs)
{
    try {
        for (SQInteger i = 0; funcs[i].name; ++i) {
            SQObjectPtr nc(SQNativeClosure::Create(v->_sharedstate, funcs[i].f));
            SQNativeClosure* c = _nativeclosure(nc);
            c->_nparamscheck = funcs[i].nparamscheck;
            c->_name = Str(v, funcs[i].name);
            // A failure stops registration, and the entries already added stay in the target.
            if (funcs[i].typemask && !CompileTypemask(c->_typecheck, funcs[i].typemask)) return Fail(v, "invalid typemask");
            if (target._type == OT_CLASS) {
                if (!_class(target)->NewSlot(v->_sharedstate, c->_name, nc, false)) return Fail(v, "cannot add a member");
            } else {
                _table(target)->NewSlot(c->_name, nc);
            }
        }
        return SQ_OK;
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
}

SQRESULT sq_registerbaselib(HSQUIRRELVM v)
{
    // After the functions, the root table also gets a version string and the byte sizes of the
    // character, integer and float types.
    if (sq_registerfuncs(v, v->_roottable, base_funcs) != SQ_OK) return SQ_ERROR;
    try {
        SQTable* root = _table(v->_roottable);
        root->NewSlot(Str(v, "_version_"), Str(v, "Squirrel 2.2.5 stable"));
        root->NewSlot(Str(v, "_charsize_"), SQObjectPtr(SQInteger(sizeof(SQChar))));
        root->NewSlot(Str(v, "_intsize_"), SQObjectPtr(SQInteger(sizeof(SQInteger))));
        root->NewSlot(Str(v, "_floatsize_"), SQObjectPtr(SQInteger(sizeof(SQFloat))));
        return SQ_OK;
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
}
