// The base functions and the methods of the default delegates.

#include "tests/script_engine_lib/LibFixture.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using BaseLib = LibTest;


TEST_F(BaseLib, VersionSlotsAndTypeNames)
{
    // The size slots report 1-byte characters and 4-byte integers and floats.
    EXPECT_EQ(Text(Global("_version_")), "Squirrel 2.2.5 stable");
    EXPECT_EQ(tointeger(Global("_charsize_")), 1);
    EXPECT_EQ(tointeger(Global("_intsize_")), 4);
    EXPECT_EQ(tointeger(Global("_floatsize_")), 4);
    const std::pair<SQObjectPtr, const char*> cases[] = {
        {SQObjectPtr(), "null"}, {I(1), "integer"}, {F(1.5f), "float"}, {SQObjectPtr(true), "bool"},
        {S("x"), "string"}, {v->_roottable, "table"}, {Arr({}), "array"}, {Global("print"), "function"},
    };
    // `type` is called once for each value, and its result is compared with the expected name.
    for (const auto& [val, name] : cases) EXPECT_EQ(Text(G("type", {val})), name);
}

TEST_F(BaseLib, ParameterChecksUseTheMachineMessages)
{
    // Calling `type` with no argument fails the parameter-count check.
    EXPECT_EQ(GErr("type", {}), "wrong number of parameters");
    EXPECT_EQ(GErr("array", {S("3")}), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
    EXPECT_EQ(MErr(Arr({}), "extend", {I(1)}), "parameter 1 has an invalid type 'integer' ; expected: 'array'");
}

TEST_F(BaseLib, AssertArrayAndPrint)
{
    // null, false, integer 0 and float 0.0 all fail the assertion. The integer 2 passes.
    for (const SQObjectPtr& f : {SQObjectPtr(), SQObjectPtr(false), I(0), F(0.0f)}) EXPECT_EQ(GErr("assert", {f}), "assertion failed");
    G("assert", {I(2)});
    // With a fill value each element is 0. Without one each element is null, which ArrText prints
    // as a null with a zero pointer.
    EXPECT_EQ(ArrText(G("array", {I(3), I(0)})), "0,0,0");
    EXPECT_EQ(ArrText(G("array", {I(2)})), "(null : 0x0000000000000000),(null : 0x0000000000000000)");
    EXPECT_EQ(_array(G("array", {I(0)}))->Size(), 0);
    EXPECT_EQ(GErr("array", {I(-1)}), "negative array size");

    printed.clear();
    G("print", {F(1.5f)}); // no print function: nothing happens
    sq_setprintfunc(v, CollectPrint);
    G("print", {F(1.5f)});
    // "%d" is printed as it stands, not used as a format string.
    G("print", {S("%d")});
    EXPECT_EQ(printed, "1.5%d");
}

// Collects compile errors as "source:line:column description;" entries. It is cleared before the
// handler is installed.
std::string compileErrors;
void CollectCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    compileErrors += std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column) + " " + desc + ";";
}

TEST_F(BaseLib, CompilestringCompilesWithoutRunning)
{
    SQObjectPtr fn = G("compilestring", {S("ran := true; return 5")});
    ASSERT_EQ(fn._type, OT_CLOSURE);
    SQObjectPtr ran;
    // `ran` does not exist yet, because compilestring only compiles. It appears once the closure
    // is called.
    EXPECT_FALSE(v->Get(v->_roottable, S("ran"), ran, false, false)); // not run
    EXPECT_EQ(CallOn(fn, v->_roottable, {})._unVal.nInteger, 5);
    EXPECT_EQ(Global("ran")._type, OT_BOOL);

    compileErrors.clear();
    sq_setcompilererrorhandler(v, CollectCompileError);
    EXPECT_EQ(GErr("compilestring", {S("x = )")}), "expression expected");
    EXPECT_EQ(GErr("compilestring", {S("\n var ;"), S("mine")}), "expected 'IDENTIFIER'");
    EXPECT_EQ(compileErrors, "unnamedbuffer:1:5 expression expected;mine:2:7 expected 'IDENTIFIER';");
    // A non-string source fails the parameter check before anything is compiled.
    EXPECT_EQ(GErr("compilestring", {I(1)}).find("parameter 1"), 0u);
}

