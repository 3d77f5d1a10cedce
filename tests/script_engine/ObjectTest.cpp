/*
 * Checks the value representation and reference counting of engine objects. A table of tags checks
 * each type's numeric value and its name, with and without flag bits, then scalar assignment is
 * shown to overwrite the whole payload word. The fixture tests follow one array or table through
 * copies, moves and weak references, checking _uiRef and what slots holding a weak reference read
 * back before and after the target dies. The last test covers the shared state's reference table,
 * which counts native holders on top of a single engine reference.
 */
#include "EngineFixture.h"

#include "script_engine/SqArray.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqRefTable.h"
#include "script_engine/SqTable.h"

#include <gtest/gtest.h>

TEST(Values, TagsAndTypeNames)
{
    struct Case {
        SQObjectType tag;
        uint32_t value;
        const char* name;
    } cases[] = {
        {OT_NULL, 0x01000001, "null"}, {OT_INTEGER, 0x05000002, "integer"}, {OT_FLOAT, 0x05000004, "float"},
        {OT_BOOL, 0x01000008, "bool"}, {OT_STRING, 0x08000010, "string"}, {OT_TABLE, 0x0A000020, "table"},
        {OT_ARRAY, 0x08000040, "array"}, {OT_USERDATA, 0x0A000080, "userdata"}, {OT_CLOSURE, 0x08000100, "function"},
        {OT_NATIVECLOSURE, 0x08000200, "function"}, {OT_GENERATOR, 0x08000400, "generator"},
        {OT_USERPOINTER, 0x00000800, "userdata"}, {OT_THREAD, 0x08001000, "thread"}, {OT_FUNCPROTO, 0x08002000, "function"},
        {OT_CLASS, 0x08004000, "class"}, {OT_INSTANCE, 0x0A008000, "instance"}, {OT_WEAKREF, 0x08010000, "weakref"},
    };
    // Each tag must equal its listed value, and IdType2Name gives the same name whether or not
    // sq_rawtype strips the flag bits. Closures, native closures and prototypes all read as
    // "function", and user pointers as "userdata".
    for (const Case& c : cases) {
        EXPECT_EQ(c.tag, c.value) << c.name;
        EXPECT_STREQ(IdType2Name(c.tag), c.name);
        EXPECT_STREQ(IdType2Name(sq_rawtype(c.tag)), c.name) << "flag bits are ignored";
    }
    // A value that is not a listed tag, and zero, have no name.
    EXPECT_EQ(IdType2Name(0x20000), nullptr);
    EXPECT_EQ(IdType2Name(0), nullptr);
}

TEST(Values, ScalarsClearTheWholePayloadWord)
{
    SQObjectPtr v(SQObjectPtr(SQUserPointer(reinterpret_cast<void*>(0x123456789abcdef0ull))));
    // SQInteger is 32 bits here: -1 leaves 0xFFFFFFFF and clears the upper half of the pointer
    // written before.
    v = SQInteger(-1);
    EXPECT_EQ(v._unVal.raw, 0xFFFFFFFFull);
    v = SQObjectPtr(SQUserPointer(reinterpret_cast<void*>(0x1111111122222222ull)));
    // Negative zero leaves only its sign bit in the word.
    v = -0.0f;
    EXPECT_EQ(v._type, OT_FLOAT);
    EXPECT_EQ(v._unVal.raw, 0x80000000ull);
    v = true;
    EXPECT_EQ(v._unVal.raw, 1ull);
    // Integer 1 and float 1.0 differ by tag, so raw equality fails.
    EXPECT_FALSE(SQObjectPtr(SQInteger(1)).RawEquals(SQObjectPtr(1.0f)));
}

using RefCounting = EngineTest;

TEST_F(RefCounting, SelfAssignmentAndMovesKeepTheObject)
{
    SQObjectPtr a(SQArray::Create(ss_, 0));
    SQArray* arr = _array(a);
    EXPECT_EQ(arr->_uiRef, 1u);
    // Self-assignment must not drop the count to zero and free the array before taking it again.
    a = a;
    EXPECT_EQ(arr->_uiRef, 1u);
    SQObjectPtr b = a;
    EXPECT_EQ(arr->_uiRef, 2u);
    SQObjectPtr c = std::move(b);
    // A move takes over the reference: the source is left null and the count stays at 2.
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(arr->_uiRef, 2u);
    // The only holder assigned from a value inside the object it holds: the value stays valid.
    arr->Append(SQObjectPtr(SQInteger(5)));
    c.Null();
    // a is now the only holder, so releasing its old value frees the array together with _values.
    // The new value has to be taken before that release for a to end up holding 5.
    a = arr->_values[0];
    EXPECT_EQ(a._type, OT_INTEGER);
    EXPECT_EQ(a._unVal.nInteger, 5);
}

