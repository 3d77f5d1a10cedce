// The value operations of the machine: truth, equality, ordering, arithmetic, slot access with delegation
// and metamethods, iteration, cloning and text forms.
//
// Any metamethod call may grow the value stack: the operations copy the values they still need after a
// call into holders of their own before making it.

#include "script_engine/SqArray.h"
#include "script_engine/SqCLocale.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqGenerator.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqUserData.h"
#include "script_engine/SqVM.h"

#include <cmath>
#include <cstring>

namespace {

// Only values whose type carries the SQOBJECT_DELEGABLE flag can have metamethods; HasMetaMethod
// and the arithmetic fallback use this test to decide whether to look further.
inline bool IsDelegable(const SQObject& o)
{
    return (o._type & SQOBJECT_DELEGABLE) != 0;
}

// The text "%d" gives for an integer, written to buf (at least 12 bytes, no terminating 0); its length.
size_t IntegerText(SQInteger i, SQChar* buf)
{
    // Digits are gathered least significant first and then copied out in reverse. For example,
    // -305 collects '5','0','3' and writes '-','3','0','5', returning 4. At most ten digits plus a
    // sign are written, which is why callers pass 12 bytes.
    SQChar digits[12];
    size_t n = 0;
    // Negating in unsigned arithmetic gives the magnitude even for the most negative value, where
    // negating the signed value would overflow.
    uint32_t u = i < 0 ? 0u - uint32_t(i) : uint32_t(i);
    do {
        digits[n++] = SQChar('0' + u % 10);
        u /= 10;
    } while (u);
    size_t len = 0;
    if (i < 0) buf[len++] = '-';
    while (n) buf[len++] = digits[--n];
    return len;
}

// The text of a string, integer or float for concatenation, without making a string of it: points text at
// the string's characters or at buf (at least 64 bytes). False for other values.
bool PlainText(const SQObject& o, SQChar* buf, const SQChar*& text, SQInteger& len)
{
    // Strings point straight at their own characters, so the caller must keep the string alive for
    // as long as it uses the text.
    switch (o._type) {
    case OT_STRING:
        text = _stringval(o);
        len = _string(o)->_len;
        return true;
    case OT_INTEGER:
        len = SQInteger(IntegerText(o._unVal.nInteger, buf));
        text = buf;
        return true;
    case OT_FLOAT: {
        const int n = scsprintf(buf, 64, "%g", double(o._unVal.fFloat));
        // The printed length is clamped into 0..63 so that len never reaches past the 64-byte
        // buffer the caller gave.
        len = n < 0 ? 0 : (n > 63 ? 63 : n);
        text = buf;
        return true;
    }
    default: return false;
    }
}
} // namespace

// Values of other types are rejected before the cast, so only delegable objects are asked for a
// metamethod. Closure is filled only when the method exists.
bool SQVM::HasMetaMethod(const SQObject& o, SQMetaMethod mm, SQObjectPtr& closure)
{
    return IsDelegable(o) && sq_objectof<SQDelegable>(o)->GetMetaMethod(this, mm, closure);
}

// Returns false both when there is no metamethod and when the call fails, so callers cannot tell
// these apart. Self is pushed first and the extras follow in order, giving the metamethod n =
// extras + 1 arguments based at _top - n. Outres is written only on success.
bool SQVM::CallMM(const SQObject& o, SQMetaMethod mm, SQObjectPtr& outres, std::initializer_list<SQObject> extra)
{
    SQObjectPtr closure;
    if (!HasMetaMethod(o, mm, closure)) return false;
    // Push copies the raw value before the stack can move, and each pushed slot holds its own count.
    SQObjectPtr self(o);
    Push(self);
    for (const SQObject& e : extra) Push(e);
    const SQInteger n = SQInteger(extra.size()) + 1;
    SQObjectPtr res;
    // The call may grow and move the stack. Every value used from here on is a holder or a stack
    // slot, not a reference taken before the call.
    const bool ok = Call(closure, n, _top - n, res, false);
    Pop(n);
    if (ok) outres = std::move(res);
    return ok;
}

// Booleans share the number delegate, and both closure kinds share one delegate. Any type not
// listed, such as null or userdata, has no default delegate and gets nullptr.
const SQObjectPtr* SQVM::DefaultDelegate(const SQObject& o) const
{
    SQSharedState* ss = _sharedstate;
    switch (o._type) {
    case OT_TABLE: return &ss->_table_default_delegate;
    case OT_ARRAY: return &ss->_array_default_delegate;
    case OT_STRING: return &ss->_string_default_delegate;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: return &ss->_number_default_delegate;
    case OT_GENERATOR: return &ss->_generator_default_delegate;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: return &ss->_closure_default_delegate;
    case OT_THREAD: return &ss->_thread_default_delegate;
    case OT_CLASS: return &ss->_class_default_delegate;
    case OT_INSTANCE: return &ss->_instance_default_delegate;
    case OT_WEAKREF: return &ss->_weakref_default_delegate;
    default: return nullptr;
    }
}

