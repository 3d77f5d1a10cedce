/*
 * Checks the engine's class and instance objects directly: how NewSlot files a member as a field
 * default, a method record or a metamethod, how the first instance locks a class and its bases,
 * what instances get from their class, how user-data bytes and clones behave, and when release
 * hooks run. The fixture builds classes with an optional base, a native closure that does nothing
 * to serve as a method, and reads an integer field from an instance.
 */
#include "EngineFixture.h"

#include "script_engine/SqClass.h"
#include "script_engine/SqClosure.h"
#include "script_engine/SqTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Classes : public EngineTest {
protected:
    // A null base makes a class without a base.
    SQObjectPtr NewClass(const SQObjectPtr& base = SQObjectPtr())
    {
        return SQObjectPtr(SQClass::Create(ss_, base.IsNull() ? nullptr : _class(base)));
    }
    SQObjectPtr Method()
    {
        return SQObjectPtr(SQNativeClosure::Create(ss_, [](HSQUIRRELVM) -> SQInteger { return 0; }));
    }
    // Records a failed expectation when the instance has no such member, then reads the value as
    // an integer.
    SQInteger FieldOf(const SQObjectPtr& inst, const char* name)
    {
        SQObjectPtr v;
        EXPECT_TRUE(_instance(inst)->Get(Str(name), v)) << name;
        return v._unVal.nInteger;
    }
};

TEST_F(Classes, MembersBecomeFieldsMethodsOrMetamethods)
{
    SQObjectPtr c = NewClass();
    SQClass* cls = _class(c);
    SQObjectPtr m = Method();
    EXPECT_TRUE(cls->NewSlot(ss_, Str("x"), SQObjectPtr(SQInteger(1)), false));
    EXPECT_TRUE(cls->NewSlot(ss_, Str("f"), m, false));
    EXPECT_TRUE(cls->NewSlot(ss_, Str("count"), SQObjectPtr(SQInteger(0)), true)) << "a static value is a method record";
    EXPECT_TRUE(cls->NewSlot(ss_, Str("_tostring"), m, false));
    // Only x is a field default; f and the static count are the two method records, and _tostring
    // goes only to the metamethod table.
    EXPECT_EQ(cls->_defaultvalues.size(), 1u);
    EXPECT_EQ(cls->_methods.size(), 2u);
    EXPECT_TRUE(cls->_metamethods[MT_TOSTRING].RawEquals(m)) << "a function under a metamethod name is that metamethod";
    SQObjectPtr v;
    EXPECT_FALSE(cls->Get(Str("_tostring"), v)) << "and not a member";

    // A field named like a metamethod stays a field.
    SQObjectPtr d = NewClass();
    // An integer under a metamethod name leaves the metamethod slot empty and is found by Get.
    EXPECT_TRUE(_class(d)->NewSlot(ss_, Str("_tostring"), SQObjectPtr(SQInteger(5)), false));
    EXPECT_TRUE(_class(d)->_metamethods[MT_TOSTRING].IsNull());
    EXPECT_TRUE(_class(d)->Get(Str("_tostring"), v));

    // A field's default is replaced whatever the new value; a method's value is replaced.
    EXPECT_TRUE(cls->NewSlot(ss_, Str("x"), m, false));
    // Giving the field x a function keeps it a field: still one default, now holding the function.
    EXPECT_EQ(cls->_defaultvalues.size(), 1u);
    EXPECT_TRUE(cls->_defaultvalues[0].val.RawEquals(m));
    SQObjectPtr m2 = Method();
    EXPECT_TRUE(cls->NewSlot(ss_, Str("f"), m2, false));
    EXPECT_TRUE(cls->Get(Str("f"), v));
    EXPECT_TRUE(v.RawEquals(m2));
    // A plain value under a method's name becomes a new field.
    EXPECT_TRUE(cls->NewSlot(ss_, Str("f"), SQObjectPtr(SQInteger(3)), false));
    // f's plain value adds a second field default, and Get now returns the integer instead of the
    // method.
    EXPECT_EQ(cls->_defaultvalues.size(), 2u);
    EXPECT_TRUE(cls->Get(Str("f"), v));
    EXPECT_EQ(v._type, OT_INTEGER);

    EXPECT_TRUE(cls->SetAttributes(Str("x"), Str("attr")));
    EXPECT_TRUE(cls->GetAttributes(Str("x"), v));
    EXPECT_STREQ(_stringval(v), "attr");
    // SetAttributes fails for a name that is not a member.
    EXPECT_FALSE(cls->SetAttributes(Str("nope"), v));
}