TEST_F(RefCounting, WeakReferenceReadsAsTargetThenNull)
{
    SQObjectPtr target(SQTable::Create(ss_, 0));
    SQObjectPtr weak(target._unVal.pRefCounted->GetWeakRef(OT_TABLE));
    // A second GetWeakRef returns the same object as the first.
    EXPECT_EQ(target._unVal.pRefCounted->GetWeakRef(OT_TABLE), sq_objectof<SQWeakRef>(weak)) << "one weak reference per object";

    SQObjectPtr holder(SQTable::Create(ss_, 0));
    SQObjectPtr arr(SQArray::Create(ss_, 0));
    SQObjectPtr key = Str("w");
    _table(holder)->NewSlot(key, weak);
    _array(arr)->Append(weak);

    SQObjectPtr out;
    ASSERT_TRUE(_table(holder)->Get(key, out));
    EXPECT_TRUE(out.RawEquals(target)) << "a slot holding a weak reference reads as its target";
    ASSERT_TRUE(_array(arr)->Get(0, out));
    EXPECT_TRUE(out.RawEquals(target));
    SQObjectPtr k, stored;
    // With true as its first argument, Next yields the stored value, not the resolved target.
    _table(holder)->Next(true, SQObjectPtr(SQInteger(0)), k, stored);
    EXPECT_EQ(stored._type, OT_WEAKREF) << "asking for stored values gives the weak reference";
    // out held a strong reference to the target; dropping it leaves target as the last holder.
    out.Null();

    // The table dies here and the weak reference's _obj becomes null, so both slots still exist
    // but read as null.
    target.Null();
    ASSERT_TRUE(_table(holder)->Get(key, out));
    EXPECT_TRUE(out.IsNull());
    ASSERT_TRUE(_array(arr)->Get(0, out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(sq_objectof<SQWeakRef>(weak)->_obj._type, OT_NULL);
}

TEST_F(RefCounting, WeakReferenceDyingFirstDetachesFromItsTarget)
{
    SQObjectPtr target(SQArray::Create(ss_, 0));
    {
        SQObjectPtr weak(target._unVal.pRefCounted->GetWeakRef(OT_ARRAY));
    }
    // Destroying the weak reference first clears the target's _weakref link, so the next
    // GetWeakRef builds a fresh one that points back at the target.
    EXPECT_EQ(target._unVal.pRefCounted->_weakref, nullptr);
    SQObjectPtr again(target._unVal.pRefCounted->GetWeakRef(OT_ARRAY));
    EXPECT_TRUE(sq_objectof<SQWeakRef>(again)->_obj.RawEquals(target));
}

TEST_F(RefCounting, ReferenceTableCountsNativeHolders)
{
    RefTable& refs = ss_->_refs_table;
    SQObjectPtr t(SQTable::Create(ss_, 0));
    SQObjectPtr other(SQArray::Create(ss_, 0));
    // Release returns false for an object never added and while native counts remain; below it
    // returns true only when the count reaches zero.
    EXPECT_FALSE(refs.Release(t)) << "never added";

    refs.AddRef(t);
    refs.AddRef(t);
    EXPECT_EQ(refs.RefCount(t), 2u);
    // Two native AddRefs add only one to _uiRef: 1 from t plus 1 from the reference table.
    EXPECT_EQ(_table(t)->_uiRef, 2u) << "the table holds one engine reference for all native ones";
    EXPECT_FALSE(refs.Release(t));
    EXPECT_TRUE(refs.Release(t));
    EXPECT_EQ(refs.RefCount(t), 0u);
    EXPECT_EQ(_table(t)->_uiRef, 1u);

    // Growing past the first four nodes keeps every count.
    std::vector<SQObjectPtr> held;
    // Nine arrays, with the odd ones added twice, force the table past its first four nodes while
    // it must keep counts of 1 and 2.
    for (int i = 0; i < 9; ++i) {
        held.push_back(SQObjectPtr(SQArray::Create(ss_, 0)));
        refs.AddRef(held.back());
        if (i % 2) refs.AddRef(held.back());
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(refs.RefCount(held[i]), i % 2 ? 2u : 1u);
    for (auto& h : held) {
        // Each loop releases until the last native reference is dropped.
        while (!refs.Release(h)) {}
    }
}
