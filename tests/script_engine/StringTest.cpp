/*
 * Checks string interning: equal byte content yields one shared SQString, however its length was
 * given, and the table of interned strings grows and drops entries as strings come and go. A
 * length of -1 measures up to the first zero. Any other length counts raw bytes, including zeros
 * and high bytes. Long strings are hashed from a sample, so strings with equal hashes must still
 * be told apart by their content.
 */
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <string>

using Strings = EngineTest;

TEST_F(Strings, SameTextIsTheSameObject)
{
    SQObjectPtr a = Str("hello");
    // Only the first 5 bytes count, so this is the same object as "hello".
    SQObjectPtr b = Str("hello world", 5);
    SQObjectPtr measured = Str("hello\0tail", -1);
    EXPECT_EQ(_string(a), _string(b));
    EXPECT_EQ(_string(a), _string(measured)) << "length -1 measures up to the first zero";
    EXPECT_EQ(_string(a)->_len, 5);
    // Stored text keeps a zero after its _len bytes.
    EXPECT_EQ(_stringval(a)[5], '\0');

    SQObjectPtr e1 = Str("");
    SQObjectPtr e2 = Str("x", 0);
    // Length 0 ignores the text and gives the same empty string as "".
    EXPECT_EQ(_string(e1), _string(e2));
    EXPECT_EQ(_string(e1)->_len, 0);
}

TEST_F(Strings, EmbeddedZerosAndHighBytesAreContent)
{
    SQObjectPtr z1 = Str("a\0b", 3);
    SQObjectPtr z2 = Str("a\0c", 3);
    SQObjectPtr z3 = Str("a\0b", 3);
    SQObjectPtr prefix = Str("a", 1);
    EXPECT_NE(_string(z1), _string(z2));
    EXPECT_NE(_string(z1), _string(prefix));
    EXPECT_EQ(_string(z1), _string(z3));

    SQObjectPtr high = Str("\xe9", 1);
    // A byte above 0x7F enters the hash as a signed value widened to 16 bits (0xFFE9).
    const SQHash h1 = 1;
    EXPECT_EQ(_string(high)->_hash, h1 ^ ((h1 << 5) + (h1 >> 2) + 0xFFE9u));

    SQObjectPtr k, v;
    // Next over a string yields each byte as a signed integer, so 0xE9 reads as 233 − 256 = -23,
    // and it returns the following position.
    EXPECT_EQ(_string(high)->Next(SQObjectPtr(SQInteger(0)), k, v), 1);
    EXPECT_EQ(v._unVal.nInteger, -23);
    // Position 1 is past the only byte and -1 is before the start; both end the walk.
    EXPECT_EQ(_string(high)->Next(SQObjectPtr(SQInteger(1)), k, v), -1);
    EXPECT_EQ(_string(high)->Next(SQObjectPtr(SQInteger(-1)), k, v), -1);
    EXPECT_EQ(_string(z1)->Next(SQObjectPtr(), k, v), 1) << "a non-integer position starts at 0";
}

TEST_F(Strings, LongStringsDifferingLateAreDistinctDespiteEqualHashes)
{
    std::string base(200, 'q');
    // Both strings are 200 'q's followed by one differing byte.
    std::string a = base + "A", b = base + "B";
    SQObjectPtr sa = Str(a.c_str()), sb = Str(b.c_str());
    EXPECT_EQ(_string(sa)->_hash, _string(sb)->_hash) << "long strings are hashed from a sample";
    // Interning compares full content, so equal hashes still give two objects.
    EXPECT_NE(_string(sa), _string(sb));
    EXPECT_EQ(_string(Str(a.c_str())), _string(sa));
    EXPECT_EQ(std::string(_stringval(sb), size_t(_string(sb)->_len)), b);

    // Every byte of a string shorter than 32 bytes counts.
    EXPECT_NE(_hashstr("abcdefghijklmnopqrstuvwxyz0123X", 31), _hashstr("abcdefghijklmnopqrstuvwxyz0123Y", 31));
}

TEST_F(Strings, TableGrowsWhenStringsOutnumberBucketsAndForgetsDeadOnes)
{
    StringTable fresh(ctx_);
    EXPECT_EQ(fresh.BucketCount(), 4);
    SQString* made[5];
    const char* texts[5] = {"s1", "s2", "s3", "s4", "s5"};
    for (int i = 0; i < 5; ++i) {
        made[i] = fresh.Add(texts[i], -1);
        // The fifth string outnumbers the four buckets and doubles them to 8.
        EXPECT_EQ(fresh.BucketCount(), i < 4 ? 4 : 8) << "after string " << i + 1;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fresh.Add(texts[i], -1), made[i]) << "found again after the resize";
    for (SQString* s : made) fresh.Remove(s);
    EXPECT_EQ(fresh.StringCount(), 0);

    // The global table already holds the engine's own strings, so only the change in its count is
    // checked.
    const SQInteger before = ss_->_stringtable->StringCount();
    {
        SQObjectPtr temp = Str("short-lived");
        EXPECT_EQ(ss_->_stringtable->StringCount(), before + 1);
    }
    EXPECT_EQ(ss_->_stringtable->StringCount(), before) << "the last reference removes the string";
}