// A delegate slot that does not hold a table yields a failed lookup rather than an error.
bool SQVM::GetFromDelegate(const SQObjectPtr& delegate, const SQObject& key, SQObjectPtr& dest)
{
    return delegate._type == OT_TABLE && _table(delegate)->Get(key, dest);
}

// ---- truth, equality, ordering ----

bool SQVM::IsEqual(const SQObject& a, const SQObject& b, bool& res)
{
    // Values of the same type are equal only when their raw payloads match, so reference types
    // compare by identity and floats compare bit for bit. An integer and a float are compared by
    // value through ObjCmp. For example, 2 == 2.0 is true, while 2 == "2" is false without raising
    // an error.
    if (a._type == b._type) {
        res = a._unVal.raw == b._unVal.raw;
    } else if (sq_isnumeric(a._type) && sq_isnumeric(b._type)) {
        SQInteger r = 0;
        if (!ObjCmp(a, b, r)) return false;
        res = r == 0;
    } else {
        res = false;
    }
    return true;
}

bool SQVM::ObjCmp(const SQObject& a, const SQObject& b, SQInteger& res)
{
    // Identical raw payloads count as equal before any type-specific rule runs. This means an
    // object equals itself without calling its _cmp metamethod.
    if (a._type == b._type) {
        if (a._unVal.raw == b._unVal.raw) {
            res = 0;
            return true;
        }
        switch (a._type) {
        case OT_STRING: {
            const SQString* x = _string(a);
            const SQString* y = _string(b);
            const size_t n = size_t(x->_len < y->_len ? x->_len : y->_len);
            const int c = memcmp(x->_val, y->_val, n);
            // Strings are ordered bytewise over the shorter length, and on a tie the shorter one
            // sorts first. For example, "ab" is less than "abc", and "b" is greater than "abc".
            res = c < 0 || (c == 0 && x->_len < y->_len) ? -1 : 1;
            return true;
        }
        case OT_INTEGER: res = a._unVal.nInteger < b._unVal.nInteger ? -1 : 1; return true;
        case OT_FLOAT: res = a._unVal.fFloat < b._unVal.fFloat ? -1 : 1; return true;
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            SQObjectPtr r;
            SQObjectPtr ca(a), cb(b);
            // A _cmp metamethod must return an integer, and its sign is used as the result. Any
            // other return type raises a compare error. Without the metamethod, the objects are
            // ordered by their raw payloads.
            if (CallMM(ca, MT_CMP, r, {cb})) {
                if (r._type != OT_INTEGER) {
                    Raise_CompareError(ca, cb);
                    return false;
                }
                res = r._unVal.nInteger;
                return true;
            }
            res = ca._unVal.raw < cb._unVal.raw ? -1 : 1;
            return true;
        }
        default: res = a._unVal.raw < b._unVal.raw ? -1 : 1; return true;
        }
    }
    // Mixed integer and float operands are both converted to float before comparing, so 3 < 3.5
    // gives -1.
    if (sq_isnumeric(a._type) && sq_isnumeric(b._type)) {
        const SQFloat x = tofloat(a), y = tofloat(b);
        res = x == y ? 0 : (x < y ? -1 : 1);
        return true;
    }
    // Null sorts below every non-numeric value of another type, and any other mixed pair is an
    // error. The null test on a comes first, so null compared with a string gives -1 and a string
    // compared with null gives 1.
    if (a._type == OT_NULL) {
        res = -1;
        return true;
    }
    if (b._type == OT_NULL) {
        res = 1;
        return true;
    }
    Raise_CompareError(a, b);
    return false;
}

// The comparison result is turned into a boolean stored in res. An error from ObjCmp, such as a
// table compared with a string without _cmp, is passed on unchanged.
bool SQVM::CMP_OP(CmpOP op, const SQObject& a, const SQObject& b, SQObjectPtr& res)
{
    SQInteger r = 0;
    if (!ObjCmp(a, b, r)) return false;
    switch (op) {
    case CMP_G: res = r > 0; return true;
    case CMP_GE: res = r >= 0; return true;
    case CMP_L: res = r < 0; return true;
    case CMP_LE: res = r <= 0; return true;
    }
    Raise_Error("internal vm error bad cmp op %d", SQInteger(op));
    return false;
}

// ---- arithmetic ----

