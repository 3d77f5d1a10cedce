/*
 * Checks the engine's array object through its own methods: bounds on Get, Set and Insert,
 * appending, extending by itself, cloning into an independent copy, and the Next iteration
 * protocol.
 */
#include "EngineFixture.h"

#include "script_engine/SqArray.h"

#include <gtest/gtest.h>

using Arrays = EngineTest;

TEST_F(Arrays, IndexedAccessInsertAndBounds)
{
    SQObjectPtr a(SQArray::Create(ss_, 2));
    SQArray* arr = _array(a);
    EXPECT_EQ(arr->Size(), 2);
    SQObjectPtr v;
    ASSERT_TRUE(arr->Get(1, v));
    EXPECT_TRUE(v.IsNull());

    struct Case {
        SQInteger index;
        bool inRange;
    } reads[] = {{-1, false}, {0, true}, {1, true}, {2, false}, {INT32_MAX, false}};
    for (const Case& c : reads) {
        EXPECT_EQ(arr->Get(c.index, v), c.inRange) << c.index;
        // Every in-range Set stores 9, so elements 0 and 1 are 9 before the inserts below.
        EXPECT_EQ(arr->Set(c.index, SQObjectPtr(SQInteger(9))), c.inRange) << c.index;
    }

    arr->Append(SQObjectPtr(SQInteger(3)));
    // Insert accepts 0 to Size(): after the Append the size is 3, so 5 and -1 fail.
    EXPECT_FALSE(arr->Insert(5, SQObjectPtr(SQInteger(0))));
    EXPECT_FALSE(arr->Insert(-1, SQObjectPtr(SQInteger(0))));
    EXPECT_TRUE(arr->Insert(3, SQObjectPtr(SQInteger(4)))) << "inserting at the end is allowed";
    EXPECT_TRUE(arr->Insert(0, SQObjectPtr(SQInteger(-1))));
    // Traced: [9,9], Append 3 gives [9,9,3], Insert at 3 gives [9,9,3,4], Insert at 0 gives
    // [-1,9,9,3,4].
    const SQInteger expected[] = {-1, 9, 9, 3, 4};
    ASSERT_EQ(arr->Size(), 5);
    for (SQInteger i = 0; i < 5; ++i) {
        arr->Get(i, v);
        EXPECT_EQ(v._unVal.nInteger, expected[i]);
    }

    arr->Extend(arr);
    EXPECT_EQ(arr->Size(), 10) << "extending by itself appends a copy of the old elements";
    SQObjectPtr copy(arr->Clone());
    // The clone is independent: shrinking the original to one element leaves the copy at 10.
    arr->Resize(1);
    EXPECT_EQ(_array(copy)->Size(), 10);

    SQObjectPtr k;
    // A key that is not an integer starts at element 0 and returns 1; integer key i puts i in k
    // and element i in v and returns i+1, and -1 once i reaches Size().
    EXPECT_EQ(_array(copy)->Next(SQObjectPtr(Str("x")), k, v), 1);
    EXPECT_EQ(_array(copy)->Next(SQObjectPtr(SQInteger(9)), k, v), 10);
    EXPECT_EQ(k._unVal.nInteger, 9);
    EXPECT_EQ(_array(copy)->Next(SQObjectPtr(SQInteger(10)), k, v), -1);
}
