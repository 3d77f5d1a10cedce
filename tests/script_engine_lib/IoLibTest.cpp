// The io library's file class and standard streams.

#include "script_engine/SqStdBlob.h"
#include "script_engine/SqStdIo.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <unistd.h>

#include <string>

namespace {

// The blob library is needed because readblob returns blobs. mkdtemp replaces the X's in `dir` in
// place with a unique directory name.
class IoLib : public LibTest {
protected:
    IoLib()
    {
        EXPECT_EQ(sqstd_register_bloblib(v), SQ_OK);
        EXPECT_EQ(sqstd_register_iolib(v), SQ_OK);
        EXPECT_NE(::mkdtemp(dir), nullptr);
    }
    // rmdir only succeeds once the directory is empty. ScriptFiles removes "s" in its own
    // destructor, which runs before this one.
    ~IoLib() override
    {
        ::unlink(Path("f").c_str());
        ::rmdir(dir);
    }
    std::string Path(const char* name) const { return std::string(dir) + "/" + name; }
    // Writable buffer for mkdtemp. The name must end in six X's.
    char dir[32] = "/tmp/hqzioXXXXXX";
};

TEST_F(IoLib, FileRoundTrip)
{
    const std::string path = Path("f");
    {
        SQObjectPtr f = G("file", {S(path.c_str()), S("wb+")});
        M(f, "writen", {I(0x01020304), I('i')});
        M(f, "writen", {F(0.5f), I('d')});
        // A 4-byte 'i' plus an 8-byte 'd' make 12 bytes.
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
    // 8 bytes before the end is where the double starts.
    M(f, "seek", {I(-8), I('e')});
    EXPECT_EQ(M(f, "readn", {I('d')})._unVal.fFloat, 0.5f);
    EXPECT_EQ(MErr(f, "readn", {I('b')}), "io error");
    M(f, "seek", {I(0)});
    // readblob returns no more than the 12 bytes available.
    SQObjectPtr b = M(f, "readblob", {I(100)});
    EXPECT_EQ(M(b, "len")._unVal.nInteger, 12);
}

TEST_F(IoLib, OpeningIsChecked)
{
    EXPECT_EQ(GErr("file", {S(Path("missing/x").c_str()), S("rb")}), "cannot open file");
    int local = 0;
    // A userpointer given as the path is rejected.
    EXPECT_EQ(GErr("file", {SQObjectPtr(static_cast<SQUserPointer>(&local)), S("rb")}), "wrong parameter");
    // A call without the mode fails the parameter count.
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

namespace {

// The text the compiler would see for a file of these bytes, or the open error.
std::string Feed(const std::string& bytes, SqScriptSource::Kind* kind = nullptr)
{
    // The bytes go to an anonymous temporary file, which is rewound so Open reads it from the
    // start.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    SqScriptSource src;
    const char* error = nullptr;
    std::string out;
    if (!src.Open(f, error)) {
        out = std::string("error: ") + error;
    } else {
        if (kind) *kind = src.GetKind();
        // LexFeed gives one character per call and 0 at the end. The 1000-step cap stops the loop
        // if 0 never comes.
        for (int i = 0; i < 1000; ++i) {
            const SQInteger c = SqScriptSource::LexFeed(&src);
            if (c == 0) break;
            out += char(c);
        }
    }
    std::fclose(f);
    return out;
}

TEST(ScriptSource, ByteOrderMarks)
{
    using K = SqScriptSource::Kind;
    struct Case {
        std::string bytes;
        std::string text;
        K kind;
    };
    // A file starting with 0xFA 0xFA is taken as compiled, and LexFeed then yields no text.
    const Case cases[] = {
        {"x = 1;", "x = 1;", K::Bytes},
        {"", "", K::Bytes},
        {"a", "a", K::Bytes},
        {"\xEF\xBB\xBFok", "ok", K::Utf8},
        {"\xEF\xBB\xBF" "a\xC3\xA9" "b", "a\xE9" "b", K::Utf8},          // U+00E9 -> 0xE9
        {"\xEF\xBB\xBF" "a\xE2\x82\xAC" "b", "a\xAC" "b", K::Utf8},      // U+20AC truncated to 8 bits
        {"\xEF\xBB\xBF" "a\x80" "b", "a", K::Utf8},                      // invalid lead byte ends the text
        {"\xEF\xBB\xBF" "a\xE2\x82", "a", K::Utf8},                      // a cut sequence too
        {std::string("\xFF\xFE" "a\0b\0", 6), "ab", K::Utf16Le},
        {std::string("\xFE\xFF\0a\x01" "b", 6), "ab", K::Utf16Be},
        {std::string("\xFF\xFE" "a\0b", 5), "a", K::Utf16Le},            // half a unit at the end is dropped
        {"\xFA\xFA\x01\x02", "", K::Compiled},
    };
    for (const Case& c : cases) {
        // `kind` starts as Bytes and is overwritten only when Open succeeds.
        K kind = K::Bytes;
        EXPECT_EQ(Feed(c.bytes, &kind), c.text) << c.bytes;
        EXPECT_EQ(kind, c.kind) << c.bytes;
    }
    // A partial UTF-8 mark followed by another byte is an encoding error. A file that ends inside
    // the mark is an io error.
    EXPECT_EQ(Feed("\xEF\xBB" "x"), "error: Unrecognozed ecoding");
    EXPECT_EQ(Feed("\xEF\xBB"), "error: io error");
}

} // namespace

namespace {

class ScriptFiles : public IoLib {
protected:
    ~ScriptFiles() override { ::unlink(Path("s").c_str()); }
    std::string Write(const std::string& bytes)
    {
        const std::string path = Path("s");
        // "wb" truncates the file, so each Write replaces what was written before.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // Loads the file and runs the function with the root table as `this`.
    SQObjectPtr LoadAndRun(const std::string& path)
    {
        SQObjectPtr fn = G("loadfile", {S(path.c_str())});
        EXPECT_EQ(fn._type, OT_CLOSURE);
        return CallOn(fn, v->_roottable, {});
    }
};

TEST_F(ScriptFiles, LoadfileReadsEveryEncodingAndCompiledStreams)
{
    // The same program as plain bytes, with a UTF-8 mark, and as UTF-16 LE and BE. 20 bytes are
    // the 2-byte mark plus 9 characters of 2 bytes each.
    const std::string cases[] = {
        "return 6 * 7",
        "\xEF\xBB\xBFreturn 6 * 7",
        std::string("\xFF\xFEr\0e\0t\0u\0r\0n\0 \0" "4\0" "2\0", 20),
        std::string("\xFE\xFF\0r\0e\0t\0u\0r\0n\0 \0" "4\0" "2", 20),
    };
    for (const std::string& bytes : cases) {
        const SQObjectPtr r = LoadAndRun(Write(bytes));
        EXPECT_EQ(r._type, OT_INTEGER) << bytes;
        EXPECT_EQ(r._unVal.nInteger, 42) << bytes;
    }

    // compiled by compilestring, written, loaded back by its head
    const std::string path = Path("s");
    SQObjectPtr fn = G("compilestring", {S("var a = [1, 2, 3]; return a.len() * 14")});
    ASSERT_EQ(fn._type, OT_CLOSURE);
    // writeclosuretofile returns null on success, and the file then starts with 0xFA 0xFA.
    EXPECT_EQ(G("writeclosuretofile", {S(path.c_str()), fn})._type, OT_NULL);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 0xFA);
    EXPECT_EQ(std::fgetc(f), 0xFA);
    std::fclose(f);
    // The loaded closure runs as before: 3 * 14 = 42.
    EXPECT_EQ(LoadAndRun(path)._unVal.nInteger, 42);
}

TEST_F(ScriptFiles, DofileRunsWithTheRootTable)
{
    // `:=` creates `answer` in the root table, which is also `this`, so this.answer reads it back.
    const std::string path = Write("answer := 41; return this.answer + 1");
    EXPECT_EQ(G("dofile", {S(path.c_str())})._unVal.nInteger, 42);
    EXPECT_EQ(Global("answer")._unVal.nInteger, 41);
    Write("throw \"boom\"");
    EXPECT_EQ(GErr("dofile", {S(path.c_str()), SQObjectPtr(true)}), "boom");
}

TEST_F(ScriptFiles, Errors)
{
    const std::string missing = Path("missing/x");
    EXPECT_EQ(GErr("loadfile", {S(missing.c_str())}), "cannot open the file");
    EXPECT_EQ(GErr("dofile", {S(missing.c_str())}), "cannot open the file");
    EXPECT_EQ(GErr("loadfile", {S(Write("\xEF\xBBx").c_str())}), "Unrecognozed ecoding");
    EXPECT_EQ(GErr("loadfile", {S(Write("\xEF\xBB").c_str())}), "io error");
    // A compiled stream cut after its head gives some non-empty error.
    EXPECT_EQ(GErr("loadfile", {S(Write("\xFA\xFA\x01").c_str())}).empty(), false); // a cut stream
    EXPECT_NE(GErr("loadfile", {S(Write("var = ;").c_str())}).find("expected"), std::string::npos);

    SQObjectPtr fn = G("compilestring", {S("return 1")});
    EXPECT_EQ(GErr("writeclosuretofile", {S(missing.c_str()), fn}), "cannot open the file");
    const std::string path = Path("s");
    // A native function cannot be written, and the error mentions a closure.
    EXPECT_NE(GErr("writeclosuretofile", {S(path.c_str()), Global("print")}).find("closure"), std::string::npos);
}

} // namespace