bool SQVM::ARITH_OP(SQUnsignedInteger op, SQObjectPtr& trg, const SQObject& a, const SQObject& b)
{
    if (sq_isnumeric(a._type) && sq_isnumeric(b._type)) {
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
            const SQInteger x = a._unVal.nInteger, y = b._unVal.nInteger;
            // Integer +, - and * run in unsigned arithmetic, so they wrap instead of overflowing.
            // For example, the maximum integer plus 1 becomes the minimum integer.
            const SQUnsignedInteger ux = SQUnsignedInteger(x), uy = SQUnsignedInteger(y);
            switch (op) {
            case '+': trg = SQInteger(ux + uy); return true;
            case '-': trg = SQInteger(ux - uy); return true;
            case '*': trg = SQInteger(ux * uy); return true;
            case '/':
                if (y == 0) {
                    Raise_Error("division by zero");
                    return false;
                }
                // Dividing by -1 is done as an unsigned negation, which avoids the overflow trap
                // of the minimum integer divided by -1. That case returns the minimum integer
                // itself. Likewise, x % -1 is always 0.
                trg = y == -1 ? SQInteger(0u - ux) : x / y;
                return true;
            case '%':
                if (y == 0) {
                    Raise_Error("modulo by zero");
                    return false;
                }
                trg = y == -1 ? 0 : x % y;
                return true;
            default: break;
            }
        } else {
            // If either operand is a float, both become floats. There is no zero check on this
            // branch, so 1 / 0.0 follows floating-point rules instead of raising "division by
            // zero".
            const SQFloat x = tofloat(a), y = tofloat(b);
            switch (op) {
            case '+': trg = SQFloat(x + y); return true;
            case '-': trg = SQFloat(x - y); return true;
            case '*': trg = SQFloat(x * y); return true;
            case '/': trg = SQFloat(x / y); return true;
            case '%': trg = SQFloat(std::fmod(double(x), double(y))); return true;
            default: break;
            }
        }
    } else if (op == '+' && (a._type == OT_STRING || b._type == OT_STRING)) {
        return StringCat(a, b, trg);
    } else if (IsDelegable(a)) {
        // Only the five arithmetic operators map to metamethods. Any other op keeps MT_LAST and
        // goes straight to the error.
        SQMetaMethod mm = MT_LAST;
        switch (op) {
        case '+': mm = MT_ADD; break;
        case '-': mm = MT_SUB; break;
        case '*': mm = MT_MUL; break;
        case '/': mm = MT_DIV; break;
        case '%': mm = MT_MODULO; break;
        default: break;
        }
        // Both operands are copied into holders because the metamethod call may move the stack
        // that a and b refer to.
        SQObjectPtr ca(a), cb(b);
        if (mm != MT_LAST && CallMM(ca, mm, trg, {cb})) return true;
        Raise_Error("arith op %c on between '%s' and '%s'", int(op), GetTypeName(ca), GetTypeName(cb));
        return false;
    }
    Raise_Error("arith op %c on between '%s' and '%s'", int(op), GetTypeName(a), GetTypeName(b));
    return false;
}

bool SQVM::BW_OP(SQUnsignedInteger op, SQObjectPtr& trg, const SQObject& a, const SQObject& b)
{
    if (a._type != OT_INTEGER || b._type != OT_INTEGER) {
        Raise_Error("bitwise op between '%s' and '%s'", GetTypeName(a), GetTypeName(b));
        return false;
    }
    const SQInteger x = a._unVal.nInteger;
    const SQInteger y = b._unVal.nInteger;
    // The shift count is masked to its low five bits, so shifting by 33 shifts by 1 and shifting
    // by -1 shifts by 31.
    const SQUnsignedInteger s = SQUnsignedInteger(y) & 31u;
    switch (op) {
    case BW_AND: trg = SQInteger(x & y); return true;
    case BW_OR: trg = SQInteger(x | y); return true;
    case BW_XOR: trg = SQInteger(x ^ y); return true;
    // Left shifts run on the unsigned value to avoid signed overflow. BW_SHIFTR keeps the sign of
    // x, while BW_USHIFTR fills with zeros.
    case BW_SHIFTL: trg = SQInteger(SQUnsignedInteger(x) << s); return true;
    case BW_SHIFTR: trg = SQInteger(x >> s); return true;
    case BW_USHIFTR: trg = SQInteger(SQUnsignedInteger(x) >> s); return true;
    default: Raise_Error("internal vm error bitwise op failed"); return false;
    }
}

