/*
 * Checks the virtual machine's core value operations and its C API. A native `Logger`, bound with
 * its metamethod's name as a free variable, records each metamethod call, so delegation tests and
 * class tests can compare the exact dispatch order and arguments. Other tests check the error text
 * of failing value operations, and that API calls leave the stack height right after errors.
 * Further tests cover native parameter type masks, stack infos and class `_nexti` iteration under
 * call-record reallocation. Iteration, raw access, environment binding, weak references, type tags
 * and instance user pointers are covered last. Small bytecode functions built with `Asm` drive the
 * script-side paths.
 */
#include "tests/script_engine_vm/VmFixture.h"

#include "script_engine/SqClass.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// A metamethod that records its name and arguments and returns a fixed value.
std::string g_log;
// The closure is made with one free variable, the metamethod's name, which sits on top of the
// stack; index 1 is `this` and the arguments lie between.
SQInteger Logger(HSQUIRRELVM vm)
{
    const SQChar* name = "?";
    sq_getstring(vm, -1, &name); // the outer value: the metamethod's name
    g_log += name;
    g_log += "(";
    // The upper bound is read before each `sq_tostring` push and the comma test after it, hence
    // the -1. For `_set(y,5)` the top is 4, so i runs over 2 and 3, and the comma appears only
    // after 2.
    for (SQInteger i = 2; i < sq_gettop(vm); ++i) {
        sq_tostring(vm, i);
        const SQChar* s = "";
        sq_getstring(vm, -1, &s);
        g_log += s;
        g_log += i + 1 < sq_gettop(vm) - 1 ? "," : "";
        sq_pop(vm, 1);
    }
    g_log += ")";
    // Returning -1 makes the table compare as less than its partner, which the `cmp` case reads
    // back as a true `<`.
    if (std::string(name) == "_cmp") {
        sq_pushinteger(vm, -1);
        return 1;
    }
    // These two return no value, so the set and new-slot operations carry no result.
    if (std::string(name) == "_set" || std::string(name) == "_newslot") return 0;
    sq_pushstring(vm, name, -1);
    return 1;
}

} // namespace

// `obj` starts empty and delegates to `del`, where every metamethod below is installed.
class DelegateTest : public VmTest {
protected:
    DelegateTest()
    {
        del = SQTable::Create(ss, 0);
        obj = SQTable::Create(ss, 0);
        _table(obj)->SetDelegate(_table(del));
    }
    // The name is pushed first so that `sq_newclosure` takes it as the closure's free variable;
    // the closure is stored in `del` and then popped.
    void AddMeta(const char* name)
    {
        v->Push(S(name));
        sq_newclosure(v, Logger, 1);
        _table(del)->NewSlot(S(name), v->Top());
        sq_pop(v, 1);
    }
    SQObjectPtr del, obj;
};

