// The io library's file class and standard streams.

#include "script_engine/SqStdBlob.h"
#include "script_engine/SqStdIo.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <unistd.h>

#include <string>

namespace {

class IoLib : public LibTest {
protected:
    IoLib()
    {
        EXPECT_EQ(sqstd_register_bloblib(v), SQ_OK);
        EXPECT_EQ(sqstd_register_iolib(v), SQ_OK);
        EXPECT_NE(::mkdtemp(dir), nullptr);
    }
    ~IoLib() override
    {
        ::unlink(Path("f").c_str());
        ::rmdir(dir);
    }
    std::string Path(const char* name) const { return std::string(dir) + "/" + name; }
    char dir[32] = "/tmp/hqzioXXXXXX";
};

TEST_F(IoLib, FileRoundTrip)
{
    const std::string path = Path("f");
    {
        SQObjectPtr f = G("file", {S(path.c_str()), S("wb+")});
        M(f, "writen", {I(0x01020304), I('i')});
        M(f, "writen", {F(0.5f), I('d')});
        EXPECT_EQ(M(f, "len")._unVal.nInteger, 12);
        EXPECT_EQ(M(f, "eos")._unVal.nInteger, 1);
        EXPECT_EQ(M(f, "seek", {I(0)})._unVal.nInteger, 0);
        EXPECT_EQ(M(f, "readn", {I('i')})._unVal.nInteger, 0x01020304);
        EXPECT_EQ(M(f, "tell")._unVal.nInteger, 4);
        EXPECT_EQ(M(f, "eos")._type, OT_NULL);
        EXPECT_EQ(M(f, "flush")._unVal.nInteger, 1);
        SQObjectPtr name;
        ASSERT_TRUE(v->TypeOf(f, name));
        EXPECT_EQ(Text(name), "file");
    } // released: closed
    SQObjectPtr f = G("file", {S(path.c_str()), S("rb")});
    M(f, "seek", {I(-8), I('e')});
    EXPECT_EQ(M(f, "readn", {I('d')})._unVal.fFloat, 0.5f);
    EXPECT_EQ(MErr(f, "readn", {I('b')}), "io error");
    M(f, "seek", {I(0)});
    SQObjectPtr b = M(f, "readblob", {I(100)});
    EXPECT_EQ(M(b, "len")._unVal.nInteger, 12);
}

TEST_F(IoLib, OpeningIsChecked)
{
    EXPECT_EQ(GErr("file", {S(Path("missing/x").c_str()), S("rb")}), "cannot open file");
    int local = 0;
    EXPECT_EQ(GErr("file", {SQObjectPtr(static_cast<SQUserPointer>(&local)), S("rb")}), "wrong parameter");
    EXPECT_EQ(GErr("file", {S("x")}), "wrong number of parameters");
}

TEST_F(IoLib, StandardStreams)
{
    for (const char* name : {"stdout", "stdin", "stderr"}) {
        SQObjectPtr f = Global(name);
        ASSERT_EQ(f._type, OT_INSTANCE) << name;
        SQObjectPtr type;
        ASSERT_TRUE(v->TypeOf(f, type));
        EXPECT_EQ(Text(type), "file");
    }
    EXPECT_EQ(M(Global("stderr"), "flush")._unVal.nInteger, 1);
}

} // namespace