bool SQVM::NEG_OP(SQObjectPtr& trg, const SQObject& o)
{
    switch (o._type) {
    // Integer negation wraps, so negating the minimum integer gives the minimum integer.
    case OT_INTEGER: trg = SQInteger(0u - SQUnsignedInteger(o._unVal.nInteger)); return true;
    // Negating a float flips its sign bit directly, so 0.0 becomes -0.0 and the sign of a NaN is
    // flipped as well.
    case OT_FLOAT: trg = std::bit_cast<SQFloat>(std::bit_cast<uint32_t>(o._unVal.fFloat) ^ 0x80000000u); return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr c(o);
        if (CallMM(c, MT_UNM, trg, {})) return true;
        Raise_Error("attempt to negate a %s", GetTypeName(c));
        return false;
    }
    default: Raise_Error("attempt to negate a %s", GetTypeName(o)); return false;
    }
}

// ---- reading and writing slots ----

bool SQVM::Get(const SQObject& self, const SQObject& key, SQObjectPtr& dest, bool raw, bool fetchroot)
{
    // Direct slots are tried first. An array indexed by a number returns the array's own answer
    // and never reaches the delegate or root lookups, and a float index is converted to an
    // integer.
    switch (self._type) {
    case OT_TABLE:
        if (_table(self)->Get(key, dest)) return true;
        break;
    case OT_ARRAY:
        if (sq_isnumeric(key._type)) return _array(self)->Get(tointeger(key), dest);
        break;
    case OT_INSTANCE:
        if (_instance(self)->Get(key, dest)) return true;
        break;
    default: break;
    }
    // Self and key are copied here because the fallback may run _get metamethods that move the
    // stack.
    SQObjectPtr s(self), k(key);
    if (FallBackGet(s, k, dest, raw)) return true;
    // When the lookup fails on the current frame's slot 0, the root table is tried last. This is
    // how unqualified names resolve to globals.
    if (fetchroot && ci && _stack[SQUnsignedInteger(_stackbase)].RawEquals(s) && _roottable._type == OT_TABLE) {
        return _table(_roottable)->Get(k, dest);
    }
    return false;
}

bool SQVM::FallBackGet(const SQObject& self, const SQObject& key, SQObjectPtr& dest, bool raw)
{
    switch (self._type) {
    case OT_CLASS:
        // A class looks in its own members first and then, unless raw, in the shared class
        // delegate.
        if (_class(self)->Get(key, dest)) return true;
        return !raw && GetFromDelegate(_sharedstate->_class_default_delegate, key, dest);
    case OT_TABLE:
    case OT_USERDATA: {
        SQTable* d = sq_objectof<SQDelegable>(self)->_delegate;
        if (d) {
            SQObjectPtr del(d);
            // The delegate chain is walked by recursing into Get with fetchroot off, so a miss
            // deep in the chain never falls through to the root table. A _get metamethod is tried
            // only when a delegate exists. After that, a table (but not userdata) falls back to
            // the shared table delegate.
            if (Get(del, key, dest, raw, false)) return true;
            if (!raw && CallMM(self, MT_GET, dest, {key})) return true;
        }
        if (self._type == OT_TABLE && !raw) return GetFromDelegate(_sharedstate->_table_default_delegate, key, dest);
        return false;
    }
    case OT_STRING:
        if (sq_isnumeric(key._type)) {
            const int64_t n = tointeger(key);
            const int64_t len = _string(self)->_len;
            // Negative indices count from the end, so "abc"[-1] reads 'c'. The absolute value must
            // be less than the length, so "abc"[-3] and "abc"[3] both fail. Each character is
            // returned as a signed 8-bit integer.
            if ((n < 0 ? -n : n) < len) {
                dest = SQInteger(int8_t(_stringval(self)[n < 0 ? len + n : n]));
                return true;
            }
            return false;
        }
        return !raw && GetFromDelegate(_sharedstate->_string_default_delegate, key, dest);
    case OT_INSTANCE:
        // Instances consult _get before the shared instance delegate, and raw access skips both.
        if (raw) return false;
        if (CallMM(self, MT_GET, dest, {key})) return true;
        return GetFromDelegate(_sharedstate->_instance_default_delegate, key, dest);
    default: {
        if (raw) return false;
        const SQObjectPtr* dd = DefaultDelegate(self);
        return dd && GetFromDelegate(*dd, key, dest);
    }
    }
}