// Calling a class's own member keeps the caller's `this` (how a derived class calls its base); a class
// default-delegate method gets the class.
TEST_F(BaseLib, ClassMethodCallsPickTheirThis)
{
    // The script gives A the attribute k = 7 and checks the member with rawin. A.who() runs with
    // the caller's `this`, the root table, so typeof gives "table".
    SQObjectPtr fn = G("compilestring", {S("class A </ k = 7 /> { function who() { return typeof this } }\n"
                                           "return A.getattributes(null).k + \",\" + A.rawin(\"who\") + \",\" + A.who()")});
    ASSERT_EQ(fn._type, OT_CLOSURE);
    EXPECT_EQ(Text(CallOn(fn, v->_roottable, {})), "7,true,table");
}

TEST_F(BaseLib, RootAndConstTables)
{
    SQObjectPtr oldroot = v->_roottable;
    SQObjectPtr t(SQTable::Create(ss, 0));
    // setroottable rejects a non-table, and the root stays as it was.
    EXPECT_EQ(GErr("setroottable", {I(1)}), "ivalid type");
    EXPECT_EQ(v->_roottable._unVal.pRefCounted, oldroot._unVal.pRefCounted);
    G("setconsttable", {t});
    EXPECT_EQ(G("getconsttable")._unVal.pRefCounted, t._unVal.pRefCounted);
    SQObjectPtr print = Global("print");
    CallOn(print, oldroot, {}, nullptr); // wrong count, just must not crash
    // Called properly, setroottable replaces the VM's root with `t`.
    CallOn(Global("setroottable"), oldroot, {t});
    EXPECT_EQ(v->_roottable._unVal.pRefCounted, t._unVal.pRefCounted);
}

TEST_F(BaseLib, NumberMethods)
{
    // Conversion truncates toward zero: -2.7 becomes -2.
    EXPECT_EQ(M(F(-2.7f), "tointeger")._unVal.nInteger, -2);
    EXPECT_EQ(M(SQObjectPtr(true), "tointeger")._unVal.nInteger, 1);
    EXPECT_EQ(M(SQObjectPtr(false), "tofloat")._unVal.fFloat, 0.0f);
    EXPECT_EQ(M(I(3), "tofloat")._type, OT_FLOAT);
    EXPECT_EQ(Text(M(I(65), "tochar")), "A");
    // Only the low 8 bits are kept: 321 = 256 + 65 gives 'A'. 66.9 is truncated to 66, giving 'B'.
    EXPECT_EQ(Text(M(I(321), "tochar")), "A");
    EXPECT_EQ(Text(M(F(66.9f), "tochar")), "B");
    EXPECT_EQ(Text(M(F(2.5f), "tostring")), "2.5");
    // weakref of a non-reference value returns the value itself.
    EXPECT_EQ(M(I(7), "weakref")._unVal.nInteger, 7);
}

