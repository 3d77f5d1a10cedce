#pragma once
// A machine with the base library, and helpers to call global functions and methods of values.

#include "script_engine/SqArray.h"
#include "script_engine/SqClass.h"
#include "tests/script_engine_vm/VmFixture.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// A print function that appends everything to printed.
inline std::string printed;
inline void CollectPrint(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char buf[256];
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    printed += buf;
}

class LibTest : public VmTest {
protected:
    // The method name as a script finds it on self (its own slots, then its default delegate).
    SQObjectPtr Method(const SQObject& self, const char* name)
    {
        SQObjectPtr f;
        EXPECT_TRUE(v->Get(self, S(name), f, false, false)) << name;
        return f;
    }
    SQObjectPtr Global(const char* name) { return Method(v->_roottable, name); }

    // Calls fn with self as `this`; the result, or the error with ok = false.
    SQObjectPtr CallOn(const SQObject& fn, const SQObject& self, std::initializer_list<SQObjectPtr> args, bool* ok = nullptr)
    {
        const SQInteger top = sq_gettop(v);
        v->Push(fn);
        v->Push(self);
        for (const SQObjectPtr& a : args) v->Push(a);
        const SQRESULT r = sq_call(v, SQInteger(args.size()) + 1, SQTrue, SQFalse);
        SQObjectPtr res = r == SQ_OK ? v->Top() : v->_lasterror;
        if (ok) *ok = r == SQ_OK;
        sq_settop(v, top);
        return res;
    }
    SQObjectPtr M(const SQObject& self, const char* name, std::initializer_list<SQObjectPtr> args = {}, bool* ok = nullptr)
    {
        bool good = true;
        SQObjectPtr r = CallOn(Method(self, name), self, args, &good);
        if (ok) *ok = good;
        else EXPECT_TRUE(good) << name << ": " << Text(r);
        return r;
    }
    // The error text of a method call that must fail.
    std::string MErr(const SQObject& self, const char* name, std::initializer_list<SQObjectPtr> args = {})
    {
        bool ok = true;
        SQObjectPtr e = M(self, name, args, &ok);
        EXPECT_FALSE(ok) << name;
        return Text(e);
    }
    SQObjectPtr G(const char* name, std::initializer_list<SQObjectPtr> args = {}, bool* ok = nullptr)
    {
        bool good = true;
        SQObjectPtr r = CallOn(Global(name), v->_roottable, args, &good);
        if (ok) *ok = good;
        else EXPECT_TRUE(good) << name << ": " << Text(r);
        return r;
    }
    std::string GErr(const char* name, std::initializer_list<SQObjectPtr> args = {})
    {
        bool ok = true;
        SQObjectPtr e = G(name, args, &ok);
        EXPECT_FALSE(ok) << name;
        return Text(e);
    }
    // The value's text as tostring gives it.
    std::string Text(const SQObject& o)
    {
        SQObjectPtr t;
        if (!v->ToString(o, t)) return "<no text>";
        return std::string(_stringval(t), size_t(_string(t)->_len));
    }
    SQObjectPtr Arr(std::initializer_list<SQObjectPtr> items)
    {
        SQObjectPtr a(SQArray::Create(ss, 0));
        for (const SQObjectPtr& x : items) _array(a)->Append(x);
        return a;
    }
    std::string ArrText(const SQObject& a)
    {
        std::string s;
        for (SQInteger i = 0; i < _array(a)->Size(); ++i) {
            SQObjectPtr x;
            _array(a)->Get(i, x);
            s += (i ? "," : "") + Text(x);
        }
        return s;
    }
};