bool SQVM::Set(const SQObject& self, const SQObject& key, const SQObject& val, bool fetchroot)
{
    SQObjectPtr s, k, v, unused;
    switch (self._type) {
    case OT_TABLE: {
        // The table's own Set is tried first. If it fails, the values are copied before the
        // delegate chain and _set run script code. The recursive Set passes fetchroot false, so
        // the chain never writes into the root table.
        if (_table(self)->Set(key, val)) return true;
        s = self;
        k = key;
        v = val;
        if (SQTable* d = _table(s)->_delegate) {
            SQObjectPtr del(d);
            if (Set(del, k, v, false)) return true;
            if (CallMM(s, MT_SET, unused, {k, v})) return true;
        }
        break;
    }
    case OT_INSTANCE:
        if (_instance(self)->Set(key, val)) return true;
        s = self;
        k = key;
        v = val;
        // Instances fall back to _set when their own Set fails. Userdata has no slots of its own,
        // so its only route is _set.
        if (CallMM(s, MT_SET, unused, {k, v})) return true;
        break;
    case OT_USERDATA:
        s = self;
        k = key;
        v = val;
        if (CallMM(s, MT_SET, unused, {k, v})) return true;
        break;
    case OT_ARRAY:
        if (!sq_isnumeric(key._type)) {
            Raise_Error("indexing %s with %s", GetTypeName(self), GetTypeName(key));
            return false;
        }
        // Array writes return the array's answer directly and do not reach the root table fallback
        // below.
        return _array(self)->Set(tointeger(key), val);
    default: Raise_Error("trying to set '%s'", GetTypeName(self)); return false;
    }
    // A write that found no slot anywhere goes into the root table only when self is the current
    // frame's slot 0.
    if (fetchroot && ci && _stack[SQUnsignedInteger(_stackbase)].RawEquals(s) && _roottable._type == OT_TABLE) {
        return _table(_roottable)->Set(k, v);
    }
    return false;
}

bool SQVM::NewSlot(const SQObject& self, const SQObject& key, const SQObject& val, bool bstatic)
{
    if (key._type == OT_NULL) {
        Raise_Error("null cannot be used as index");
        return false;
    }
    switch (self._type) {
    case OT_TABLE: {
        // The _newslot metamethod is consulted only for a table that has a delegate and lacks the
        // key. If the key already exists, or there is no delegate, the slot is written directly.
        // When _newslot is absent or fails, the slot is still created.
        if (_table(self)->_delegate) {
            SQObjectPtr existing;
            if (!_table(self)->Get(key, existing)) {
                SQObjectPtr s(self), k(key), v(val), unused;
                if (!CallMM(s, MT_NEWSLOT, unused, {k, v})) _table(s)->NewSlot(k, v);
                return true;
            }
        }
        _table(self)->NewSlot(key, val);
        return true;
    }
    case OT_INSTANCE: {
        SQObjectPtr unused;
        // Instances can gain slots only through _newslot, and without it this is an error.
        if (CallMM(self, MT_NEWSLOT, unused, {key, val})) return true;
        Raise_Error("class instances do not support the new slot operator");
        return false;
    }
    case OT_CLASS:
        // A false return from the class's NewSlot is reported with the class's own message text.
        if (!_class(self)->NewSlot(_sharedstate, key, val, bstatic)) {
            Raise_Error("%s", SQClass::kModifyInstantiatedError);
            return false;
        }
        return true;
    default: Raise_Error("indexing %s with %s", GetTypeName(self), GetTypeName(key)); return false;
    }
}

bool SQVM::DeleteSlot(const SQObject& self, const SQObject& key, SQObjectPtr& res)
{
    switch (self._type) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        SQObjectPtr s(self), k(key), t;
        // _delslot takes priority for all three types, and its result becomes res. Without it,
        // only a table can delete: it returns the removed value, and a missing key raises an index
        // error.
        if (CallMM(s, MT_DELSLOT, t, {k})) {
            res = std::move(t);
            return true;
        }
        if (s._type == OT_TABLE) {
            if (_table(s)->Get(k, t)) {
                _table(s)->Remove(k);
                res = std::move(t);
                return true;
            }
            Raise_IdxError(k);
            return false;
        }
        Raise_Error("cannot delete a slot from %s", GetTypeName(s));
        return false;
    }
    default: Raise_Error("attempt to delete a slot from a %s", GetTypeName(self)); return false;
    }
}

bool SQVM::DerefInc(SQUnsignedInteger op, SQObjectPtr& target, const SQObject& self, const SQObject& key,
    const SQObject& incr, bool postfix)
{
    // Performs a read-modify-write such as x.a++ or x.a += n. All operands are copied because Get,
    // ARITH_OP and Set may each run metamethods. For example, with a slot holding 5 and incr 1, a
    // postfix form returns 5 and stores 6, while a prefix form returns 6. The result of Set is not
    // checked.
    SQObjectPtr s(self), k(key), inc(incr), old, res;
    if (!Get(s, k, old, false, true)) {
        Raise_IdxError(k);
        return false;
    }
    if (!ARITH_OP(op, res, old, inc)) return false;
    Set(s, k, res, true);
    target = postfix ? old : res;
    return true;
}

// ---- iteration ----