TEST_F(BaseLib, StringToNumberInTheCLocale)
{
    struct Case {
        const char* text;
        SQObjectType type;
        double value;
    };
    // "3,5" gives 3.0 even under a comma locale, so parsing follows the C locale and stops at the
    // comma. Trailing text such as "abc" is ignored.
    const Case toFloat[] = {{"3,5", OT_FLOAT, 3.0}, {"3.5", OT_FLOAT, 3.5}, {"2.5e3", OT_FLOAT, 2500}, {"12abc", OT_FLOAT, 12},
        {"-7", OT_FLOAT, -7}};
    // tointeger stops at 'e' and '.', so "1e3" gives 1. A value too big for 4 bytes is clamped to
    // 2147483647.
    const Case toInt[] = {{"1e3", OT_INTEGER, 1}, {"12abc", OT_INTEGER, 12}, {"2.9", OT_INTEGER, 2}, {" 42", OT_INTEGER, 42},
        {"99999999999", OT_INTEGER, 2147483647}};
    // Tries to switch LC_NUMERIC to a locale with a decimal comma. If none is installed, the cases
    // run in the C locale and must still pass.
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"};
    bool comma = false;
    for (const char* l : locales)
        if (std::setlocale(LC_NUMERIC, l)) {
            comma = true;
            break;
        }
    for (const Case& c : toFloat) {
        SQObjectPtr r = M(S(c.text), "tofloat");
        EXPECT_EQ(r._type, c.type) << c.text;
        EXPECT_FLOAT_EQ(r._unVal.fFloat, float(c.value)) << c.text;
    }
    for (const Case& c : toInt) {
        SQObjectPtr r = M(S(c.text), "tointeger");
        EXPECT_EQ(r._type, c.type) << c.text;
        EXPECT_EQ(r._unVal.nInteger, SQInteger(c.value)) << c.text;
    }
    // The locale is put back only if it was changed.
    if (comma) std::setlocale(LC_NUMERIC, "C");
    for (const char* bad : {"", "abc", "."}) {
        EXPECT_EQ(MErr(S(bad), "tointeger"), "cannot convert the string") << bad;
        EXPECT_EQ(MErr(S(bad), "tofloat"), "cannot convert the string") << bad;
    }
}

TEST_F(BaseLib, StringMethods)
{
    EXPECT_EQ(M(S("hello"), "len")._unVal.nInteger, 5);
    // Only ASCII letters change case. The byte 0xC4 stays as it is.
    EXPECT_EQ(Text(M(S("MiXed 1\xC4"), "toupper")), "MIXED 1\xC4");
    EXPECT_EQ(Text(M(S("MiXed 1\xC4"), "tolower")), "mixed 1\xC4");
    struct Find {
        const char* sub;
        SQInteger start; // -100: none given
        SQInteger expect; // -1: null
    };
    // "hello" has 'l' at 2 and 3, so a search from 4 gives null. A start past the end or a
    // negative start also gives null. An empty substring matches at the start position.
    const Find finds[] = {{"l", -100, 2}, {"l", 3, 3}, {"l", 4, -1}, {"l", 7, -1}, {"l", -1, -1}, {"lo", 0, 3}, {"", 0, 0},
        {"hello!", 0, -1}, {"o", 4, 4}};
    for (const Find& f : finds) {
        // The -100 sentinel selects the call without a start argument.
        SQObjectPtr r = f.start == -100 ? M(S("hello"), "find", {S(f.sub)}) : M(S("hello"), "find", {S(f.sub), I(f.start)});
        if (f.expect < 0) EXPECT_EQ(r._type, OT_NULL) << f.sub << " " << f.start;
        else EXPECT_EQ(r._unVal.nInteger, f.expect) << f.sub << " " << f.start;
    }
    EXPECT_EQ(MErr(S("abc"), "find", {I(1)}), "parameter 1 has an invalid type 'integer' ; expected: 'string'");
}