TEST_F(Classes, FirstInstanceLocksTheClassAndItsBases)
{
    SQObjectPtr base = NewClass();
    _class(base)->NewSlot(ss_, Str("x"), SQObjectPtr(SQInteger(1)), false);
    SQObjectPtr derived = NewClass(base);
    _class(derived)->NewSlot(ss_, Str("x"), SQObjectPtr(SQInteger(2)), false);
    _class(derived)->NewSlot(ss_, Str("y"), SQObjectPtr(SQInteger(3)), false);

    // Creating an instance sets _locked on the derived class and on every class up its base chain.
    SQObjectPtr d(_class(derived)->CreateInstance());
    EXPECT_TRUE(_class(derived)->_locked);
    EXPECT_TRUE(_class(base)->_locked) << "a derived instance locks the base too";
    EXPECT_FALSE(_class(base)->NewSlot(ss_, Str("z"), SQObjectPtr(SQInteger(0)), false));
    // Once locked, every NewSlot fails, including one that would only replace an existing member.
    EXPECT_FALSE(_class(derived)->NewSlot(ss_, Str("x"), SQObjectPtr(SQInteger(9)), false)) << "not even existing members";
    // The error message is fixed word for word.
    EXPECT_STREQ(SQClass::kModifyInstantiatedError, "trying to modify a class that has already been instantiated");

    SQObjectPtr b(_class(base)->CreateInstance());
    // The derived instance gets its own x=2 overriding the base and adds y; the base instance has
    // only x=1.
    EXPECT_EQ(FieldOf(d, "x"), 2);
    EXPECT_EQ(FieldOf(d, "y"), 3);
    EXPECT_EQ(FieldOf(b, "x"), 1);
    SQObjectPtr v;
    EXPECT_FALSE(_instance(b)->Get(Str("y"), v));

    // Set writes this instance's own copy; a new instance still starts from the class default 2.
    EXPECT_TRUE(_instance(d)->Set(Str("x"), SQObjectPtr(SQInteger(20))));
    EXPECT_EQ(FieldOf(d, "x"), 20);
    SQObjectPtr other(_class(derived)->CreateInstance());
    EXPECT_EQ(FieldOf(other, "x"), 2) << "instances own their fields";

    SQObjectPtr unrelated = NewClass();
    // InstanceOf walks the base chain: a derived instance is also a base instance, not the other
    // way round.
    EXPECT_TRUE(_instance(d)->InstanceOf(_class(derived)));
    EXPECT_TRUE(_instance(d)->InstanceOf(_class(base)));
    EXPECT_FALSE(_instance(b)->InstanceOf(_class(derived)));
    EXPECT_FALSE(_instance(d)->InstanceOf(_class(unrelated)));
}

TEST_F(Classes, InstanceMethodsMetamethodsAndSetOnlyFields)
{
    SQObjectPtr c = NewClass();
    SQObjectPtr m = Method();
    _class(c)->NewSlot(ss_, Str("f"), m, false);
    _class(c)->NewSlot(ss_, Str("_get"), m, false);
    SQObjectPtr i(_class(c)->CreateInstance());
    SQObjectPtr v;
    EXPECT_TRUE(_instance(i)->Get(Str("f"), v));
    EXPECT_TRUE(v.RawEquals(m));
    // Only fields can be set on an instance; a method name or an unknown name fails.
    EXPECT_FALSE(_instance(i)->Set(Str("f"), SQObjectPtr(SQInteger(1)))) << "methods are not instance slots";
    EXPECT_FALSE(_instance(i)->Set(Str("nope"), SQObjectPtr(SQInteger(1))));
    // Metamethods are found through the class: _get was defined, _set was not.
    EXPECT_TRUE(_instance(i)->GetMetaMethod(nullptr, MT_GET, v));
    EXPECT_FALSE(_instance(i)->GetMetaMethod(nullptr, MT_SET, v));
    // An instance delegates to its class's members table.
    EXPECT_EQ(_instance(i)->_delegate, _class(c)->_members);
}

