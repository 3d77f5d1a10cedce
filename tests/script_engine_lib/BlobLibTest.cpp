// The blob library and the stream methods it inherits.

#include "script_engine/SqStdBlob.h"
#include "script_engine/SqStdString.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <bit>
#include <cmath>

namespace {

// The string library is registered so that `regexp` can supply an instance that is not a blob.
class BlobLib : public LibTest {
protected:
    BlobLib()
    {
        EXPECT_EQ(sqstd_register_bloblib(v), SQ_OK);
        EXPECT_EQ(sqstd_register_stringlib(v), SQ_OK);
    }
    SQObjectPtr Blob(SQInteger size) { return G("blob", {I(size)}); }
    // Calls the blob class's metamethod mm on b.
    SQObjectPtr Meta(const SQObject& b, SQMetaMethod mm, std::initializer_list<SQObjectPtr> args, bool* ok = nullptr)
    {
        bool good = true;
        // Metamethods cannot be reached by name, so they are taken from the instance's class by
        // index and called with the blob as `this`. Without `ok`, any failure fails the test.
        SQObjectPtr r = CallOn(_instance(b)->_class->_metamethods[mm], b, args, &good);
        if (ok) *ok = good;
        else EXPECT_TRUE(good) << Text(r);
        return r;
    }
    std::string MetaErr(const SQObject& b, SQMetaMethod mm, std::initializer_list<SQObjectPtr> args)
    {
        bool ok = true;
        SQObjectPtr r = Meta(b, mm, args, &ok);
        EXPECT_FALSE(ok);
        return Text(r);
    }
    // The native SQBlob behind the instance, used to read Len and Capacity directly.
    SQBlob* Native(const SQObject& b) { return static_cast<SQBlob*>(_instance(b)->_userpointer); }
    SQObjectPtr Bytes(std::initializer_list<int> bytes)
    {
        SQObjectPtr b = Blob(0);
        // Each 'b' write adds one byte. The final seek to 0 lets reads start at the first byte.
        for (int x : bytes) M(b, "writen", {I(x), I('b')});
        M(b, "seek", {I(0)});
        return b;
    }
};

TEST_F(BlobLib, CreationIndexingAndIteration)
{
    SQObjectPtr b = Blob(3);
    EXPECT_EQ(M(b, "len")._unVal.nInteger, 3);
    EXPECT_EQ(Meta(b, MT_GET, {I(2)})._unVal.nInteger, 0); // zero-filled
    // MT_SET returns the value it was given, but the byte keeps only the low 8 bits: 0x1FF is
    // stored as 0xFF.
    EXPECT_EQ(Meta(b, MT_SET, {I(1), I(0x1FF)})._unVal.nInteger, 0x1FF);
    EXPECT_EQ(Meta(b, MT_GET, {I(1)})._unVal.nInteger, 0xFF);
    for (SQInteger bad : {-1, 3}) {
        EXPECT_EQ(MetaErr(b, MT_GET, {I(bad)}), "index out of range");
        EXPECT_EQ(MetaErr(b, MT_SET, {I(bad), I(1)}), "index out of range");
    }
    // _nexti starts at 0 for null and steps to the next index. After the last index, 2, it gives
    // null.
    EXPECT_EQ(Meta(b, MT_NEXTI, {SQObjectPtr()})._unVal.nInteger, 0);
    EXPECT_EQ(Meta(b, MT_NEXTI, {I(1)})._unVal.nInteger, 2);
    EXPECT_EQ(Meta(b, MT_NEXTI, {I(2)})._type, OT_NULL);
    EXPECT_EQ(MetaErr(b, MT_NEXTI, {S("x")}), "internal error (_nexti) wrong argument type");
    EXPECT_EQ(Meta(Blob(0), MT_NEXTI, {SQObjectPtr()})._type, OT_NULL);
    EXPECT_EQ(GErr("blob", {I(-1)}), "cannot create blob with negative size");
    SQObjectPtr name;
    ASSERT_TRUE(v->TypeOf(b, name));
    EXPECT_EQ(Text(name), "blob");
    EXPECT_EQ(M(Blob(0), "len")._unVal.nInteger, 0);
}

TEST_F(BlobLib, GrowthSeekAndResize)
{
    SQObjectPtr b = Blob(4);
    SQObjectPtr ten = Blob(10);
    // The write position starts at 0, so 10 bytes replace the 4 and the blob grows to length and
    // capacity 10.
    M(b, "writeblob", {ten});
    EXPECT_EQ(Native(b)->Len(), 10);
    EXPECT_EQ(Native(b)->Capacity(), 10);
    M(b, "writen", {I(1), I('b')});
    EXPECT_EQ(Native(b)->Len(), 11);
    // One more byte past the capacity doubles it, from 10 to 20.
    EXPECT_EQ(Native(b)->Capacity(), 20);
    EXPECT_EQ(M(b, "tell")._unVal.nInteger, 11);
    EXPECT_EQ(M(b, "eos")._unVal.nInteger, 1);
    struct Seek {
        SQInteger offset;
        int origin;
        SQInteger result, pos;
    };
    // Origins are 'b' begin, 'c' current and 'e' end. A result of -1 leaves the position where it
    // was. -3 from the end of 11 gives 8, and 2 from 10 would give 12, past the end.
    const Seek seeks[] = {{0, 'b', 0, 0}, {11, 'b', 0, 11}, {12, 'b', -1, 11}, {-1, 'b', -1, 11}, {-3, 'e', 0, 8},
        {2, 'c', 0, 10}, {2, 'c', -1, 10}, {-10, 'c', 0, 0}, {1, 'e', -1, 0}};
    for (const Seek& s : seeks) {
        EXPECT_EQ(M(b, "seek", {I(s.offset), I(s.origin)})._unVal.nInteger, s.result) << s.offset << char(s.origin);
        EXPECT_EQ(M(b, "tell")._unVal.nInteger, s.pos) << s.offset << char(s.origin);
    }
    // eos is null when the position is not at the end.
    EXPECT_EQ(M(b, "eos")._type, OT_NULL);
    EXPECT_EQ(MErr(b, "seek", {I(0), I('x')}), "invalid origin");
    M(b, "seek", {I(9)});
    // Shrinking below the position of 9 pulls it back to the new length, 5, and the capacity
    // shrinks with it.
    M(b, "resize", {I(5)});
    EXPECT_EQ(Native(b)->Len(), 5);
    EXPECT_EQ(Native(b)->Capacity(), 5);
    EXPECT_EQ(M(b, "tell")._unVal.nInteger, 5);
    M(b, "resize", {I(8)});
    // Growing with resize does not change the length.
    EXPECT_EQ(Native(b)->Len(), 5);
    EXPECT_EQ(MErr(b, "resize", {I(-1)}), "resize failed");
    EXPECT_EQ(M(b, "flush")._unVal.nInteger, 1);
}

TEST_F(BlobLib, EveryReadAndWriteLetter)
{
    struct Case {
        char letter;
        SQObjectPtr value;
        SQObjectPtr back;
        SQInteger size;
    };
    // l and i take 4 bytes, s and w 2, c and b 1, f 4 and d 8. Signed forms wrap (40000 as 's'
    // reads back as 40000 - 65536), and unsigned forms turn -1 into 65535 or 255. An integer
    // letter truncates a float, 2.9 to 2.
    const Case cases[] = {
        {'l', I(-123456), I(-123456), 4}, {'i', I(0x7FFFFFFF), I(0x7FFFFFFF), 4}, {'s', I(-2), I(-2), 2},
        {'s', I(40000), I(40000 - 65536), 2}, {'w', I(65535), I(65535), 2}, {'w', I(-1), I(65535), 2},
        {'c', I(-5), I(-5), 1}, {'c', I(200), I(200 - 256), 1}, {'b', I(200), I(200), 1}, {'b', I(-1), I(255), 1},
        {'f', F(1.25f), F(1.25f), 4}, {'d', F(-2.5f), F(-2.5f), 8}, {'i', F(2.9f), I(2), 4}, {'f', I(3), F(3.0f), 4},
    };
    for (const Case& c : cases) {
        SQObjectPtr b = Blob(0);
        M(b, "writen", {c.value, I(c.letter)});
        EXPECT_EQ(Native(b)->Len(), c.size) << c.letter;
        M(b, "seek", {I(0)});
        SQObjectPtr r = M(b, "readn", {I(c.letter)});
        EXPECT_EQ(r._type, c.back._type) << c.letter;
        EXPECT_EQ(Text(r), Text(c.back)) << c.letter;
        EXPECT_EQ(M(b, "eos")._unVal.nInteger, 1);
        // The position is now at the end, so a second read fails.
        EXPECT_EQ(MErr(b, "readn", {I(c.letter)}), "io error") << c.letter;
    }
    SQObjectPtr b = Blob(7);
    // 7 bytes cannot hold an 8-byte 'd'.
    EXPECT_EQ(MErr(b, "readn", {I('d')}), "io error");
    EXPECT_EQ(MErr(b, "readn", {I('q')}), "invalid format");
    EXPECT_EQ(MErr(b, "writen", {I(1), I('q')}), "invalid format");
}

TEST_F(BlobLib, ReadBlobWriteBlobAndSwaps)
{
    SQObjectPtr b = Bytes({1, 2, 3, 4, 5});
    M(b, "seek", {I(1)});
    SQObjectPtr part = M(b, "readblob", {I(10)}); // never more than what is left
    // Starting from position 1, only 4 of the 5 bytes are left.
    EXPECT_EQ(Native(part)->Len(), 4);
    EXPECT_EQ(Meta(part, MT_GET, {I(0)})._unVal.nInteger, 2);
    // readblob moved the position to the end, so nothing remains to read.
    EXPECT_EQ(MErr(b, "readblob", {I(1)}), "no data left to read");
    // writeblob accepts only a blob.
    EXPECT_EQ(MErr(b, "writeblob", {G("regexp", {S("a")})}), "invalid parameter");
    // swap2 swaps each pair of bytes: 2,3 becomes 3,2.
    M(part, "swap2");
    EXPECT_EQ(Meta(part, MT_GET, {I(0)})._unVal.nInteger, 3);
    EXPECT_EQ(Meta(part, MT_GET, {I(1)})._unVal.nInteger, 2);
    M(b, "swap4"); // 1 2 3 4 5 -> 4 3 2 1 5: the odd byte stays
    EXPECT_EQ(Meta(b, MT_GET, {I(0)})._unVal.nInteger, 4);
    EXPECT_EQ(Meta(b, MT_GET, {I(4)})._unVal.nInteger, 5);

    EXPECT_EQ(G("swap2", {I(0x1234)})._unVal.nInteger, 0x3412);
    EXPECT_EQ(G("swap4", {I(0x12345678)})._unVal.nInteger, 0x78563412);
    // castf2i keeps the bits of the float, and 0x3F800000 is the IEEE-754 pattern of 1.0.
    EXPECT_EQ(G("castf2i", {F(1.0f)})._unVal.nInteger, 0x3F800000);
    EXPECT_EQ(G("casti2f", {I(0x3F800000)})._unVal.fFloat, 1.0f);
    EXPECT_EQ(G("swapfloat", {G("swapfloat", {F(1.5f)})})._unVal.fFloat, 1.5f);
}

TEST_F(BlobLib, MethodsCheckTheirReceiver)
{
    SQObjectPtr b = Blob(1);
    SQObjectPtr re = G("regexp", {S("a")});
    bool ok = true;
    // readn is called with a regexp instance as `this`, and the type-tag check rejects it.
    EXPECT_EQ(Text(CallOn(Method(b, "readn"), re, {I('b')}, &ok)), "invalid type tag");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Text(CallOn(_instance(b)->_class->_metamethods[MT_GET], re, {I(0)}, &ok)), "invalid type tag");
    SQObjectPtr raw = M(Global("blob"), "instance"); // never constructed
    EXPECT_EQ(MErr(raw, "len"), "the stream is invalid");
    EXPECT_EQ(MetaErr(raw, MT_GET, {I(0)}), "the blob is invalid");
}

} // namespace