TEST_F(BaseLib, SliceOfArraysAndStrings)
{
    struct Case {
        SQObjectPtr start, end;
        const char* arr;    // elements of [1,2,3].slice, or the error
        const char* str;    // "abc".slice, or the error
    };
    // A negative index counts from the end of the 3 elements: -1 becomes 2, so (-1, 3) is slice(2,
    // 3) and (1, -1) is slice(1, 2). 1.9 is truncated to 1. -5 becomes -2 and is out of range. (3,
    // 3) is empty.
    const Case cases[] = {
        {I(0), I(3), "1,2,3", "abc"},
        {I(-1), I(3), "3", "c"},
        {I(1), I(-1), "2", "b"},
        {I(0), I(3), "1,2,3", "abc"},
        {F(1.9f), I(2), "2", "b"},
        {I(2), I(1), "wrong indexes", "wrong indexes"},
        {I(0), I(4), "slice out of range", "slice out of range"},
        {I(-5), I(2), "slice out of range", "slice out of range"},
        {I(-5), I(-4), "slice out of range", "slice out of range"},
        {I(3), I(3), "", ""},
    };
    for (const Case& c : cases) {
        bool ok = true;
        SQObjectPtr a = M(Arr({I(1), I(2), I(3)}), "slice", {c.start, c.end}, &ok);
        // On failure `a` holds the error message, so it is printed as text instead of as elements.
        EXPECT_EQ(ok ? ArrText(a) : Text(a), c.arr) << Text(c.start) << ".." << Text(c.end);
        SQObjectPtr s = M(S("abc"), "slice", {c.start, c.end}, &ok);
        EXPECT_EQ(Text(s), c.str) << Text(c.start) << ".." << Text(c.end);
    }
    // With only a start index, the slice runs to the end.
    EXPECT_EQ(ArrText(M(Arr({I(1), I(2), I(3)}), "slice", {I(1)})), "2,3");
}

TEST_F(BaseLib, ArrayMethods)
{
    SQObjectPtr a = Arr({I(1)});
    // insert accepts indexes 0 through size, so 2 on a one-element array is rejected.
    EXPECT_EQ(MErr(a, "insert", {I(2), I(9)}), "index out of range");
    EXPECT_EQ(MErr(a, "insert", {I(-1), I(9)}), "index out of range");
    // Inserting at index 1, the size, appends. Inserting at 0 then gives 8,1,9.
    M(a, "insert", {I(1), I(9)});
    M(a, "insert", {I(0), I(8)});
    EXPECT_EQ(ArrText(a), "8,1,9");
    M(a, "append", {S("x")});
    M(a, "push", {I(4)});
    M(a, "extend", {Arr({I(5), I(6)})});
    EXPECT_EQ(ArrText(a), "8,1,9,x,4,5,6");
    EXPECT_EQ(M(a, "len")._unVal.nInteger, 7);
    // pop returns the removed last element, 6. top then reads 5 without removing it, and remove(1)
    // returns the removed element.
    EXPECT_EQ(M(a, "pop")._unVal.nInteger, 6);
    EXPECT_EQ(M(a, "top")._unVal.nInteger, 5);
    EXPECT_EQ(M(a, "remove", {I(1)})._unVal.nInteger, 1);
    // After the removal the size is 5, so index 5 is already out of range.
    EXPECT_EQ(MErr(a, "remove", {I(5)}), "idx out of range");
    EXPECT_EQ(MErr(a, "remove", {I(-1)}), "idx out of range");
    M(a, "reverse");
    EXPECT_EQ(ArrText(a), "5,4,x,9,8");
    // Shrinks to 5,4, then grows to 4 elements, filling the new ones with "z".
    M(a, "resize", {I(2)});
    M(a, "resize", {I(4), S("z")});
    EXPECT_EQ(ArrText(a), "5,4,z,z");
    // The float size 1.5 is truncated to 1.
    M(a, "resize", {F(1.5f)});
    EXPECT_EQ(ArrText(a), "5");
    // A negative size fails and leaves the array unchanged.
    EXPECT_EQ(MErr(a, "resize", {I(-1)}), "negative size");
    EXPECT_EQ(ArrText(a), "5");
    M(a, "clear");
    EXPECT_EQ(MErr(a, "top"), "top() on a empty array");
    // pop on an empty array fails, and the lambda hands back the `ok` flag it set.
    EXPECT_FALSE([&] { bool ok = true; M(a, "pop", {}, &ok); return ok; }());
    EXPECT_EQ(MErr(Arr({I(1)}), "remove", {I(1)}), "idx out of range");
}