bool SQVM::FOREACH_OP(SQInteger container, SQInteger keyreg, SQInteger exitpos, SQInteger& jump)
{
// Three registers are used from keyreg. Keyreg receives the key, keyreg + 1 the value, and keyreg
// + 2 the iteration state. REG indexes the live stack each time it is used, so it stays correct
// after a metamethod moves the stack.
#define REG(n) _stack[SQUnsignedInteger(_stackbase + (n))]
    // The container is copied so it stays alive and readable across the metamethods and generator
    // resumes below.
    SQObjectPtr o(REG(container));
    SQInteger next = -1;
    switch (o._type) {
    case OT_TABLE: next = _table(o)->Next(false, REG(keyreg + 2), REG(keyreg), REG(keyreg + 1)); break;
    case OT_ARRAY: next = _array(o)->Next(REG(keyreg + 2), REG(keyreg), REG(keyreg + 1)); break;
    case OT_STRING: next = _string(o)->Next(REG(keyreg + 2), REG(keyreg), REG(keyreg + 1)); break;
    case OT_CLASS: next = _class(o)->Next(REG(keyreg + 2), REG(keyreg), REG(keyreg + 1)); break;
    case OT_USERDATA:
    case OT_INSTANCE: {
        // Userdata without a delegate cannot have _nexti, so it falls through to the "cannot
        // iterate" error.
        if (o._type == OT_USERDATA && !_userdata(o)->_delegate) break;
        SQObjectPtr itr, iter(REG(keyreg + 2));
        // _nexti receives the previous state (null on the first step) and returns the next key.
        // That key becomes both the loop key and the new state, and a null key ends the loop.
        if (!CallMM(o, MT_NEXTI, itr, {iter})) {
            Raise_Error("_nexti failed");
            return false;
        }
        REG(keyreg) = itr;
        REG(keyreg + 2) = itr;
        if (itr._type == OT_NULL) {
            jump = exitpos;
            return true;
        }
        SQObjectPtr value;
        // The value for the returned key is read through the normal Get, including delegates and
        // _get, but never the root table.
        if (!Get(o, itr, value, false, false)) {
            Raise_Error("_nexti returned an invalid idx");
            return false;
        }
        REG(keyreg + 1) = value;
        jump = 1;
        return true;
    }
    case OT_GENERATOR: {
        SQGenerator* g = _generator(o);
        // A dead generator ends the loop. A generator that is neither dead nor suspended falls
        // through to the error below.
        if (g->_state == SQGenerator::eDead) {
            jump = exitpos;
            return true;
        }
        if (g->_state != SQGenerator::eSuspended) break;
        const SQObjectPtr& it = REG(keyreg + 2);
        // The key counts resumes from 0. A null state gives 0, then 1, 2 and so on. Jump 0 is
        // returned, and the resume writes the yielded value into keyreg + 1.
        const SQInteger idx = it._type == OT_INTEGER ? SQInteger(SQUnsignedInteger(it._unVal.nInteger) + 1u) : 0;
        REG(keyreg) = idx;
        REG(keyreg + 2) = idx;
        jump = 0;
        return g->Resume(this, keyreg + 1);
    }
    default: break;
    }
    if (o._type == OT_TABLE || o._type == OT_ARRAY || o._type == OT_STRING || o._type == OT_CLASS) {
        // A built-in container's Next returns -1 when it is finished, which makes the loop exit.
        // Any other value is stored as the next state, and jump 1 continues the loop.
        if (next == -1) {
            jump = exitpos;
        } else {
            REG(keyreg + 2) = next;
            jump = 1;
        }
        return true;
    }
    Raise_Error("cannot iterate %s", GetTypeName(o));
    return false;
#undef REG
}

// ---- other operations ----

bool SQVM::Clone(const SQObject& self, SQObjectPtr& target)
{
    // Self is copied so the source stays alive and stable while _cloned runs.
    SQObjectPtr src(self), copy;
    switch (src._type) {
    case OT_TABLE: copy = _table(src)->Clone(); break;
    case OT_INSTANCE: {
        SQInstance* inst = _instance(src)->Clone(_sharedstate);
        // The instance's Clone can fail, in which case no object is produced and false is returned
        // without raising an error here.
        if (!inst) return false;
        copy = inst;
        break;
    }
    // Arrays return right away, so they never receive a _cloned call.
    case OT_ARRAY: target = _array(src)->Clone(); return true;
    default: return false;
    }
    SQObjectPtr unused;
    // _cloned is called on the new object with the source as its argument. Its failure is ignored,
    // and the copy is returned in either case.
    CallMM(copy, MT_CLONED, unused, {src});
    target = std::move(copy);
    return true;
}