TEST_F(Classes, UserDataBytesAreZeroedAndCopiedByClone)
{
    SQObjectPtr c = NewClass();
    _class(c)->NewSlot(ss_, Str("a"), SQObjectPtr(SQInteger(1)), false);
    // The user-data size is set before the first instance; the instance's 24 bytes start zeroed.
    _class(c)->_udsize = 24;
    SQObjectPtr i(_class(c)->CreateInstance());
    auto* bytes = static_cast<unsigned char*>(_instance(i)->_userpointer);
    ASSERT_NE(bytes, nullptr);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(bytes[k], 0);
    for (int k = 0; k < 24; ++k) bytes[k] = static_cast<unsigned char>(k * 3 + 1);
    _instance(i)->Set(Str("a"), SQObjectPtr(SQInteger(8)));

    // The clone copies the memory size, the user bytes into an area of its own, the field values
    // and the class.
    SQObjectPtr copy(_instance(i)->Clone(ss_));
    SQInstance* ci = _instance(copy);
    EXPECT_EQ(ci->_memsize, _instance(i)->_memsize);
    ASSERT_NE(ci->_userpointer, nullptr);
    EXPECT_NE(ci->_userpointer, _instance(i)->_userpointer) << "the copy has its own area";
    EXPECT_EQ(std::memcmp(ci->_userpointer, bytes, 24), 0);
    EXPECT_EQ(FieldOf(copy, "a"), 8);
    EXPECT_EQ(ci->_class, _class(c));
}

// Globals because the hook lambdas capture nothing and so cannot reach test locals.
SQInteger gHookCalls = 0;
SQObjectPtr* gResurrect = nullptr;

TEST_F(Classes, ReleaseHooksRunAndAnInstanceTheyResurrectSurvives)
{
    SQObjectPtr c = NewClass();
    SQObjectPtr keeper;
    gResurrect = &keeper;
    gHookCalls = 0;
    {
        SQObjectPtr i(_class(c)->CreateInstance());
        // The hook receives the user pointer, so pointing it at the instance lets the hook take a
        // new reference to it.
        _instance(i)->_userpointer = _instance(i);
        _instance(i)->_hook = [](SQUserPointer p, SQInteger size) -> SQInteger {
            ++gHookCalls;
            EXPECT_EQ(size, 0);
            if (gResurrect) *gResurrect = SQObjectPtr(static_cast<SQInstance*>(p));
            return 0;
        };
    }
    // Leaving the scope drops the last reference and runs the hook once; the reference it stored
    // in keeper keeps the instance alive with a count of 1.
    EXPECT_EQ(gHookCalls, 1);
    ASSERT_EQ(keeper._type, OT_INSTANCE) << "the instance the hook took a reference to is alive";
    EXPECT_EQ(_instance(keeper)->_uiRef, 1u);
    gResurrect = nullptr;
    // With gResurrect cleared, dropping keeper runs the hook a second time and nothing keeps the
    // instance.
    keeper.Null();
    EXPECT_EQ(gHookCalls, 2);

    static SQUserPointer seenTag;
    // The class hook receives the class's type tag when the class is released.
    _class(c)->_typetag = &gHookCalls;
    _class(c)->_hook = [](SQUserPointer tag, SQInteger) -> SQInteger {
        seenTag = tag;
        return 0;
    };
    c.Null();
    EXPECT_EQ(seenTag, &gHookCalls);
}

TEST_F(Classes, DerivedClassDoesNotInheritNativeSettings)
{
    SQObjectPtr base = NewClass();
    _class(base)->_udsize = 16;
    _class(base)->_typetag = &gHookCalls;
    _class(base)->NewSlot(ss_, Str("_add"), Method(), false);
    SQObjectPtr derived = NewClass(base);
    // A derived class starts with no user-data size and no type tag, but copies the base's
    // metamethods and gets its own copy of the members table.
    EXPECT_EQ(_class(derived)->_udsize, 0);
    EXPECT_EQ(_class(derived)->_typetag, nullptr);
    EXPECT_FALSE(_class(derived)->_metamethods[MT_ADD].IsNull()) << "metamethods are inherited";
    EXPECT_EQ(_class(derived)->_base, _class(base));
    EXPECT_NE(_class(derived)->_members, _class(base)->_members) << "members are a copy";
}

} // namespace