TEST_F(DelegateTest, SlotsThroughDelegateAndMetamethods)
{
    _table(del)->NewSlot(S("x"), I(1));
    SQObjectPtr out;
    // `x` is found through the delegate, since `obj` has no such slot.
    ASSERT_TRUE(v->Get(obj, S("x"), out, false, false));
    EXPECT_EQ(out._unVal.nInteger, 1);
    // Setting a key that only the delegate holds updates the delegate's slot and adds none to
    // `obj`.
    ASSERT_TRUE(v->Set(obj, S("x"), I(2), false));
    _table(del)->Get(S("x"), out);
    EXPECT_EQ(out._unVal.nInteger, 2);
    EXPECT_FALSE(_table(obj)->Get(S("x"), out));
    // Without a `_get` yet, a missing key simply fails.
    EXPECT_FALSE(v->Get(obj, S("missing"), out, false, false));

    // Installed only after the plain-slot checks, since `_get` would otherwise answer for
    // "missing".
    for (const char* mm : {"_get", "_set", "_newslot", "_delslot", "_add", "_sub", "_mul", "_div", "_modulo", "_unm",
             "_cmp", "_typeof", "_tostring", "_cloned"})
        AddMeta(mm);
    struct Case {
        const char* name;
        std::function<bool(SQObjectPtr&)> op;
        const char* log;
        const char* result;
    };
    const Case cases[] = {
        {"get", [&](SQObjectPtr& r) { return v->Get(obj, S("y"), r, false, false); }, "_get(y)", "_get"},
        {"raw get skips _get", [&](SQObjectPtr& r) { return !v->Get(obj, S("y"), r, true, false); }, "", nullptr},
        {"set", [&](SQObjectPtr&) { return v->Set(obj, S("y"), I(5), false); }, "_set(y,5)", nullptr},
        {"newslot", [&](SQObjectPtr&) { return v->NewSlot(obj, S("z"), I(6), false); }, "_newslot(z,6)", nullptr},
        {"delete", [&](SQObjectPtr& r) { return v->DeleteSlot(obj, S("z"), r); }, "_delslot(z)", "_delslot"},
        {"add", [&](SQObjectPtr& r) { return v->ARITH_OP('+', r, obj, I(3)); }, "_add(3)", "_add"},
        {"sub", [&](SQObjectPtr& r) { return v->ARITH_OP('-', r, obj, I(3)); }, "_sub(3)", "_sub"},
        {"mul", [&](SQObjectPtr& r) { return v->ARITH_OP('*', r, obj, I(3)); }, "_mul(3)", "_mul"},
        {"div", [&](SQObjectPtr& r) { return v->ARITH_OP('/', r, obj, I(3)); }, "_div(3)", "_div"},
        {"modulo", [&](SQObjectPtr& r) { return v->ARITH_OP('%', r, obj, I(3)); }, "_modulo(3)", "_modulo"},
        {"unm", [&](SQObjectPtr& r) { return v->NEG_OP(r, obj); }, "_unm()", "_unm"},
        {"typeof", [&](SQObjectPtr& r) { return v->TypeOf(obj, r); }, "_typeof()", "_typeof"},
        {"tostring", [&](SQObjectPtr& r) { return v->ToString(obj, r); }, "_tostring()", "_tostring"},
        {"clone", [&](SQObjectPtr& r) { return v->Clone(obj, r); }, "_cloned(", nullptr},
        {"cmp", [&](SQObjectPtr& r) {
             SQObjectPtr other(SQTable::Create(ss, 0));
             // `_cmp` returns -1, so `obj < other` holds and the result is 1.
             return v->CMP_OP(CMP_L, obj, other, r) && r._unVal.nInteger == 1;
         }, "_cmp(", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        SQObjectPtr r;
        // On failure the last error text is shown.
        EXPECT_TRUE(c.op(r)) << (v->_lasterror._type == OT_STRING ? _stringval(v->_lasterror) : "");
        // Only the expected prefix is compared, so the `clone` and `cmp` cases check no more than
        // the metamethod name.
        EXPECT_EQ(g_log.substr(0, strlen(c.log)), c.log);
        if (c.result) {
            EXPECT_STREQ(r._type == OT_STRING ? _stringval(r) : "", c.result);
        }
    }
    // The right operand's metamethods are never consulted.
    SQObjectPtr r;
    // The integer on the left is tried alone, so the add fails even though `obj` has `_add`.
    EXPECT_FALSE(v->ARITH_OP('+', r, I(3), obj));
    EXPECT_STREQ(_stringval(v->_lasterror), "arith op + on between 'integer' and 'table'");
}

TEST_F(VmTest, ValueOperationErrors)
{
    SQObjectPtr r;
    SQObjectPtr t(SQTable::Create(ss, 0));
    SQObjectPtr cls(SQClass::Create(ss, nullptr));
    // Creating an instance locks the class, which the new-slot-on-class case relies on.
    SQObjectPtr inst(_class(cls)->CreateInstance());
    struct Case {
        const char* expected;
        std::function<bool()> op;
    };
    const Case cases[] = {
        {"null cannot be used as index", [&] { return v->NewSlot(t, SQObjectPtr(), I(1), false); }},
        {"class instances do not support the new slot operator", [&] { return v->NewSlot(inst, S("a"), I(1), false); }},
        {"trying to modify a class that has already been instantiated", [&] { return v->NewSlot(cls, S("a"), I(1), false); }},
        {"indexing integer with string", [&] { return v->NewSlot(I(1), S("a"), I(1), false); }},
        {"trying to set 'integer'", [&] { return v->Set(I(1), S("a"), I(1), false); }},
        {"cannot delete a slot from instance", [&] { return v->DeleteSlot(inst, S("a"), r); }},
        {"attempt to delete a slot from a integer", [&] { return v->DeleteSlot(I(1), S("a"), r); }},
        {"the index 'a' does not exist", [&] { return v->DeleteSlot(t, S("a"), r); }},
        {"attempt to negate a string", [&] { return v->NEG_OP(r, S("a")); }},
        {"delegating a 'integer'", [&] { return v->DELEGATE_OP(r, I(1), t); }},
        {"using 'integer' as delegate", [&] { return v->DELEGATE_OP(r, t, I(1)); }},
        {"delegate cycle detected", [&] { return v->DELEGATE_OP(r, t, t); }},
        {"the integer type doesn't have a parent slot", [&] { return v->GETPARENT_OP(I(1), r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each operation must fail and leave exactly its listed text as the last error.
        EXPECT_FALSE(c.op());
        EXPECT_STREQ(v->_lasterror._type == OT_STRING ? _stringval(v->_lasterror) : "", c.expected);
    }
    // Strings index by character code, from the end for negative keys.
    ASSERT_TRUE(v->Get(S("abc"), I(-1), r, false, false));
    // -1 counts from the end, so it reads 'c'; 3 and -4 both lie outside "abc".
    EXPECT_EQ(r._unVal.nInteger, 'c');
    EXPECT_FALSE(v->Get(S("abc"), I(3), r, false, false));
    EXPECT_FALSE(v->Get(S("abc"), I(-4), r, false, false));
}

TEST_F(VmTest, ApiKeepsTheStackBalancedAfterErrors)
{
    sq_newtable(v);
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, "nope", -1);
    // The failed `sq_get` pops its key and pushes nothing, so only the table remains.
    EXPECT_EQ(sq_get(v, -2), SQ_ERROR);
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_STREQ(_stringval(v->_lasterror), "the index doesn't exist");

    sq_pushinteger(v, 1);
    sq_pushinteger(v, 2);
    // A new slot pops both key and value.
    EXPECT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    EXPECT_EQ(sq_gettop(v), top);

    sq_newarray(v, 0);
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 2);
    // On an array it reports success, but the key and value stay pushed, hence top + 3.
    EXPECT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK); // nothing happens on an array
    EXPECT_EQ(sq_gettop(v), top + 3);
    sq_settop(v, top);

    // A failing call pops its parameters and keeps the callee.
    Asm thrower;
    // The assembled function loads "e" into register 1 and throws it.
    thrower.I(_OP_LOAD, 1, thrower.K(S("e"))).I(_OP_THROW, 1);
    v->Push(thrower.Closure(ss));
    sq_pushroottable(v);
    sq_pushinteger(v, 1);
    EXPECT_EQ(sq_call(v, 2, SQTrue, SQFalse), SQ_ERROR);
    // The two parameters are popped, while the closure stays on the stack.
    EXPECT_EQ(sq_gettop(v), top + 1);
    sq_settop(v, top);

    // Indices outside the frame are errors, never accesses.
    for (SQInteger bad : {SQInteger(0), top + 1, SQInteger(-(top + 1)), SQInteger(1000)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sq_get(v, bad), SQ_ERROR);
        EXPECT_STREQ(_stringval(v->_lasterror), "invalid stack index");
        sq_push(v, bad);
        EXPECT_EQ(sq_gettop(v), top);
    }
    // A pop larger than the stack is ignored, leaving the height unchanged.
    sq_pop(v, 99);
    EXPECT_EQ(sq_gettop(v), top);

    SQInteger i = 0;
    sq_pushfloat(v, 2.9f);
    sq_pushfloat(v, -2.9f);
    // Floats convert toward zero, so 2.9 gives 2 and -2.9 gives -2.
    sq_getinteger(v, -2, &i);
    EXPECT_EQ(i, 2);
    sq_getinteger(v, -1, &i);
    EXPECT_EQ(i, -2);
    sq_pushinteger(v, 5);
    const SQChar* s = nullptr;
    EXPECT_EQ(sq_getstring(v, -1, &s), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "wrong argument type, expected 'string' got '5'");
    // A length of 3 takes only "abc" from the longer text.
    sq_pushstring(v, "abcdef", 3);
    sq_getstring(v, -1, &s);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(sq_gettype(v, -1), OT_STRING);
    const SQInteger before = sq_gettop(v);
    sq_seterrorhandler(v); // an integer or string on top: nothing changes
    EXPECT_EQ(sq_gettop(v), before);
    EXPECT_EQ(v->_errorhandler._type, OT_NULL);
}

TEST_F(VmTest, NativeParameterChecks)
{
    v->Push(Native([](HSQUIRRELVM) -> SQInteger { return 0; }));
    // "n" stands for parameter 1 and accepts integer or float, as the error below spells out.
    ASSERT_EQ(sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, "tn"), SQ_OK);
    SQObjectPtr f = v->Top();
    sq_pop(v, 1);
    bool ok = false;
    Call(f, {I(1)}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Err(f, {}), "wrong number of parameters");
    EXPECT_EQ(Err(f, {S("x")}), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");

    sqvector<SQInteger> masks(ss->_alloc_ctx);
    // A trailing or leading bar, an unknown letter and an empty alternative must all be rejected.
    for (const char* bad : {"i|", "|i", "q", "i||s"}) {
        masks.resize(0);
        EXPECT_FALSE(CompileTypemask(masks, bad)) << bad;
    }
    masks.resize(0);
    // Spaces separate the entries: "." accepts any type and reads -1, and "s|o" joins string and
    // null into one mask.
    ASSERT_TRUE(CompileTypemask(masks, "x . s|o"));
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_EQ(masks[1], -1);
    EXPECT_EQ(SQUnsignedInteger(masks[2]), sq_rawtype(OT_STRING) | sq_rawtype(OT_NULL));
}

TEST_F(VmTest, StackInfosAndLocalsOfFrames)
{
    // Static, so the captureless native can write to them.
    static SQStackInfos top, caller;
    static SQRESULT beyond;
    SQObjectPtr n = Native([](HSQUIRRELVM vm) -> SQInteger {
        // Level 0 is the native itself and level 1 its assembled caller; level 5 lies beyond the
        // call depth, so it must fail.
        sq_stackinfos(vm, 0, &top);
        sq_stackinfos(vm, 1, &caller);
        beyond = sq_stackinfos(vm, 5, &caller);
        return 0;
    });
    _nativeclosure(n)->_name = S("probe");
    SetRoot("probe", n);
    Asm f;
    // Prepares a call to the root's `probe` with the root as `this`, calls it, then returns.
    f.I(_OP_PREPCALLK, 1, f.K(S("probe")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_RETURN, 0xFF, 0);
    Call(f.Closure(ss), {});
    EXPECT_STREQ(top.source, "NATIVE");
    EXPECT_STREQ(top.funcname, "probe");
    // Native frames have no source line and report -1.
    EXPECT_EQ(top.line, -1);
    EXPECT_STREQ(caller.funcname, "test");
    EXPECT_STREQ(caller.source, "asm");
    EXPECT_EQ(beyond, SQ_ERROR);
}

namespace {

// The stack holds `this`, the iterator and the name free variable; the iterator steps null, 0, 1,
// 2 to 0, 1, 2, null, giving three keys.
SQInteger NextI(HSQUIRRELVM vm) // _nexti(iter): 0, 1, 2, then null
{
    // First a deep script recursion, so the call records are reallocated under the loop that asked.
    sq_pushroottable(vm);
    sq_pushstring(vm, "f", -1);
    if (sq_get(vm, -2) == SQ_OK) {
        sq_pushroottable(vm);
        sq_pushinteger(vm, 40);
        // Calls the root's `f` with 40 to recurse deeply while the `foreach` that called this
        // native is still active.
        sq_call(vm, 2, SQFalse, SQFalse);
    }
    // Drops everything above the iterator, including the name free variable and any leftovers from
    // the recursion.
    sq_settop(vm, 2);
    SQInteger i = -1;
    if (sq_gettype(vm, 2) == OT_INTEGER) sq_getinteger(vm, 2, &i);
    if (i >= 2) sq_pushnull(vm);
    else sq_pushinteger(vm, i + 1);
    return 1;
}

} // namespace

TEST_F(VmTest, ClassMetamethodsAndInstanceDispatch)
{
    SQObjectPtr cls(SQClass::Create(ss, nullptr));
    auto meta = [&](const char* name, SQFUNCTION f) {
        v->Push(S(name));
        sq_newclosure(v, f, 1);
        // These go in before any instance exists, since instantiating locks the class.
        ASSERT_TRUE(_class(cls)->NewSlot(ss, S(name), v->Top(), false));
        sq_pop(v, 1);
    };
    for (const char* mm : {"_get", "_set", "_call", "_typeof", "_newmember", "_inherited"}) meta(mm, Logger);
    meta("_nexti", NextI);
    SQObjectPtr inst(_class(cls)->CreateInstance());
    SetRoot("inst", inst);
    // Used by `NextI` for its deep recursion.
    SetRoot("f", Countdown(ss, false));

    SQObjectPtr r;
    g_log.clear();
    ASSERT_TRUE(v->Get(inst, S("zz"), r, false, false));
    EXPECT_STREQ(_stringval(r), "_get");
    ASSERT_TRUE(v->Set(inst, S("zz"), I(1), false));
    ASSERT_TRUE(v->TypeOf(inst, r));
    EXPECT_STREQ(_stringval(r), "_typeof");
    // The set passes key and value; `_typeof` gets no arguments.
    EXPECT_EQ(g_log, "_get(zz)_set(zz,1)_typeof()");

    // inst(5) goes through "_call" with the instance first.
    Asm call;
    // Loads `inst` into register 1, 5 into register 3 and `this` into register 2, then calls
    // register 1 with two arguments.
    call.I(_OP_GETK, 1, call.K(S("inst")), 0).I(_OP_LOADINT, 3, 5).I(_OP_MOVE, 2, 0).I(_OP_CALL, 1, 1, 2, 2);
    call.I(_OP_RETURN, 1, 1);
    g_log.clear();
    EXPECT_STREQ(_stringval(Call(call.Closure(ss), {})), "_call");
    EXPECT_EQ(g_log.substr(0, 6), "_call(");

    // foreach (k, val in inst) count++: keys from "_nexti", values read through "_get".
    Asm each;
    // Register 5 counts the loops; registers 2 and 3 receive key and value and are cleared first.
    each.I(_OP_GETK, 1, each.K(S("inst")), 0).I(_OP_LOADINT, 5, 0).I(_OP_LOADNULLS, 2, 3);
    each.I(_OP_FOREACH, 1, 3, 2).I(_OP_POSTFOREACH, 1, 3).I(_OP_INCL, 5, 5, 0, 1).I(_OP_JMP, 0, -4);
    each.I(_OP_RETURN, 1, 5);
    // `NextI` yields keys 0, 1 and 2, so the body runs three times.
    EXPECT_EQ(Call(each.Closure(ss), {})._unVal.nInteger, 3);

    // A new member through "_newmember" is left to the metamethod; a derived class reports "_inherited".
    Asm member;
    // Adds a static member `m` = 9 to `C`, then builds a class derived from `C` and returns it.
    member.I(_OP_GETK, 1, member.K(S("C")), 0).I(_OP_LOAD, 2, member.K(S("m"))).I(_OP_LOADINT, 3, 9);
    member.I(_OP_NEWSLOTA, NEW_SLOT_STATIC_FLAG, 1, 2, 3).I(_OP_CLASS, 4, 1, 0xFF).I(_OP_RETURN, 1, 4);
    // `cls` is locked by its instance, so a fresh class gets the two metamethods copied from
    // `cls`'s metamethod table by index.
    SQObjectPtr unlocked(SQClass::Create(ss, nullptr));
    for (const char* mm : {"_newmember", "_inherited"}) {
        const SQInteger idx = ss->GetMetaMethodIdxByName(S(mm));
        _class(unlocked)->NewSlot(ss, S(mm), _class(cls)->_metamethods[SQUnsignedInteger(idx)], false);
    }
    SetRoot("C", unlocked);
    g_log.clear();
    SQObjectPtr derived = Call(member.Closure(ss), {});
    EXPECT_EQ(derived._type, OT_CLASS);
    // `_newmember` receives key, value, attributes and the static flag.
    EXPECT_EQ(g_log, "_newmember(m,9,(null : 0x0000000000000000),true)_inherited((null : 0x0000000000000000))");
    // The metamethod took the member, so `m` never lands in the class.
    EXPECT_FALSE(_class(unlocked)->Get(S("m"), r));
}

TEST_F(VmTest, ApiIterationEnvironmentsAndRawAccess)
{
    // sq_next walks an array with the iterator on top and ends with an error result and nothing pushed.
    sq_newarray(v, 0);
    for (SQInteger i : {5, 6, 7}) {
        sq_pushinteger(v, i);
        sq_arrayappend(v, -2);
    }
    sq_pushnull(v);
    SQInteger sum = 0, keys = 0;
    // Each step pushes key and value above the iterator; the last step fails and pushes nothing.
    while (sq_next(v, -2) == SQ_OK) {
        SQInteger k = 0, val = 0;
        sq_getinteger(v, -2, &k);
        sq_getinteger(v, -1, &val);
        keys += k;
        sum += val;
        sq_pop(v, 2);
    }
    // Values 5+6+7 = 18 and keys 0+1+2 = 3; only the array and iterator remain.
    EXPECT_EQ(sum, 18);
    EXPECT_EQ(keys, 3);
    EXPECT_EQ(sq_gettop(v), 2);
    sq_pop(v, 1);

    sq_arrayreverse(v, -1);
    // After reversing to 7,6,5, the popped and pushed last element is 5.
    ASSERT_EQ(sq_arraypop(v, -1, SQTrue), SQ_OK);
    SQInteger last = 0;
    sq_getinteger(v, -1, &last);
    EXPECT_EQ(last, 5);
    sq_settop(v, 0);

    // Raw access skips delegates; a missing key pops it.
    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 1);
    // `sq_rawset` pops key and value, and `sq_rawget` replaces the key with its value.
    ASSERT_EQ(sq_rawset(v, -3), SQ_OK);
    sq_pushstring(v, "k", -1);
    ASSERT_EQ(sq_rawget(v, -2), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER);
    sq_pop(v, 1);
    sq_pushstring(v, "k", -1);
    // With pushval true, the removed value is pushed and then popped here.
    ASSERT_EQ(sq_rawdeleteslot(v, -2, SQTrue), SQ_OK);
    sq_pop(v, 1);
    sq_pushstring(v, "k", -1);
    // The missing key is popped, leaving only the table.
    EXPECT_EQ(sq_rawget(v, -2), SQ_ERROR);
    EXPECT_EQ(sq_gettop(v), 1);

    // A bound environment becomes `this` of the copy through a weak reference.
    Asm self;
    // The function returns register 0, its `this`.
    self.I(_OP_RETURN, 1, 0);
    v->Push(self.Closure(ss));
    sq_push(v, 1);
    // The table at index 1 becomes the environment, and the bound copy replaces the closure on
    // top.
    ASSERT_EQ(sq_bindenv(v, -2), SQ_OK);
    SQObjectPtr bound = v->Top();
    SQObjectPtr env = v->GetAt(0);
    EXPECT_TRUE(Call(bound, {}).RawEquals(env));
    // The weak reference to the table is pushed, and `sq_getweakrefval` pushes the table itself.
    sq_weakref(v, 1);
    ASSERT_EQ(sq_getweakrefval(v, -1), SQ_OK);
    EXPECT_TRUE(v->Top().RawEquals(env));
    sq_pushinteger(v, 1);
    // The slot below the integer now holds the table, so there is no closure to bind.
    EXPECT_EQ(sq_bindenv(v, -2), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "the target is not a closure");
    sq_settop(v, 0);
}

TEST_F(VmTest, ApiClassesInstancesAndTags)
{
    static int tag;
    ASSERT_EQ(sq_newclass(v, SQFalse), SQ_OK);
    // The tag is the address of a static, which lives for the whole run.
    ASSERT_EQ(sq_settypetag(v, -1, &tag), SQ_OK);
    sq_pushstring(v, "f", -1);
    sq_pushinteger(v, 4);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_pushstring(v, "f", -1);
    sq_pushstring(v, "attr", -1);
    ASSERT_EQ(sq_setattributes(v, -3), SQ_OK); // pushes the old attributes
    sq_pop(v, 1);
    sq_pushstring(v, "f", -1);
    ASSERT_EQ(sq_getattributes(v, -2), SQ_OK);
    const SQChar* attr = nullptr;
    sq_getstring(v, -1, &attr);
    EXPECT_STREQ(attr, "attr");
    sq_pop(v, 1);
    sq_pushstring(v, "nope", -1);
    // `nope` is not a member of the class, so there are no attributes to read.
    EXPECT_EQ(sq_getattributes(v, -2), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "wrong index");
    sq_pop(v, 1);

    ASSERT_EQ(sq_newclass(v, SQTrue), SQ_OK); // derived from the class on top, which it replaces
    ASSERT_EQ(sq_createinstance(v, -1), SQ_OK);
    int payload = 0;
    // The user pointer is set on the instance of the derived class.
    ASSERT_EQ(sq_setinstanceup(v, -1, &payload), SQ_OK);
    SQUserPointer up = nullptr;
    // The tag on the base class is enough for the derived instance to pass the check.
    EXPECT_EQ(sq_getinstanceup(v, -1, &up, &tag), SQ_OK); // the base carries the tag
    EXPECT_EQ(up, &payload);
    static int other;
    // Any other tag makes the lookup fail.
    EXPECT_EQ(sq_getinstanceup(v, -1, &up, &other), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "invalid type tag");
    sq_pushstring(v, "f", -1);
    // The derived instance reads `f` = 4 from its base class.
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    SQInteger f = 0;
    sq_getinteger(v, -1, &f);
    EXPECT_EQ(f, 4);
    sq_settop(v, 0);
    sq_pushinteger(v, 1);
    // Integers have no size, and no instance can be made from one.
    EXPECT_EQ(sq_getsize(v, -1), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "unexpected type integer");
    EXPECT_EQ(sq_createinstance(v, -1), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "wrong argument type, expected 'class' got '1'");
    sq_settop(v, 0);
}