bool SQVM::TypeOf(const SQObject& obj, SQObjectPtr& dest)
{
    // A _typeof metamethod's result is returned whatever its type. Otherwise the built-in type
    // name is used, or "unknown" when there is none.
    if (CallMM(obj, MT_TYPEOF, dest, {})) return true;
    const SQChar* name = GetTypeName(obj);
    dest = SQStr(_sharedstate, name ? name : "unknown");
    return true;
}

bool SQVM::ToString(const SQObject& o, SQObjectPtr& res)
{
    switch (o._type) {
    case OT_STRING: res = o; return true;
    case OT_FLOAT: {
        // Floats are formatted into the shared scratch pad, which is limited to 51 bytes.
        SQChar* pad = _sharedstate->GetScratchPad(51);
        scsprintf(pad, 51, "%g", double(o._unVal.fFloat));
        res = SQStr(_sharedstate, pad);
        return true;
    }
    case OT_INTEGER: {
        SQChar buf[12];
        res = SQStr(_sharedstate, buf, SQInteger(IntegerText(o._unVal.nInteger, buf)));
        return true;
    }
    case OT_BOOL: res = SQStr(_sharedstate, o._unVal.nInteger ? "true" : "false"); return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr s;
        SQObjectPtr self(o);
        // A _tostring result is used only when it is a string. A failed call or a non-string
        // result falls back to the default "(type : 0x...)" form.
        if (CallMM(self, MT_TOSTRING, s, {}) && s._type == OT_STRING) {
            res = std::move(s);
            return true;
        }
        return ToStringDefault(self, res);
    }
    default: return ToStringDefault(o, res);
    }
}

bool SQVM::ToStringDefault(const SQObject& o, SQObjectPtr& res)
{
    // "(" name " : 0x" 16 digits ")": at most 11 + 4 + 16 + 1 + 1 bytes; the pad is sized for it.
    constexpr SQInteger kSize = 40;
    // The scratch pad is shared state, so the text is turned into a string before anything else
    // can use the pad.
    SQChar* pad = _sharedstate->GetScratchPad(kSize);
    const SQChar* name = GetTypeName(o);
    scsprintf(pad, size_t(kSize), "(%s : 0x%016llX)", name ? name : "unknown", static_cast<unsigned long long>(o._unVal.raw));
    res = SQStr(_sharedstate, pad);
    return true;
}

bool SQVM::StringCat(const SQObject& str, const SQObject& obj, SQObjectPtr& dest)
{
    // Numbers are written straight into the result: only the joined text becomes a string.
    // (a and b hold the strings whose characters are used: a _tostring metamethod may run script code)
    SQObjectPtr a, b;
    SQChar bufa[64], bufb[64];
    const SQChar *ta, *tb;
    SQInteger l, ol;
    // A string operand is kept in a or b so that the characters PlainText points at stay alive.
    // Integers and floats are written into the local buffers. Any other value goes through
    // ToString, which may call _tostring.
    if (str._type == OT_STRING) a = str;
    if (!PlainText(a._type == OT_STRING ? a : str, bufa, ta, l)) {
        if (!ToString(str, a)) return false;
        ta = _stringval(a);
        l = _string(a)->_len;
    }
    if (obj._type == OT_STRING) b = obj;
    if (!PlainText(b._type == OT_STRING ? b : obj, bufb, tb, ol)) {
        if (!ToString(obj, b)) return false;
        tb = _stringval(b);
        ol = _string(b)->_len;
    }
    // The pad is sized for both parts plus one, with the total checked by checkedSize. For
    // example, "x" + 12 copies l = 1 and ol = 2 bytes and yields "x12".
    SQChar* pad = _sharedstate->GetScratchPad(SQInteger(sqmem::checkedSize(uint64_t(l) + uint64_t(ol) + 1)));
    memcpy(pad, ta, size_t(l));
    memcpy(pad + l, tb, size_t(ol));
    dest = SQStr(_sharedstate, pad, l + ol);
    return true;
}

bool SQVM::GETVARGV_OP(SQObjectPtr& target, const SQObject& index, const CallInfo* c)
{
    // A frame without variable arguments cannot index vargv at all, whatever the index.
    if (c->_vargs.size == 0) {
        Raise_Error("the function doesn't have var args");
        return false;
    }
    if (!sq_isnumeric(index._type)) {
        Raise_Error("indexing 'vargv' with %s", GetTypeName(index));
        return false;
    }
    const SQInteger idx = tointeger(index);
    // Valid indices run from 0 to size - 1. A float index is converted to an integer before this
    // check.
    if (idx < 0 || idx >= SQInteger(c->_vargs.size)) {
        Raise_Error("vargv index out of range");
        return false;
    }
    // The arguments live in a separate vargs stack, starting at the frame's base.
    target = _vargsstack[SQUnsignedInteger(c->_vargs.base + idx)];
    return true;
}

