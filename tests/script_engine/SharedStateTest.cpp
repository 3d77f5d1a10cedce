/*
 * Checks the shared state's name tables and its scratch pad: metamethod names looked up by string
 * and by index, the list of system strings, and how the scratch pad resizes over a run of
 * requests.
 */
#include "EngineFixture.h"

#include "script_engine/SqTable.h"

#include <gtest/gtest.h>

using SharedState = EngineTest;

TEST_F(SharedState, MetamethodNamesMapToTheirNumbers)
{
    struct Case {
        const char* name;
        SQInteger index;
    } cases[] = {{"_add", MT_ADD}, {"_get", MT_GET}, {"_cmp", MT_CMP}, {"_call", MT_CALL}, {"_tostring", MT_TOSTRING},
        {"_inherited", MT_INHERITED}, {"_sub", MT_SUB}, {"_newmember", MT_NEWMEMBER}};
    for (const Case& c : cases) {
        EXPECT_EQ(ss_->GetMetaMethodIdxByName(Str(c.name)), c.index) << c.name;
        EXPECT_EQ(_string((*ss_->_metamethods)[SQUnsignedInteger(c.index)]), _string(Str(c.name)));
    }
    EXPECT_EQ(ss_->_metamethods->size(), SQUnsignedInteger(MT_LAST));
    EXPECT_EQ(ss_->GetMetaMethodIdxByName(Str("_nothing")), -1);
    // A key that is not a string has no index.
    EXPECT_EQ(ss_->GetMetaMethodIdxByName(SQObjectPtr(SQInteger(0))), -1);
    EXPECT_STREQ(_stringval(ss_->_constructoridx), "constructor");
    EXPECT_EQ(ss_->_systemstrings->size(), 15u);
    EXPECT_STREQ(_stringval((*ss_->_systemstrings)[8]), "userpointer");
}

TEST_F(SharedState, ScratchPadGrowsByHalfAgainAndHalvesWhenFarTooBig)
{
    EXPECT_EQ(ss_->GetScratchPad(0), nullptr) << "asking for nothing allocates nothing";
    struct Step {
        SQInteger ask, size;
    } steps[] = {{100, 150}, {100, 150}, {150, 150}, {151, 226}, {7, 113}, {4, 113}, {3, 56}, {1000, 1500}, {-1, 1500}};
    // A request the pad cannot hold grows it to 1.5 times the request, so 151 gives 226 after
    // rounding down. A request of 7 against 226, and 3 against 113, halves the pad; 4 against 113
    // does not, and -1 keeps the size.
    for (const Step& s : steps) {
        SQChar* pad = ss_->GetScratchPad(s.ask);
        EXPECT_EQ(ss_->ScratchPadSize(), s.size) << "asking for " << s.ask;
        ASSERT_NE(pad, nullptr);
        // The last byte of the reported size is written, so the whole pad must be usable.
        pad[s.size - 1] = 'x';
    }
}