TEST_F(BaseLib, TableMethods)
{
    SQObjectPtr t(SQTable::Create(ss, 0));
    M(t, "rawset", {S("a"), I(1)});
    M(t, "rawset", {S("b"), I(2)});
    EXPECT_EQ(M(t, "len")._unVal.nInteger, 2);
    EXPECT_EQ(M(t, "rawget", {S("a")})._unVal.nInteger, 1);
    EXPECT_TRUE(M(t, "rawin", {S("b")})._unVal.nInteger);
    EXPECT_FALSE(M(t, "rawin", {S("len")})._unVal.nInteger); // delegate slots are not the table's own
    // rawdelete returns the value it removed.
    EXPECT_EQ(M(t, "rawdelete", {S("a")})._unVal.nInteger, 1);
    bool ok = true;
    // rawget of a missing key fails rather than returning null.
    M(t, "rawget", {S("a")}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(MErr(t, "rawdelete", {S("a")}), "the index 'a' does not exist");
    M(t, "clear");
    EXPECT_EQ(M(t, "len")._unVal.nInteger, 0);
}

// f(a, b) returning b - a: a descending order.
SQObjectPtr Descending(SQSharedState* ss)
{
    Asm a;
    a.nparams = 3;
    // nparams 3 covers `this`, a and b. r3 = r2 - r1 = b - a, and RETURN 1, 3 returns r3.
    a.I(_OP_ARITH, 3, 1, 2, '-').I(_OP_RETURN, 1, 3);
    return a.Closure(ss);
}

// f(a, b) returning or throwing a literal.
SQObjectPtr Constant(SQSharedState* ss, const SQObjectPtr& lit, bool throwIt)
{
    Asm a;
    a.nparams = 3;
    const int32_t k = a.K(lit);
    // Loads the literal into r3, then either throws r3 or returns it.
    a.I(_OP_LOAD, 3, k).I(throwIt ? _OP_THROW : _OP_RETURN, throwIt ? 3 : 1, 3);
    return a.Closure(ss);
}

TEST_F(BaseLib, Sort)
{
    // Integers and the float are compared as numbers, and the duplicate 5 is kept.
    SQObjectPtr a = Arr({I(5), F(1.5f), I(9), I(-2), I(5), I(0), I(7), I(3)});
    M(a, "sort");
    EXPECT_EQ(ArrText(a), "-2,0,1.5,3,5,5,7,9");
    M(a, "sort", {Descending(ss)});
    EXPECT_EQ(ArrText(a), "9,7,5,5,3,1.5,0,-2");
    SQObjectPtr strs = Arr({S("pear"), S("apple"), S("fig")});
    M(strs, "sort");
    EXPECT_EQ(ArrText(strs), "apple,fig,pear");
    SQObjectPtr one = Arr({I(1)});
    M(one, "sort", {Constant(ss, S("x"), false)}); // a single element is never compared
    // A comparator returning a string fails as soon as two elements are compared.
    EXPECT_EQ(MErr(Arr({I(1), I(2)}), "sort", {Constant(ss, S("x"), false)}),
        "numeric value expected as return value of the compare function");
    // A thrown string comes back as the error itself. A thrown integer gives a fixed message
    // instead.
    EXPECT_EQ(MErr(Arr({I(1), I(2)}), "sort", {Constant(ss, S("mine"), true)}), "mine");
    EXPECT_EQ(MErr(Arr({I(1), I(2)}), "sort", {Constant(ss, I(3), true)}), "compare func failed");
    // The default order cannot compare an integer with a string.
    EXPECT_EQ(MErr(Arr({I(1), S("a")}), "sort"), "comparsion between '1' and 'a'");
}

// f(a, b): clears the root's "arr" and returns 1.
SQObjectPtr Clearing(SQSharedState* ss)
{
    Asm a;
    a.nparams = 3;
    const int32_t arr = a.K(SQStr(ss, "arr")), clear = a.K(SQStr(ss, "clear"));
    // r3 = root, r4 = root.arr. PREPCALLK puts arr.clear in r5 and arr in r6, and CALL runs it
    // with that single argument.
    a.I(_OP_LOADROOTTABLE, 3).I(_OP_GETK, 4, arr, 3).I(_OP_PREPCALLK, 5, clear, 4, 6).I(_OP_CALL, 5, 5, 6, 1);
    a.I(_OP_LOADINT, 3, 1).I(_OP_RETURN, 1, 3);
    return a.Closure(ss);
}

TEST_F(BaseLib, SortSurvivesAComparatorThatEmptiesTheArray)
{
    SQObjectPtr arr = Arr({I(3), I(1), I(2), I(5), I(4)});
    // The comparator finds the array through the root slot "arr".
    SetRoot("arr", arr);
    // Sort notices that the comparator changed the size, fails, and leaves the array empty.
    EXPECT_EQ(MErr(arr, "sort", {Clearing(ss)}), "array resized while sorting");
    EXPECT_EQ(_array(arr)->Size(), 0);
}

TEST_F(BaseLib, FunctionMethods)
{
    SQObjectPtr f = Descending(ss);
    // `call` takes `this` and then the arguments: a = 2, b = 10 gives 10 - 2 = 8. acall takes the
    // same three values as one array. pacall with 1 and 10 gives 9.
    EXPECT_EQ(M(f, "call", {v->_roottable, I(2), I(10)})._unVal.nInteger, 8);
    EXPECT_EQ(M(f, "acall", {Arr({v->_roottable, I(2), I(10)})})._unVal.nInteger, 8);
    EXPECT_EQ(M(f, "pacall", {Arr({v->_roottable, I(1), I(10)})})._unVal.nInteger, 9);
    // The string thrown inside pcall still comes back as the error of the call.
    EXPECT_EQ(MErr(Constant(ss, S("boom"), true), "pcall", {v->_roottable, I(1), I(2)}), "boom");
    SQObjectPtr infos = M(f, "getinfos");
    EXPECT_EQ(Text(M(infos, "rawget", {S("src")})), "asm");
    // A script closure reports itself as not native.
    EXPECT_FALSE(M(infos, "rawget", {S("native")})._unVal.nInteger);
    // For a native function, getinfos gives its name, its parameter-count check and an array of
    // type checks.
    SQObjectPtr ninfos = M(Global("array"), "getinfos");
    EXPECT_EQ(Text(M(ninfos, "rawget", {S("name")})), "array");
    EXPECT_EQ(M(ninfos, "rawget", {S("paramscheck")})._unVal.nInteger, -2);
    EXPECT_EQ(_array(M(ninfos, "rawget", {S("typecheck")}))->Size(), 2);
    SQObjectPtr env(SQTable::Create(ss, 0));
    SQObjectPtr bound = M(f, "bindenv", {env});
    EXPECT_EQ(bound._type, OT_CLOSURE);
    // bindenv accepts only a table, a class or an instance as the environment.
    EXPECT_EQ(MErr(f, "bindenv", {I(1)}), "parameter 1 has an invalid type 'integer' ; expected: 'table|class|instance'");
}

// f(x): return suspend(x) + 1, run as a thread.
SQObjectPtr Suspender(SQSharedState* ss)
{
    Asm a;
    a.nparams = 2;
    const int32_t k = a.K(SQStr(ss, "suspend"));
    // PREPCALLK finds "suspend" through r0 into r2, with `this` in r3. x is copied into r4 as the
    // argument, and the result lands in r2.
    a.I(_OP_PREPCALLK, 2, k, 0, 3).I(_OP_MOVE, 4, 1).I(_OP_CALL, 2, 2, 3, 2);
    // r4 = r2 + r3, the value the thread is woken with plus 1.
    a.I(_OP_LOADINT, 3, 1).I(_OP_ARITH, 4, 3, 2, '+').I(_OP_RETURN, 1, 4);
    return a.Closure(ss);
}

TEST_F(BaseLib, Threads)
{
    SQObjectPtr t = G("newthread", {Suspender(ss)});
    ASSERT_EQ(t._type, OT_THREAD);
    EXPECT_EQ(Text(M(t, "getstatus")), "idle");
    EXPECT_EQ(MErr(t, "wakeup"), "cannot wakeup a idle thread");
    // call(5) runs until suspend(5), which hands 5 back to the caller and leaves the thread
    // suspended.
    EXPECT_EQ(M(t, "call", {I(5)})._unVal.nInteger, 5);
    EXPECT_EQ(Text(M(t, "getstatus")), "suspended");
    // wakeup(7) makes suspend return 7. The thread returns 7 + 1 = 8 and becomes idle again.
    EXPECT_EQ(M(t, "wakeup", {I(7)})._unVal.nInteger, 8);
    EXPECT_EQ(Text(M(t, "getstatus")), "idle");
    EXPECT_EQ(M(t, "call", {I(1)})._unVal.nInteger, 1); // runs again from the start
    EXPECT_EQ(M(t, "wakeup", {I(1)})._unVal.nInteger, 2);

    SQObjectPtr bad = G("newthread", {Constant(ss, S("inside"), true)});
    // An error thrown inside the thread comes back as the error of `call`.
    EXPECT_EQ(MErr(bad, "call", {I(1), I(2)}), "inside");
    EXPECT_EQ(GErr("newthread", {I(1)}), "parameter 1 has an invalid type 'integer' ; expected: 'function|function'");
}

TEST_F(BaseLib, ClassesInstancesWeakRefs)
{
    // sq_newclass pushes the class on the stack. It is kept in `cls` and popped.
    sq_newclass(v, SQFalse);
    SQObjectPtr cls = v->Top();
    v->Pop();
    _class(cls)->NewSlot(ss, S("m"), I(1), false);
    EXPECT_TRUE(M(cls, "rawin", {S("m")})._unVal.nInteger);
    // setattributes returns the previous attributes, which are null at first.
    EXPECT_EQ(M(cls, "setattributes", {S("m"), S("attr")})._type, OT_NULL);
    EXPECT_EQ(Text(M(cls, "getattributes", {S("m")})), "attr");
    // A null member key sets the attributes of the class itself.
    M(cls, "setattributes", {SQObjectPtr(), I(4)});
    EXPECT_EQ(M(cls, "getattributes", {SQObjectPtr()})._unVal.nInteger, 4);
    EXPECT_EQ(MErr(cls, "getattributes", {S("nope")}), "wrong index");
    SQObjectPtr inst = M(cls, "instance");
    ASSERT_EQ(inst._type, OT_INSTANCE);
    EXPECT_EQ(M(inst, "getclass")._unVal.pRefCounted, cls._unVal.pRefCounted);
    // The instance sees the class member "m" through rawin.
    EXPECT_TRUE(M(inst, "rawin", {S("m")})._unVal.nInteger);
    SQObjectPtr w = M(inst, "weakref");
    ASSERT_EQ(w._type, OT_WEAKREF);
    EXPECT_EQ(M(w, "ref")._unVal.pRefCounted, inst._unVal.pRefCounted);
    // Releasing `inst`, the test's reference, frees the instance. The weak reference then yields
    // null.
    inst.Null();
    EXPECT_EQ(M(w, "ref")._type, OT_NULL);
}

TEST_F(BaseLib, StackInfosAndGarbage)
{
    // Level 5 lies beyond the call stack, so the result is null. Level 0 is getstackinfos's own
    // frame.
    EXPECT_EQ(G("getstackinfos", {I(5)})._type, OT_NULL);
    SQObjectPtr self = G("getstackinfos", {I(0)});
    ASSERT_EQ(self._type, OT_TABLE);
    EXPECT_EQ(Text(M(self, "rawget", {S("func")})), "getstackinfos");
    EXPECT_EQ(G("collectgarbage")._type, OT_INTEGER);
}

} // namespace