bool SQVM::GETPARENT_OP(const SQObject& o, SQObjectPtr& target)
{
    switch (o._type) {
    case OT_TABLE:
        // The parent of a table is its delegate and the parent of a class is its base. When either
        // is absent, the result is null rather than an error.
        if (SQTable* d = _table(o)->_delegate) target = d;
        else target.Null();
        return true;
    case OT_CLASS:
        if (SQClass* b = _class(o)->_base) target = b;
        else target.Null();
        return true;
    default: Raise_Error("the %s type doesn't have a parent slot", GetTypeName(o)); return false;
    }
}

bool SQVM::DELEGATE_OP(SQObjectPtr& trg, const SQObject& o1, const SQObject& o2)
{
    if (o1._type != OT_TABLE) {
        Raise_Error("delegating a '%s'", GetTypeName(o1));
        return false;
    }
    switch (o2._type) {
    case OT_TABLE:
        // SetDelegate refuses a table that would make the delegate chain loop back. Null removes
        // the delegate, and o1 itself is the result.
        if (!_table(o1)->SetDelegate(_table(o2))) {
            Raise_Error("delegate cycle detected");
            return false;
        }
        break;
    case OT_NULL: _table(o1)->SetDelegate(nullptr); break;
    default: Raise_Error("using '%s' as delegate", GetTypeName(o2)); return false;
    }
    trg = o1;
    return true;
}

bool SQVM::CLASS_OP(SQObjectPtr& target, SQInteger baseclass, SQInteger attributes)
{
    SQClass* base = nullptr;
    SQObjectPtr attrs;
    // A baseclass of -1 means no base class. An attributes register equal to MAX_FUNC_STACKSIZE
    // means no attributes, and attrs stays null.
    if (baseclass != -1) {
        const SQObjectPtr& b = _stack[SQUnsignedInteger(_stackbase + baseclass)];
        if (b._type != OT_CLASS) {
            Raise_Error("trying to inherit from a %s", GetTypeName(b));
            return false;
        }
        base = _class(b);
    }
    if (attributes != MAX_FUNC_STACKSIZE) attrs = _stack[SQUnsignedInteger(_stackbase + attributes)];
    SQObjectPtr cls(SQClass::Create(_sharedstate, base));
    // The _inherited metamethod is read from the newly created class and is called with the class
    // and the attributes. Its failure is ignored. The attributes are stored only after the call.
    const SQObjectPtr& inherited = _class(cls)->_metamethods[MT_INHERITED];
    if (inherited._type != OT_NULL) {
        SQObjectPtr mm(inherited), unused;
        Push(cls);
        Push(attrs);
        Call(mm, 2, _top - 2, unused, false);
        Pop(2);
    }
    _class(cls)->_attributes = attrs;
    target = std::move(cls);
    return true;
}

bool SQVM::CLOSURE_OP(SQObjectPtr& target, SQFunctionProto* func)
{
    // Symbols are read first: a read may run a "_get" metamethod, which can move the stack that the
    // capture of locals then copies from.
    sqvector<SQObjectPtr> symbols(_sharedstate->_alloc_ctx);
    // Self is copied from frame slot 0 because the reads below may move the stack.
    SQObjectPtr self(_stack[SQUnsignedInteger(_stackbase)]);
    // Only otSYMBOL outer values are read here, each by a full Get that may reach the root table.
    // Their values are kept in the same order the outer values appear.
    for (SQInteger i = 0; i < func->_noutervalues; ++i) {
        const SQOuterVar& ov = func->_outervalues[i];
        if (ov._type != otSYMBOL) continue;
        SQObjectPtr value, name(ov._src);
        if (!Get(self, name, value, false, true)) {
            Raise_IdxError(name);
            return false;
        }
        symbols.push_back(std::move(value));
    }
    SQUnsignedInteger next = 0;
    // The lookup ignores its key and hands out the gathered values in order, returning false once
    // they run out. This relies on Capture asking for symbols in that same order.
    auto lookup = [&symbols, &next](const SQObject&, SQObjectPtr& out) {
        if (next >= symbols.size()) return false;
        out = symbols[next++];
        return true;
    };
    // Locals may be captured from any slot between the frame base and the end of the stack.
    const SQInteger framesize = SQInteger(_stack.size()) - _stackbase;
    SQObjectPtr missing;
    switch (SQClosure::Capture(_sharedstate, func, &_stack[SQUnsignedInteger(_stackbase)], framesize,
        _closure(ci->_closure), lookup, target, missing)) {
    case SQClosure::CaptureResult::Ok: return true;
    case SQClosure::CaptureResult::MissingSymbol: Raise_IdxError(missing); return false;
    default: Raise_Error("internal vm error, bad outer value"); return false;
    }
}
